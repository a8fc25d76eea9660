#include "net/socketcontrol.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <utility>

namespace {

// How long a closed connection may take to hand its last lines to the network before it is dropped.
constexpr int kFlushGraceMs = 10000;

QString plainWords(QAbstractSocket::SocketError error, const QString& fallback)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("Remote host closed the connection");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Connection timed out");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Network unreachable or connection lost");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("Permission denied");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("Out of sockets or memory");
    default:
        return fallback;
    }
}

} // namespace

SocketControl::SocketControl(QObject* parent)
    : QObject(parent)
{
}

SocketControl::~SocketControl()
{
    // Give a last line (a QUIT) its chance to leave; the children go with this object.
    if (m_socket)
        m_socket->flush();
}

template <typename F> void SocketControl::post(F&& f)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, f = std::forward<F>(f)]() mutable {
            if (generation == m_generation)
                f();
        },
        Qt::QueuedConnection);
}

int SocketControl::remotePort() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return m_socket->peerPort();
    return m_remotePort;
}

int SocketControl::localPort() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return m_socket->localPort();
    if (m_server && m_server->isListening())
        return m_server->serverPort();
    return m_localPort;
}

QString SocketControl::localHostName()
{
    return QHostInfo::localHostName();
}

void SocketControl::connectToRemote()
{
    if (m_state != Closed)
        close();
    m_state = ResolvingHost;
    // An address needs no lookup; a name is looked up in the background. A lookup is never aborted: its
    // answer is dropped when the control has been closed since (Qt leaks an aborted lookup's callback).
    if (QHostAddress address; address.setAddress(m_remoteHost) || m_remoteHost.isEmpty()) {
        QHostInfo info;
        if (address.isNull())
            info.setError(QHostInfo::HostNotFound);
        else
            info.setAddresses({address});
        post([this, info] { startConnecting(info); });
        return;
    }
    const quint64 generation = m_generation;
    QHostInfo::lookupHost(m_remoteHost, this, [this, generation](const QHostInfo& info) {
        if (generation == m_generation)
            startConnecting(info);
    });
}

void SocketControl::startConnecting(const QHostInfo& info)
{
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        fail(QStringLiteral("Host not found"));
        return;
    }
    m_state = HostResolved;
    m_addresses = info.addresses();
    connectToNextAddress();
}

void SocketControl::connectToNextAddress()
{
    m_remoteAddress = m_addresses.takeFirst();
    m_state = Connecting;
    auto* socket = new QTcpSocket(this);
    adoptSocket(socket);
    connect(socket, &QAbstractSocket::connected, this, [this] {
        m_state = Connected;
        m_addresses.clear();
        post([this] { emit connected(); });
    });
    socket->connectToHost(m_remoteAddress, quint16(m_remotePort));
}

void SocketControl::adoptSocket(QTcpSocket* socket)
{
    m_socket = socket;
    socket->setParent(this);
    connect(socket, &QIODevice::readyRead, this, &SocketControl::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &SocketControl::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &SocketControl::onDisconnected);
}

void SocketControl::onReadyRead()
{
    if (m_arrivalPosted)
        return;
    m_arrivalPosted = true;
    post([this] {
        m_arrivalPosted = false;
        const qint64 available = bytesAvailable();
        if (available <= 0)
            return;
        emit dataArrival(available);
        // A handler that took only part of it gets the rest on a later pass of the event loop, after the
        // events that came in the meantime (the user's keys and paints among them).
        const qint64 left = bytesAvailable();
        if (left > 0 && left < available)
            onReadyRead();
    });
}

void SocketControl::onSocketError()
{
    if (!m_socket)
        return;
    const auto error = m_socket->error();
    if (m_state == Connecting && !m_addresses.isEmpty()) {
        // This address did not answer; the host has others.
        QTcpSocket* dead = std::exchange(m_socket, nullptr);
        dead->disconnect(this);
        dead->abort();
        dead->deleteLater();
        connectToNextAddress();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError && m_state == Connected)
        return; // onDisconnected() reports it, after the last data
    fail(plainWords(error, m_socket->errorString()));
}

