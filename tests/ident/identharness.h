#pragma once

#include "eventwait.h"
#include "faketime.h"
#include "scriptedserver.h"

#include "ident/identresponder.h"
#include "net/socketcontrol.h"
#include "net/socketlistener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

/*!
    The chat connection to a scripted server on 127.0.0.1, and the responder that answers for it, listening
    on a free port. Its pauses let events run for a moment, or run the test's hook.
*/
struct IdentHarness {
    ScriptedServer chatServer;
    SocketControl chat;
    FakeTime pause{FakeTime::Passing};
    std::unique_ptr<IdentResponder> responder;
    quint16 listenedPort = 0;

    IdentHarness()
    {
        responder = std::make_unique<IdentResponder>(chat, pause.pause());
        chat.setRemoteHost(QStringLiteral("127.0.0.1"));
        chat.setRemotePort(chatServer.port());
        chat.connectToRemote();
        responder->setUserName(QStringLiteral("john"));
        responder->listen(0);
    }

    bool waitConnected()
    {
        return QTest::qWaitFor([&] { return chat.state() == SocketControl::Connected; }, 5000);
    }
    void knowPorts() { responder->setChatPorts(localPort(), remotePort()); }
    // The connection stands and the responder knows its ports.
    bool ready()
    {
        if (!waitConnected())
            return false;
        knowPorts();
        return true;
    }

    QString localPort() const { return QString::number(chat.localPort()); }
    QString remotePort() const { return QString::number(chat.remotePort()); }
    QByteArray query() const { return (localPort() + " , " + remotePort() + "\r\n").toUtf8(); }
    QByteArray answer() const { return (localPort() + "," + remotePort() + ":USERID:UNIX:john\r\n").toUtf8(); }
    // The listener's port; once the listening has ended, the port it had.
    quint16 identPort()
    {
        const SocketListener& listener = responder->listener();
        if (listener.isListening())
            listenedPort = quint16(listener.localPort());
        return listenedPort;
    }
    // Waits until the responder carries \a count ident connections; the last of them, or null.
    SocketControl* waitForConnections(int count = 1)
    {
        if (!waitFor([&] { return responder->connections().size() == count; }, 5000))
            return nullptr;
        return responder->connections().value(count - 1);
    }
};

// An ident client, as the chat server (or a stranger) runs it, from \a from.
inline std::unique_ptr<QTcpSocket> identPeer(quint16 port, const QHostAddress& from = QHostAddress::LocalHost)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from, 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// Reads until the peer has a whole line, hangs up, or the time is up.
inline QByteArray readAnswer(QTcpSocket& peer, int timeoutMs = 5000)
{
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += peer.readAll();
            return answer.endsWith('\n') || peer.state() != QAbstractSocket::ConnectedState;
        },
        timeoutMs);
    return answer + peer.readAll();
}

// Waits until the responder has closed \a peer's connection.
inline bool waitForHangUp(QTcpSocket& peer, int timeoutMs = 5000)
{
    return waitFor(
        [&] {
            peer.readAll();
            return peer.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}
