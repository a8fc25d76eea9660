#include "eventwait.h"
#include "net/socketcontrol.h"
#include "socketsteps.h"

#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

// Every peer here lives on 127.0.0.1 with a port chosen by the system; nothing leaves this machine.
namespace {

constexpr int kTimeoutMs = 10000;

// The far end of a connection: a listening QTcpServer and the sockets it took.
class Peer : public QObject {
public:
    Peer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QIODevice::readyRead, this,
                                 [this, socket] { received[socket] += socket->readAll(); });
                sockets << socket;
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return server.serverPort(); }
    QTcpSocket* first() const { return sockets.isEmpty() ? nullptr : sockets.first().data(); }
    QByteArray receivedBy(QTcpSocket* socket) const { return received.value(socket); }

    bool waitForClient()
    {
        return waitFor([this] { return first() != nullptr; }, kTimeoutMs);
    }

    QTcpServer server;
    QList<QPointer<QTcpSocket>> sockets;
    QHash<QTcpSocket*, QByteArray> received;
};

// A port on which nothing listens: taken from the system, then given back.
quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

using namespace socketsteps;

class TstSocketControl : public QObject {
    Q_OBJECT

private slots:
    void connectsAndReportsEnds();
    void stateThroughLifeOfConnection();
    void peerCloses_data();
    void peerCloses();
    void getDataTakesAllThatArrived();
    void handlerTakingSlicesGetsTheRestLater();
    void sendDataKeepsCallOrder();
    void sendDataFailsUnlessConnected();
    void closeStillSendsLastData_data();
    void closeStillSendsLastData();
    void closeStillSendsLastDataWhileServerTalks();
    void refusedConnection();
    void hostNameMissing();
    void nestedArrivalDuringHandler();
    void closeInsideConnectedHandler();
    void closeInsideDataArrivalHandler();

private:
    // Connects \a control to \a peer and waits until both ends stand.
    bool connectTo(SocketControl& control, Peer& peer);
};

bool TstSocketControl::connectTo(SocketControl& control, Peer& peer)
{
    QSignalSpy connected(&control, &SocketControl::connected);
    control.setRemoteHost(QStringLiteral("127.0.0.1"));
    control.setRemotePort(peer.port());
    control.connectToRemote();
    return (connected.count() > 0 || connected.wait(kTimeoutMs)) && peer.waitForClient();
}

void TstSocketControl::connectsAndReportsEnds()
{
    Peer peer;
    QVERIFY(peer.server.isListening());
    SocketControl control;
    int connectedCalls = 0;
    int stateInHandler = -1;
    int localPort = 0;
    int remotePort = 0;
    QString remoteHost;
    bool uiThread = true;
    connect(&control, &SocketControl::connected, this, [&] {
        ++connectedCalls;
        stateInHandler = control.state();
        localPort = control.localPort();
        remotePort = control.remotePort();
        remoteHost = control.remoteHost();
        uiThread = uiThread && onUiThread();
    });

    QVERIFY(connectTo(control, peer));
    QVERIFY(drainQueued(&control));
    QCOMPARE(connectedCalls, 1);
    QVERIFY(uiThread);
    QCOMPARE(stateInHandler, 7);
    QCOMPARE(remoteHost, QStringLiteral("127.0.0.1"));
    // The ports the ident answer is built from: this end's and the server's, as the peer sees them.
    QCOMPARE(remotePort, int(peer.port()));
    QCOMPARE(localPort, int(peer.first()->peerPort()));
    QCOMPARE(control.remoteAddress(), QHostAddress(QHostAddress::LocalHost));
    QVERIFY(!SocketControl::localHostName().isEmpty());
}

