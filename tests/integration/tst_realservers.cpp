#include "realclient.h"

#include "ident/identresponder.h"
#include "net/socketcontrol.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace realclient;

class TestRealServers : public QObject {
    Q_OBJECT
private slots:
    void registersAndJoins_data();
    void registersAndJoins();
    void identAnswerIsTaken_data();
    void identAnswerIsTaken();
    void conversationAndMemberList_data();
    void conversationAndMemberList();
};

void TestRealServers::registersAndJoins_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("endOfMotd");

    for (const QString& kind : IrcdServer::kinds()) {
        QTest::addRow("%s, MOTD", qPrintable(kind)) << kind << QStringList() << " 376 ";
        QTest::addRow("%s, no MOTD", qPrintable(kind)) << kind << QStringList{"--no-motd"} << " 422 ";
        QTest::addRow("%s, ping cookie", qPrintable(kind)) << kind << QStringList{"--ping-cookie"} << " 376 ";
    }
}

void TestRealServers::registersAndJoins()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    QFETCH(QString, endOfMotd);

    IrcdServer server(kind, options);
    START_SERVER(server);
    IrcProbe opper(QStringLiteral("opper"));
    QVERIFY2(ready(opper, server.port(), QStringLiteral("opper"), {QStringLiteral("#Pakistan")}),
             qPrintable(opper.errorString()));

    // No ident here: another test owns port 113.
    auto window = makeWindow(server.port(), 0);
    QSignalSpy sent(&window->session(), &ChatSession::lineSent);
    fillAndConnect(*window);
    QVERIFY(window->cmdClose()->isEnabled());

    const QString joined = opper.waitForLine(kClientJoined, 30000);
    QVERIFY2(!joined.isEmpty(), qPrintable(opper.transcript() + server.logTail()));
    const Whois seen = whois(opper, QStringLiteral("tester"));
    QVERIFY2(seen.user.endsWith(QStringLiteral("john")), qPrintable(seen.user)); // "~john": no ident answer here
    QVERIFY(!seen.user.contains(u'@'));
    QCOMPARE(seen.realName, QStringLiteral("Real Name"));

    // The registration phase showed what the server said, up to the end of the MOTD.
    QVERIFY(waitForMembers(*window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    const QString shown = transcript(*window);
    QVERIFY(shown.startsWith(QStringLiteral("*** Connecting to 127.0.0.1\n")));
    QVERIFY2(shown.contains(QStringLiteral(" 001 tester ")), qPrintable(shown));
    QVERIFY2(shown.contains(endOfMotd), qPrintable(shown));
    if (options.contains(QStringLiteral("--ping-cookie"))) {
        const bool ponged = std::any_of(sent.cbegin(), sent.cend(), [](const QList<QVariant>& args) {
            return args.value(0).toString().startsWith(QStringLiteral("PONG :"));
        });
        QVERIFY2(ponged, "the registration's PING was never answered");
    }
    window->cmdClose()->click();
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral("^:tester!\\S+ QUIT "))).isEmpty());
}

void TestRealServers::identAnswerIsTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("options");

    for (const QString& kind : IrcdServer::kinds()) {
        QTest::addRow("%s", qPrintable(kind)) << kind << QStringList();
        QTest::addRow("%s, ping cookie", qPrintable(kind)) << kind << QStringList{"--ping-cookie"};
    }
}

void TestRealServers::identAnswerIsTaken()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);

    IrcdServer server(kind, options);
    START_SERVER(server);
    IdentPortClaim identPort;
    REQUIRE_OR_SKIP(identPort.unavailableReason());
    IrcProbe opper(QStringLiteral("opper"));
    QVERIFY2(ready(opper, server.port(), QStringLiteral("opper"), {QStringLiteral("#Pakistan")}),
             qPrintable(opper.errorString()));

    auto window = makeWindow(server.port(), kIdentPort);
    QSignalSpy answered(&window->session().identResponder(), &IdentResponder::answered);
    fillAndConnect(*window);
    QVERIFY2(!opper.waitForLine(kClientJoined, 30000).isEmpty(), qPrintable(server.logTail()));
    QCOMPARE(answered.count(), 1);
    QVERIFY(answered.first().value(0).toString().endsWith(QStringLiteral(":USERID:UNIX:john")));

    const Whois seen = whois(opper, QStringLiteral("tester"));
    // The server took the answer: the user name carries no "~".
    QCOMPARE(seen.user, QStringLiteral("john"));
    QVERIFY2(transcript(*window).contains(QStringLiteral("tester!john@")), qPrintable(transcript(*window)));
    window->cmdClose()->click();
}

