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

#include <cerrno>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace {
// What is kept of a request that has not asked for the chat connection yet, in characters.
constexpr qsizetype kMaxRequestLength = 1000;

// The group whose members may run the bind helper, as the package makes it.
const QString kIdentGroup = QStringLiteral("brevlo-ident");

QString loginName()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("USER") : user;
}
} // namespace

IdentResponder::IdentResponder(const SocketControl& chatSocket, Pause pause, QObject* parent)
    : QObject(parent)
    , m_chatSocket(chatSocket)
    , m_pause(std::move(pause))
    , m_listener(new SocketListener(this))
    , m_helperClient(new BindHelperClient(this))
{
    connect(m_listener, &SocketListener::connectionRequest, this, &IdentResponder::onConnectionRequest);
    for (Connection& connection : m_connections) {
        connection.socket = new SocketControl(this);
        connection.answerPause = new Alarm(this);
        Connection* const one = &connection;
        connect(connection.socket, &SocketControl::dataArrival, this, [this, one] { onDataArrival(*one); });
        // A connection that its peer ended, or that failed, frees its place.
        connect(connection.socket, &SocketControl::closedByPeer, this, [this, one] { closeConnection(*one); });
        connect(connection.socket, &SocketControl::errorOccurred, this, [this, one] { closeConnection(*one); });
    }
    // Once the chat connection has ended, no server will ask about it.
    connect(&m_chatSocket, &SocketControl::closedByPeer, this, &IdentResponder::stopListening);
    connect(&m_chatSocket, &SocketControl::errorOccurred, this, &IdentResponder::stopListening);
}

IdentResponder::~IdentResponder() = default;

QList<SocketControl*> IdentResponder::connections() const
{
    QList<SocketControl*> open;
    for (const Connection& connection : m_connections) {
        if (connection.socket->state() != SocketControl::Closed)
            open << connection.socket;
    }
    return open;
}

bool IdentResponder::listen(int port)
{
    m_helperClient->cancel();
    m_strLocalPort.clear();
    m_strRemotePort.clear();
    m_listenError.clear();
    m_portHeldElsewhere = false;
    // The previous connection's ident connections end here, whether the listening comes or not.
    closeConnections();
    if (m_listener->listen(port))
        return true;
    const QString directError = m_listener->listenError();
    // The helper binds port 113 and no other, and only the right to bind it is missing here: a port that
    // another program holds it cannot have either.
    if (port == kIdentPort && m_listener->listenDenied())
        return listenThroughHelper(directError);
    m_portHeldElsewhere = port == kIdentPort && m_listener->listenInUse();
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

QString IdentResponder::groupReason(const QString& directError)
{
    return QStringLiteral("%1; ident is not available: members of the group %2 may answer it (sudo "
                          "dpkg-reconfigure brevlo, then sudo adduser %3 %2)")
        .arg(directError, kIdentGroup, loginName());
}

bool IdentResponder::listenThroughHelper(const QString& directError)
{
    const QFileInfo helper(m_bindHelper);
    if (!m_bindHelper.isEmpty() && helper.exists() && !helper.isExecutable()) {
        m_listenError = groupReason(directError); // installed for a group the user is not in
        return false;
    }
    if (m_bindHelper.isEmpty() || !helper.isExecutable()) {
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
    if (handed.descriptor < 0 && (handed.errorNumber == EACCES || handed.errorNumber == EPERM)) {
        m_listenError = groupReason(directError); // the helper runs without its capability
    } else if (handed.descriptor < 0) {
        m_portHeldElsewhere = handed.errorNumber == EADDRINUSE;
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
    const QPointer<IdentResponder> self(this);
    for (Connection& connection : m_connections) {
        if (!self)
            return;
        answerHeldRequest(connection);
    }
}

void IdentResponder::stopListening()
{
    m_helperClient->cancel();
    m_listener->close();
}

void IdentResponder::close()
{
    stopListening();
    closeConnections();
}

void IdentResponder::closeConnection(Connection& connection)
{
    connection.answerPause->stop();
    connection.heldRequest.clear();
    connection.socket->close();
}

void IdentResponder::closeConnections()
{
    for (Connection& connection : m_connections)
        closeConnection(connection);
}

void IdentResponder::onConnectionRequest(int requestId)
{
    const QHostAddress peer = m_listener->pendingPeerAddress(requestId);
    const QHostAddress server = m_chatSocket.remoteAddress();
    if (server.isNull() || !peer.isEqual(server, QHostAddress::TolerantConversion)) {
        m_listener->reject(requestId);
        return;
    }
    for (Connection& connection : m_connections) {
        if (connection.socket->state() == SocketControl::Closed) {
            connection.socket->accept(m_listener->takePending(requestId));
            return;
        }
    }
    m_listener->reject(requestId); // as many as are carried at once already
}

void IdentResponder::onDataArrival(Connection& connection)
{
    // What came before and ended in no line end belongs in front: TCP may hand one query over in pieces.
    connection.heldRequest += irc::decodeLine(connection.socket->getData());
    if (m_strLocalPort.isEmpty() || m_strRemotePort.isEmpty() || connection.answerPause->isActive()) {
        // Answered once the ports are known, or the answer that waits has gone.
        connection.heldRequest = connection.heldRequest.right(kMaxRequestLength);
        return;
    }
    answerHeldRequest(connection);
}

void IdentResponder::answerHeldRequest(Connection& connection)
{
    if (connection.answerPause->isActive() || m_strLocalPort.isEmpty() || m_strRemotePort.isEmpty())
        return; // one answer at a time: this comes after the one that waits
    const QString request = std::exchange(connection.heldRequest, QString());
    if (request.isEmpty() || answerIfAsked(connection, request) || refuseOtherQuery(connection, request))
        return;
    // Keep only an unfinished last line, and never much of it: RFC 1413 queries are short.
    const qsizetype lineEnd = request.lastIndexOf(u'\n');
    connection.heldRequest = request.mid(lineEnd + 1).right(kMaxRequestLength);
}

bool IdentResponder::answerIfAsked(Connection& connection, const QString& request)
{
    const int localPort = m_strLocalPort.toInt();
    const int remotePort = m_strRemotePort.toInt();
    if (!irc::asksFor(request, localPort, remotePort))
        return false;
    // The query belongs to this connection: a Close or the next Connect drops the pause and its answer.
    Connection* const one = &connection;
    connection.answerPause->start(m_pause,
                                  [this, one, localPort, remotePort] { sendAnswer(*one, localPort, remotePort); });
    return true;
}

bool IdentResponder::refuseOtherQuery(Connection& connection, const QString& request)
{
    // Only whole lines: a query cut inside its second port would name another connection.
    const QList<irc::IdentPorts> asked = irc::identQueries(QStringView(request).left(request.lastIndexOf(u'\n') + 1));
    if (asked.isEmpty())
        return false;
    // Another connection's server asks, at once: it is told that this machine's responder knows no user.
    const QString line = irc::identNoUser(asked.first());
    const bool sent = connection.socket->sendData(irc::encodeLine(line));
    closeConnection(connection);
    if (sent)
        emit refusedOther(line);
    return true;
}

void IdentResponder::sendAnswer(Connection& connection, int localPort, int remotePort)
{
    m_strIdentReply = irc::identAnswer(localPort, remotePort, m_strUserName);
    const QPointer<IdentResponder> self(this);
    if (connection.socket->sendData(irc::encodeLine(m_strIdentReply)))
        emit answered(m_strIdentReply);
    if (self && !connection.heldRequest.isEmpty())
        answerHeldRequest(connection); // what came while the answer waited
}
