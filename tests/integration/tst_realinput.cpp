#include "realclient.h"
#include "sessionsocket.h"

#include "net/socketcontrol.h"

#include <QPushButton>
#include <QtTest>

using namespace realclient;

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

// clang-format off
void TestRealInput::privateMessageReachesOnlyItsTarget_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealInput::privateMessageReachesOnlyItsTarget()
{
    QFETCH(QString, kind);
    RealSession session(kind);
    START_SESSION(session);
    DocChat& window = *session.window;
    IrcProbe& watcher = session.opper;
    IrcProbe services(QStringLiteral("services"));
    QVERIFY2(session.ready(services, QStringLiteral("NickServ"), {}), qPrintable(services.errorString()));

    type(window, QStringLiteral("/msg NickServ IDENTIFY secret"));
    QVERIFY2(!services.waitForLine(fromClient(QStringLiteral("PRIVMSG NickServ :IDENTIFY secret$"))).isEmpty(),
             qPrintable(services.transcript()));
    // The echo shows the line with its password hidden.
    QVERIFY(waitForTranscript(window, QStringLiteral("-> *NickServ* IDENTIFY ****")));
    QVERIFY(!transcript(window).contains(QStringLiteral("secret")));
    // What is typed next reaches the channel after it: by then the channel would have had the secret too.
    type(window, QStringLiteral("/me looks around"));
    type(window, QStringLiteral("after"));
    QVERIFY2(!watcher.waitForLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :after$"))).isEmpty(),
             qPrintable(watcher.transcript()));
    QVERIFY(
        !watcher.findLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :\\x01ACTION looks around\\x01$"))).isEmpty());
    QVERIFY2(watcher.findLine(QRegularExpression(QStringLiteral("secret|IDENTIFY"))).isEmpty(),
             qPrintable(watcher.transcript()));
    window.cmdClose()->click();
}

// clang-format off
void TestRealInput::pastedLinesAllArriveWithoutFloodKill_data()
{
    // With the limits each ships with: InspIRCd and hybrid disconnect a flooding client, ngIRCd slows it.
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealInput::pastedLinesAllArriveWithoutFloodKill()
{
    QFETCH(QString, kind);
    RealSession session(kind, {.serverOptions = {QStringLiteral("--default-flood")}});
    START_SESSION(session);
    DocChat& window = *session.window;
    IrcProbe& watcher = session.opper;

    // Thirty long lines pasted one after another: all at once they would fill hybrid's receive queue
    // (2,560 bytes) and InspIRCd's penalty many times over.
    constexpr int kLines = 30;
    for (int i = 1; i <= kLines; ++i)
        type(window, QStringLiteral("line %1 ").arg(i, 2, 10, QChar(u'0')) + QString(290, u'x'));
    for (int i = 1; i <= kLines; ++i) {
        const QString line = watcher.waitForLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :line ")), 20000);
        QVERIFY2(line.contains(QStringLiteral(":line %1 x").arg(i, 2, 10, QChar(u'0'))),
                 qPrintable(QStringLiteral("line %1: %2").arg(i).arg(line)));
    }
    QVERIFY2(watcher.findLine(QRegularExpression(QStringLiteral(" QUIT "))).isEmpty(),
             qPrintable(watcher.transcript()));
    QCOMPARE(winsockOf(window.session()).state(), int(SocketControl::Connected));
    QVERIFY2(!transcript(window).contains(QStringLiteral("*** Disconnected")), qPrintable(transcript(window)));
    window.cmdClose()->click();
}

// clang-format off
void TestRealInput::registersOverIpv6_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealInput::registersOverIpv6()
{
    QFETCH(QString, kind);
    // As --server [::1]:PORT makes it.
    RealSession session(kind, {.serverOptions = {QStringLiteral("--ipv6")}, .host = QStringLiteral("::1")});
    START_SESSION(session);
    DocChat& window = *session.window;
    QVERIFY2(!transcript(window).contains(QStringLiteral(" 461 ")), qPrintable(transcript(window)));
    QCOMPARE(winsockOf(window.session()).remoteAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    window.cmdClose()->click();
}

// clang-format off
void TestRealInput::identPortTakenIsSaid_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealInput::identPortTakenIsSaid()
{
    QFETCH(QString, kind);
    RealSession session(kind, {.serverOptions = {}, .ident = true});
    PREPARE_SESSION(session);
    // Port 113 is held by someone else while the user connects.
    QTcpServer holder;
    QVERIFY2(holder.listen(QHostAddress::Any, kIdentPort), qPrintable(holder.errorString()));

    // Whoever holds it answers the server's query, not the window: the transcript says so, once.
    DocChat& window = session.connectWindow();
    const QString held = QStringLiteral("*** Ident: the machine's ident service answers on port 113");
    QVERIFY2(transcript(window).contains(held), qPrintable(transcript(window)));
    // The session goes on without it.
    SESSION_STEP(session.waitForJoin());
    QCOMPARE(transcript(window).count(QStringLiteral("*** Ident:")), 1);
    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealInput)
#include "tst_realinput.moc"
