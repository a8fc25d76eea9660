#include "realclient.h"

#include "net/socketcontrol.h"

#include <QPushButton>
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

// clang-format off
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
// clang-format on

void TestRealServers::registersAndJoins()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    QFETCH(QString, endOfMotd);

    // No ident here: another test owns port 113.
    RealSession session(kind, {.serverOptions = options});
    PREPARE_SESSION(session);
    DocChat& window = session.connectWindow();
    QVERIFY(window.cmdClose()->isEnabled());
    SESSION_STEP(session.waitForJoin());

    const Whois seen = whois(session.opper, QStringLiteral("tester"));
    QVERIFY2(seen.user.endsWith(QStringLiteral("john")), qPrintable(seen.user)); // "~john": no ident answer here
    QVERIFY(!seen.user.contains(u'@'));
    QCOMPARE(seen.realName, QStringLiteral("Real Name"));

    // The registration phase showed what the server said, up to the end of the MOTD.
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    const QString shown = transcript(window);
    QVERIFY(shown.startsWith(QStringLiteral("*** Connecting to 127.0.0.1\n")));
    QVERIFY2(shown.contains(QStringLiteral(" 001 tester ")), qPrintable(shown));
    QVERIFY2(shown.contains(endOfMotd), qPrintable(shown));
    if (options.contains(QStringLiteral("--ping-cookie")))
        QVERIFY2(session.sentStartingWith(QStringLiteral("PONG :")) > 0, "the registration's PING was never answered");
    window.cmdClose()->click();
    QVERIFY(!session.opper.waitForLine(QRegularExpression(QStringLiteral("^:tester!\\S+ QUIT "))).isEmpty());
}

// clang-format off
void TestRealServers::identAnswerIsTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("options");

    for (const QString& kind : IrcdServer::kinds()) {
        QTest::addRow("%s", qPrintable(kind)) << kind << QStringList();
        QTest::addRow("%s, ping cookie", qPrintable(kind)) << kind << QStringList{"--ping-cookie"};
    }
}
// clang-format on

void TestRealServers::identAnswerIsTaken()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);

    RealSession session(kind, {.serverOptions = options, .ident = true});
    START_SESSION(session);
    QCOMPARE(session.answered->count(), 1);
    QVERIFY(session.answered->first().value(0).toString().endsWith(QStringLiteral(":USERID:UNIX:john")));

    const Whois seen = whois(session.opper, QStringLiteral("tester"));
    // The server took the answer: the user name carries no "~".
    QCOMPARE(seen.user, QStringLiteral("john"));
    const QString shown = transcript(*session.window);
    QVERIFY2(shown.contains(QStringLiteral("tester!john@")), qPrintable(shown));
    session.window->cmdClose()->click();
}

// clang-format off
void TestRealServers::conversationAndMemberList_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealServers::conversationAndMemberList()
{
    QFETCH(QString, kind);

    RealSession session(kind, {.opperChannels = {QStringLiteral("#Pakistan"), QStringLiteral("#Muslims")}});
    PREPARE_SESSION(session);
    IrcProbe& opper = session.opper;
    opper.send(QStringLiteral("MODE #Muslims +b tester!*@*"));
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" MODE #Muslims \\+b "))).isEmpty());
    JOIN_SESSION(session);
    DocChat& window = *session.window;
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    // Others join, talk and leave.
    IrcProbe third(QStringLiteral("third"));
    QVERIFY(session.ready(third, QStringLiteral("third"), {QStringLiteral("#Pakistan")}));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** third has joined conversation.")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper"), QStringLiteral("third")}));
    third.send(QStringLiteral("PRIVMSG #Pakistan :hello from third, join us at the party"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<third>hello from third, join us at the party")));
    opper.send(QStringLiteral("NOTICE #Pakistan :quite a notice about PART and QUIT"));
    third.send(QStringLiteral("PART #Pakistan"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** third has left.")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    IrcProbe fourth(QStringLiteral("fourth"));
    QVERIFY(session.ready(fourth, QStringLiteral("fourth"), {QStringLiteral("#Pakistan")}));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** fourth has joined conversation.")));
    QVERIFY(fourth.quit(QStringLiteral("quitting with a message")));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** fourth has left.")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    QVERIFY(!transcript(window).contains(QStringLiteral("*** opper has left.")));

    // The connection outlives the server's ping timeout. The server PINGs after 10 s of silence and drops a
    // client that has not answered 10 s later; its second PING, 10 s after the first PONG, shows that it took
    // the first.
    const auto pongs = [&] { return session.sentStartingWith(QStringLiteral("PONG ")); };
    const qsizetype pongsBefore = pongs();
    QVERIFY2(waitFor([&] { return pongs() >= pongsBefore + 2; }, 45000),
             qPrintable(QStringLiteral("%1 PONG in 45 s of silence").arg(pongs() - pongsBefore)));
    QCOMPARE(window.session().winsock().state(), int(SocketControl::Connected));
    opper.send(QStringLiteral("PRIVMSG #Pakistan :still there?"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<opper>still there?")));
    QVERIFY(!transcript(window).contains(QStringLiteral("*** Disconnected")));

    // A channel where the client is banned: the ban line, twice.
    window.cboChannels()->setCurrentIndex(window.cboChannels()->findText(QStringLiteral("Muslims")));
    window.session().channelPicked();
    QVERIFY(waitForTranscript(window, QStringLiteral("**** You Are Banned.****"), 2));
    QCOMPARE(transcript(window).count(QStringLiteral("**** You Are Banned.****")), 2);
    QVERIFY(members(window).isEmpty());
    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealServers)
#include "tst_realservers.moc"
