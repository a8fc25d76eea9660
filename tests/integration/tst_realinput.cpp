#include "realclient.h"

#include "net/socketcontrol.h"

#include <QPushButton>
#include <QtTest>

using namespace realclient;

namespace {

QRegularExpression fromClient(const QString& rest)
{
    return QRegularExpression(QStringLiteral("^:tester!\\S+ ") + rest);
}

// Types \a text in the outgoing box and presses Enter, as the user does.
void type(DocChat& window, const QString& text)
{
    window.txtOutgoing()->setFocus();
    window.txtOutgoing()->setText(text);
    QTest::keyClick(window.txtOutgoing(), Qt::Key_Return);
}

} // namespace

/*!
    What the user types, on the real servers: a command goes where it says and nowhere else, pasted lines
    never get the user thrown out for flooding, an IPv6 server address registers, and a lost ident port is
    said.
*/
class TestRealInput : public QObject {
    Q_OBJECT
private slots:
    void privateMessageReachesOnlyItsTarget_data();
    void privateMessageReachesOnlyItsTarget();
    void pastedLinesAllArriveWithoutFloodKill_data();
    void pastedLinesAllArriveWithoutFloodKill();
    void registersOverIpv6_data();
    void registersOverIpv6();
    void identPortTakenIsSaid_data();
    void identPortTakenIsSaid();
};

void TestRealInput::privateMessageReachesOnlyItsTarget_data()
{
    IrcdServer::addKindRows();
}

void TestRealInput::privateMessageReachesOnlyItsTarget()
{
    QFETCH(QString, kind);
    IrcdServer server(kind);
    START_SERVER(server);
    IrcProbe watcher(QStringLiteral("watcher")), services(QStringLiteral("services"));
    QVERIFY2(ready(watcher, server.port(), QStringLiteral("watcher"), {QStringLiteral("#Pakistan")}),
             qPrintable(watcher.errorString()));
    QVERIFY2(ready(services, server.port(), QStringLiteral("NickServ"), {}), qPrintable(services.errorString()));

    auto window = makeWindow(server.port(), 0);
    fillAndConnect(*window);
    QVERIFY2(!watcher.waitForLine(kClientJoined, 30000).isEmpty(), qPrintable(server.logTail()));

    type(*window, QStringLiteral("/msg NickServ IDENTIFY secret"));
    QVERIFY2(!services.waitForLine(fromClient(QStringLiteral("PRIVMSG NickServ :IDENTIFY secret$"))).isEmpty(),
             qPrintable(services.transcript()));
    QVERIFY(waitForTranscript(*window, QStringLiteral("-> *NickServ* IDENTIFY secret")));
    // What is typed next reaches the channel after it: by then the channel would have had the secret too.
    type(*window, QStringLiteral("/me looks around"));
    type(*window, QStringLiteral("after"));
    QVERIFY2(!watcher.waitForLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :after$"))).isEmpty(),
             qPrintable(watcher.transcript()));
    QVERIFY(!watcher.findLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :\\x01ACTION looks around\\x01$")))
                 .isEmpty());
    QVERIFY2(watcher.findLine(QRegularExpression(QStringLiteral("secret|IDENTIFY"))).isEmpty(),
             qPrintable(watcher.transcript()));
    window->cmdClose()->click();
}

void TestRealInput::pastedLinesAllArriveWithoutFloodKill_data()
{
    // With the limits each ships with: InspIRCd and hybrid disconnect a flooding client, ngIRCd slows it.
    IrcdServer::addKindRows();
}

