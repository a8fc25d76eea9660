#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "net/tlscheck.h"

class QHostInfo;
class QSslError;
class QSslSocket;
class QTcpSocket;
class QTimer;

/*!
    SocketControl is the socket control that carries one of the client's TCP connections: the connection to
    the chat server, which it opens itself (with TLS when asked), or a connection that a SocketListener took
    (the ident connection), which it adopts with accept(). It hands its owner bytes, never text.

    Every event (connect, data arrival, closed by the peer, error) is delivered from a queued call on the UI
    thread, never from inside a QTcpSocket signal. Handlers may therefore let events run (a nested event loop)
    and see further arrivals of the same socket in a nested run, and they may close the control at any
    moment.

    A connection reads ahead of its owner only a bounded amount (kReadAheadBytes): what the owner has not taken yet
    waits in the kernel, whose flow control then holds the sender back.

    The state values follow the classic socket control's numbering:
    \list
    \li 0 Closed
    \li 1 Open (unused here)
    \li 2 Listening (never a SocketControl's: SocketListener listens)
    \li 3 Connection pending (unused here)
    \li 4 Resolving host
    \li 5 Host resolved
    \li 6 Connecting
    \li 7 Connected
    \li 8 Peer is closing (the peer ended the connection)
    \li 9 Error
    \endlist
*/
class SocketControl : public QObject {
    Q_OBJECT
public:
    /*! What a connection reads ahead of its owner: four of the slices a session takes at a time. Past it the
        socket stops reading, so the kernel's buffers fill and TCP's flow control slows the sender down to
        what the owner takes: a fast sender costs no memory here. */
    static constexpr qint64 kReadAheadBytes = 256 * 1024;

    enum State : int {
        Closed = 0,
        Open = 1,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        PeerClosing = 8,
        Error = 9,
    };

    explicit SocketControl(QObject* parent = nullptr);
    ~SocketControl() override;

    QString remoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString& host) { m_remoteHost = host; }

    /*! The peer's port: as set before Connect, or the peer's real port once a connection stands. */
    int remotePort() const;
    void setRemotePort(int port) { m_remotePort = port; }

    /*! The connection's local port once it stands; 0 otherwise. */
    int localPort() const;

    /*! The peer's address once known: from the resolved host on while connecting, or the accepted peer. */
    QHostAddress remoteAddress() const { return m_remoteAddress; }

    /*! Whether the next connectToRemote() is encrypted, and how the server's certificate is checked; the host
        name checked is RemoteHost. */
    void setTls(bool on, const TlsPolicy& policy = {});
    bool isTls() const { return m_tls; }
    /*! The negotiated protocol and cipher once an encrypted connection stands ("TLSv1.3,
        TLS_AES_256_GCM_SHA384"); empty otherwise. */
    const QString& tlsSummary() const { return m_tlsSummary; }
    /*! What the user should know of the certificate that was accepted for it once an encrypted connection
        stands (a pinned certificate out of its dates); empty when there is nothing to say. */
    const QString& tlsNotice() const { return m_tlsNotice; }

    /*! Resolves RemoteHost asynchronously and connects to RemotePort; returns at once. */
    void connectToRemote();

    /*! Makes this control carry \a socket, a connection that SocketListener::takePending() handed over;
        what this control carried before is closed first. The connection is plain text, and whatever its peer
        says is handed over as it comes. Returns false, changing nothing, when \a socket is null. */
    bool accept(QTcpSocket* socket);

    static QString localHostName();

    /*! Everything that has arrived and was not taken yet; at most \a maxBytes of it when given. What a
        handler leaves is delivered by a later dataArrival. */
    QByteArray getData(qint64 maxBytes = -1);
    /*! The same, at most \a maxBytes, into \a data, whose storage is used again when it is large enough. */
    void getData(QByteArray& data, qint64 maxBytes);
    qint64 bytesAvailable() const;

    /*! Queues \a data for sending, in call order. Returns false, sending nothing, unless connected. */
    bool sendData(const QByteArray& data);

    int state() const { return m_state; }

    /*! Why the peer's end of the connection came, in plain words, once closedByPeer was reported. */
    const QString& peerCloseReason() const { return m_peerCloseReason; }

    /*! True when the error reported last was the refusal of the server's certificate; until the next
        connectToRemote(). */
    bool certificateRefused() const { return m_certificateRefused; }

    /*! Ends the connection. Data handed to sendData() before still goes out. */
    void close();

signals:
    void connected();
    void dataArrival(qint64 bytesTotal);
    void closedByPeer();
    void errorOccurred(const QString& text);

private:
    void startConnecting(const QHostInfo& info);
    void connectToNextAddress();
    void connectEncrypted();
    void adoptSocket(QTcpSocket* socket);
    void retireSocket();
    void retireEncrypted(QSslSocket* socket);
    void onReadyRead();
    void onSslErrors(const QList<QSslError>& errors);
    void onEncrypted();
    void onSocketError();
    void onDisconnected();
    void fail(const QString& text);
    bool tlsCameOnPlainPort();
    template <typename F> void post(F&& f);

    QString m_remoteHost;
    int m_remotePort = 0;
    int m_state = Closed;
    QHostAddress m_remoteAddress;
    QList<QHostAddress> m_addresses;
    QByteArray m_inbox;
    quint64 m_generation = 0;
    bool m_arrivalPosted = false;
    bool m_tls = false;
    TlsPolicy m_tlsPolicy;
    QString m_tlsSummary;
    QString m_tlsNotice;
    QString m_tlsRefusal; // why the certificate was refused, until the handshake's error reports it
    bool m_certificateRefused = false;
    QTimer* m_handshakeTimer = nullptr;
    bool m_firstBytesChecked = false;
    QString m_peerCloseReason;
    QTcpSocket* m_socket = nullptr;
};
