#include "realclient.h"
#include "sessionsocket.h"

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
    void capabilitiesAsOffered_data();
    void capabilitiesAsOffered();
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
    QCOMPARE(winsockOf(window.session()).state(), int(SocketControl::Connected));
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

// clang-format off
void TestRealServers::capabilitiesAsOffered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("capLines"); // the client's CAP lines, in their order
    QTest::addColumn<QStringList>("enabled");

    // What each offers (CAP LS 302): ngIRCd 26 "multi-prefix"; ircd-hybrid 8.2 "account-notify away-notify
    // cap-notify chghost extended-join invite-notify multi-prefix userhost-in-names"; InspIRCd without its cap
    // module answers 421.
    const QMap<QString, QPair<QStringList, QStringList>> byKind{
        {"ngircd", {{"CAP LS 302", "CAP REQ :multi-prefix", "CAP END"}, {"multi-prefix"}}},
        {"hybrid", {{"CAP LS 302",
                     "CAP REQ :multi-prefix away-notify account-notify extended-join chghost invite-notify cap-notify",
                     "CAP END"},
                    {"multi-prefix", "away-notify", "account-notify", "extended-join", "chghost", "invite-notify",
                     "cap-notify"}}},
        {"inspircd", {{"CAP LS 302"}, {}}},
    };
    for (const QString& kind : IrcdServer::kinds()) {
        if (byKind.contains(kind))
            QTest::newRow(qPrintable(kind)) << kind << byKind[kind].first << byKind[kind].second;
    }
}
// clang-format on

void TestRealServers::capabilitiesAsOffered()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, capLines);
    QFETCH(QStringList, enabled);

    RealSession session(kind);
    PREPARE_SESSION(session);
    // Operator and voiced: with multi-prefix the names reply says "@+opper", and the list shows the highest.
    session.opper.send(QStringLiteral("MODE #Pakistan +v opper"));
    QVERIFY(!session.opper.waitForLine(QRegularExpression(QStringLiteral(" MODE #Pakistan \\+v :?opper$"))).isEmpty());
    JOIN_SESSION(session);
    DocChat& window = *session.window;
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    QStringList sent;
    for (const QList<QVariant>& args : std::as_const(*session.sent))
        sent << args.value(0).toString();
    const QStringList cap = sent.filter(QRegularExpression(QStringLiteral("^CAP ")));
    QCOMPARE(cap, capLines);
    QStringList negotiated = window.session().capabilities().enabledList();
    negotiated.sort();
    enabled.sort();
    QCOMPARE(negotiated, enabled);
    QCOMPARE(window.session().capabilities().off(), enabled.isEmpty());
    // Registration as without CAP: CAP LS first, the NICK and USER as ever (the negotiation's lines may come
    // between them, in the pause after NICK), and the negotiation ended before the channel was joined at the
    // end of the MOTD.
    QCOMPARE(sent.value(0), QStringLiteral("CAP LS 302"));
    const QStringList registration = QStringList(sent).filter(QRegularExpression(QStringLiteral("^(?!CAP )")));
    QCOMPARE(registration.value(0), QStringLiteral("NICK tester"));
    QVERIFY2(registration.value(1).startsWith(QStringLiteral("USER john ")), qPrintable(sent.join(u'|')));
    QCOMPARE(registration.value(2), QStringLiteral("JOIN #Pakistan"));
    QVERIFY2(sent.indexOf(QStringLiteral("JOIN #Pakistan")) > sent.indexOf(capLines.last()),
             qPrintable(sent.join(u'|')));
    const QString shown = transcript(window);
    QVERIFY2(shown.contains(QStringLiteral(" 001 tester ")), qPrintable(shown));
    // The negotiation is never shown, nor a server's refusal of CAP.
    QVERIFY2(!shown.contains(QStringLiteral(" CAP ")) && !shown.contains(QStringLiteral(" 421 ")), qPrintable(shown));

    // What the capabilities change leaves the conversation as it was: a join, a message, a part.
    IrcProbe third(QStringLiteral("third"));
    QVERIFY(session.ready(third, QStringLiteral("third"), {QStringLiteral("#Pakistan")}));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** third has joined conversation.")));
    third.send(QStringLiteral("PRIVMSG #Pakistan :hello with capabilities"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<third>hello with capabilities")));
    third.send(QStringLiteral("PART #Pakistan"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** third has left.")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    // With away-notify the list marks a member who goes away, and the mark goes when it is back.
    if (enabled.contains(QStringLiteral("away-notify"))) {
        const QAbstractItemModel& list = *window.lstNames()->model();
        const auto opperTip = [&] {
            for (int row = 0; row < list.rowCount(); ++row) {
                if (list.index(row, 0).data().toString() == QStringLiteral("@opper"))
                    return list.index(row, 0).data(Qt::ToolTipRole).toString();
            }
            return QString();
        };
        session.opper.send(QStringLiteral("AWAY :out for lunch"));
        QVERIFY2(waitFor([&] { return opperTip() == QStringLiteral("<p>Away: out for lunch</p>"); }, 20000),
                 qPrintable(opperTip()));
        session.opper.send(QStringLiteral("AWAY"));
        QVERIFY2(waitFor([&] { return opperTip().isEmpty(); }, 20000), qPrintable(opperTip()));
        QVERIFY(!transcript(window).contains(QStringLiteral("out for lunch")));
    }
    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealServers)
#include "tst_realservers.moc"