void TstSocketControl::stateThroughLifeOfConnection()
{
    Peer peer;
    SocketControl control;
    QCOMPARE(control.state(), 0);

    QSignalSpy connected(&control, &SocketControl::connected);
    control.setRemoteHost(QStringLiteral("127.0.0.1"));
    control.setRemotePort(peer.port());
    control.connectToRemote();
    // Connect returns at once, before the connection stands.
    QVERIFY2(control.state() == 4 || control.state() == 6, qPrintable(QString::number(control.state())));
    QCOMPARE(connected.count(), 0);

    QVERIFY(connected.wait(kTimeoutMs));
    QCOMPARE(control.state(), 7);
    QVERIFY(peer.waitForClient());

    QSignalSpy peerGone(peer.first(), &QAbstractSocket::disconnected);
    control.close();
    QCOMPARE(control.state(), 0);
    QVERIFY(peerGone.wait(kTimeoutMs));
    QCOMPARE(control.state(), 0);
}

// clang-format off
void TstSocketControl::peerCloses_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<bool>("atOnce");

    const struct {
        const char* name;
        QList<QByteArray> writes;
    } rows[] = {
        {"nothing said", {}},
        {"a last line", {"ERROR :Closing Link: tester (Quit)\r\n"}},
        {"several writes", {":srv NOTICE tester :one\r\n", ":srv NOTICE tester :two\r\n", "ERROR :bye\r\n"}},
        {"a lot", {QByteArray(SocketControl::kReadAheadBytes * 3 / 4, 'x') + "\r\n"}},
        {"more than the socket reads ahead", {QByteArray(300 * 1024, 'x') + "\r\n", QByteArray(700 * 1024, 'y')}},
    };
    for (const auto& row : rows) {
        QTest::addRow("%s", row.name) << row.writes << false;
        // This end notices the data and the leaving before any event of either is delivered. Only what fits
        // the socket's read-ahead can be noticed so: past it, the socket reads no more until it is taken.
        qsizetype total = 0;
        for (const QByteArray& write : row.writes)
            total += write.size();
        if (total < SocketControl::kReadAheadBytes)
            QTest::addRow("%s, noticed at once", row.name) << row.writes << true;
    }
}
// clang-format on

void TstSocketControl::peerCloses()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(bool, atOnce);

    Peer peer;
    SocketControl control;
    QStringList events;
    QByteArray taken;
    connect(&control, &SocketControl::dataArrival, this, [&] {
        const QByteArray data = control.getData();
        taken += data;
        events << QStringLiteral("data");
    });
    connect(&control, &SocketControl::closedByPeer, this, [&] { events << QStringLiteral("closed"); });
    QSignalSpy closed(&control, &SocketControl::closedByPeer);
    QSignalSpy errors(&control, &SocketControl::errorOccurred);

    QVERIFY(connectTo(control, peer));
    QByteArray said;
    for (const QByteArray& write : writes) {
        writeNow(peer.first(), write);
        said += write;
    }
    peer.first()->disconnectFromHost();
    if (atOnce) {
        auto* mine = control.findChild<QTcpSocket*>();
        QVERIFY(mine);
        QVERIFY(mine->state() != QAbstractSocket::ConnectedState || mine->waitForDisconnected(kTimeoutMs));
    }

    QVERIFY(closed.count() > 0 || closed.wait(kTimeoutMs));
    QVERIFY(drainQueued(&control));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(control.state(), 8);
    // All that the peer said came before the report of its leaving.
    QCOMPARE(taken, said);
    QCOMPARE(events.last(), QStringLiteral("closed"));
    QCOMPARE(events.count(QStringLiteral("closed")), 1);
    QCOMPARE(control.getData(), QByteArray());
    QVERIFY(!control.sendData("PRIVMSG #c :anyone?\r\n"));

    control.close();
    QCOMPARE(control.state(), 0);
}

