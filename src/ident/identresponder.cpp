#include "ident/identresponder.h"

#include "ident/bindhelperclient.h"
#include "irc/identprotocol.h"
#include "irc/linecodec.h"
#include "net/socketcontrol.h"
#include "net/socketlistener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace {
// What is kept of a request that has not asked for the chat connection yet, in characters.
constexpr qsizetype kMaxRequestLength = 1000;
} // namespace

IdentResponder::IdentResponder(const SocketControl& chatSocket, Pause pause, QObject* parent)
    : QObject(parent)
    , m_chatSocket(chatSocket)
    , m_pause(std::move(pause))
    , m_listener(new SocketListener(this))
    , m_tcpIdentServer(new SocketControl(this))
    , m_answerPause(new PauseTimer(this))
    , m_helperClient(new BindHelperClient(this))
{
    connect(m_listener, &SocketListener::connectionRequest, this, &IdentResponder::onConnectionRequest);
    connect(m_tcpIdentServer, &SocketControl::dataArrival, this, &IdentResponder::onDataArrival);
}

IdentResponder::~IdentResponder() = default;

bool IdentResponder::listen(int port)
{
    m_answerPause->cancel();
    m_helperClient->cancel();
    m_strLocalPort.clear();
    m_strRemotePort.clear();
    m_heldRequest.clear();
    m_listenError.clear();
    // The previous connection's ident connection ends here, whether the listening comes or not.
    if (m_tcpIdentServer->state() != SocketControl::Closed)
        m_tcpIdentServer->close();
    if (m_listener->listen(port))
        return true;
    const QString directError = m_listener->listenError();
    // The helper binds port 113 and no other, and only the right to bind it is missing here: a port that
    // another program holds it cannot have either.
    if (port == kIdentPort && m_listener->listenDenied())
        return listenThroughHelper(directError);
    m_listenError = directError;
    return false;
}

QString IdentResponder::installedBindHelper()
{
    if (!QCoreApplication::instance())
        return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(BREVLO_IDENTBIND_FROM_BINDIR));
}

bool IdentResponder::listenThroughHelper(const QString& directError)
{
    if (m_bindHelper.isEmpty() || !QFileInfo(m_bindHelper).isExecutable()) {
        m_listenError =
            QStringLiteral("%1; ident is not available: the port needs the bind helper %2, which "
                           "is installed with the package")
                .arg(directError, m_bindHelper.isEmpty() ? QStringLiteral("brevlo-identbind") : m_bindHelper);
        return false;
    }
    const bool asked =
        m_helperClient->start(m_bindHelper, kIdentPort, [this, directError](const HandedListener& handed) {
            takeHandedListener(directError, handed);
        });
    if (!asked) {
        m_listenError = QStringLiteral("%1; ident is not available: the bind helper %2 could not have it either: %3")
                            .arg(directError, m_bindHelper, m_helperClient->startError());
    }
    return asked;
}

void IdentResponder::takeHandedListener(const QString& directError, const HandedListener& handed)
{
    if (handed.descriptor < 0) {
        m_listenError = QStringLiteral("%1; ident is not available: the bind helper %2 could not have it either: %3")
                            .arg(directError, m_bindHelper, handed.error);
    } else if (!m_listener->listenOn(handed.descriptor)) {
        m_listenError = QStringLiteral("%1; ident is not available: the bind helper's socket cannot be used: %2")
                            .arg(directError, m_listener->listenError());
    } else {
        return;
    }
    emit listenFailed(m_listenError);
}

void IdentResponder::setChatPorts(const QString& localPort, const QString& remotePort)
{
    m_strLocalPort = localPort;
    m_strRemotePort = remotePort;
    // A query that came before the chat connection's ports were known is answered now, after its pause.
    answerHeldRequest();
}

void IdentResponder::close()
{
    m_answerPause->cancel();
    m_helperClient->cancel();
    m_heldRequest.clear();
    m_listener->close();
    m_tcpIdentServer->close();
}

void IdentResponder::onConnectionRequest(int requestId)
{
    const QHostAddress peer = m_listener->pendingPeerAddress(requestId);
    const QHostAddress server = m_chatSocket.remoteAddress();
    if (server.isNull() || !peer.isEqual(server, QHostAddress::TolerantConversion)) {
        m_listener->reject(requestId);
        return;
    }
    // One ident connection per Connect: the listening ends with the server's.
    m_listener->close();
    if (m_tcpIdentServer->state() != SocketControl::Closed)
        m_tcpIdentServer->close();
    m_tcpIdentServer->accept(m_listener->takePending(requestId));
}

void IdentResponder::onDataArrival()
{
    // What came before and ended in no line end belongs in front: TCP may hand one query over in pieces.
    m_heldRequest += irc::decodeLine(m_tcpIdentServer->getData());
    if (m_strLocalPort.isEmpty() || m_strRemotePort.isEmpty() || m_answerPause->isActive()) {
        // Answered once the ports are known, or the answer that waits has gone.
        m_heldRequest = m_heldRequest.right(kMaxRequestLength);
        return;
    }
    answerHeldRequest();
}

void IdentResponder::answerHeldRequest()
{
    if (m_answerPause->isActive())
        return; // one answer at a time: this comes after the one that waits
    const QString request = std::exchange(m_heldRequest, QString());
    if (request.isEmpty() || answerIfAsked(request))
        return;
    // Keep only an unfinished last line, and never much of it: RFC 1413 queries are short.
    const qsizetype lineEnd = request.lastIndexOf(u'\n');
    m_heldRequest = request.mid(lineEnd + 1).right(kMaxRequestLength);
}

bool IdentResponder::answerIfAsked(const QString& request)
{
    const int localPort = m_strLocalPort.toInt();
    const int remotePort = m_strRemotePort.toInt();
    if (!irc::asksFor(request, localPort, remotePort))
        return false;
    // The query belongs to this connection: a Close or the next Connect drops the pause and its answer.
    m_answerPause->start(m_pause, [this, localPort, remotePort] { sendAnswer(localPort, remotePort); });
    return true;
}

void IdentResponder::sendAnswer(int localPort, int remotePort)
{
    m_strIdentReply = irc::identAnswer(localPort, remotePort, m_strUserName);
    const QPointer<IdentResponder> self(this);
    if (m_tcpIdentServer->sendData(irc::encodeLine(m_strIdentReply)))
        emit answered(m_strIdentReply);
    if (self && !m_heldRequest.isEmpty())
        answerHeldRequest(); // what came while the answer waited
}
