#include "faketime.h"
#include "realclient.h"

#include "ident/bindhelperclient.h"
#include "ident/identresponder.h"
#include "net/socketcontrol.h"
#include "net/socketlistener.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

#include <unistd.h>

/*!
    The ident port's bind helper as built (brevlo-identbind), run by this test: it does its one job and
    nothing else, and what it hands over is a socket listening on port 113; and the responder never asks it
    for a port that another program holds.

    The cases that bind port 113 need root (the helper of the build tree has no capability) and a free port
    113 (held through IdentPortClaim); on a machine without them they are skipped, and under CI they fail.
*/
class TestIdentBind : public QObject {
    Q_OBJECT

private slots:
    void refusesArguments_data();
    void refusesArguments();
    void refusesAStandardInputThatIsNoSocketPair();
    void handsOverAListenerOn113();
    void takenPortNeverAsksTheHelper_data();
    void takenPortNeverAsksTheHelper();
};

namespace {

const QString kHelper = QStringLiteral(BREVLO_IDENTBIND);

} // namespace

// clang-format off
void TestIdentBind::refusesArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a port") << QStringList{"8113"};
    QTest::newRow("an option") << QStringList{"--port", "8113"};
    QTest::newRow("help") << QStringList{"--help"};
    QTest::newRow("an empty argument") << QStringList{""};
}
// clang-format on

void TestIdentBind::refusesArguments()
{
    QFETCH(QStringList, arguments);
    QProcess helper;
    helper.start(kHelper, arguments);
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 2);
    QVERIFY(helper.readAllStandardError().contains("takes no arguments"));
    QVERIFY(helper.readAllStandardOutput().isEmpty());
}

void TestIdentBind::refusesAStandardInputThatIsNoSocketPair()
{
    QProcess helper; // its standard input is a pipe
    helper.start(kHelper, QStringList());
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitCode(), 2);
    QVERIFY(helper.readAllStandardError().contains("standard input is not the socket pair"));
}

void TestIdentBind::handsOverAListenerOn113()
{
    realclient::IdentPortClaim identPort;
    REQUIRE_OR_SKIP(identPort.unavailableReason());
    BindHelperClient client;
    std::optional<HandedListener> came;
    QVERIFY2(client.start(kHelper, 113, [&](const HandedListener& h) { came = h; }), qPrintable(client.startError()));
    QTRY_VERIFY_WITH_TIMEOUT(came.has_value(), 10000);
    const HandedListener handed = *came;
    QVERIFY2(handed.descriptor >= 0, qPrintable(handed.error));
    QCOMPARE(listeningPort(handed.descriptor), 113);

    // It takes connections over IPv4 and, where the machine has it, IPv6.
    SocketListener listener;
    QVERIFY2(listener.listenOn(handed.descriptor), qPrintable(listener.listenError()));
    // A request that its handler leaves waiting is refused right after: read its peer while it waits.
    QList<QHostAddress> peers;
    connect(&listener, &SocketListener::connectionRequest, this,
            [&](int requestId) { peers << listener.pendingPeerAddress(requestId); });
    QList<QHostAddress> from{QHostAddress(QHostAddress::LocalHost)};
    if (QTcpServer six; six.listen(QHostAddress::LocalHostIPv6))
        from << QHostAddress(QHostAddress::LocalHostIPv6);
    for (const QHostAddress& address : from) {
        QTcpSocket peer;
        peer.connectToHost(address, 113);
        QVERIFY2(peer.waitForConnected(5000), qPrintable(address.toString() + ": " + peer.errorString()));
        BREVLO_WAIT(!peers.isEmpty());
        const QHostAddress seen = peers.takeFirst();
        QVERIFY2(seen.isEqual(address, QHostAddress::TolerantConversion), qPrintable(seen.toString()));
    }
}

// clang-format off
void TestIdentBind::takenPortNeverAsksTheHelper_data()
{
    QTest::addColumn<bool>("identPort");
    QTest::newRow("port 113") << true;
    QTest::newRow("another port") << false;
}
// clang-format on

void TestIdentBind::takenPortNeverAsksTheHelper()
{
    // A port that another program holds, the helper cannot have either: it is asked only when the right to
    // bind port 113 is missing. (That case, an ordinary user's, tests/package/check.sh runs with the package.)
    QFETCH(bool, identPort);
    std::optional<realclient::IdentPortClaim> claim;
    if (identPort) {
        claim.emplace();
        REQUIRE_OR_SKIP(claim->unavailableReason());
    }
    QTcpServer holder; // someone else has the port
    QVERIFY(holder.listen(QHostAddress::Any, identPort ? 113 : 0));

    SocketControl chat;
    IdentResponder responder(chat, instantPause());
    responder.setBindHelper(QStringLiteral(BREVLO_FAKE_HELPER_THAT_REFUSES));
    QVERIFY(!responder.listen(holder.serverPort()));
    QCOMPARE(responder.listenError(), QStringLiteral("The bound address is already in use"));
    QVERIFY(responder.connections().isEmpty());
    QCOMPARE(responder.portHeldElsewhere(), identPort); // on port 113, the machine's ident service
    QVERIFY(!responder.listener().isListening());
}

BREVLO_TEST_GUILESS_MAIN(TestIdentBind)
#include "tst_identbind.moc"
