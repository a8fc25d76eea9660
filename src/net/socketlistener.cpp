/*
 * Turns the server's incoming connections into numbered requests, each held in a table until the
 * owner takes or refuses it. A new connection is entered under its id and a queued call is posted,
 * which reports the id and then rejects whatever is still in the table. Closing raises a
 * generation counter, so calls queued earlier report nothing but still clear their entry.
 */
#include "net/socketlistener.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

SocketListener::SocketListener(QObject* parent)
    : QObject(parent)
{
}

// The server and the waiting callers are children: they go with this object.
SocketListener::~SocketListener() = default;

bool SocketListener::listen(int port)
{
    if (isListening())
        close();
    auto* server = new QTcpServer(this);
    m_listenDenied = false;
    m_listenInUse = false;
    if (!server->listen(QHostAddress::Any, quint16(port))) {
        m_listenError = server->errorString();
        m_listenDenied = server->serverError() == QAbstractSocket::SocketAccessError;
        m_listenInUse = server->serverError() == QAbstractSocket::AddressInUseError;
        delete server;
        return false;
    }
    startListening(server);
    return true;
}

bool SocketListener::listenOn(int descriptor)
{
    if (isListening())
        close();
    auto* server = new QTcpServer(this);
    // Both flags stay false even when this fails; the error text alone tells why.
    m_listenDenied = false;
    m_listenInUse = false;
    if (!server->setSocketDescriptor(descriptor)) {
        m_listenError = server->errorString();
        delete server;
        ::close(descriptor);
        return false;
    }
    startListening(server);
    return true;
}

void SocketListener::startListening(QTcpServer* server)
{
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &SocketListener::onNewConnection);
}

int SocketListener::localPort() const
{
    // Asks the server for its port, so listening on port 0 yields the one the system chose.
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

void SocketListener::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // The server owns the sockets it returns; moving this one here lets it outlive the server
        // that close() deletes.
        socket->setParent(this);
        const int requestId = m_nextRequestId++;
        m_pending.insert(requestId, socket);
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation, requestId] {
                // Queued at generation 0, then close() makes it 1: nothing is emitted, yet the
                // reject below still runs.
                if (generation == m_generation)
                    emit connectionRequest(requestId);
                // A request that the handler neither took nor refused is not kept waiting.
                reject(requestId);
            },
            Qt::QueuedConnection);
    }
}

QHostAddress SocketListener::pendingPeerAddress(int requestId) const
{
    const QTcpSocket* socket = m_pending.value(requestId);
    return socket ? socket->peerAddress() : QHostAddress();
}

void SocketListener::reject(int requestId)
{
    // Taking the entry out first makes a repeated call, or one after takePending(), do nothing.
    if (QTcpSocket* socket = m_pending.take(requestId)) {
        socket->abort();
        socket->deleteLater();
    }
}

QTcpSocket* SocketListener::takePending(int requestId)
{
    return m_pending.take(requestId);
}

void SocketListener::close()
{
    // Waiting callers are left in the table, since the handler that is closing may still take its
    // own.
    ++m_generation;
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}