void TstSocketControl::getDataTakesAllThatArrived()
{
    Peer peer;
    SocketControl control;
    qint64 announced = 0;
    connect(&control, &SocketControl::dataArrival, this, [&](qint64 bytesTotal) { announced = bytesTotal; });

    QVERIFY(connectTo(control, peer));
    const QByteArray all = ":srv 001 tester :Welcome\r\n:srv 002 tester :Your host\r\n:srv 003 tester :Created\r\n";
    writeNow(peer.first(), all.left(26));
    writeNow(peer.first(), all.mid(26, 30));
    writeNow(peer.first(), all.mid(56));

    // The handler took nothing, so every arrival counts all that waits.
    BREVLO_WAIT((announced) == (qint64(all.size())), kTimeoutMs);
    QCOMPARE(announced, qint64(all.size()));
    QCOMPARE(control.getData(), all);
    QCOMPARE(control.getData(), QByteArray());
    QCOMPARE(control.state(), 7);
}

void TstSocketControl::handlerTakingSlicesGetsTheRestLater()
{
    Peer peer;
    SocketControl control;
    QByteArray got;
    int arrivals = 0;
    connect(&control, &SocketControl::dataArrival, this, [&] {
        ++arrivals;
        got += control.getData(1000);
    });
    QVERIFY(connectTo(control, peer));
    QByteArray all;
    for (int i = 0; all.size() < 10000; ++i)
        all += QByteArray::number(i) + ' ';
    writeNow(peer.first(), all);

    // Each arrival takes a slice; the rest comes in later arrivals, in order, with nothing lost.
    BREVLO_WAIT((got.size()) == (all.size()), kTimeoutMs);
    QCOMPARE(got.size(), all.size());
    QCOMPARE(got, all);
    QVERIFY(arrivals >= all.size() / 1000);
}

void TstSocketControl::sendDataKeepsCallOrder()
{
    Peer peer;
    SocketControl control;
    QVERIFY(connectTo(control, peer));

    QByteArray expected;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray line = "PRIVMSG #chat :line " + QByteArray::number(i) + "\r\n";
        QVERIFY(control.sendData(line));
        expected += line;
    }
    QTcpSocket* far = peer.first();
    BREVLO_WAIT((peer.receivedBy(far).size()) == (expected.size()), kTimeoutMs);
    QCOMPARE(peer.receivedBy(far).size(), expected.size());
    QCOMPARE(peer.receivedBy(far), expected);
}

void TstSocketControl::sendDataFailsUnlessConnected()
{
    SocketControl control;
    QVERIFY(!control.sendData("NICK tester\r\n")); // closed

    Peer peer;
    QSignalSpy connected(&control, &SocketControl::connected);
    control.setRemoteHost(QStringLiteral("127.0.0.1"));
    control.setRemotePort(peer.port());
    control.connectToRemote();
    QVERIFY(!control.sendData("NICK tester\r\n")); // not yet connected
    QVERIFY(connected.wait(kTimeoutMs));
    QVERIFY(peer.waitForClient());
    control.close();
    QVERIFY(!control.sendData("NICK tester\r\n")); // closed again

    SocketControl idle;
    QVERIFY(!idle.accept(nullptr)); // no connection handed over from a listener
    QCOMPARE(idle.state(), 0);
    QVERIFY(!idle.sendData("53024,16767:USERID:UNIX:john\r\n"));

    // Nothing of it reached the peer.
    QVERIFY(drainQueued(&control));
    QCOMPARE(peer.receivedBy(peer.first()), QByteArray());
}

// clang-format off
void TstSocketControl::closeStillSendsLastData_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("peerSays");

    const QByteArray quit = "QUIT :Brevlo available at https://brevlo.example\r\n";
    const QByteArray big = QByteArray(8 * 1024 * 1024, 'q') + "\r\n";
    // The server may be talking while the user closes (a busy channel): what it said is not read any more.
    const QByteArray traffic = ":bob!u@h PRIVMSG #chat :still talking\r\n";
    QTest::newRow("quit line") << quit << QByteArray();
    QTest::newRow("more than the network takes at once") << big << QByteArray();
    QTest::newRow("quit line, server talking") << quit << traffic;
}
// clang-format on

