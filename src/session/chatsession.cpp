#include "session/chatsession.h"

#include "irc/identprotocol.h"
#include "ident/identresponder.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"
#include "irc/irctext.h"

#include <chrono>
#include <utility>

namespace {
const QString kErrorTitle = QStringLiteral("Error");
} // namespace

double SessionOptions::steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ChatSession::ChatSession(ChatView& view, SessionOptions options, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_options(std::move(options))
    , m_winsock(new SocketControl(this))
    , m_pacing(m_options.pacing)
    , m_memberPrefixes(irc::kDefaultMemberPrefixes.toString())
    , m_memberModes(irc::kDefaultMemberModes.toString())
    , m_channelModes(irc::kDefaultChannelModes.toString())
    , m_channelTypes(irc::kDefaultChannelTypes.toString())
{
    m_sendTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, &ChatSession::sendQueued);
    m_ident = new IdentResponder(*m_winsock, m_options.pause, this);
    m_registrationPause = new PauseTimer(this);
    // A bind helper that brings no socket is reported as a listening failure at Connect is, only later.
    connect(m_ident, &IdentResponder::listenFailed, this, [this](const QString& reason) {
        m_view.appendTranscript(identListenFailure(m_options.identPort, irc::shownText(reason)) +
                                QStringLiteral("\r\n"));
    });

    connect(m_winsock, &SocketControl::connected, this, &ChatSession::onConnected);
    connect(m_winsock, &SocketControl::dataArrival, this, &ChatSession::onDataArrival);
    connect(m_winsock, &SocketControl::closedByPeer, this,
            [this] { onConnectionLost(m_winsock->peerCloseReason()); });
    connect(m_winsock, &SocketControl::errorOccurred, this, &ChatSession::onConnectionLost);
}

ChatSession::~ChatSession() = default;

void ChatSession::connectClicked()
{
    const QString nick = m_view.nickText();
    const QString name = m_view.nameText();
    const QString login = m_view.loginText();
    if (nick.isEmpty() || name.isEmpty() || login.isEmpty()) {
        m_view.showMessageBox(QStringLiteral("Incomplete Data Entered..."), kErrorTitle);
        return;
    }
    // The user name is what stands before the "@"; an address with nothing usable there is no address.
    const QString userName = irc::userNameFromEmail(login);
    if (!irc::contains(login, u"@") || userName.isEmpty()) {
        m_view.showMessageBox(QStringLiteral("Enter Correct Email Address."), kErrorTitle);
        return;
    }
    m_strUserName = userName;

    const ServerRow server = m_options.servers.lookup(m_view.serverText());
    m_strServerHost = server.host;
    m_intServerPort = server.port;

    // Nothing of the previous connection carries into this one: not its framing, registration, member list
    // or report, and no step of it still waiting in a pause.
    m_registrationPause->cancel();
    dropSendQueue();
    m_framer.clear();
    m_registerStarted = false;
    m_namesReplyOpen = false;
    m_lossReported = false;
    m_serverError.clear();
    m_nickInUse.clear();
    m_memberPrefixes = irc::kDefaultMemberPrefixes.toString();
    m_memberModes = irc::kDefaultMemberModes.toString();
    m_channelModes = irc::kDefaultChannelModes.toString();
    m_channelTypes = irc::kDefaultChannelTypes.toString();
    m_nickAttempts = 0;
    m_channelLost = false;
    clearMembers();

    m_winsock->setRemoteHost(m_strServerHost);
    m_winsock->setRemotePort(m_intServerPort);
    m_winsock->setTls(server.tls, m_options.tls);
    m_winsock->connectToRemote();

    m_ident->setUserName(m_strUserName);
    const bool identListening = m_ident->listen(m_options.identPort);

    m_blnRegistered = false;
    m_blnNamesDone = false;

    m_view.showConnectedState();
    m_view.appendTranscript(QStringLiteral("*** Connecting to ") + m_strServerHost + QStringLiteral("\r\n"));
    // Without the ident answer some servers refuse the user or mark the user name as unconfirmed.
    if (!identListening) {
        m_view.appendTranscript(identListenFailure(m_options.identPort, irc::shownText(m_ident->listenError())) +
                                QStringLiteral("\r\n"));
    }
}

void ChatSession::onConnected()
{
    m_strLocalHostName = SocketControl::localHostName();
    m_strLocalPort = QString::number(m_winsock->localPort());
    m_strRemoteHost = m_winsock->remoteHost();
    m_strRemotePort = QString::number(m_winsock->remotePort());
    m_strIdentQuery = m_strLocalPort + QStringLiteral(" , ") + m_strRemotePort;
    m_strRealName = m_view.nameText();
    m_ident->setChatPorts(m_strLocalPort, m_strRemotePort);
    if (m_winsock->isTls())
        m_view.appendTranscript(QStringLiteral("*** Encrypted with ") + m_winsock->tlsSummary() +
                                QStringLiteral("\r\n"));

    // Servers differ in what they say before registration (some say nothing at all), so the client
    // registers as soon as the connection stands, once per connection.
    if (!m_registerStarted)
        registerUser();
}

void ChatSession::registerUser()
{
    m_registerStarted = true;
    m_registeredNick = irc::withoutLineBreaks(m_view.nickText());
    if (!sendLine(QStringLiteral("NICK ") + m_registeredNick))
        return;
    m_registrationPause->start(m_options.pause, [this] {
        // The host fields are words: an IPv6 address ("::1") would read as the trailing parameter.
        if (!sendLine(QStringLiteral("USER ") + m_strUserName + u' ' + irc::userHostField(m_strLocalHostName) +
                      u' ' + irc::userHostField(m_strRemoteHost) + QStringLiteral(" :") +
                      irc::withoutLineBreaks(m_strRealName)))
            return;
        // The registration ends with a pause of its own after USER, as it began with one after NICK.
        m_registrationPause->start(m_options.pause, {});
    });
}

void ChatSession::windowClosing()
{
    m_registrationPause->cancel();
    dropSendQueue();
    m_ident->close();
    m_winsock->close();
}

void ChatSession::joinChannel()
{
    m_strChannel = m_view.channelText();
    m_channelLost = false;
    sendLine(QStringLiteral("JOIN #") + m_strChannel);
}

bool ChatSession::sendLine(const QString& line)
{
    if (!m_winsock->sendData(irc::encodeLine(line)))
        return false;
    emit lineSent(line);
    return true;
}

void ChatSession::onConnectionLost(const QString& reason)
{
    if (m_lossReported)
        return;
    m_lossReported = true;
    const QString shown = irc::shownText(m_serverError.isEmpty() ? reason : m_serverError);
    m_view.appendTranscript(QStringLiteral("*** Disconnected: ") + shown + QStringLiteral("\r\n"));
}