void SocketControl::onDisconnected()
{
    if (!m_socket || m_state != Connected)
        return;
    m_inbox += m_socket->readAll();
    QTcpSocket* gone = std::exchange(m_socket, nullptr);
    gone->disconnect(this);
    gone->deleteLater();
    m_state = PeerClosing;
    post([this] {
        if (!m_inbox.isEmpty())
            emit dataArrival(m_inbox.size());
        emit closedByPeer();
    });
}

void SocketControl::fail(const QString& text)
{
    if (m_socket) {
        m_inbox += m_socket->readAll();
        QTcpSocket* dead = std::exchange(m_socket, nullptr);
        dead->disconnect(this);
        dead->abort();
        dead->deleteLater();
    }
    m_addresses.clear();
    m_state = Error;
    post([this, text] {
        if (!m_inbox.isEmpty())
            emit dataArrival(m_inbox.size());
        emit errorOccurred(text);
    });
}

bool SocketControl::listen()
{
    if (m_state != Closed)
        close();
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::Any, quint16(m_localPort))) {
        m_listenError = server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    m_state = Listening;
    connect(server, &QTcpServer::newConnection, this, &SocketControl::onNewConnection);
    return true;
}

void SocketControl::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this);
        const int requestId = m_nextRequestId++;
        m_pending.insert(requestId, socket);
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation, requestId] {
                if (generation == m_generation)
                    emit connectionRequest(requestId);
                // A request that the handler neither accepted nor refused is not kept waiting.
                reject(requestId);
            },
            Qt::QueuedConnection);
    }
}

QHostAddress SocketControl::pendingPeerAddress(int requestId) const
{
    const QTcpSocket* socket = m_pending.value(requestId);
    return socket ? socket->peerAddress() : QHostAddress();
}

void SocketControl::reject(int requestId)
{
    if (QTcpSocket* socket = m_pending.take(requestId)) {
        socket->abort();
        socket->deleteLater();
    }
}

bool SocketControl::accept(int requestId)
{
    QTcpSocket* socket = m_pending.take(requestId);
    if (!socket)
        return false;
    if (m_state != Closed)
        close();
    adoptSocket(socket);
    m_remoteAddress = socket->peerAddress();
    m_remoteHost = m_remoteAddress.toString();
    m_state = Connected;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        onDisconnected(); // the peer left before it was accepted
    } else if (socket->bytesAvailable() > 0) {
        onReadyRead();
    }
    return true;
}

QByteArray SocketControl::getData(qint64 maxBytes)
{
    if (maxBytes < 0 || maxBytes >= bytesAvailable()) {
        QByteArray data = std::exchange(m_inbox, QByteArray());
        if (m_socket)
            data += m_socket->readAll();
        return data;
    }
    if (!m_inbox.isEmpty()) {
        QByteArray data = m_inbox.left(maxBytes);
        m_inbox.remove(0, data.size());
        return data;
    }
    return m_socket ? m_socket->read(maxBytes) : QByteArray();
}

qint64 SocketControl::bytesAvailable() const
{
    return m_inbox.size() + (m_socket ? m_socket->bytesAvailable() : 0);
}

bool SocketControl::sendData(const QByteArray& data)
{
    if (m_state != Connected || !m_socket)
        return false;
    return m_socket->write(data) == data.size();
}

void SocketControl::retireSocket()
{
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // What was written goes out first, then only the sending side is shut, and the peer's data is drained
    // until it closes too: a close with unread data would make the kernel reset the connection and drop
    // what it had not sent yet (the QUIT line of a busy channel). The socket frees itself once closed.
    const auto shutWhenFlushed = [socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QIODevice::bytesWritten, socket, shutWhenFlushed);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(kFlushGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->readAll();
    socket->flush();
    shutWhenFlushed();
}

void SocketControl::close()
{
    ++m_generation;
    m_arrivalPosted = false;
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    retireSocket();
    m_inbox.clear();
    m_addresses.clear();
    m_remoteAddress = QHostAddress();
    m_state = Closed;
}
