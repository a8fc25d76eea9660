#pragma once

#include "ident/alarm.h"
#include "ident/pause.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>

class BindHelperClient;
class SocketControl;
class SocketListener;
struct HandedListener;

/*!
    IdentResponder answers the chat server's ident query (RFC 1413) for the chat connection, on socket controls
    of its own (tcpIdentServer), each carrying one connection that its listener took.

    Each Connect makes it listen, until the registration is done (stopListening(), at the server's welcome),
    the chat connection ends, or the next Connect or a Close. It takes the connections that come from the chat
    server's address, each read and answered by itself, up to kMaxConnections at once; a further one, and a
    connection from any other address, is closed at once and the listening goes on, so a stranger can neither
    block the server's query nor learn the user name. A query is answered, after a Pause, only when its two
    ports are exactly the chat connection's; the answer carries the user name, and the connection stays open
    for the peer to end. A whole query line that asks about another connection (another local user's, whose
    server asks the same port 113) gets RFC 1413's NO-USER at once, and its connection is closed.

    Port 113 is privileged. When the responder cannot listen on it itself (an ordinary user), it asks the
    bind helper, a separate small program installed beside the client with the one capability of binding that
    port, for a listening socket; the client itself never holds any privilege. The helper's answer comes later,
    from the event loop; when it brings no socket, listenFailed() says why. Without the helper (a client run
    from its build tree) the listening fails at once and listenError() says that ident is not available.
    When another program holds port 113 (the machine's own ident service), portHeldElsewhere() says so.

    The pause before an answer runs on a timer, one per ident connection: a query that comes on a connection
    while its answer waits is looked at once that answer has gone.
*/
class IdentResponder : public QObject {
    Q_OBJECT
public:
    IdentResponder(const SocketControl& chatSocket, Pause pause, QObject* parent = nullptr);
    ~IdentResponder() override;

    /*! The ident connections carried now, from the chat server's address. */
    QList<SocketControl*> connections() const;
    /*! What listens for the chat server's ident connections. */
    SocketListener& listener() { return *m_listener; }

    static constexpr int kIdentPort = 113;
    /*! The most ident connections carried at once. */
    static constexpr int kMaxConnections = 4;

    /*!
        Listens on \a port for this connection's query; closes the previous connection's ident connection and
        forgets its ports, and an answer still waiting in its pause is never sent. On port 113 the bind helper is asked when the port cannot be
        had directly: true then means that it has been started, and the listening begins when its socket
        comes, or listenFailed() says why none came. False when the port cannot be had, as far as is known at
        once (listenError() says why).
    */
    bool listen(int port);
    /*! Why the last listen() failed, at once or through the bind helper, in words for the user. */
    const QString& listenError() const { return m_listenError; }
    /*! The last listen() failed because another program holds port 113, at once or through the bind helper:
        the machine's own ident service answers the server. */
    bool portHeldElsewhere() const { return m_portHeldElsewhere; }
    /*! Stops listening, and drops a bind helper's hand-over in progress; the ident connections already taken
        are still answered. The end of the chat connection does the same. */
    void stopListening();

    /*! The bind helper's path, beside the installed client: BINDIR/../libexec/brevlo/brevlo-identbind. */
    static QString installedBindHelper();
    /*! Asks \a path instead of the installed helper; an empty path asks none. */
    void setBindHelper(const QString& path) { m_bindHelper = path; }
    void setUserName(const QString& userName) { m_strUserName = userName; }
    /*! The chat connection stands: its local and remote ports in decimal digits. */
    void setChatPorts(const QString& localPort, const QString& remotePort);
    /*! Stops listening, closes the ident connections, drops the answers waiting in their pauses and a bind
        helper's hand-over in progress. */
    void close();

    const QString& identReply() const { return m_strIdentReply; }

signals:
    void answered(const QString& line);
    /*! A query about another connection got \a line, NO-USER, and its connection was closed. */
    void refusedOther(const QString& line);
    /*! The bind helper brought no usable socket for the last listen(): \a reason is listenError(). */
    void listenFailed(const QString& reason);

private:
    /*! One ident connection: its control, its answer's pause, and what came on it and was not answered yet
        (before the ports were known, during its answer's pause, or unfinished). Free while its control is
        closed. */
    struct Connection {
        SocketControl* socket = nullptr;
        Alarm* answerPause = nullptr;
        QString heldRequest;
    };

    void onConnectionRequest(int requestId);
    void onDataArrival(Connection& connection);
    void answerHeldRequest(Connection& connection);
    bool answerIfAsked(Connection& connection, const QString& request);
    bool refuseOtherQuery(Connection& connection, const QString& request);
    void sendAnswer(Connection& connection, int localPort, int remotePort);
    void closeConnection(Connection& connection);
    void closeConnections();
    bool listenThroughHelper(const QString& directError);
    void takeHandedListener(const QString& directError, const HandedListener& handed);
    /*! The reason when the bind helper may not be run or cannot bind: the group that may, and how to join it. */
    static QString groupReason(const QString& directError);

    const SocketControl& m_chatSocket;
    Pause m_pause;
    SocketListener* m_listener = nullptr;
    // The controls are kept, not made per connection: a closed one still sends what it was handed.
    std::array<Connection, kMaxConnections> m_connections;
    BindHelperClient* m_helperClient = nullptr;
    QString m_strUserName;
    QString m_strLocalPort;
    QString m_strRemotePort;
    QString m_strIdentReply;
    QString m_bindHelper = installedBindHelper();
    QString m_listenError;
    bool m_portHeldElsewhere = false;
};
