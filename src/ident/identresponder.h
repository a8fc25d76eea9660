#pragma once

#include "net/pause.h"

#include <QObject>
#include <QString>

class SocketControl;

/*!
    IdentResponder answers the chat server's ident query (RFC 1413) for the chat connection, on its own
    socket control, tcpIdentServer.

    Each Connect makes it listen once. It takes the first connection that comes from the chat server's
    address, which closes the listener; a connection from any other address is closed at once and the
    listening goes on, so a stranger can neither block the server's query nor learn the user name. A query
    is answered, after a Pause, only when its two ports are exactly the chat connection's; the answer
    carries the user name. The responder never closes the ident connection itself.
*/
class IdentResponder : public QObject {
    Q_OBJECT
public:
    IdentResponder(const SocketControl& chatSocket, Pause pause, QObject* parent = nullptr);
    ~IdentResponder() override;

    SocketControl& socket() { return *m_tcpIdentServer; }

    /*!
        Listens on \a port for this connection's query; forgets the previous connection's ports, and an answer
        still waiting in its pause is never sent. False when the port cannot be had (listenError() says why).
    */
    bool listen(int port);
    QString listenError() const;
    void setUserName(const QString& userName) { m_strUserName = userName; }
    /*! The chat connection stands: its local and remote ports in decimal digits. */
    void setChatPorts(const QString& localPort, const QString& remotePort);
    void close();

    const QString& identReply() const { return m_strIdentReply; }

signals:
    void answered(const QString& line);

private:
    void onConnectionRequest(int requestId);
    void onDataArrival();
    void answerHeldRequest();
    bool answerIfAsked(const QString& request);

    const SocketControl& m_chatSocket;
    Pause m_pause;
    SocketControl* m_tcpIdentServer = nullptr;
    QString m_strUserName;
    QString m_strLocalPort;
    QString m_strRemotePort;
    QString m_strIdentReply;
    QString m_heldRequest; // what came and was not answered yet: before the ports were known, or unfinished
    quint64 m_generation = 0; // counts listen() and close(): a pause begun before either answers nothing
};