void TstSocketControl::closeStillSendsLastData()
{
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, peerSays);

    Peer peer;
    SocketControl control;
    QVERIFY(connectTo(control, peer));
    QTcpSocket* far = peer.first();
    QSignalSpy peerGone(far, &QAbstractSocket::disconnected);
    if (!peerSays.isEmpty())
        writeNow(far, peerSays);

    QVERIFY(control.sendData("PRIVMSG #chat :bye all\r\n"));
    QVERIFY(control.sendData(last));
    control.close();
    QCOMPARE(control.state(), 0);

    QVERIFY(peerGone.count() > 0 || peerGone.wait(kTimeoutMs));
    // readyRead may come after disconnected; take what is left.
    peer.received[far] += far->readAll();
    QCOMPARE(peer.receivedBy(far).size(), QByteArray("PRIVMSG #chat :bye all\r\n").size() + last.size());
    QCOMPARE(peer.receivedBy(far), "PRIVMSG #chat :bye all\r\n" + last);
}

void TstSocketControl::closeStillSendsLastDataWhileServerTalks()
{
    Peer peer;
    SocketControl control;
    QVERIFY(connectTo(control, peer));
    QTcpSocket* far = peer.first();
    // The far end stops reading for a moment, as a busy server does, so the last data is still on its way
    // when this end closes; and it has just said something this end has not read.
    far->disconnect(&peer);
    far->setReadBufferSize(4096);
    writeNow(far, ":bob!u@h PRIVMSG #chat :still talking\r\n");

    const QByteArray last = QByteArray(512 * 1024, 'q') + "\r\n";
    QVERIFY(control.sendData(last));
    QPointer<QTcpSocket> mine = control.findChild<QTcpSocket*>();
    QVERIFY(mine);
    control.close();
    // Once this end has handed everything to the system, the far end reads again.
    QVERIFY(waitFor([&] { return !mine || mine->bytesToWrite() == 0; }, kTimeoutMs));

    QByteArray got;
    far->setReadBufferSize(0);
    connect(far, &QIODevice::readyRead, this, [&] { got += far->readAll(); });
    got += far->readAll();
    BREVLO_WAIT(far->state() == QAbstractSocket::UnconnectedState, kTimeoutMs);
    got += far->readAll();
    QCOMPARE(got.size(), last.size());
    QCOMPARE(got, last);
}

void TstSocketControl::refusedConnection()
{
    SocketControl control;
    QSignalSpy errors(&control, &SocketControl::errorOccurred);
    QSignalSpy connected(&control, &SocketControl::connected);
    control.setRemoteHost(QStringLiteral("127.0.0.1"));
    control.setRemotePort(unusedPort());
    control.connectToRemote();

    QVERIFY(errors.wait(kTimeoutMs));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Connection refused"));
    QCOMPARE(control.state(), 9);
    QCOMPARE(connected.count(), 0);
    QVERIFY(!control.sendData("NICK tester\r\n"));

    control.close();
    QCOMPARE(control.state(), 0);
}

void TstSocketControl::hostNameMissing()
{
    // An empty host name cannot be resolved and is not sent to any resolver; a real name that does not
    // exist would be, so it is not tried here.
    SocketControl control;
    QSignalSpy errors(&control, &SocketControl::errorOccurred);
    QSignalSpy connected(&control, &SocketControl::connected);
    control.setRemoteHost(QString());
    control.setRemotePort(6667);
    control.connectToRemote();

    QVERIFY(errors.wait(kTimeoutMs));
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Host not found"));
    QCOMPARE(control.state(), 9);
    QCOMPARE(connected.count(), 0);
}

