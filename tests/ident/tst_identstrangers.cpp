#include "identharness.h"

#include <QSignalSpy>
#include <QtTest>

#include <vector>

namespace {

const QHostAddress kElsewhere(QStringLiteral("127.0.0.2"));

} // namespace

/*!
    Someone other than the chat server on the ident port: whatever it does, the chat server's own query is
    still answered, and the stranger learns nothing, not even that the port answers queries.
*/
class TestIdentStrangers : public QObject {
    Q_OBJECT
private slots:
    void strangerComesFirst_data();
    void strangerComesFirst();
    void manyStrangersFlood();
    void serverQueryInPieces_data();
    void serverQueryInPieces();
    void serverFloodBeforeItsQuery();
};

// clang-format off
void TestIdentStrangers::strangerComesFirst_data()
{
    QTest::addColumn<QByteArray>("says"); // %L and %R: the chat connection's ports

    QTest::newRow("sends nothing") << QByteArray();
    QTest::newRow("asks for other ports") << QByteArray("1 , 2\r\n6667 , 113\r\n");
    QTest::newRow("asks for this connection") << QByteArray("%L , %R\r\n");
    QTest::newRow("floods it with data") << QByteArray("%L , %R\r\nGET / HTTP/1.0\r\n").repeated(40000);
}
// clang-format on

void TestIdentStrangers::strangerComesFirst()
{
    QFETCH(QByteArray, says);

    IdentHarness h;
    QVERIFY(h.ready());
    auto stranger = identPeer(h.identPort(), kElsewhere);
    QVERIFY(stranger);
    if (!says.isEmpty())
        stranger->write(says.replace("%L", h.localPort().toUtf8()).replace("%R", h.remotePort().toUtf8()));

    // The chat server asks while the stranger is still there, or just gone.
    auto server = identPeer(h.identPort(), QHostAddress::LocalHost);
    QVERIFY(server);
    server->write(h.query());
    QCOMPARE(readAnswer(*server), h.answer());

    QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(stranger->readAll(), QByteArray());
    QCOMPARE(server->state(), QAbstractSocket::ConnectedState);
}

void TestIdentStrangers::manyStrangersFlood()
{
    IdentHarness h;
    QVERIFY(h.ready());
    // Fifty connections from elsewhere, each asking for the chat connection and sending 64 KiB on top.
    std::vector<std::unique_ptr<QTcpSocket>> strangers;
    for (int i = 0; i < 50; ++i) {
        strangers.push_back(identPeer(h.identPort(), kElsewhere));
        QVERIFY(strangers.back());
        strangers.back()->write(h.query() + QByteArray(64 * 1024, 'x'));
    }
    auto server = identPeer(h.identPort(), QHostAddress::LocalHost);
    QVERIFY(server);
    server->write(h.query());
    QCOMPARE(readAnswer(*server), h.answer());
    for (const auto& stranger : strangers) {
        QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(stranger->readAll(), QByteArray());
    }
}

// clang-format off
void TestIdentStrangers::serverQueryInPieces_data()
{
    QTest::addColumn<int>("cut"); // where the query is cut into two writes
    QTest::newRow("inside the first port") << 2;
    QTest::newRow("before the comma") << -1;
    QTest::newRow("before the line end") << -2;
}
// clang-format on

void TestIdentStrangers::serverQueryInPieces()
{
    QFETCH(int, cut);

    // TCP may hand the query over in two reads; it is still one query.
    IdentHarness h;
    QVERIFY(h.ready());
    auto server = identPeer(h.identPort(), QHostAddress::LocalHost);
    QVERIFY(server);
    SocketControl* taken = h.waitForConnections(1);
    QVERIFY(taken);
    const QByteArray query = h.query();
    const qsizetype at = cut > 0 ? cut : cut == -1 ? query.indexOf(',') : query.size() - 2;
    QSignalSpy arrivals(taken, &SocketControl::dataArrival);
    server->write(query.left(at));
    QVERIFY(server->waitForBytesWritten(5000));
    QVERIFY(arrivals.wait(5000));
    server->write(query.mid(at));
    QCOMPARE(readAnswer(*server), h.answer());
}

void TestIdentStrangers::serverFloodBeforeItsQuery()
{
    // The server's own connection carries garbage first (a confused or hostile peer on the same host): the
    // query that follows is still answered, once.
    IdentHarness h;
    QVERIFY(h.ready());
    auto server = identPeer(h.identPort(), QHostAddress::LocalHost);
    QVERIFY(server);
    SocketControl* connection = h.waitForConnections(1);
    QVERIFY(connection);
    QSignalSpy answered(h.responder.get(), &IdentResponder::answered);
    QSignalSpy arrivals(connection, &SocketControl::dataArrival);
    const QByteArray noise = QByteArray("noise without a line end ").repeated(10000) + "\r\n";
    server->write(noise);
    // Every byte of the noise is taken before the query is sent, so the query arrives apart.
    qint64 taken = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (; !arrivals.isEmpty(); arrivals.removeFirst())
                taken += arrivals.first().value(0).toLongLong();
            return taken >= noise.size() && connection->bytesAvailable() == 0;
        },
        5000));
    QCOMPARE(taken, noise.size());
    server->write(h.query());
    QCOMPARE(readAnswer(*server), h.answer());
    QCOMPARE(answered.count(), 1);
    QCOMPARE(arrivals.size(), 1);
    QCOMPARE(arrivals.first().value(0).toLongLong(), h.query().size());
}

QTEST_GUILESS_MAIN(TestIdentStrangers)
#include "tst_identstrangers.moc"
