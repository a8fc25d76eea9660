#include "identharness.h"

#include "irc/identprotocol.h"

#include <QTcpServer>

#include <QSignalSpy>
#include <QtTest>

class TestIdentResponder : public QObject {
    Q_OBJECT
private slots:
    void answersOnlyThisConnection_data();
    void answersOnlyThisConnection();
    void answerComesAfterPauseAndConnectionStaysOpen();
    void strangerIsTurnedAwayAndServerStillAnswered();
    void queryBeforePortsAreKnown();
    void closeDuringPauseSendsNothing();
    void pauseSpanningNextConnectAnswersNothingThere();
    void listenFailureIsReported();
};

// clang-format off
void TestIdentResponder::answersOnlyThisConnection_data()
{
    QTest::addColumn<QString>("query"); // %1 local port, %2 remote port
    QTest::addColumn<bool>("answered");

    QTest::newRow("ngircd") << "%1 , %2\r\n" << true;
    QTest::newRow("inspircd") << "%1,%2\r\n" << true;
    QTest::newRow("hybrid") << "%1, %2\r\n" << true;
    QTest::newRow("text around") << "hello %1 , %2 there\r\n" << true;
    QTest::newRow("swapped") << "%2 , %1\r\n" << false;
    QTest::newRow("longer local port") << "1%1 , %2\r\n" << false;
    QTest::newRow("other ports") << "1 , 2\r\n" << false;
    QTest::newRow("garbage") << "GET / HTTP/1.0\r\n" << false;
}
// clang-format on

void TestIdentResponder::answersOnlyThisConnection()
{
    QFETCH(QString, query);
    QFETCH(bool, answered);

    IdentHarness h;
    QVERIFY(h.waitConnected());
    h.knowPorts();
    auto server = identPeer(h.identPort());
    QVERIFY(server);
    QSignalSpy spy(h.responder.get(), &IdentResponder::answered);
    server->write(
        query.replace(QStringLiteral("%1"), h.localPort()).replace(QStringLiteral("%2"), h.remotePort()).toUtf8());
    if (!answered) {
        QVERIFY(!spy.wait(300));
        QCOMPARE(server->readAll(), QByteArray());
        QCOMPARE(server->state(), QAbstractSocket::ConnectedState);
        return;
    }
    const QByteArray expected = (h.localPort() + "," + h.remotePort() + ":USERID:UNIX:john\r\n").toUtf8();
    QCOMPARE(readAnswer(*server), expected);
}

void TestIdentResponder::answerComesAfterPauseAndConnectionStaysOpen()
{
    IdentHarness h;
    QVERIFY(h.waitConnected());
    h.knowPorts();
    auto server = identPeer(h.identPort());
    QVERIFY(server);
    bool answerBeforePause = false;
    h.pause.hook = [&](int) { answerBeforePause = QTest::qWaitFor([&] { return server->bytesAvailable() > 0; }, 50); };
    const QByteArray query = (h.localPort() + " , " + h.remotePort() + "\r\n").toUtf8();
    server->write(query);
    QVERIFY(!readAnswer(*server).isEmpty());
    QVERIFY(!answerBeforePause);
    QCOMPARE(h.pause.calls, 1);

    // A second query on the same connection is answered again; the responder never hangs up itself.
    server->write(query);
    QVERIFY(!readAnswer(*server).isEmpty());
    QCOMPARE(h.pause.calls, 2);
    QVERIFY(!server->waitForDisconnected(200));
    QCOMPARE(server->state(), QAbstractSocket::ConnectedState);
}

