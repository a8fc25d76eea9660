#include "bindright.h"
#include "identharness.h"
#include "identportclaim.h"

#include "irc/identprotocol.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QtTest>

class TestIdentResponder : public QObject {
    Q_OBJECT
private slots:
    void answersByThePortsAsked_data();
    void answersByThePortsAsked();
    void answerComesAfterPauseAndConnectionStaysOpen();
    void otherConnectionsQueryLeavesTheListening();
    void serverConnectionsAtOnceAreAnsweredEachByItself();
    void connectionsBeyondTheBoundAreRefused();
    void strangerIsTurnedAwayAndServerStillAnswered();
    void listeningEnds_data();
    void listeningEnds();
    void queryBeforePortsAreKnown();
    void closeDuringPauseSendsNothing();
    void pauseSpanningNextConnectAnswersNothingThere();
    void listenFailureIsReported();
    void portHeldByTheMachinesIdentService();
    void bindHelperRefusals_data();
    void bindHelperRefusals();
};

namespace {

// The login name of the user running the test, as the responder names it.
QString loginName()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

// clang-format off
void TestIdentResponder::answersByThePortsAsked_data()
{
    QTest::addColumn<QString>("query"); // %1 local port, %2 remote port
    QTest::addColumn<QString>("reply"); // the same; empty: none
    QTest::addColumn<bool>("paused");   // the reply came after the pause
    QTest::addColumn<bool>("closed");   // the responder closed the connection after it

    const QString own = "%1,%2:USERID:UNIX:john\r\n";
    QTest::newRow("ngircd") << "%1 , %2\r\n" << own << true << false;
    QTest::newRow("inspircd") << "%1,%2\r\n" << own << true << false;
    QTest::newRow("hybrid") << "%1, %2\r\n" << own << true << false;
    QTest::newRow("text around") << "hello %1 , %2 there\r\n" << own << true << false;
    QTest::newRow("another pair first, then its own") << "1 , 2\r\n%1 , %2\r\n" << own << true << false;
    QTest::newRow("swapped") << "%2 , %1\r\n" << "%2 , %1 : ERROR : NO-USER\r\n" << false << true;
    QTest::newRow("other ports") << "1 , 2\r\n" << "1 , 2 : ERROR : NO-USER\r\n" << false << true;
    QTest::newRow("other ports, hybrid's form") << "40188, 6667\r\n" << "40188 , 6667 : ERROR : NO-USER\r\n"
                                                << false << true;
    QTest::newRow("other ports, no line end yet") << "1 , 2" << QString() << false << false;
    QTest::newRow("longer local port") << "1%1 , %2\r\n" << QString() << false << false;
    QTest::newRow("garbage") << "GET / HTTP/1.0\r\n" << QString() << false << false;
}
// clang-format on

void TestIdentResponder::answersByThePortsAsked()
{
    QFETCH(QString, query);
    QFETCH(QString, reply);
    QFETCH(bool, paused);
    QFETCH(bool, closed);

    IdentHarness h;
    QVERIFY(h.ready());
    auto server = identPeer(h.identPort());
    QVERIFY(server);
    const auto ports = [&](QString text) {
        return text.replace(QStringLiteral("%1"), h.localPort()).replace(QStringLiteral("%2"), h.remotePort()).toUtf8();
    };
    // A second connection from the server stands beside it: what the first asks changes nothing for it.
    auto beside = identPeer(h.identPort());
    QVERIFY(beside);
    QVERIFY(h.waitForConnections(2));
    server->write(ports(query));
    if (reply.isEmpty()) {
        QSignalSpy spy(h.responder.get(), &IdentResponder::answered);
        QVERIFY(!spy.wait(300));
        QCOMPARE(server->readAll(), QByteArray());
        QCOMPARE(server->state(), QAbstractSocket::ConnectedState);
    } else {
        QCOMPARE(readAnswer(*server), ports(reply));
        QCOMPARE(h.pause.calls(), paused ? 1 : 0);
        if (closed)
            QVERIFY(waitForHangUp(*server));
        else
            QCOMPARE(server->state(), QAbstractSocket::ConnectedState);
    }
    // Whatever the answer, the listening goes on and the other connection is still answered.
    QVERIFY(h.responder->listener().isListening());
    beside->write(h.query());
    QCOMPARE(readAnswer(*beside), h.answer());
}

void TestIdentResponder::answerComesAfterPauseAndConnectionStaysOpen()
{
    IdentHarness h;
    QVERIFY(h.waitConnected());
    h.knowPorts();
    auto server = identPeer(h.identPort());
    QVERIFY(server);
    bool answerBeforePause = false;
    h.pause.setHook(
        [&](int) { answerBeforePause = QTest::qWaitFor([&] { return server->bytesAvailable() > 0; }, 50); });
    const QByteArray query = (h.localPort() + " , " + h.remotePort() + "\r\n").toUtf8();
    server->write(query);
    QVERIFY(!readAnswer(*server).isEmpty());
    QVERIFY(!answerBeforePause);
    QCOMPARE(h.pause.calls(), 1);

    // A second query on the same connection is answered again; the responder never hangs up itself.
    server->write(query);
    QVERIFY(!readAnswer(*server).isEmpty());
    QCOMPARE(h.pause.calls(), 2);
    QVERIFY(!server->waitForDisconnected(200));
    QCOMPARE(server->state(), QAbstractSocket::ConnectedState);
}

void TestIdentResponder::otherConnectionsQueryLeavesTheListening()
{
    // Another local user's client connects to the same server: the server asks port 113 about that
    // connection, and this responder, which holds the port, has no user for it.
    IdentHarness h;
    QVERIFY(h.ready());
    auto other = identPeer(h.identPort());
    QVERIFY(other);
    other->write("40188 , 6667\r\n");
    QCOMPARE(readAnswer(*other), QByteArray("40188 , 6667 : ERROR : NO-USER\r\n"));
    QCOMPARE(h.pause.calls(), 0); // at once: that server must not wait
    QVERIFY(waitForHangUp(*other));
    QVERIFY(h.responder->listener().isListening());

    // The server's query about this connection comes on a later connection, and is answered.
    auto own = identPeer(h.identPort());
    QVERIFY(own);
    own->write(h.query());
    QCOMPARE(readAnswer(*own), h.answer());
    QCOMPARE(h.pause.calls(), 1);
}

void TestIdentResponder::serverConnectionsAtOnceAreAnsweredEachByItself()
{
    IdentHarness h;
    QVERIFY(h.ready());
    auto first = identPeer(h.identPort());
    auto second = identPeer(h.identPort());
    auto third = identPeer(h.identPort());
    QVERIFY(first && second && third);
    QVERIFY(h.waitForConnections(3));
    // While the first query's answer waits in its pause, another connection asks about another user's
    // connection and a third about this one.
    QByteArray secondGot;
    h.pause.setHook([&](int call) {
        if (call != 1)
            return;
        second->write("1 , 2\r\n");
        secondGot = readAnswer(*second);
        third->write(h.query());
        (void)waitFor([&] { return h.pause.calls() == 2; }, 5000);
    });
    first->write(h.query());
    QCOMPARE(readAnswer(*first), h.answer());
    QCOMPARE(secondGot, QByteArray("1 , 2 : ERROR : NO-USER\r\n"));
    QCOMPARE(readAnswer(*third), h.answer());
    QCOMPARE(h.pause.calls(), 2);
    QVERIFY(waitForHangUp(*second));
    QCOMPARE(first->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(third->state(), QAbstractSocket::ConnectedState);
}

void TestIdentResponder::connectionsBeyondTheBoundAreRefused()
{
    IdentHarness h;
    QVERIFY(h.ready());
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < IdentResponder::kMaxConnections; ++i) {
        held.push_back(identPeer(h.identPort()));
        QVERIFY(held.back());
    }
    QVERIFY(h.waitForConnections(IdentResponder::kMaxConnections));
    // One more from the server's address, while all of them stand silent: closed at once.
    auto beyond = identPeer(h.identPort());
    QVERIFY(beyond);
    beyond->write(h.query());
    QVERIFY(waitForHangUp(*beyond));
    QCOMPARE(beyond->readAll(), QByteArray());
    QCOMPARE(h.responder->connections().size(), IdentResponder::kMaxConnections);

    // One that its peer ends frees its place for the next.
    held.front()->disconnectFromHost();
    QVERIFY(h.waitForConnections(IdentResponder::kMaxConnections - 1));
    auto next = identPeer(h.identPort());
    QVERIFY(next);
    next->write(h.query());
    QCOMPARE(readAnswer(*next), h.answer());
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
    QVERIFY(h.responder->connections().isEmpty());

    auto server = identPeer(h.identPort());
    QVERIFY(server);
    server->write(query);
    QVERIFY(readAnswer(*server).endsWith(":USERID:UNIX:john\r\n"));

    // The listening goes on after the server's connection; a stranger who comes then is still turned away.
    QVERIFY(h.responder->listener().isListening());
    auto late = identPeer(h.identPort(), QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(late);
    late->write(query);
    QVERIFY(waitForHangUp(*late));
    QCOMPARE(late->readAll(), QByteArray());
}

// clang-format off
void TestIdentResponder::listeningEnds_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("the registration is done (001)") << "welcome";
    QTest::newRow("the chat connection is closed") << "close";
}
// clang-format on

void TestIdentResponder::listeningEnds()
{
    QFETCH(QString, by);
    IdentHarness h;
    QVERIFY(h.ready());
    QVERIFY(h.chatServer.waitForClient());
    auto taken = identPeer(h.identPort());
    QVERIFY(taken);
    QVERIFY(h.waitForConnections(1));
    const QByteArray query = h.query(); // the chat connection's ports, known before it ends
    const QByteArray answer = h.answer();
    if (by == QLatin1String("welcome"))
        h.responder->stopListening(); // what the session does at the server's 001
    else
        h.chatServer.closeClient();
    BREVLO_WAIT(!h.responder->listener().isListening());

    // The port is free for another user's client now: nothing here takes a connection any more.
    QTcpServer next;
    QVERIFY2(next.listen(QHostAddress::Any, h.identPort()), qPrintable(next.errorString()));
    // The connection taken before is still answered.
    taken->write(query);
    QCOMPARE(readAnswer(*taken), answer);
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
    h.pause.setHook([&](int) { h.responder->close(); });
    server->write((h.localPort() + " , " + h.remotePort() + "\r\n").toUtf8());
    QTRY_COMPARE(h.pause.calls(), 1);
    QTRY_COMPARE(server->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(server->readAll(), QByteArray());
    QVERIFY(h.responder->connections().isEmpty());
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
    h.pause.setHook([&](int call) {
        if (call != 1)
            return;
        h.responder->close();
        QVERIFY(h.responder->listen(0));
        h.knowPorts();
        newServer = identPeer(h.identPort());
        (void)waitFor([&] { return h.responder->connections().size() == 1; }, 5000);
    });
    QSignalSpy answered(h.responder.get(), &IdentResponder::answered);
    oldServer->write(h.query());
    QTRY_COMPARE(h.pause.calls(), 1);
    QVERIFY(newServer);
    QCOMPARE(h.responder->connections().size(), 1);
    QVERIFY(waitForHangUp(*oldServer)); // the old connection's ident connection ended with it
    QVERIFY(!answered.wait(300));
    QCOMPARE(newServer->readAll(), QByteArray());

    // The new connection's own query is answered there.
    h.pause.setHook({});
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
    QVERIFY(!responder.portHeldElsewhere()); // only port 113 is the ident service's
    QCOMPARE(irc::identListenFailure(113, QStringLiteral("The bound address is already in use")),
             QStringLiteral("*** Ident: cannot listen on port 113 (The bound address is already in use); the server "
                            "will see no ident answer"));
}

void TestIdentResponder::portHeldByTheMachinesIdentService()
{
    // Debian's oidentd listens on 127.0.0.1:113: binding the port on every address fails.
    IdentPortClaim claim;
    QVERIFY2(claim.unavailableReason().isEmpty(), qPrintable(claim.unavailableReason()));
    QTcpServer identd;
    QVERIFY2(identd.listen(QHostAddress::LocalHost, IdentResponder::kIdentPort), qPrintable(identd.errorString()));
    SocketControl chat;
    IdentResponder responder(chat, instantPause());
    responder.setBindHelper(QStringLiteral(BREVLO_FAKE_DIR "/fake_hangs")); // never asked: the port is held
    QVERIFY(!responder.listen(IdentResponder::kIdentPort));
    QVERIFY(responder.portHeldElsewhere());
    QVERIFY(!responder.listener().isListening());
    QCOMPARE(irc::identServiceElsewhere(113),
             QStringLiteral("*** Ident: the machine's ident service answers on port 113"));
}

// clang-format off
void TestIdentResponder::bindHelperRefusals_data()
{
    QTest::addColumn<QString>("helper");   // "%D": the fakes' folder; "%T": a folder of the test's
    QTest::addColumn<bool>("atOnce");      // known when listen() returns
    QTest::addColumn<QString>("reason");   // after the direct refusal's words and "; "; %U: the login name
    QTest::addColumn<bool>("heldElsewhere");

    const QString group = "ident is not available: members of the group brevlo-ident may answer it (sudo "
                          "dpkg-reconfigure brevlo, then sudo adduser %U brevlo-ident)";
    QTest::newRow("may not be run") << "%T/brevlo-identbind" << true << group << false;
    QTest::newRow("runs without its capability") << "%D/fake_denied" << false << group << false;
    QTest::newRow("another service holds the port") << "%D/fake_refuses" << false
        << "ident is not available: the bind helper %D/fake_refuses could not have it either: Address already in use"
        << true;
    QTest::newRow("missing") << "%T/none" << true
        << "ident is not available: the port needs the bind helper %T/none, which is installed with the package"
        << false;
}
// clang-format on

void TestIdentResponder::bindHelperRefusals()
{
    QFETCH(QString, helper);
    QFETCH(bool, atOnce);
    QFETCH(QString, reason);
    QFETCH(bool, heldElsewhere);

    // Installed for the group brevlo-ident only: the user is not in it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile notForUs(folder.filePath(QStringLiteral("brevlo-identbind")));
    QVERIFY(notForUs.open(QIODevice::WriteOnly));
    notForUs.write("#!/bin/sh\n");
    notForUs.close();
    QVERIFY(notForUs.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("%D"), QStringLiteral(BREVLO_FAKE_DIR))
            .replace(QStringLiteral("%T"), folder.path())
            .replace(QStringLiteral("%U"), loginName());
    };

    SocketControl chat;
    IdentResponder responder(chat, instantPause());
    responder.setBindHelper(filled(helper));
    QSignalSpy failed(&responder, &IdentResponder::listenFailed);
    {
        // Port 113 is refused to this process, as to an ordinary user: the helper is asked. The test needs
        // no free port 113 for that: the helpers here bind nothing.
        WithoutBindRight ordinaryUser;
        QCOMPARE(responder.listen(IdentResponder::kIdentPort), !atOnce);
    }
    if (!atOnce) {
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().value(0).toString(), responder.listenError());
    }
    const QString error = responder.listenError();
    QVERIFY2(error.endsWith(QStringLiteral("; ") + filled(reason)), qPrintable(error));
    QVERIFY2(!error.startsWith(QStringLiteral("; ")), qPrintable(error)); // the direct refusal's words come first
    QCOMPARE(responder.portHeldElsewhere(), heldElsewhere);
}

QTEST_GUILESS_MAIN(TestIdentResponder)
#include "tst_identresponder.moc"
