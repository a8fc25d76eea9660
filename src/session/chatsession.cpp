#include "session/chatsession.h"

#include "ident/identresponder.h"
#include "irc/irctext.h"
#include "irc/outline.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"

#include <chrono>
#include <utility>

namespace {
const QString kErrorTitle = QStringLiteral("Error");

constexpr qint64 kArrivalSliceBytes = 64 * 1024;

// How long a server may take from the connection to its welcome (001) before the try counts as failed.
constexpr int kRegistrationLimitSeconds = 60;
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
    , m_sendQueue(m_options.pacing, m_options.clock,
                  {[this] { return m_winsock->state() == SocketControl::Connected; },
                   [this](const QString& line) {
                       if (!sendLine(line))
                           return false;
                       // The server answers the user's ISON as any command, in turn with the session's own.
                       if (line.section(u' ', 0, 0).compare(u"ISON", Qt::CaseInsensitive) == 0)
                           m_conn.isonAsked << false;
                       return true;
                   },
                   [this](const ChatEvent& echo) {
                       // With echo-message the server's echo shows the line, so that a line it refuses never
                       // shows as said.
                       if (!m_conn.login->capabilities().enabled(u"echo-message"))
                           show(echo);
                   }})
    , m_dispatch(m_conn, m_members, m_strChannel, m_options.clock, *this)
    , m_schedule(m_options.reconnectSchedule)
    , m_deadLink(m_options.deadLinkCheck)
{
    m_dispatch.setIgnoreList(&m_ignored);
    m_ident = new IdentResponder(*m_winsock, m_options.pause, this);
    m_registrationPause = new Alarm(this);
    m_reconnectAlarm = new Alarm(m_options.clock, m_options.delay, this);
    m_deadLinkAlarm = new Alarm(m_options.clock, m_options.delay, this);
    m_nickAlarm = new Alarm(m_options.clock, m_options.delay, this);
    m_registrationLimit = new Alarm(m_options.clock, m_options.delay, this);
    // A bind helper that brings no socket is reported as a listening failure at Connect is, only later.
    connect(m_ident, &IdentResponder::listenFailed, this, &ChatSession::showIdentFailure);

    connect(m_winsock, &SocketControl::connected, this, &ChatSession::onConnected);
    connect(m_winsock, &SocketControl::dataArrival, this, &ChatSession::onDataArrival);
    connect(m_winsock, &SocketControl::closedByPeer, this, [this] { onConnectionLost(m_winsock->peerCloseReason()); });
    connect(m_winsock, &SocketControl::errorOccurred, this, &ChatSession::onConnectionLost);
}

ChatSession::~ChatSession() = default;

bool ChatSession::isConnected() const
{
    return m_winsock->state() == SocketControl::Connected;
}

void ChatSession::show(const ChatEvent& event)
{
    // Who spoke in the channel, for nick completion to offer first.
    if (const auto* message = event.as<event::Message>(); message && !message->own && message->otherChannel.isEmpty())
        m_speakers.spoke(message->nick);
    else if (const auto* action = event.as<event::Action>(); action && !action->own && action->otherChannel.isEmpty())
        m_speakers.spoke(action->nick);
    else if (const auto* renamed = event.as<event::NickChanged>())
        m_speakers.renamed(renamed->nick, renamed->newNick, m_conn.isupport.caseMapping);
    m_view.show(event);
}

void ChatSession::setPickedChannel(const QString& channel)
{
    m_pickedChannel = channel;
}

void ChatSession::connectClicked(const ConnectForm& form)
{
    // While the session waits to try again, Connect makes the try now, with what the last Connect was given
    // (the boxes cannot have changed since: the connected layout holds them).
    if (m_waiting) {
        tryAgainNow();
        return;
    }
    if (form.nick.isEmpty() || form.name.isEmpty() || form.login.isEmpty()) {
        m_view.showMessageBox(QStringLiteral("Incomplete Data Entered..."), kErrorTitle);
        return;
    }
    // The user name is what stands before the "@"; an address with nothing usable there is no address.
    const QString userName = irc::userNameFromEmail(form.login);
    if (!irc::contains(form.login, u"@") || userName.isEmpty()) {
        m_view.showMessageBox(QStringLiteral("Enter Correct Email Address."), kErrorTitle);
        return;
    }
    m_form = form;
    m_schedule = m_options.reconnectSchedule; // the user's Connect starts the tries again over
    startConnection(false);
}

void ChatSession::startConnection(bool triedAgain)
{
    // Nothing of the previous connection carries into this one: not its framing, registration, member list
    // or report, and no step of it still waiting in a pause.
    m_registrationPause->stop();
    m_sendQueue.clear();
    m_held.clear();
    m_conn = ConnectionState{};
    m_dispatch.connectionEnded();
    m_dispatch.clearMembers();

    stopWaits();
    const ServerRow server = m_options.servers.lookup(m_form.server);
    m_conn.strServerHost = server.host;
    m_conn.intServerPort = server.port;
    m_conn.strUserName = irc::userNameFromEmail(m_form.login);
    m_conn.typedNick = m_form.nick;
    m_conn.typedName = m_form.name;
    m_conn.triedAgain = triedAgain;
    m_conn.login = std::make_shared<LoginFlow>(
        m_options.login,
        passwordMayTravel(server.host, server.tls, m_options.login.allowPlainLogin, m_options.isLoopback));
    m_members.setNaming(m_conn.isupport.memberPrefixes, m_conn.isupport.caseMapping);

    m_winsock->setRemoteHost(m_conn.strServerHost);
    m_winsock->setRemotePort(m_conn.intServerPort);
    m_winsock->setTls(server.tls, m_options.tls);
    m_winsock->connectToRemote();

    m_ident->setUserName(m_conn.strUserName);
    const bool identListening = m_ident->listen(m_options.identPort);

    m_view.showConnectedState();
    show(event::Connecting{.host = m_conn.strServerHost});
    // Without the ident answer some servers refuse the user or mark the user name as unconfirmed.
    if (!identListening)
        showIdentFailure(m_ident->listenError());
}

void ChatSession::showIdentFailure(const QString& reason)
{
    // Another ident service of the machine answers the query in the responder's place.
    if (m_ident->portHeldElsewhere())
        show(event::IdentElsewhere{.port = m_options.identPort});
    else
        show(event::IdentUnavailable{.port = m_options.identPort, .why = reason});
}

void ChatSession::onDataArrival()
{
    m_deadLink.heard(m_options.clock());
    // A flood is taken in slices, so the window repaints and takes keys between them.
    // Into the same buffer each time (a handler that lets events run gets one of its own meanwhile): a new
    // one for each slice was a large allocation freed at once, which made the allocator consolidate its heap.
    QByteArray slice = std::exchange(m_slice, QByteArray());
    m_winsock->getData(slice, kArrivalSliceBytes);
    handleArrival(slice);
    m_slice = std::move(slice);
}

void ChatSession::handleArrival(QByteArrayView bytes)
{
    const QString nickBefore = m_conn.nickInUse;
    m_dispatch.handleArrival(bytes);
    // The welcome, or a NICK of the user's own, changed the nick the server knows the user by.
    if (m_conn.nickInUse != nickBefore && !m_conn.nickInUse.isEmpty())
        m_view.showNickInUse(m_conn.nickInUse);
}

void ChatSession::onConnected()
{
    m_conn.strLocalHostName = SocketControl::localHostName();
    m_conn.strLocalPort = QString::number(m_winsock->localPort());
    m_conn.strRemoteHost = m_winsock->remoteHost();
    m_conn.strRemotePort = QString::number(m_winsock->remotePort());
    m_conn.strIdentQuery = m_conn.strLocalPort + QStringLiteral(" , ") + m_conn.strRemotePort;
    m_conn.strRealName = m_conn.typedName;
    m_ident->setChatPorts(m_conn.strLocalPort, m_conn.strRemotePort);
    watchDeadLink();
    m_registrationLimit->start(kRegistrationLimitSeconds, [this] {
        onConnectionLost(
            QStringLiteral("the server did not finish the registration within %1 s").arg(kRegistrationLimitSeconds));
    });
    if (m_winsock->isTls()) {
        show(event::Encrypted{.cipher = m_winsock->tlsSummary()});
        if (!m_winsock->tlsNotice().isEmpty())
            show(event::TlsNotice{.text = m_winsock->tlsNotice()});
    }

    // Servers differ in what they say before registration (some say nothing at all), so the client
    // registers as soon as the connection stands, once per connection.
    if (!m_conn.registration.started())
        registerUser();
}

void ChatSession::registerUser()
{
    // PASS and CAP LS go before everything else; a server that knows no CAP registers as it would without.
    if (!applyLogin(m_conn.login->opening()))
        return;
    if (!sendLine(m_conn.registration.nickLine(m_conn.typedNick)))
        return;
    m_registrationPause->start(m_options.pause, [this] {
        if (!sendLine(Registration::userLine(m_conn.strUserName, m_conn.strLocalHostName, m_conn.strRemoteHost,
                                             m_conn.strRealName)))
            return;
        // The registration ends with a pause of its own after USER, as it began with one after NICK.
        m_registrationPause->start(m_options.pause, {});
    });
}

void ChatSession::windowClosing()
{
    m_registrationPause->stop();
    stopWaits();
    m_sendQueue.clear();
    m_held.clear();
    m_ident->close();
    m_winsock->close();
}

void ChatSession::welcomed()
{
    m_registrationLimit->stop();
    // The server has made its ident query by its welcome: the port is let go for others.
    m_ident->stopListening();
}

void ChatSession::joinChannel()
{
    m_strChannel = m_pickedChannel;
    m_conn.channelLost = false;
    sendLine(joinLine(m_strChannel));
}

bool ChatSession::sendLine(const QString& line)
{
    if (!m_winsock->sendData(irc::encodeLine(line)))
        return false;
    // A secret goes to the server only: what the session tells of its lines leaves it out.
    emit lineSent(irc::shownSentLine(line));
    return true;
}

bool ChatSession::loginHears(const irc::Message& message)
{
    applyLogin(m_conn.login->feed(message));
    return LoginFlow::takes(message);
}

bool ChatSession::applyLogin(LoginFlow::Step step)
{
    // The connection may end on a step: the flow is kept until the step is done.
    const std::shared_ptr<LoginFlow> flow = m_conn.login;
    for (const ChatEvent& event : step.show)
        show(event);
    // PASS and AUTHENTICATE carry secrets: once sent, the lines are wiped.
    bool sent = true;
    for (QString& line : step.send) {
        sent = sent && sendLine(line);
        irc::wipe(line);
    }
    if (!sent)
        return false;
    if (step.close) {
        m_conn.loginUnproven = true;
        onConnectionLost(QStringLiteral("the server could not prove that it knows the password"));
        return false;
    }
    return true;
}