void TestRealServers::conversationAndMemberList_data()
{
    IrcdServer::addKindRows();
}

void TestRealServers::conversationAndMemberList()
{
    QFETCH(QString, kind);

    IrcdServer server(kind);
    START_SERVER(server);
    IrcProbe opper(QStringLiteral("opper"));
    QVERIFY2(
        ready(opper, server.port(), QStringLiteral("opper"), {QStringLiteral("#Pakistan"), QStringLiteral("#Muslims")}),
        qPrintable(opper.errorString()));
    opper.send(QStringLiteral("MODE #Muslims +b tester!*@*"));
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" MODE #Muslims \\+b "))).isEmpty());

    auto window = makeWindow(server.port(), 0);
    QSignalSpy sent(&window->session(), &ChatSession::lineSent);
    fillAndConnect(*window);
    QVERIFY2(!opper.waitForLine(kClientJoined, 30000).isEmpty(), qPrintable(server.logTail()));
    QVERIFY(waitForMembers(*window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    // Others join, talk and leave.
    IrcProbe third(QStringLiteral("third"));
    QVERIFY(third.connectTo(server.port()) && third.registerAs(QStringLiteral("third")) &&
            third.join(QStringLiteral("#Pakistan")));
    QVERIFY(waitForTranscript(*window, QStringLiteral("*** third has joined conversation.")));
    QVERIFY(waitForMembers(*window, {QStringLiteral("tester"), QStringLiteral("@opper"), QStringLiteral("third")}));
    third.send(QStringLiteral("PRIVMSG #Pakistan :hello from third, join us at the party"));
    QVERIFY(waitForTranscript(*window, QStringLiteral("<third>hello from third, join us at the party")));
    opper.send(QStringLiteral("NOTICE #Pakistan :quite a notice about PART and QUIT"));
    third.send(QStringLiteral("PART #Pakistan"));
    QVERIFY(waitForTranscript(*window, QStringLiteral("*** third has left.")));
    QVERIFY(waitForMembers(*window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    IrcProbe fourth(QStringLiteral("fourth"));
    QVERIFY(fourth.connectTo(server.port()) && fourth.registerAs(QStringLiteral("fourth")) &&
            fourth.join(QStringLiteral("#Pakistan")));
    QVERIFY(waitForTranscript(*window, QStringLiteral("*** fourth has joined conversation.")));
    QVERIFY(fourth.quit(QStringLiteral("quitting with a message")));
    QVERIFY(waitForTranscript(*window, QStringLiteral("*** fourth has left.")));
    QVERIFY(waitForMembers(*window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    QVERIFY(!transcript(*window).contains(QStringLiteral("*** opper has left.")));

    // The connection outlives the server's ping timeout. The server PINGs after 10 s of silence and drops a
    // client that has not answered 10 s later; its second PING, 10 s after the first PONG, shows that it took
    // the first.
    const auto pongs = [&] {
        return std::count_if(sent.cbegin(), sent.cend(), [](const QList<QVariant>& args) {
            return args.value(0).toString().startsWith(QStringLiteral("PONG "));
        });
    };
    const qsizetype pongsBefore = pongs();
    QVERIFY2(QTest::qWaitFor([&] { return pongs() >= pongsBefore + 2; }, 45000),
             qPrintable(QStringLiteral("%1 PONG in 45 s of silence; the server's log:\n%2")
                            .arg(pongs() - pongsBefore)
                            .arg(server.logTail())));
    QCOMPARE(window->session().winsock().state(), int(SocketControl::Connected));
    opper.send(QStringLiteral("PRIVMSG #Pakistan :still there?"));
    QVERIFY(waitForTranscript(*window, QStringLiteral("<opper>still there?")));
    QVERIFY(!transcript(*window).contains(QStringLiteral("*** Disconnected")));

    // A channel where the client is banned: the ban line, twice.
    window->cboChannels()->setCurrentIndex(window->cboChannels()->findText(QStringLiteral("Muslims")));
    window->session().channelPicked();
    QVERIFY(waitForTranscript(*window, QStringLiteral("**** You Are Banned.****"), 2));
    QCOMPARE(transcript(*window).count(QStringLiteral("**** You Are Banned.****")), 2);
    QVERIFY(members(*window).isEmpty());
    window->cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealServers)
#include "tst_realservers.moc"
