#include "ident/bindhelperclient.h"
#include "net/socketcontrol.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

/*!
    The client's side of the bind helper's hand-over, against stand-ins that misbehave: only a socket that
    listens on the port asked for is kept, and every other outcome comes back as a reason, with nothing left
    open and no helper left running.
*/
class TestBindHelper : public QObject {
    Q_OBJECT

private slots:
    void misbehavingHelpers_data();
    void misbehavingHelpers();
    void hangingHelperIsKilled();
    void listeningPortOfSockets();
    void controlListensOnAHandedSocket();
    void controlRefusesAnUnusableSocket();

private:
    static int openDescriptors();
};

int TestBindHelper::openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            ++count;
    }
    return count;
}

void TestBindHelper::misbehavingHelpers_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong port") << BREVLO_FAKE_DIR "/fake_wrongport"
                                << "the helper handed over a socket that does not listen on port 113";
    QTest::newRow("not listening") << BREVLO_FAKE_DIR "/fake_notlistening"
                                   << "the helper handed over a socket that does not listen on port 113";
    QTest::newRow("two sockets") << BREVLO_FAKE_DIR "/fake_twosockets"
                                 << "the helper handed over a socket that does not listen on port 113";
    QTest::newRow("refuses") << BREVLO_FAKE_DIR "/fake_refuses" << "Address already in use";
    QTest::newRow("silent") << BREVLO_FAKE_DIR "/fake_silent" << "the helper exited with status 1 and handed nothing over";
    QTest::newRow("missing") << BREVLO_FAKE_DIR "/no_such_helper" << "cannot start the helper: No such file or directory";
}

void TestBindHelper::misbehavingHelpers()
{
    QFETCH(QString, helper);
    QFETCH(QString, error);
    const int before = openDescriptors();
    const HandedListener handed = receiveListenerFrom(helper, 113);
    QCOMPARE(handed.descriptor, -1);
    QCOMPARE(handed.error, error);
    QCOMPARE(openDescriptors(), before); // the pair and whatever came over it are closed
}

void TestBindHelper::hangingHelperIsKilled()
{
    QElapsedTimer clock;
    clock.start();
    const HandedListener handed = receiveListenerFrom(QStringLiteral(BREVLO_FAKE_DIR "/fake_hangs"), 113, 300);
    QCOMPARE(handed.descriptor, -1);
    QCOMPARE(handed.error, QStringLiteral("the helper did not answer within 300 ms"));
    // The helper sleeps a minute: it was killed and reaped, not waited for.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void TestBindHelper::listeningPortOfSockets()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QCOMPARE(listeningPort(int(server.socketDescriptor())), int(server.serverPort()));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(5000));
    QCOMPARE(listeningPort(int(client.socketDescriptor())), -1); // connected, not listening

    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    QCOMPARE(listeningPort(pair[0]), -1);
    ::close(pair[0]);
    ::close(pair[1]);
    QCOMPARE(listeningPort(-1), -1);
}

void TestBindHelper::controlListensOnAHandedSocket()
{
    // A listening socket made elsewhere, as the helper makes it, carries connections like one of our own.
    QTcpServer elsewhere;
    QVERIFY(elsewhere.listen(QHostAddress::Any));
    const quint16 port = elsewhere.serverPort();
    const int descriptor = ::dup(int(elsewhere.socketDescriptor()));
    elsewhere.close();

    SocketControl control;
    QVERIFY2(control.listenOn(descriptor), qPrintable(control.listenError()));
    QCOMPARE(control.state(), int(SocketControl::Listening));
    QCOMPARE(control.localPort(), int(port));

    QSignalSpy requests(&control, &SocketControl::connectionRequest);
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(5000));
    QVERIFY(requests.wait(5000));
    control.close();
    QCOMPARE(control.state(), int(SocketControl::Closed));
    QCOMPARE(::fcntl(descriptor, F_GETFD), -1); // closed with the control
}

void TestBindHelper::controlRefusesAnUnusableSocket()
{
    SocketControl control;
    QVERIFY(!control.listenOn(-1));
    QVERIFY(!control.listenError().isEmpty());
    QCOMPARE(control.state(), int(SocketControl::Closed));
}

QTEST_GUILESS_MAIN(TestBindHelper)
#include "tst_bindhelper.moc"
