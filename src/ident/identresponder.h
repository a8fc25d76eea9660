#pragma once

#include "ident/pause.h"

#include <QObject>
#include <QString>

class BindHelperClient;
class SocketControl;
class SocketListener;
struct HandedListener;

/*!
    IdentResponder answers the chat server's ident query (RFC 1413) for the chat connection, on its own
    socket control, tcpIdentServer, which carries the connection that its listener took.

    Each Connect makes it listen once. It takes the first connection that comes from the chat server's
    address, which stops the listening; a connection from any other address is closed at once and the
    listening goes on, so a stranger can neither block the server's query nor learn the user name. A query
    is answered, after a Pause, only when its two ports are exactly the chat connection's; the answer
    carries the user name. The responder never closes the ident connection itself.

    Port 113 is privileged. When the responder cannot listen on it itself (an ordinary user), it asks the
    bind helper, a separate small program installed beside the client with the one capability of binding that
    port, for a listening socket; the client itself never holds any privilege. The helper's answer comes later,
    from the event loop; when it brings no socket, listenFailed() says why. Without the helper (a client run
    from its build tree) the listening fails at once and listenError() says that ident is not available.

    The pause before an answer runs on a timer: a query that comes while an answer waits is looked at once
    that answer has gone.
*/
class IdentResponder : public QObject {
    Q_OBJECT
public:
    IdentResponder(const SocketControl& chatSocket, Pause pause, QObject* parent = nullptr);
    ~IdentResponder() override;

    /*! The ident connection, once the chat server's has been taken. */
    SocketControl& socket() { return *m_tcpIdentServer; }
    /*! What listens for the chat server's ident connection. */
    SocketListener& listener() { return *m_listener; }

    static constexpr int kIdentPort = 113;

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

    /*! The bind helper's path, beside the installed client: BINDIR/../libexec/brevlo/brevlo-identbind. */
    static QString installedBindHelper();
    /*! Asks \a path instead of the installed helper; an empty path asks none. */
    void setBindHelper(const QString& path) { m_bindHelper = path; }
    void setUserName(const QString& userName) { m_strUserName = userName; }
    /*! The chat connection stands: its local and remote ports in decimal digits. */
    void setChatPorts(const QString& localPort, const QString& remotePort);
    /*! Stops listening, closes the ident connection, drops an answer waiting in its pause and a bind helper's
        hand-over in progress. */
    void close();

    const QString& identReply() const { return m_strIdentReply; }

signals:
    void answered(const QString& line);
    /*! The bind helper brought no usable socket for the last listen(): \a reason is listenError(). */
    void listenFailed(const QString& reason);

private:
    void onConnectionRequest(int requestId);
    void onDataArrival();
    void answerHeldRequest();
    bool answerIfAsked(const QString& request);
    void sendAnswer(int localPort, int remotePort);
    bool listenThroughHelper(const QString& directError);
    void takeHandedListener(const QString& directError, const HandedListener& handed);

    const SocketControl& m_chatSocket;
    Pause m_pause;
    SocketListener* m_listener = nullptr;
    SocketControl* m_tcpIdentServer = nullptr;
    PauseTimer* m_answerPause = nullptr;
    BindHelperClient* m_helperClient = nullptr;
    QString m_strUserName;
    QString m_strLocalPort;
    QString m_strRemotePort;
    QString m_strIdentReply;
    QString m_bindHelper = installedBindHelper();
    QString m_listenError;
    // What came and was not answered yet: before the ports were known, during an answer's pause, or unfinished.
    QString m_heldRequest;
};
