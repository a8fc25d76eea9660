#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

/*!
    SocketListener listens for TCP connections (the ident listener) and holds each caller waiting until its
    owner decides: reject() closes it, takePending() hands it over, and a SocketControl's accept() then
    carries it.

    Every connection request is delivered from a queued call on the UI thread, never from inside a QTcpServer
    signal, as SocketControl delivers its events. A request that its handler neither took nor refused is
    closed right after the handler returns. The handler may close the listener; the caller it is asked about
    still waits until the handler returns, so it can stop listening and then take the connection.
*/
class SocketListener : public QObject {
    Q_OBJECT
public:
    explicit SocketListener(QObject* parent = nullptr);
    ~SocketListener() override;

    /*! Listens on \a port (0: one the system chooses) on every local address. Returns false when the port
        cannot be had. Listening that went on before ends first. */
    bool listen(int port);
    /*! Listens on \a descriptor, a socket already bound and listening, which this listener now owns (it is
        closed with the listener, or at once when it cannot be used). Returns false when it cannot be used. */
    bool listenOn(int descriptor);
    /*! Why the last listen() or listenOn() failed. */
    const QString& listenError() const { return m_listenError; }
    /*! The last listen() failed because the port is privileged (below 1024, without the right to bind it). */
    bool listenDenied() const { return m_listenDenied; }
    /*! The last listen() failed because another socket holds the port. */
    bool listenInUse() const { return m_listenInUse; }

    bool isListening() const { return m_server != nullptr; }
    /*! The port listened on, while listening; 0 otherwise. */
    int localPort() const;

    /*! Stops listening. A request already reported is still handled: its caller waits until the handler
        returns. Requests not reported yet are closed unseen. */
    void close();

    /*! The peer address of the waiting connection \a requestId, or a null address. */
    QHostAddress pendingPeerAddress(int requestId) const;

    /*! Refuses the waiting connection \a requestId: it is closed at once. */
    void reject(int requestId);

    /*! Hands over the waiting connection \a requestId for SocketControl::accept(), or null when none waits
        under that id. It stays a child of this listener until it is adopted. */
    QTcpSocket* takePending(int requestId);

signals:
    void connectionRequest(int requestId);

private:
    void startListening(QTcpServer* server);
    void onNewConnection();

    QTcpServer* m_server = nullptr;
    QString m_listenError;
    bool m_listenDenied = false;
    bool m_listenInUse = false;
    quint64 m_generation = 0;
    QHash<int, QTcpSocket*> m_pending;
    int m_nextRequestId = 1;
};