void TstSocketControl::nestedArrivalDuringHandler()
{
    Peer peer;
    SocketControl control;
    QVERIFY(connectTo(control, peer));
    QTcpSocket* far = peer.first();

    int depth = 0;
    QList<int> depths;
    QList<QByteArray> chunks;
    bool uiThread = true;
    QEventLoop* nested = nullptr;
    connect(&control, &SocketControl::dataArrival, this, [&] {
        ++depth;
        depths << depth;
        chunks << control.getData();
        uiThread = uiThread && onUiThread();
        if (depth == 1) {
            // Wait as a pause does, letting events run; the peer speaks again meanwhile.
            QEventLoop loop;
            nested = &loop;
            QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
            writeNow(far, "second\r\n");
            loop.exec();
            nested = nullptr;
        } else if (nested) {
            nested->quit();
        }
        --depth;
    });

    writeNow(far, "first\r\n");
    BREVLO_WAIT((chunks.size()) == (2), kTimeoutMs);
    QCOMPARE(chunks.size(), 2);
    BREVLO_WAIT((depth) == (0), kTimeoutMs);
    QCOMPARE(depth, 0);
    QCOMPARE(depths, (QList<int>{1, 2}));
    QCOMPARE(chunks, (QList<QByteArray>{"first\r\n", "second\r\n"}));
    QVERIFY(uiThread);
}

void TstSocketControl::closeInsideConnectedHandler()
{
    Peer peer;
    SocketControl control;
    QSignalSpy arrivals(&control, &SocketControl::dataArrival);
    QSignalSpy closed(&control, &SocketControl::closedByPeer);
    QSignalSpy errors(&control, &SocketControl::errorOccurred);
    QPointer<QTcpSocket> far;
    bool arrivalQueued = false;
    connect(&control, &SocketControl::connected, this, [&] {
        // Make the peer speak and leave, and let this end notice it, before closing: its events are
        // then queued, and the close must drop them.
        if (!peer.first())
            peer.server.waitForNewConnection(kTimeoutMs);
        far = peer.first();
        if (far) {
            writeNow(far, ":srv NOTICE * :*** Looking up your hostname\r\n");
            far->disconnectFromHost();
        }
        if (auto* mine = control.findChild<QTcpSocket*>())
            arrivalQueued = mine->waitForReadyRead(kTimeoutMs);
        control.close();
    });

    control.setRemoteHost(QStringLiteral("127.0.0.1"));
    control.setRemotePort(peer.port());
    control.connectToRemote();
    BREVLO_WAIT(far, kTimeoutMs);
    QVERIFY(arrivalQueued);
    QVERIFY(drainQueued(&control));
    QCOMPARE(control.state(), 0);
    QCOMPARE(arrivals.count(), 0);
    QCOMPARE(closed.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(control.getData(), QByteArray());
}

void TstSocketControl::closeInsideDataArrivalHandler()
{
    Peer peer;
    SocketControl control;
    QVERIFY(connectTo(control, peer));
    QTcpSocket* far = peer.first();

    QSignalSpy closed(&control, &SocketControl::closedByPeer);
    QSignalSpy errors(&control, &SocketControl::errorOccurred);
    int arrivals = 0;
    QByteArray taken;
    connect(&control, &SocketControl::dataArrival, this, [&] {
        ++arrivals;
        taken += control.getData();
        // Let this end see the peer leave before closing, so that the report of it is queued.
        auto* mine = control.findChild<QTcpSocket*>();
        if (mine && mine->state() == QAbstractSocket::ConnectedState)
            mine->waitForDisconnected(kTimeoutMs);
        control.close();
    });

    writeNow(far, "ERROR :Closing Link\r\n");
    far->disconnectFromHost();
    BREVLO_WAIT((arrivals) == (1), kTimeoutMs);
    QCOMPARE(arrivals, 1);
    QVERIFY(drainQueued(&control));
    QCOMPARE(arrivals, 1);
    QCOMPARE(taken, QByteArray("ERROR :Closing Link\r\n"));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(control.state(), 0);
}

QTEST_GUILESS_MAIN(TstSocketControl)
#include "tst_socketcontrol.moc"