void TestIdentResponder::strangerIsTurnedAwayAndServerStillAnswered()
{
    IdentHarness h;
    QVERIFY(h.waitConnected());
    h.knowPorts();
    const QByteArray query = (h.localPort() + " , " + h.remotePort() + "\r\n").toUtf8();

    // Another machine connects first and asks about the chat connection: closed at once, told nothing.
    auto stranger = identPeer(h.identPort(), QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(stranger);
    stranger->write(query);
    QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(stranger->readAll(), QByteArray());
    QVERIFY(h.responder->listener().isListening());
    QCOMPARE(h.responder->socket().state(), int(SocketControl::Closed));

    auto server = identPeer(h.identPort());
    QVERIFY(server);
    server->write(query);
    QVERIFY(readAnswer(*server).endsWith(":USERID:UNIX:john\r\n"));

    // One ident connection per Connect: the listener is gone.
    QVERIFY(!h.responder->listener().isListening());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, h.identPort());
    QVERIFY(!late.waitForConnected(2000) || !late.waitForReadyRead(300));
}

void TestIdentResponder::queryBeforePortsAreKnown()
{
    IdentHarness h;
    QVERIFY(h.waitConnected());
    auto server = identPeer(h.identPort());
    QVERIFY(server);
    server->write((h.localPort() + "," + h.remotePort() + "\r\n").toUtf8());
    QSignalSpy spy(h.responder.get(), &IdentResponder::answered);
    QVERIFY(!spy.wait(200));
    h.knowPorts();
    QCOMPARE(readAnswer(*server), (h.localPort() + "," + h.remotePort() + ":USERID:UNIX:john\r\n").toUtf8());
}

void TestIdentResponder::closeDuringPauseSendsNothing()
{
    IdentHarness h;
    QVERIFY(h.waitConnected());
    h.knowPorts();
    auto server = identPeer(h.identPort());
    QVERIFY(server);
    h.pause.hook = [&](int) { h.responder->close(); };
    server->write((h.localPort() + " , " + h.remotePort() + "\r\n").toUtf8());
    QTRY_COMPARE(h.pause.calls, 1);
    QTRY_COMPARE(server->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(server->readAll(), QByteArray());
    QCOMPARE(h.responder->socket().state(), int(SocketControl::Closed));
    QVERIFY(!h.responder->listener().isListening());
}

void TestIdentResponder::pauseSpanningNextConnectAnswersNothingThere()
{
    IdentHarness h;
    QVERIFY(h.ready());
    auto oldServer = identPeer(h.identPort());
    QVERIFY(oldServer);
    std::unique_ptr<QTcpSocket> newServer;
    // While the answer to the old query waits, Close and the next Connect come, and the server's ident
    // connection for the new chat connection is taken.
    h.pause.hook = [&](int call) {
        if (call != 1)
            return;
        h.responder->close();
        QVERIFY(h.responder->listen(0));
        h.knowPorts();
        newServer = identPeer(h.identPort());
        (void)QTest::qWaitFor([&] { return h.responder->socket().state() == SocketControl::Connected; }, 5000);
    };
    QSignalSpy answered(h.responder.get(), &IdentResponder::answered);
    oldServer->write(h.query());
    QTRY_COMPARE(h.pause.calls, 1);
    QVERIFY(newServer);
    QCOMPARE(h.responder->socket().state(), int(SocketControl::Connected));
    QVERIFY(!answered.wait(300));
    QCOMPARE(newServer->readAll(), QByteArray());

    // The new connection's own query is answered there.
    h.pause.hook = {};
    newServer->write(h.query());
    QCOMPARE(readAnswer(*newServer), h.answer());
}

void TestIdentResponder::listenFailureIsReported()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    SocketControl chat;
    IdentResponder responder(chat, instantPause());
    QVERIFY(!responder.listen(holder.serverPort()));
    QVERIFY2(!responder.listenError().isEmpty(), "no reason given");
    QCOMPARE(irc::identListenFailure(113, QStringLiteral("The bound address is already in use")),
             QStringLiteral("*** Ident: cannot listen on port 113 (The bound address is already in use); the server "
                            "will see no ident answer"));
}

QTEST_GUILESS_MAIN(TestIdentResponder)
#include "tst_identresponder.moc"