void TestRealInput::pastedLinesAllArriveWithoutFloodKill()
{
    QFETCH(QString, kind);
    IrcdServer server(kind, {QStringLiteral("--default-flood")});
    START_SERVER(server);
    IrcProbe watcher(QStringLiteral("watcher"));
    QVERIFY2(ready(watcher, server.port(), QStringLiteral("watcher"), {QStringLiteral("#Pakistan")}),
             qPrintable(watcher.errorString()));

    auto window = makeWindow(server.port(), 0);
    fillAndConnect(*window);
    QVERIFY2(!watcher.waitForLine(kClientJoined, 30000).isEmpty(), qPrintable(server.logTail()));

    // Thirty long lines pasted one after another: all at once they would fill hybrid's receive queue
    // (2,560 bytes) and InspIRCd's penalty many times over.
    constexpr int kLines = 30;
    for (int i = 1; i <= kLines; ++i)
        type(*window, QStringLiteral("line %1 ").arg(i, 2, 10, QChar(u'0')) + QString(290, u'x'));
    for (int i = 1; i <= kLines; ++i) {
        const QString line = watcher.waitForLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :line ")), 20000);
        QVERIFY2(line.contains(QStringLiteral(":line %1 x").arg(i, 2, 10, QChar(u'0'))),
                 qPrintable(QStringLiteral("line %1: %2\n%3").arg(i).arg(line, server.logTail())));
    }
    QVERIFY2(watcher.findLine(QRegularExpression(QStringLiteral(" QUIT "))).isEmpty(),
             qPrintable(watcher.transcript()));
    QCOMPARE(window->session().winsock().state(), int(SocketControl::Connected));
    QVERIFY2(!transcript(*window).contains(QStringLiteral("*** Disconnected")), qPrintable(transcript(*window)));
    window->cmdClose()->click();
}

void TestRealInput::registersOverIpv6_data()
{
    IrcdServer::addKindRows();
}

void TestRealInput::registersOverIpv6()
{
    QFETCH(QString, kind);
    IrcdServer server(kind, {QStringLiteral("--ipv6")});
    START_SERVER(server);
    IrcProbe watcher(QStringLiteral("watcher"));
    QVERIFY2(ready(watcher, server.port(), QStringLiteral("watcher"), {QStringLiteral("#Pakistan")}),
             qPrintable(watcher.errorString()));

    // As --server [::1]:PORT makes it.
    SessionOptions options;
    options.servers.prepend({QStringLiteral("[::1]:%1").arg(server.port()), QStringLiteral("::1"), server.port()});
    options.identPort = 0;
    DocChat window(std::move(options));
    window.show();
    fillAndConnect(window);
    const QString joined = watcher.waitForLine(kClientJoined, 30000);
    QVERIFY2(!joined.isEmpty(), qPrintable(transcript(window) + server.logTail()));
    QVERIFY2(!transcript(window).contains(QStringLiteral(" 461 ")), qPrintable(transcript(window)));
    QCOMPARE(window.session().winsock().remoteAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    window.cmdClose()->click();
}

void TestRealInput::identPortTakenIsSaid_data()
{
    IrcdServer::addKindRows();
}

void TestRealInput::identPortTakenIsSaid()
{
    QFETCH(QString, kind);
    IrcdServer server(kind);
    START_SERVER(server);
    // Port 113 is held by someone else while the user connects.
    IdentPortClaim identPort;
    REQUIRE_OR_SKIP(identPort.unavailableReason());
    QTcpServer holder;
    QVERIFY2(holder.listen(QHostAddress::Any, kIdentPort), qPrintable(holder.errorString()));
    IrcProbe watcher(QStringLiteral("watcher"));
    QVERIFY2(ready(watcher, server.port(), QStringLiteral("watcher"), {QStringLiteral("#Pakistan")}),
             qPrintable(watcher.errorString()));

    auto window = makeWindow(server.port(), kIdentPort);
    fillAndConnect(*window);
    QVERIFY(transcript(*window).contains(
        QRegularExpression(QStringLiteral("^\\*\\*\\* Ident: cannot listen on port 113 \\(.+\\); the server will see "
                                          "no ident answer$"),
                           QRegularExpression::MultilineOption)));
    // The session goes on without it.
    QVERIFY2(!watcher.waitForLine(kClientJoined, 30000).isEmpty(), qPrintable(server.logTail()));
    QCOMPARE(transcript(*window).count(QStringLiteral("*** Ident: cannot listen")), 1);
    window->cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealInput)
#include "tst_realinput.moc"
