/*
 * Drives a ChatSession from both sides at once: a small IRC server on this machine sends it text,
 * and a recording view stands in for the window. Tests mostly bring the session to a known phase
 * with connectAndRegister() or joinChannel(), note how many events and sent lines exist, act, then
 * compare what was added since. The usual act is h.sync(bytes), which sends the bytes followed by
 * a PING and waits for its PONG, so the session has dealt with the bytes when it returns. The
 * notes must be taken before the act, because the recorded lists go on growing through a
 * connection.
 */
#include "eventwait.h"
#include "identportclaim.h"
#include "sessionharness.h"
#include "systemhost.h"

#include "brevlo/version.h"
#include "ident/identresponder.h"
#include "net/socketcontrol.h"
#include "net/socketlistener.h"
#include "session/chatsession.h"

#include <QtTest>

#include <memory>

namespace {

// The welcomes as the local servers send them (ngIRCd 26.1, InspIRCd 3, ircd-hybrid 8.2), recorded.
const QByteArray kHybridNotices = serverspeak::before001(serverspeak::welcome(serverspeak::Ircd::Hybrid));
// The part of the same recorded welcome from 001 on. Cutting it there lets a test stay before the
// welcome by sending kHybridNotices alone, or play the full greeting by sending both parts joined.
const QByteArray kHybridWelcome = serverspeak::from001(serverspeak::welcome(serverspeak::Ircd::Hybrid));
// Must stay above kNgircdNo005, which is computed from it when the program starts: objects at
// namespace scope in one file are initialised in the order they are defined, so the other order
// would read an object not yet constructed.
const QByteArray kNgircdWelcome = serverspeak::welcome();
// The false leaves out the message of the day, so this welcome ends with 422 where the others end
// with 376. The session has to take either one as the end of registration.
const QByteArray kInspircdNoMotd = serverspeak::welcome(serverspeak::Ircd::Inspircd, false);
// ngIRCd's without its 005: what the session knows of the server is what the test tells it, or the defaults.
const QByteArray kNgircdNo005 = serverspeak::without(kNgircdWelcome, "005");

// What the servers say of themselves (005), as ircd-hybrid 8.2 does.
const QByteArray kHybridISupport = ":hybrid.test 005 tester CHANTYPES=# CHANMODES=beI,k,l,cimnprstuCLMNORST "
                                   "PREFIX=(ov)@+ NICKLEN=30 :are supported by this server\r\n";

// The answer to the first join: the topic set by opper, then a names reply that gives the list
// "tester", "@opper" in that order. Tests that call joinChannel(kNgircdJoin) and then compare
// members start from exactly this list.
const QByteArray kNgircdJoin = serverspeak::ngircdJoin();

} // namespace

// QtTest runs the private slots in the order declared here. A slot whose name ends in _data is not
// a test of its own: it runs first and fills the table for the slot of the same name, which then
// runs once for each row. Each test function builds its own Harness, so no session, server or view
// state passes from one row or test to the next.
class TestChatSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void connectChecks_data();
    void connectChecks();
    void registersOnceConnectionStands();
    void identResponderAnswersForThisConnection();
    void registrationPhase_data();
    void registrationPhase();
    void phaseShowsItsLinesOnce_data();
    void phaseShowsItsLinesOnce();
    void phaseEchoesWholeLinesAcrossArrivals();
    void pingDuringRegistrationIsAnsweredBetweenNickAndUser();
    void joinAnswerFillsMemberList_data();
    void joinAnswerFillsMemberList();
    void conversation();
    void linesBeforeFirstEndOfNames();
    void nickInUse_data();
    void nickInUse();
    void namesReplyOverSeveralLinesLeavesNoStaleEntries();
    void departureWithModePrefix_data();
    void departureWithModePrefix();
    void messageText_data();
    void messageText();
    void serverSays_data();
    void serverSays();
    void awayMarks_data();
    void awayMarks();
    void ctcpRepliesAtMostEveryTwoSeconds();
    void nickRefusedDuringRegistration_data();
    void nickRefusedDuringRegistration();
    void earlyMotdNoticeWaitsForTheWelcome();
    void noChannelAfterKickOrRefusal_data();
    void noChannelAfterKickOrRefusal();
    void enterKey_data();
    void enterKey();
    void enterWhileNotConnectedSendsNothing();
    void longMessageIsSplitAndEchoedAsItLeaves();
    void channelPick();
    void anotherChannelLeavesTheList_data();
    void anotherChannelLeavesTheList();
    void lineTypedDuringAPickWaitsForTheJoin_data();
    void lineTypedDuringAPickWaitsForTheJoin();
    void channelPickBeforeConnectionOnlyClearsList();
    void closeSendsQuitAndKeepsConversation();
    void closeWhileNotConnected();
    void connectionLoss_data();
    void connectionLoss();
    void reconnectStartsAfresh();
    void reconnectLeavesNothingOfTheOldConnection_data();
    void reconnectLeavesNothingOfTheOldConnection();
    void pauseSpanningCloseAndConnectSendsNothingMore();
    void identListenFailureIsShownOncePerConnect();
    void bindHelperFailureIsShownWhenItComes();
    void identServiceOfTheMachineIsShown();
    void identListeningEnds_data();
    void identListeningEnds();
    void typedCommands_data();
    void typedCommands();
    void quitCommand_data();
    void quitCommand();
    void linesTypedQuicklyLeavePacedAndInOrder();
    void answersDoNotWaitBehindTheQueue();
    void closeSendsQuitAtOnceAndDropsTheQueue();
};

// QtTest calls this by its name, once, before the first test function.
void TestChatSession::initTestCase()
{
    // The times the transcript shows are local ones.
    qputenv("TZ", "UTC");
    // Changing TZ in the environment is not enough where the C library has already read it;
    // tzset() makes it read the variable again.
    tzset();
}

// clang-format off
void TestChatSession::connectChecks_data()
{
    // The first three columns are what the user typed. "box" is the text of the message box that
    // stops the connection, empty when the session goes ahead, and "userName" is then what the
    // USER command has to carry.
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("userName");

    const QString incomplete = QStringLiteral("Incomplete Data Entered...");
    const QString email = QStringLiteral("Enter Correct Email Address.");
    QTest::newRow("all empty") << "" << "" << "" << incomplete << "";
    // Two rules are broken here, an empty nick and a login without an @, and the box tells of the
    // empty field. So the check for empty fields comes before the check of the address.
    QTest::newRow("empty nick, login without @") << "" << "n" << "john" << incomplete << "";
    QTest::newRow("empty name") << "t" << "" << "john@x" << incomplete << "";
    QTest::newRow("empty login") << "t" << "n" << "" << incomplete << "";
    QTest::newRow("no @") << "t" << "n" << "john.example.org" << email << "";
    QTest::newRow("@ alone") << "t" << "n" << "@" << email << "";
    // The part before the @ is a blank and a colon. Both are left out of a user name, which leaves
    // nothing, so the login is refused although it has an @ and text in front of it.
    QTest::newRow("nothing usable before @") << "t" << "n" << " :@example.org" << email << "";
    // A field counts as filled in when it is not empty, blanks included: two blanks pass as a nick
    // here. Trimming the fields before the check would turn this row into an "Incomplete" box.
    QTest::newRow("blanks only pass") << "  " << " " << "a@b" << "" << "a";
    // The user name ends at the first @, so "a@b@c" gives "a" and not "a@b".
    QTest::newRow("two @") << "t" << "n" << "a@b@c" << "" << "a";
    // In an IRC line a blank ends a parameter and a leading colon starts the last one, so neither
    // may stay in the user name: "jo hn:x" becomes "johnx".
    QTest::newRow("blanks and colon left out") << "t" << "n" << "jo hn:x@b" << "" << "johnx";
    QTest::newRow("plain") << "tester" << "Real Name" << "john@example.org" << "" << "john";
}
// clang-format on

void TestChatSession::connectChecks()
{
    QFETCH(QString, nick);
    QFETCH(QString, name);
    QFETCH(QString, login);
    QFETCH(QString, box);
    QFETCH(QString, userName);

    // The view's fields are set after the Harness is built and before Connect is clicked, since
    // the session takes them from the view when the user connects.
    Harness h;
    h.view.nick = nick;
    h.view.name = name;
    h.view.login = login;
    h.view.connectClicked();

    // An expected box means that the session stopped at the check itself: one box, no change of
    // the window's layout, nothing in the transcript, a socket that is still closed and a server
    // that heard nothing.
    if (!box.isEmpty()) {
        QCOMPARE(h.view.boxes, (QList<QPair<QString, QString>>{{box, QStringLiteral("Error")}}));
        QCOMPARE(h.view.layoutChanges, 0);
        QCOMPARE(h.view.kinds(), QStringList{});
        QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Closed));
        QVERIFY(h.server.lines.isEmpty());
        return;
    }
    QVERIFY(h.view.boxes.isEmpty());
    QVERIFY(h.view.connectedLayout);
    QCOMPARE(h.view.eventsFrom(0), described({event::Connecting{.host = "127.0.0.1"}}));
    // The server row's port is the one connected to, and the user name the one registered.
    QVERIFY(h.server.waitForClient());
    // The blank after the name belongs to the check. Without it an expected "john" would also be
    // met by "USER johnx".
    QVERIFY(h.server.waitForLineStartingWith("USER " + userName + ' '));
}

void TestChatSession::registersOnceConnectionStands()
{
    // Checks the whole opening of a connection: which lines go out and in what order, and which
    // ends of the connection the session remembers for the ident answer.
    Harness h;
    QVERIFY(h.connectAndRegister());
    // The four parameters of USER in order: the part of the login before the @, this machine's
    // host name, the server's host, and the real name behind a colon because it may hold blanks.
    const QString user = QStringLiteral("USER john ") + systemHostName() + QStringLiteral(" 127.0.0.1 :Real Name");
    // Compares the complete list, so an additional line, a repeated one or a change of order fails
    // here. CAP LS goes first: a server that knows capabilities then holds registration open while
    // they are agreed.
    QCOMPARE(h.server.lines, (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester"), user}));
    // One registration asks for two pauses. The first lies between NICK and USER, which is where
    // other tests here put their hooks with "call == 1".
    BREVLO_WAIT((h.pause.calls()) == (2));
    QCOMPARE(h.pause.calls(), 2);

    // The Connect event stored both ends of the connection for the ident answer.
    QCOMPARE(h.session->localPort(), QString::number(h.server.client()->peerPort()));
    // The session's remote port is the server's port, and its local port is what the server sees
    // as the peer's port. The query joins them as local, then remote, with a blank on both sides
    // of the comma: ports 53024 and 6667 give "53024 , 6667".
    QCOMPARE(h.session->remotePort(), QString::number(h.server.port()));
    QCOMPARE(h.session->identQuery(), h.session->localPort() + QStringLiteral(" , ") + h.session->remotePort());
    QCOMPARE(h.session->remoteHost(), QStringLiteral("127.0.0.1"));

    // A server that reports the ident answer later does not get a second registration.
    QVERIFY(h.sync(kHybridNotices));
    // The notices arrive while the connection is still in its registration phase, and sync()
    // returns after they are handled, so a second NICK set off by them would already be in the
    // list.
    QCOMPARE(h.server.lines.count(QStringLiteral("NICK tester")), 1);
}

void TestChatSession::identResponderAnswersForThisConnection()
{
    // The session hands the responder the user name and the connection's two ports: the server's query,
    // made with the ports as the server sees them, gets the answer.
    Harness h;
    QVERIFY(h.connectAndRegister());
    // The harness asks for ident port 0 by default, so the system picks the number and the
    // listener has to be asked which one it got. A 0 here means that nothing listens.
    const quint16 identPort = quint16(h.session->identResponder().listener().localPort());
    QVERIFY(identPort != 0);
    // Built without blanks: the responder answers "53024,6667" to a query that said "53024 ,
    // 6667". The ports come from the server's side of the connection, as a real ident query would
    // have them.
    const QString ports = QStringLiteral("%1,%2").arg(h.server.client()->peerPort()).arg(h.server.port());
    QTcpSocket query;
    query.connectToHost(QHostAddress::LocalHost, identPort);
    QVERIFY(query.waitForConnected(5000));
    query.write(QStringLiteral("%1 , %2\r\n").arg(h.server.client()->peerPort()).arg(h.server.port()).toUtf8());
    QByteArray answer;
    // The answer may come in pieces, so each try adds what has arrived and the wait ends at the
    // line end. waitFor() lets events run between tries, which the responder needs to take the
    // query and write its answer.
    QVERIFY(waitFor([&] { return (answer += query.readAll()).endsWith('\n'); }, 5000));
    QCOMPARE(answer, (ports + QStringLiteral(":USERID:UNIX:john\r\n")).toUtf8());
}

// clang-format off
void TestChatSession::registrationPhase_data()
{
    // "joins" tells whether the chunk ends the registration phase, which shows as the JOIN of the
    // channel from the view. The rows end it by 376, by 422 or by /MOTD in the text of a line
    // after the welcome, and keep it open when such marks come too early or sit in the wrong
    // place.
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("joins");

    QTest::newRow("hybrid 376 with /MOTD") << kHybridNotices + kHybridWelcome << true;
    QTest::newRow("ngircd 376") << kNgircdWelcome << true;
    QTest::newRow("inspircd 422, no MOTD") << kInspircdNoMotd << true;
    QTest::newRow("inspircd 376") << serverspeak::welcome(serverspeak::Ircd::Inspircd) << true;
    QTest::newRow("ngircd 422, no MOTD") << serverspeak::welcome(serverspeak::Ircd::Ngircd, false) << true;
    QTest::newRow("hybrid 422, no MOTD") << serverspeak::welcome(serverspeak::Ircd::Hybrid, false) << true;
    // No 376 or 422 comes here. The phase ends because a line after 001 speaks of /MOTD, in small
    // letters at that, so the text is compared without regard to case.
    QTest::newRow("/MOTD inside the MOTD text")
        << QByteArray(":x.test 001 tester :Welcome\r\n:x.test 372 tester :- type /motd to read this again\r\n") << true;
    // The same words before 001 must not end the phase: the server has not accepted the user yet,
    // and a JOIN sent now would be refused.
    QTest::newRow("/MOTD in a notice before the welcome")
        << QByteArray(":x.test NOTICE * :*** Type /MOTD to read the news\r\n") << false;
    // 376 and 422 count as the command of a line. As words inside a notice they mean nothing, so a
    // search of the whole line for the digits would fail this row.
    QTest::newRow("376 in small letters of a text is no end")
        << QByteArray(":x.test NOTICE tester :see 376 and 422 in the manual\r\n") << false;
    QTest::newRow("no end of MOTD yet") << kHybridNotices << false;
}
// clang-format on

void TestChatSession::registrationPhase()
{
    QFETCH(QByteArray, chunk);
    QFETCH(bool, joins);

    Harness h;
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(chunk));
    // No further wait is needed. A JOIN set off by the chunk leaves before the PONG that sync()
    // waits for, and TCP keeps that order, so its absence after sync() means that it was not sent.
    QCOMPARE(h.server.lines.contains(QStringLiteral("JOIN #Pakistan")), joins);
    QCOMPARE(h.session->registered(), joins);
    // The phase shows what arrived as it came, line ends included.
    QVERIFY(h.view.transcript.startsWith(QStringLiteral("*** Connecting to 127.0.0.1\r\n") + QString::fromUtf8(chunk)));

    // Once the phase is over, server text is no longer echoed raw.
    const qsizetype before = h.view.events.size();
    // The same kind of line tells the two phases apart. After registration it is parsed and
    // becomes a Notice with sender and text; during registration it appears in the transcript
    // exactly as received, with its prefix and command.
    QVERIFY(h.sync(":x.test NOTICE tester :after the phase\r\n"));
    if (joins)
        QCOMPARE(h.view.eventsFrom(before), described({event::Notice{.sender = "x.test", .text = "after the phase"}}));
    else
        QVERIFY(h.view.transcript.contains(QStringLiteral(":x.test NOTICE tester :after the phase\r\n")));
}

// clang-format off
void TestChatSession::phaseShowsItsLinesOnce_data()
{
    // Each line is one that gives an event or message of its own once registration is over. In the
    // phase it must leave just its raw text, or the user would read it twice.
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("an invitation") << QByteArray(":opper!o@h INVITE tester #secret\r\n");
    QTest::newRow("a notice") << QByteArray(":opper!o@h NOTICE tester :welcome aboard\r\n");
    QTest::newRow("a private message") << QByteArray(":opper!o@h PRIVMSG tester :hi\r\n");
    QTest::newRow("a standard reply") << QByteArray(":x.test NOTE * LOOKUP :Looking up your host\r\n");
    QTest::newRow("an error reply") << QByteArray(":x.test 421 tester FOO :Unknown command\r\n");
}
// clang-format on

void TestChatSession::phaseShowsItsLinesOnce()
{
    QFETCH(QByteArray, line);

    Harness h;
    QVERIFY(h.connectAndRegister());
    const qsizetype before = h.view.events.size();
    // The 001 in front matters: the user is welcomed and has a nick, but the message of the day
    // has not ended, so the phase still holds. That is the stretch where a raw echo and a parsed
    // event could both appear.
    QVERIFY(h.sync(":x.test 001 tester :Welcome\r\n" + line));
    QVERIFY(!h.session->registered());
    // The phase shows the line raw, and nothing more of it.
    QVERIFY(h.view.transcript.contains(QString::fromUtf8(line)));
    // Looks at the type of each new event rather than at their number, because 001 and the PING of
    // sync() are echoed raw as well. A parsed event among them fails the check, and its shown line
    // is printed as the reason.
    for (const ChatEvent& event : h.view.events.mid(before))
        QVERIFY2(event.is<event::ServerText>(), qPrintable(transcript::shownLine(event).trimmed()));
}

void TestChatSession::phaseEchoesWholeLinesAcrossArrivals()
{
    Harness h;
    QVERIFY(h.connectAndRegister());
    const QString start = h.view.transcript;
    // Each line reaches the client in two pieces: the first is taken, alone, before the second is sent.
    QVERIFY(h.sendApart(":hybrid.test NOTICE * :*** Looking up "));
    // Half a line shows nothing. The session keeps it until the line end arrives, and then shows
    // the line in one piece.
    QCOMPARE(h.view.transcript, start);
    QVERIFY(h.sync("your hostname\r\n"));
    QVERIFY(h.view.transcript.startsWith(start +
                                         QStringLiteral(":hybrid.test NOTICE * :*** Looking up your hostname\r\n")));
    // The cut falls inside "/MOTD", after the numeric 376 has already arrived whole. The session
    // must still wait for the line end before it ends the phase, which the check for a missing
    // JOIN proves.
    QVERIFY(h.sendApart(":hybrid.test 376 tester :End of /MO"));
    QVERIFY(!h.server.lines.contains(QStringLiteral("JOIN #Pakistan")));
    QVERIFY(h.sync("TD command.\r\n"));
    // The completed line carries both marks of the end, the 376 and the word /MOTD. It must still
    // give a single JOIN.
    QCOMPARE(h.server.lines.count(QStringLiteral("JOIN #Pakistan")), 1);
    QVERIFY(h.view.transcript.contains(QStringLiteral("\r\n:hybrid.test 376 tester :End of /MOTD command.\r\n")));
}

void TestChatSession::pingDuringRegistrationIsAnsweredBetweenNickAndUser()
{
    // Undernet's server, and the others with their ping cookie on, want the PING's token back before they
    // register. It comes while Register waits between NICK and USER: the arrival is handled in a nested run.
    Harness h;
    // Set before the connection is made, because the NICK goes out during connectAndRegister() and
    // the server has to answer it at that moment.
    h.server.onLine = [&](const QString& line) {
        if (line.startsWith(QStringLiteral("NICK ")))
            h.server.send("NOTICE AUTH :*** Checking Ident\r\nPING :2587251851\r\n");
    };
    // Holds the first pause, the one between NICK and USER, until the PONG has reached the server.
    // The PING is thus read and answered while the registration step is still waiting, and the
    // step has to carry on with USER afterwards.
    h.pause.setHook([&](int call) {
        if (call == 1)
            QVERIFY(h.server.waitForLine(QStringLiteral("PONG :2587251851")));
    });
    QVERIFY(h.connectAndRegister());
    // The fourth entry is compared with itself, so this check fixes the first three lines and
    // their places; the text of the fourth is checked by its start just below.
    QCOMPARE(h.server.lines.mid(0, 4), (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester"),
                                                    QStringLiteral("PONG :2587251851"), h.server.lines.value(3)}));
    QVERIFY(h.server.lines.value(3).startsWith(QStringLiteral("USER john ")));
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("NOTICE AUTH :*** Checking Ident\r\nPING :2587251851\r\n")));
}

// clang-format off
void TestChatSession::joinAnswerFillsMemberList_data()
{
    // Each entry of "arrivals" is sent and handled by itself, so a row can put the JOIN and the
    // names into one read or into two. "members" is the list at the end, in the server's order,
    // and "shown" is what the transcript gained.
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QList<ChatEvent>>("shown");

    // The three events of a join that brings a topic: the channel joined, the topic's text, and
    // its setter with the time in seconds. The setter is passed on as the server sent it, so it is
    // a bare nick for one server and nick!user@host for the others.
    const auto joined = [](const char* topic, const char* setter, qint64 when) {
        return QList<ChatEvent>{event::NowTalking{.channel = "#Pakistan"},
                                event::Topic{.channel = "#Pakistan", .topic = topic},
                                event::TopicSetBy{.setter = setter, .when = when}};
    };
    QTest::newRow("ngircd, one read") << QList<QByteArray>{kNgircdJoin} << QStringList{"tester", "@opper"}
                                      << joined("Test topic for the client", "opper", 1797908468);
    QTest::newRow("inspircd, one read")
        << QList<QByteArray>{":tester!~john@localhost.localdomain JOIN :#Pakistan\r\n"
                             ":inspircd.test 332 tester #Pakistan :Test topic\r\n"
                             ":inspircd.test 333 tester #Pakistan opper!~john@localhost.localdomain :1797908646\r\n"
                             ":inspircd.test 353 tester = #Pakistan :@opper tester\r\n"
                             ":inspircd.test 366 tester #Pakistan :End of /NAMES list.\r\n"}
        << QStringList{"@opper", "tester"} << joined("Test topic", "opper!~john@localhost.localdomain", 1797908646);
    QTest::newRow("hybrid, two reads")
        << QList<QByteArray>{":tester!~john@localhost.localdomain JOIN :#Pakistan\r\n",
                             ":hybrid.test 332 tester #Pakistan :Test topic\r\n"
                             ":hybrid.test 333 tester #Pakistan opper!~john@localhost.localdomain 1797908950\r\n"
                             ":hybrid.test 353 tester = #Pakistan :tester @opper\r\n"
                             ":hybrid.test 366 tester #Pakistan :End of /NAMES list.\r\n"}
        << QStringList{"tester", "@opper"} << joined("Test topic", "opper!~john@localhost.localdomain", 1797908950);
    // With multi-prefix a member can carry several marks, and one of them is kept: "@+opper"
    // becomes "@opper" and "%@dave" becomes "@dave", so the first mark is not simply taken. The
    // account "*" and the real name in the JOIN must not end up in the list or the transcript.
    QTest::newRow("hybrid, extended-join and multi-prefix")
        << QList<QByteArray>{":tester!~john@localhost.localdomain JOIN #Pakistan * :Real Name\r\n",
                             ":hybrid.test 353 tester = #Pakistan :tester @+opper +carol %@dave\r\n"
                             ":hybrid.test 366 tester #Pakistan :End of /NAMES list.\r\n"}
        << QStringList{"tester", "@opper", "+carol", "@dave"} << QList<ChatEvent>{event::NowTalking{.channel = "#Pakistan"}};
    // The blank at the end of the names must not add an empty member. No JOIN or topic comes in
    // this row, so the transcript gains nothing.
    QTest::newRow("irc2, trailing blank")
        << QList<QByteArray>{":irc2.test 353 tester = #Pakistan :tester @opper \r\n"
                             ":irc2.test 366 tester #Pakistan :End of NAMES list.\r\n"}
        << QStringList{"tester", "@opper"} << QList<ChatEvent>{};
}
// clang-format on

void TestChatSession::joinAnswerFillsMemberList()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QStringList, members);
    QFETCH(QList<ChatEvent>, shown);

    Harness h;
    QVERIFY(h.connectAndRegister());
    // Ends the registration phase, which makes the session send its JOIN. Without it the names
    // would arrive in the phase that echoes raw text.
    QVERIFY(h.sync(kNgircdWelcome));
    const qsizetype before = h.view.events.size();
    for (const QByteArray& arrival : arrivals)
        QVERIFY(h.sync(arrival));
    QVERIFY(h.session->namesDone());
    QCOMPARE(h.view.members(), members);
    // The index is back at 0 once the end of the names has come, ready for a later reply, which
    // fills the list from the top.
    QCOMPARE(h.session->memberIndex(), 0);
    // The user's own JOIN says which channel the user is in, then comes its topic, and who set it when.
    QCOMPARE(h.view.eventsFrom(before), described(shown));
}

void TestChatSession::conversation()
{
    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    // The texts are full of words that are also commands or numerics: "quite", "PART and QUIT",
    // "353 and JOIN", and "part123" as a PING's token. They catch a session that searches the line
    // for such words instead of reading the command in its place.
    QVERIFY(h.sync(":opper!~john@localhost PRIVMSG #Pakistan :hello from opper\r\n"
                   ":third!~john@localhost JOIN :#Pakistan\r\n"
                   ":opper!~john@localhost NOTICE #Pakistan :join us, it's quite a party\r\n"
                   ":ngircd.test 332 tester #Pakistan :a topic that says PART and QUIT\r\n"
                   ":third!~john@localhost PRIVMSG #Pakistan :I mention 353 and JOIN\r\n"
                   "PING :part123\r\n"
                   ":third!~john@localhost PART #Pakistan :\r\n"
                   ":fourth!~john@localhost QUIT :fourth\r\n"
                   ":ngircd.test 474 tester #Banned :Cannot join channel (+b) -- You are banned\r\n"));
    // Nine lines give seven events. The PING is answered without being shown, and the QUIT of
    // "fourth" shows nothing because that nick was never in the list.
    QCOMPARE(h.view.latest(7),
             described({event::Message{.nick = "opper", .text = "hello from opper"}, event::Joined{.nick = "third"},
                        event::Notice{.sender = "opper", .text = "join us, it's quite a party"},
                        event::Topic{.channel = "#Pakistan", .topic = "a topic that says PART and QUIT"},
                        event::Message{.nick = "third", .text = "I mention 353 and JOIN"}, event::Left{.nick = "third"},
                        event::Banned{}}));
    QVERIFY(h.server.lines.contains(QStringLiteral("PONG :part123")));
    // "third" joined and parted within the one read, so the list is again what the join left.
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper"}));

    // A join appends, also a nick that is listed already; a departure takes the first equal entry only.
    QVERIFY(h.sync(":opper!~john@localhost JOIN :#Pakistan\r\n"));
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper", "opper"}));
}

void TestChatSession::linesBeforeFirstEndOfNames()
{
    Harness h;
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(kNgircdWelcome));
    const qsizetype before = h.view.events.size();
    // The join has been asked for, but no names have come. The JOIN of "third" is therefore not
    // added to the list either: the list is filled by the names reply that is still due.
    QVERIFY(h.sync(":opper!~john@localhost PRIVMSG #Pakistan :too early\r\n"
                   ":third!~john@localhost JOIN :#Pakistan\r\n"
                   ":x.test 474 tester #Pakistan :Cannot join channel (+b)\r\n"));
    // The conversation waits for the names; the ban and the PING do not.
    QCOMPARE(h.view.kinds(before), QStringList{"Banned"});
    QVERIFY(h.view.members().isEmpty());
}

// clang-format off
void TestChatSession::nickInUse_data()
{
    // "lines" comes after the join and may change the user's nick; "nick" is what the session must
    // then take the user to be.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("nick");

    QTest::newRow("001 confirms the nick") << QByteArray() << "tester";
    QTest::newRow("own rename") << QByteArray(":tester!~john@localhost NICK :tester2\r\n") << "tester2";
    // The server may write the old nick in another case, so TESTER has to be recognised as the
    // user's own "tester". An exact comparison would miss the rename, and later lines would carry
    // a nick that no longer holds.
    QTest::newRow("services rename, other case")
        << QByteArray(":TESTER!~john@localhost NICK Guest1234\r\n") << "Guest1234";
    QTest::newRow("rename of another member") << QByteArray(":opper!~john@localhost NICK :tester3\r\n") << "tester";
}
// clang-format on

void TestChatSession::nickInUse()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, nick);

    Harness h;
    // Before a connection there is no nick in use, even though the nick box is filled in already.
    QCOMPARE(h.session->nickInUse(), QString());
    QVERIFY(h.joinChannel(kNgircdJoin));
    // What the nick box holds now is not what the server knows the user by: 001 and NICK say that.
    h.view.nick = QStringLiteral("typed_later");
    // In the first row "lines" is empty, so just the PING of sync() goes out and the nick must
    // stay the one from 001.
    QVERIFY(h.sync(lines));
    QCOMPARE(h.session->nickInUse(), nick);
    // The window is told each nick the server knows the user by, once, as it comes: the welcome's, then a
    // change of the user's own.
    QStringList told{QStringLiteral("tester")};
    if (nick != told.constFirst())
        told << nick;
    // The list is compared whole, so telling the window the same nick twice fails as surely as not
    // telling it at all. For the rename of another member it has to stay at the single "tester".
    QCOMPARE(h.view.nicksShown, told);

    // The echo of a typed line names the nick the server knows.
    const qsizetype before = h.view.events.size();
    // The box now says "typed_later", so an echo that took its nick from the box instead of from
    // the server would show here.
    h.view.outgoing = QStringLiteral("hello");
    h.view.enter();
    QCOMPARE(h.view.eventsFrom(before), described({event::Message{.nick = nick, .text = "hello", .own = true}}));

    // A new connection knows no nick until its own 001.
    h.session->closeClicked();
    h.view.connectClicked();
    // The nick is dropped at the click on Connect, with no wait for the new server: until that
    // server's 001 nothing is known of the nick there.
    QCOMPARE(h.session->nickInUse(), QString());
    h.session->closeClicked();
}

void TestChatSession::namesReplyOverSeveralLinesLeavesNoStaleEntries()
{
    Harness h;
    // Five old entries against three new ones. If the reply merely wrote over the list from the
    // top, "old4" and "old5" would be left standing.
    h.view.members() = QStringList{"old1", "old2", "old3", "old4", "old5"}; // left by an earlier connection
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(kNgircdWelcome));
    // The names come in two 353 lines and two reads. The second must go on after "a" and "b"
    // instead of starting at the top again; the 366 closes the reply.
    QVERIFY(h.sync(":x.test 353 tester = #Pakistan :a b\r\n"));
    QVERIFY(h.sync(":x.test 353 tester = #Pakistan :c\r\n"
                   ":x.test 366 tester #Pakistan :End of NAMES list\r\n"));
    QCOMPARE(h.view.members(), (QStringList{"a", "b", "c"}));

    // A later reply (a pick of the same channel) is read from the top again.
    QVERIFY(h.sync(":x.test 353 tester = #Pakistan :d e\r\n:x.test 366 tester #Pakistan :End\r\n"));
    QCOMPARE(h.view.members(), (QStringList{"d", "e"}));
}

// clang-format off
void TestChatSession::departureWithModePrefix_data()
{
    // "isupport" is what the server says of its prefixes and case rules, empty for the defaults.
    // "names" fills the list, "departure" takes one member out, and "members" and "shown" are what
    // has to remain and what the transcript tells.
    QTest::addColumn<QByteArray>("isupport");
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QByteArray>("departure");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QList<ChatEvent>>("shown");

    const QByteArray noPrefix;
    const QByteArray names = "tester @opper +voiced Bob";
    // The departing nick comes bare while the list holds "@opper", so the mark has to be set aside
    // for the comparison. The event names the nick without it.
    QTest::newRow("op, default prefixes") << noPrefix << names << QByteArray(":opper!~j@h PART #Pakistan\r\n")
                                          << QStringList{"tester", "+voiced", "Bob"} << QList<ChatEvent>{event::Left{.nick = "opper"}};
    QTest::newRow("voiced quits") << noPrefix << names << QByteArray(":voiced!~j@h QUIT :bye\r\n")
                                  << QStringList{"tester", "@opper", "Bob"} << QList<ChatEvent>{event::Left{.nick = "voiced"}};
    // Nicks compare as the server folds their case (RFC 1459 until it names another mapping).
    QTest::newRow("case folded") << noPrefix << names << QByteArray(":bob!~j@h QUIT :bye\r\n")
                                 << QStringList{"tester", "@opper", "+voiced"} << QList<ChatEvent>{event::Left{.nick = "bob"}};
    // Under the RFC 1459 mapping the characters { and } are the small forms of [ and ], just as x
    // is of X. So "{X}" and "[x]" are one nick, and the member leaves.
    QTest::newRow("rfc1459 folds brackets") << noPrefix << QByteArray("tester [x]") << QByteArray(":{X}!~j@h QUIT :bye\r\n")
                                            << QStringList{"tester"} << QList<ChatEvent>{event::Left{.nick = "{X}"}};
    // With the ASCII mapping just the letters A to Z fold, so "{X}" is a stranger: the list stays
    // as it is, and the departure of someone not listed is not shown.
    QTest::newRow("ascii keeps brackets apart")
        << QByteArray(":x.test 005 tester CASEMAPPING=ascii :are supported by this server\r\n") << QByteArray("tester [x]")
        << QByteArray(":{X}!~j@h QUIT :bye\r\n") << QStringList{"tester", "[x]"} << QList<ChatEvent>{};
    // "Bob tester Bob" becomes "tester Bob": the first match goes and the second stays, so one
    // departure removes one entry.
    QTest::newRow("first equal entry only") << noPrefix << QByteArray("Bob tester Bob")
                                            << QByteArray(":Bob!~j@h PART #Pakistan :gone\r\n")
                                            << QStringList{"tester", "Bob"} << QList<ChatEvent>{event::Left{.nick = "Bob"}};
    const QByteArray isupport = ":x.test 005 tester PREFIX=(ov)@+ CHANTYPES=# :are supported by this server\r\n";
    // This server names @ and + as its prefixes. The % is then part of the entry's name, so
    // "%half" is not the member "half", and the QUIT changes nothing.
    QTest::newRow("prefix the server did not name")
        << isupport << QByteArray("tester @opper %half") << QByteArray(":half!~j@h QUIT :bye\r\n")
        << QStringList{"tester", "@opper", "%half"} << QList<ChatEvent>{};
    // Here ! is a prefix because the server listed it, so "!chief" is found under "chief".
    // Together with the row above it shows that the marks come from the 005 and not from a fixed
    // set.
    QTest::newRow("prefix the server named")
        << QByteArray(":x.test 005 tester PREFIX=(Yov)!@+ :are supported\r\n") << QByteArray("tester !chief")
        << QByteArray(":chief!~j@h QUIT :bye\r\n") << QStringList{"tester"} << QList<ChatEvent>{event::Left{.nick = "chief"}};
}
// clang-format on

void TestChatSession::departureWithModePrefix()
{
    QFETCH(QByteArray, isupport);
    QFETCH(QByteArray, names);
    QFETCH(QByteArray, departure);
    QFETCH(QStringList, members);
    QFETCH(QList<ChatEvent>, shown);

    Harness h;
    QVERIFY(h.connectAndRegister());
    // The row's 005 goes in front of a welcome that has none of its own, so nothing later in the
    // greeting overrides it. It also arrives before 001, so what it says has to outlast the
    // welcome.
    QVERIFY(h.sync(isupport + kNgircdNo005));
    QVERIFY(h.sync(":x.test 353 tester = #Pakistan :" + names +
                   "\r\n"
                   ":x.test 366 tester #Pakistan :End of NAMES list\r\n"));
    const qsizetype before = h.view.events.size();
    QVERIFY(h.sync(departure));
    QCOMPARE(h.view.members(), members);
    QCOMPARE(h.view.eventsFrom(before), described(shown));
}

// clang-format off
void TestChatSession::messageText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<ChatEvent>>("shown");

    QTest::newRow("plain") << QByteArray(":bob!x PRIVMSG #Pakistan :hi there\r\n") << QList<ChatEvent>{event::Message{.nick = "bob", .text = "hi there"}};
    // The address is full of colons. The text starts at the colon that opens the last parameter,
    // so taking the second colon of the line as its start would cut the sender's host in two.
    QTest::newRow("IPv6 host") << QByteArray(":bob!~u@2001:db8::1 PRIVMSG #Pakistan :hi\r\n") << QList<ChatEvent>{event::Message{.nick = "bob", .text = "hi"}};
    QTest::newRow("colon inside the text") << QByteArray(":bob!x PRIVMSG #Pakistan :time: 10:30\r\n")
                                           << QList<ChatEvent>{event::Message{.nick = "bob", .text = "time: 10:30"}};
    // A message without any text is still shown, with its text empty.
    QTest::newRow("no text") << QByteArray(":bob!x PRIVMSG #Pakistan\r\n") << QList<ChatEvent>{event::Message{.nick = "bob"}};
    QTest::newRow("one word without colon") << QByteArray(":bob!u@h PRIVMSG #Pakistan hi\r\n") << QList<ChatEvent>{event::Message{.nick = "bob", .text = "hi"}};
    // The prefix is a server's name and has no !, so the message has no nick. The ! in "Hello!"
    // must not be taken for the end of one.
    QTest::newRow("server prefix, bang in the text") << QByteArray(":irc.server PRIVMSG #Pakistan :Hello!\r\n")
                                                     << QList<ChatEvent>{event::Message{.text = "Hello!"}};
    QTest::newRow("channel name in other case") << QByteArray(":bob!x PRIVMSG #pakistan :hi\r\n") << QList<ChatEvent>{event::Message{.nick = "bob", .text = "hi"}};
    // The @ before the channel's name limits a message to its operators. It has to be set aside
    // when the target is compared with the current channel, or the line would count as another
    // channel's.
    QTest::newRow("to the channel's ops") << QByteArray(":bob!x PRIVMSG @#Pakistan :ops only\r\n")
                                          << QList<ChatEvent>{event::Message{.nick = "bob", .text = "ops only"}};
    // A late line of a channel other than the current one is shown with that channel's name, so it
    // cannot be mistaken for part of this conversation.
    QTest::newRow("another channel") << QByteArray(":bob!x PRIVMSG #Muslims :late\r\n") << QList<ChatEvent>{event::Message{.nick = "bob", .otherChannel = "#Muslims", .text = "late"}};
    QTest::newRow("private message") << QByteArray(":bob!x PRIVMSG tester :psst\r\n") << QList<ChatEvent>{event::PrivateMessage{.nick = "bob", .text = "psst"}};
    QTest::newRow("private message, nick in other case") << QByteArray(":bob!x PRIVMSG TESTER :psst\r\n")
                                                         << QList<ChatEvent>{event::PrivateMessage{.nick = "bob", .text = "psst"}};
    // Unlike a message to the channel, a private one keeps a sender without a !: the name of the
    // service is shown as the nick.
    QTest::newRow("private message from a service")
        << QByteArray(":services.test PRIVMSG tester :hello\r\n") << QList<ChatEvent>{event::PrivateMessage{.nick = "services.test", .text = "hello"}};
    // The literals are split after each code because a hex escape in C++ takes in all the hex
    // digits that follow it. "\x034" would be a single character, and so would "\x02b". The codes
    // themselves must reach the transcript unchanged.
    QTest::newRow("colour and bold codes go to the transcript")
        << QByteArray(":bob!x PRIVMSG #Pakistan :\x03" "4red\x03 \x02" "bold\x02\r\n")
        << QList<ChatEvent>{event::Message{.nick = "bob", .text = "\x03" "4red\x03 \x02" "bold\x02"}};
    QTest::newRow("markup shown as it is") << QByteArray(":bob!x PRIVMSG #Pakistan :<b>not bold</b>\r\n")
                                           << QList<ChatEvent>{event::Message{.nick = "bob", .text = "<b>not bold</b>"}};
    // The byte e9 followed by a blank is not valid UTF-8, so the line is read as Windows-1252: e9
    // is é, and 93 and 94 are the curly quotes.
    QTest::newRow("Windows-1252") << QByteArray(":bob!x PRIVMSG #Pakistan :caf\xe9 \x93quoted\x94\r\n")
                                  << QList<ChatEvent>{event::Message{.nick = "bob", .text = "café “quoted”"}};
    QTest::newRow("lower-case command") << QByteArray(":bob!x privmsg #Pakistan :low\r\n") << QList<ChatEvent>{event::Message{.nick = "bob", .text = "low"}};
}
// clang-format on

void TestChatSession::messageText()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<ChatEvent>, shown);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    const qsizetype before = h.view.events.size();
    QVERIFY(h.sync(line));
    QCOMPARE(h.view.eventsFrom(before), described(shown));
}

// clang-format off
void TestChatSession::serverSays_data()
{
    // After the join below the channel holds tester @opper bob +carol; each row's lines are as the servers
    // named send them.
    QTest::addColumn<QByteArray>("lines");
    // "shown" is what the transcript gains, "members" the whole list afterwards, and "sent" the
    // lines that the server receives in answer. Each is compared in full, so a row with an empty
    // "shown" or "sent" also proves that nothing happened there.
    QTest::addColumn<QList<ChatEvent>>("shown");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QStringList>("sent"); // besides the PONGs

    // The list as the join leaves it, for the rows whose lines must not change it.
    const QStringList all{"tester", "@opper", "bob", "+carol"};
    // The expected answer to VERSION takes the number from the program's own constant, so a new
    // release does not break the rows. A CTCP answer travels as a NOTICE, which by convention is
    // not answered, so two clients cannot keep replying to each other.
    const QString version =
        QStringLiteral("NOTICE bob :\x01VERSION Brevlo ") + QLatin1String(brevlo::kVersion) + QChar(u'\x01');

    // 1. Private messages and notices.
    QTest::newRow("private message, ngircd") << QByteArray(":bob!~bob@localhost PRIVMSG tester :are you there?\r\n")
                                             << QList<ChatEvent>{event::PrivateMessage{.nick = "bob", .text = "are you there?"}} << all << QStringList{};
    QTest::newRow("notice to the user, inspircd")
        << QByteArray(":bob!~bob@localhost.localdomain NOTICE tester :psst\r\n") << QList<ChatEvent>{event::Notice{.sender = "bob", .text = "psst"}} << all
        << QStringList{};
    QTest::newRow("notice to the channel, hybrid")
        << QByteArray(":bob!~bob@localhost.localdomain NOTICE #Pakistan :hello all\r\n") << QList<ChatEvent>{event::Notice{.sender = "bob", .text = "hello all"}}
        << all << QStringList{};
    QTest::newRow("notice from the server, hybrid")
        << QByteArray(":hybrid.test NOTICE tester :*** Notice -- Server shutting down\r\n")
        << QList<ChatEvent>{event::Notice{.sender = "hybrid.test", .text = "*** Notice -- Server shutting down"}} << all << QStringList{};
    QTest::newRow("notice from a service")
        << QByteArray(":NickServ!NickServ@services.test NOTICE tester :This nickname is registered.\r\n")
        << QList<ChatEvent>{event::Notice{.sender = "NickServ", .text = "This nickname is registered."}} << all << QStringList{};
    QTest::newRow("late lines of the channel left")
        << QByteArray(":bob!~bob@localhost PRIVMSG #Muslims :still here?\r\n"
                      ":bob!~bob@localhost NOTICE #Muslims :hello?\r\n")
        << QList<ChatEvent>{event::Message{.nick = "bob", .otherChannel = "#Muslims", .text = "still here?"}, event::Notice{.sender = "bob", .otherChannel = "#Muslims", .text = "hello?"}} << all << QStringList{};

    // 2. Error replies.
    QTest::newRow("404 moderated, ngircd") << QByteArray(":ngircd.test 404 tester #Pakistan :Cannot send to channel\r\n")
                                           << QList<ChatEvent>{event::ServerError{.about = "#Pakistan", .text = "Cannot send to channel"}} << all << QStringList{};
    QTest::newRow("404 moderated, inspircd")
        << QByteArray(":inspircd.test 404 tester #Pakistan :You cannot send messages to this channel whilst the "
                      "+m (moderated) mode is set.\r\n")
        << QList<ChatEvent>{event::ServerError{.about = "#Pakistan", .text = "You cannot send messages to this channel whilst the +m (moderated) mode is set."}}
        << all << QStringList{};
    QTest::newRow("471 full, inspircd")
        << QByteArray(":inspircd.test 471 tester #Full :Cannot join channel (channel is full)\r\n")
        << QList<ChatEvent>{event::ServerError{.about = "#Full", .text = "Cannot join channel (channel is full)"}} << all << QStringList{};
    QTest::newRow("473 invite only, hybrid") << QByteArray(":hybrid.test 473 tester #Closed :Cannot join channel (+i)\r\n")
                                             << QList<ChatEvent>{event::ServerError{.about = "#Closed", .text = "Cannot join channel (+i)"}} << all << QStringList{};
    QTest::newRow("475 key, ngircd") << QByteArray(":ngircd.test 475 tester #Keyed :Cannot join channel (+k) -- Wrong channel key\r\n")
                                     << QList<ChatEvent>{event::ServerError{.about = "#Keyed", .text = "Cannot join channel (+k) -- Wrong channel key"}} << all
                                     << QStringList{};
    QTest::newRow("477 registered only, hybrid")
        << QByteArray(":hybrid.test 477 tester #Reg :You need to identify to a registered nick to join or speak in that channel.\r\n")
        << QList<ChatEvent>{event::ServerError{.about = "#Reg", .text = "You need to identify to a registered nick to join or speak in that channel."}} << all
        << QStringList{};
    QTest::newRow("403 no such channel, ngircd") << QByteArray(":ngircd.test 403 tester #nope :No such channel\r\n")
                                                 << QList<ChatEvent>{event::ServerError{.about = "#nope", .text = "No such channel"}} << all << QStringList{};
    QTest::newRow("405 too many, hybrid") << QByteArray(":hybrid.test 405 tester #x :You have joined too many channels\r\n")
                                          << QList<ChatEvent>{event::ServerError{.about = "#x", .text = "You have joined too many channels"}} << all << QStringList{};
    QTest::newRow("442 not on it, inspircd") << QByteArray(":inspircd.test 442 tester #Muslims :You're not on that channel\r\n")
                                             << QList<ChatEvent>{event::ServerError{.about = "#Muslims", .text = "You're not on that channel"}} << all << QStringList{};
    QTest::newRow("482 not op, hybrid") << QByteArray(":hybrid.test 482 tester #Pakistan :You're not channel operator\r\n")
                                        << QList<ChatEvent>{event::ServerError{.about = "#Pakistan", .text = "You're not channel operator"}} << all << QStringList{};
    // What an error is about is the parameters between the user's nick and the text. With two of
    // them, as here, both are kept with a blank between them.
    QTest::newRow("441, two things it is about")
        << QByteArray(":ngircd.test 441 tester nobody #Pakistan :They aren't on that channel\r\n")
        << QList<ChatEvent>{event::ServerError{.about = "nobody #Pakistan", .text = "They aren't on that channel"}} << all << QStringList{};
    // The * stands where the nick would be, and nothing follows it before the text, so "about"
    // stays empty.
    QTest::newRow("451, nothing it is about") << QByteArray(":hybrid.test 451 * :You have not registered\r\n")
                                              << QList<ChatEvent>{event::ServerError{.text = "You have not registered"}} << all << QStringList{};
    // The same numeric during registration makes the client try another nick. After the welcome
    // the user has a nick, so the refusal is reported and no NICK is sent, which the empty "sent"
    // checks.
    QTest::newRow("433 after the welcome is reported, no other nick tried")
        << QByteArray(":hybrid.test 433 tester bob :Nickname is already in use.\r\n")
        << QList<ChatEvent>{event::ServerError{.about = "bob", .text = "Nickname is already in use."}} << all << QStringList{};
    QTest::newRow("474 keeps its ban line, twice")
        << QByteArray(":hybrid.test 474 tester #Banned :Cannot join channel (+b)\r\n") << QList<ChatEvent>{event::Banned{}} << all
        << QStringList{};
    QTest::newRow("error text with control characters")
        << QByteArray(":x.test 404 tester #Pakistan :no\x01 \x1b[31mway\r\n") << QList<ChatEvent>{event::ServerError{.about = "#Pakistan", .text = "no\x01 \x1b[31mway"}}
        << all << QStringList{};

    // 4. The member list follows NICK, KICK and MODE.
    QTest::newRow("NICK, ngircd") << QByteArray(":bob!~bob@localhost NICK :bobby\r\n")
                                  << QList<ChatEvent>{event::NickChanged{.nick = "bob", .newNick = "bobby"}}
                                  << QStringList{"tester", "@opper", "bobby", "+carol"} << QStringList{};
    // The entry keeps its mark and its place: "@opper" turns into "@chief" in the second row of
    // the list.
    QTest::newRow("NICK keeps the prefix, inspircd")
        << QByteArray(":opper!~john@localhost.localdomain NICK :chief\r\n") << QList<ChatEvent>{event::NickChanged{.nick = "opper", .newNick = "chief"}}
        << QStringList{"tester", "@chief", "bob", "+carol"} << QStringList{};
    // Both lines come in one read, so the list has to be up to date after the first: the QUIT
    // names "bobby", which exists just because of the NICK before it.
    QTest::newRow("NICK, then the new nick quits")
        << QByteArray(":bob!~bob@localhost NICK :bobby\r\n:bobby!~bob@localhost QUIT :Quit: bye\r\n")
        << QList<ChatEvent>{event::NickChanged{.nick = "bob", .newNick = "bobby"}, event::Left{.nick = "bobby"}}
        << QStringList{"tester", "@opper", "+carol"} << QStringList{};
    QTest::newRow("NICK of the user's own")
        << QByteArray(":tester!~john@localhost NICK :tester2\r\n") << QList<ChatEvent>{event::NickChanged{.nick = "tester", .newNick = "tester2", .own = true}}
        << QStringList{"tester2", "@opper", "bob", "+carol"} << QStringList{};
    QTest::newRow("NICK of someone not listed") << QByteArray(":zed!~z@localhost NICK :zed2\r\n") << QList<ChatEvent>{} << all
                                                << QStringList{};
    QTest::newRow("KICK, inspircd")
        << QByteArray(":opper!~john@localhost.localdomain KICK #Pakistan bob :too loud\r\n")
        << QList<ChatEvent>{event::Kicked{.by = "opper", .nick = "bob", .channel = "#Pakistan", .reason = "too loud"}} << QStringList{"tester", "@opper", "+carol"} << QStringList{};
    QTest::newRow("KICK of a voiced member, no reason")
        << QByteArray(":opper!~john@localhost KICK #Pakistan carol\r\n") << QList<ChatEvent>{event::Kicked{.by = "opper", .nick = "carol", .channel = "#Pakistan"}}
        << QStringList{"tester", "@opper", "bob"} << QStringList{};
    // When the user is the one kicked, the whole list goes, since the channel's members are no
    // longer the user's to see. The event is marked as the user's own.
    QTest::newRow("KICK of the user, hybrid")
        << QByteArray(":opper!~john@localhost.localdomain KICK #Pakistan tester :bye now\r\n")
        << QList<ChatEvent>{event::Kicked{.by = "opper", .nick = "tester", .channel = "#Pakistan", .reason = "bye now", .own = true}} << QStringList{} << QStringList{};
    QTest::newRow("KICK in the channel left") << QByteArray(":opper!~john@localhost KICK #Muslims bob :x\r\n") << QList<ChatEvent>{}
                                              << all << QStringList{};
    QTest::newRow("MODE +o, hybrid") << QByteArray(":opper!~john@localhost.localdomain MODE #Pakistan +o bob\r\n")
                                     << QList<ChatEvent>{event::ModeSet{.by = "opper", .modes = "+o bob"}}
                                     << QStringList{"tester", "@opper", "@bob", "+carol"} << QStringList{};
    // The letters take their arguments in order: o goes with bob and v with tester. That gives
    // "@bob" and "+tester".
    QTest::newRow("MODE +ov two nicks") << QByteArray(":opper!~john@localhost MODE #Pakistan +ov bob tester\r\n")
                                        << QList<ChatEvent>{event::ModeSet{.by = "opper", .modes = "+ov bob tester"}}
                                        << QStringList{"+tester", "@opper", "@bob", "+carol"} << QStringList{};
    // Bob gets the voice, then op, and is listed as "@bob". Taking the op away must bring back
    // "+bob", so the session has to remember the lower mark while the higher one is shown. Carol
    // has her voice already, and a second +v leaves her as she was.
    QTest::newRow("MODE -o of a voiced op leaves the voice")
        << QByteArray(":opper!~john@localhost MODE #Pakistan +v bob\r\n"
                      ":opper!~john@localhost MODE #Pakistan +o bob\r\n"
                      ":opper!~john@localhost MODE #Pakistan -o+v bob carol\r\n")
        << QList<ChatEvent>{event::ModeSet{.by = "opper", .modes = "+v bob"}, event::ModeSet{.by = "opper", .modes = "+o bob"}, event::ModeSet{.by = "opper", .modes = "-o+v bob carol"}}
        << QStringList{"tester", "@opper", "+bob", "+carol"} << QStringList{};
    // The argument comes as the last parameter, behind a colon. The colon is part of the line's
    // form, not of the nick, so neither the list nor the shown modes have it.
    QTest::newRow("MODE -v, ngircd") << QByteArray(":opper!~john@localhost MODE #Pakistan -v :carol\r\n")
                                     << QList<ChatEvent>{event::ModeSet{.by = "opper", .modes = "-v carol"}}
                                     << QStringList{"tester", "@opper", "bob", "carol"} << QStringList{};
    // To find out whom the v is for, the session must know which other letters use up an argument.
    // By the CHANMODES sent before, l takes 10, k the key and b the mask, so v gets bob. Skipping
    // one of them would give the voice to the wrong word.
    QTest::newRow("MODE with arguments of other modes")
        << QByteArray(":opper!~john@localhost MODE #Pakistan +lkbv 10 secret *!*@bad bob\r\n")
        << QList<ChatEvent>{event::ModeSet{.by = "opper", .modes = "+lkbv 10 secret *!*@bad bob"}}
        << QStringList{"tester", "@opper", "+bob", "+carol"} << QStringList{};
    QTest::newRow("MODE of the server, ngircd") << QByteArray(":ngircd.test MODE #Pakistan +nt\r\n")
                                                << QList<ChatEvent>{event::ModeSet{.by = "ngircd.test", .modes = "+nt"}} << all << QStringList{};
    // The target is the user and not a channel, so this is about the user's own settings and gives
    // no event.
    QTest::newRow("MODE of the user") << QByteArray(":tester MODE tester :+i\r\n") << QList<ChatEvent>{} << all << QStringList{};
    // The change is shown because it happened in the channel, but a nick that is not listed is not
    // added on account of it.
    QTest::newRow("MODE +o of someone not listed") << QByteArray(":opper!~j@h MODE #Pakistan +o zed\r\n")
                                                   << QList<ChatEvent>{event::ModeSet{.by = "opper", .modes = "+o zed"}} << all << QStringList{};

    // 5. CTCP.
    QTest::newRow("ACTION in the channel") << QByteArray(":bob!~bob@localhost PRIVMSG #Pakistan :\x01" "ACTION waves\x01\r\n")
                                           << QList<ChatEvent>{event::Action{.nick = "bob", .text = "waves"}} << all << QStringList{};
    QTest::newRow("ACTION in private") << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01" "ACTION waves\x01\r\n")
                                       << QList<ChatEvent>{event::Action{.nick = "bob", .text = "waves"}} << all << QStringList{};
    QTest::newRow("ACTION in the channel left")
        << QByteArray(":bob!~bob@localhost PRIVMSG #Muslims :\x01" "ACTION waves\x01\r\n") << QList<ChatEvent>{event::Action{.nick = "bob", .otherChannel = "#Muslims", .text = "waves"}}
        << all << QStringList{};
    QTest::newRow("VERSION") << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01VERSION\x01\r\n") << QList<ChatEvent>{} << all
                             << QStringList{version};
    // The closing 0x01 may be missing, and the request is answered all the same.
    QTest::newRow("VERSION without its closing 0x01") << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01VERSION\r\n")
                                                      << QList<ChatEvent>{} << all << QStringList{version};
    QTest::newRow("PING") << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01PING 1797908468 42\x01\r\n") << QList<ChatEvent>{}
                          << all << QStringList{"NOTICE bob :\x01PING 1797908468 42\x01"};
    QTest::newRow("CLIENTINFO") << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01" "CLIENTINFO\x01\r\n") << QList<ChatEvent>{} << all
                                << QStringList{"NOTICE bob :\x01" "CLIENTINFO ACTION CLIENTINFO PING TIME VERSION\x01"};
    // A request to the channel reaches everyone in it. It is not answered, so a single line cannot
    // make this client speak up for the whole channel's sake.
    QTest::newRow("VERSION to the channel: no answer") << QByteArray(":bob!~bob@localhost PRIVMSG #Pakistan :\x01VERSION\x01\r\n")
                                                       << QList<ChatEvent>{} << all << QStringList{};
    QTest::newRow("DCC: neither answered nor shown")
        << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01" "DCC SEND evil.exe 2130706433 5000 10\x01\r\n") << QList<ChatEvent>{}
        << all << QStringList{};
    QTest::newRow("empty CTCP") << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01\x01\r\n") << QList<ChatEvent>{} << all
                                << QStringList{};
    // The first sender's name holds a comma, and a NOTICE to it would have two targets, one of
    // them the channel. The second is a server's name with no nick at all. Neither gets an answer.
    QTest::newRow("VERSION from a sender no reply can reach")
        << QByteArray(":bob,#Pakistan!~b@h PRIVMSG tester :\x01VERSION\x01\r\n"
                      ":irc.server PRIVMSG tester :\x01VERSION\x01\r\n")
        << QList<ChatEvent>{} << all << QStringList{};
    // Three requests in one read, one answer, to the first. The clock of this test stands still,
    // so the later two fall within the spacing however slowly the test runs.
    QTest::newRow("flood of requests: one answer")
        << QByteArray(":bob!~bob@localhost PRIVMSG tester :\x01VERSION\x01\r\n"
                      ":bob!~bob@localhost PRIVMSG tester :\x01PING 1\x01\r\n"
                      ":bob!~bob@localhost PRIVMSG tester :\x01VERSION\x01\r\n")
        << QList<ChatEvent>{} << all << QStringList{version};

    // 6. The topic changes.
    QTest::newRow("TOPIC, inspircd") << QByteArray(":opper!~john@localhost.localdomain TOPIC #Pakistan :Eid Mubarak\r\n")
                                     << QList<ChatEvent>{event::TopicChanged{.by = "opper", .topic = "Eid Mubarak"}} << all << QStringList{};
    QTest::newRow("TOPIC of the channel left") << QByteArray(":opper!~john@localhost TOPIC #Muslims :x\r\n") << QList<ChatEvent>{}
                                               << all << QStringList{};

    // 7. What the IRCv3 capabilities add (hybrid's extended-join, away-notify, account-notify, chghost; setname).
    QTest::newRow("extended-join, logged in")
        << QByteArray(":dave!~dave@localhost.localdomain JOIN #Pakistan dave :Dave Real\r\n")
        << QList<ChatEvent>{event::Joined{.nick = "dave"}} << QStringList{"tester", "@opper", "bob", "+carol", "dave"}
        << QStringList{};
    // The account and the real name are additional parameters of the JOIN. The member is added
    // under the nick alone, or the PART that follows would not find the entry.
    QTest::newRow("extended-join, no account, then a part")
        << QByteArray(":dave!~dave@localhost JOIN #Pakistan * :Dave Real\r\n:dave!~dave@localhost PART #Pakistan\r\n")
        << QList<ChatEvent>{event::Joined{.nick = "dave"}, event::Left{.nick = "dave"}} << all << QStringList{};
    QTest::newRow("extended-join of the channel left")
        << QByteArray(":dave!~dave@localhost JOIN #Muslims * :Dave Real\r\n") << QList<ChatEvent>{} << all << QStringList{};
    QTest::newRow("AWAY and back") << QByteArray(":bob!~bob@localhost AWAY :gone to lunch\r\n:bob!~bob@localhost AWAY\r\n")
                                   << QList<ChatEvent>{} << all << QStringList{};
    QTest::newRow("ACCOUNT in and out")
        << QByteArray(":bob!~bob@localhost ACCOUNT bob\r\n:bob!~bob@localhost ACCOUNT *\r\n") << QList<ChatEvent>{} << all
        << QStringList{};
    // Members are known by nick, not by host, so the PART from the new host still takes bob out.
    QTest::newRow("CHGHOST, then the member leaves by the new host")
        << QByteArray(":bob!~bob@localhost CHGHOST ~bob cloaked.example\r\n:bob!~bob@cloaked.example PART #Pakistan :bye\r\n")
        << QList<ChatEvent>{event::Left{.nick = "bob"}} << QStringList{"tester", "@opper", "+carol"} << QStringList{};
    QTest::newRow("CHGHOST of the user's own") << QByteArray(":tester!~john@localhost CHGHOST john new.host\r\n") << QList<ChatEvent>{}
                                               << all << QStringList{};
    QTest::newRow("SETNAME") << QByteArray(":carol!~c@localhost SETNAME :Carol the Second\r\n") << QList<ChatEvent>{} << all
                             << QStringList{};
}
// clang-format on

void TestChatSession::serverSays()
{
    QFETCH(QByteArray, lines);
    QFETCH(QList<ChatEvent>, shown);
    QFETCH(QStringList, members);
    QFETCH(QStringList, sent);

    // A clock that stands still: the CTCP replies' spacing does not depend on how fast the test runs.
    Harness h({.clock = [] { return 1000.0; }});
    QVERIFY(h.connectAndRegister());
    // The hybrid 005 gives the prefixes and channel modes that the MODE rows rely on, and the
    // welcome behind it is one without a 005, so nothing replaces them.
    QVERIFY(h.sync(kHybridISupport + kNgircdNo005));
    QVERIFY(h.sync(":tester!~john@localhost JOIN :#Pakistan\r\n"
                   ":x.test 353 tester = #Pakistan :tester @opper bob +carol\r\n"
                   ":x.test 366 tester #Pakistan :End of NAMES list\r\n"));
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper", "bob", "+carol"}));
    const qsizetype before = h.view.events.size();
    const qsizetype linesBefore = h.server.lines.size();

    QVERIFY(h.sync(lines));
    QCOMPARE(h.view.eventsFrom(before), described(shown));
    QCOMPARE(h.view.members(), members);
    QStringList out = h.server.lines.mid(linesBefore);
    // The PONG for sync() is in the list too. Leaving out the PONGs makes what remains comparable
    // with the row, where a line too many fails as much as one too few.
    out.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("PONG ")); });
    QCOMPARE(out, sent);
}

// clang-format off
void TestChatSession::awayMarks_data()
{
    // After the join the channel holds tester @opper bob +carol.
    QTest::addColumn<QByteArray>("lines");
    // One text for each member who is away: the entry with its mark, a blank, then the tooltip. An
    // empty list means that nobody is marked.
    QTest::addColumn<QStringList>("away"); // each away member's entry and tooltip

    QTest::newRow("away with a reason") << QByteArray(":bob!~bob@localhost AWAY :gone to lunch\r\n")
                                        << QStringList{"bob <p>Away: gone to lunch</p>"};
    // The server writes OPPER where the list has "@opper", so both the case and the mark have to
    // be looked past. Bob's second AWAY has no reason and ends his absence.
    QTest::newRow("two away, one back")
        << QByteArray(":bob!~bob@localhost AWAY :lunch\r\n:OPPER!~john@localhost AWAY :meeting\r\n"
                      ":bob!~bob@localhost AWAY\r\n")
        << QStringList{"@opper <p>Away: meeting</p>"};
    // An AWAY with an empty reason means the same as one without any: the member is back.
    QTest::newRow("back with an empty reason") << QByteArray(":bob!~bob@localhost AWAY :x\r\n:bob!~bob@localhost AWAY :\r\n")
                                               << QStringList{};
    // The mark follows the member from "+carol" by way of "+carla" to "@carla". It must not be
    // tied to the text of the entry, which changes twice here.
    QTest::newRow("the mark goes with a new nick and a new mode")
        << QByteArray(":carol!~c@localhost AWAY :brb\r\n:carol!~c@localhost NICK :carla\r\n"
                      ":opper!~john@localhost MODE #Pakistan +o carla\r\n")
        << QStringList{"@carla <p>Away: brb</p>"};
    QTest::newRow("a new names reply leaves it")
        << QByteArray(":bob!~bob@localhost AWAY :lunch\r\n"
                      ":x.test 353 tester = #Pakistan :tester @opper bob +carol\r\n"
                      ":x.test 366 tester #Pakistan :End of NAMES list\r\n")
        << QStringList{"bob <p>Away: lunch</p>"};
    // The absence ends with the QUIT. If it were kept by nick, the Bob who joins again would be
    // marked at once without having said anything.
    QTest::newRow("away, gone, back in: not away")
        << QByteArray(":bob!~bob@localhost AWAY :lunch\r\n:bob!~bob@localhost QUIT :Quit: bye\r\n"
                      ":bob!~bob@localhost JOIN #Pakistan * :Bob\r\n")
        << QStringList{};
    QTest::newRow("someone not listed") << QByteArray(":zed!~z@localhost AWAY :elsewhere\r\n") << QStringList{};
}
// clang-format on

void TestChatSession::awayMarks()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, away);

    Harness h;
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(kHybridISupport + kNgircdNo005));
    QVERIFY(h.sync(":tester!~john@localhost JOIN :#Pakistan\r\n"
                   ":x.test 353 tester = #Pakistan :tester @opper bob +carol\r\n"
                   ":x.test 366 tester #Pakistan :End of NAMES list\r\n"));
    const qsizetype before = h.view.events.size();
    QVERIFY(h.sync(lines));
    MemberList& list = h.session->members();
    list.settle(); // the view's rows, as the event loop leaves them once a burst is read
    QStringList marked;
    for (int row = 0; row < list.count(); ++row) {
        // Checked for every row, also for members who are present: the away flag and the tooltip
        // have to agree, so a member who came back may not keep an old tooltip.
        QCOMPARE(list.awayAt(row), list.data(list.index(row), Qt::ToolTipRole).isValid());
        if (list.awayAt(row))
            marked << list.entryAt(row) + u' ' + list.data(list.index(row), Qt::ToolTipRole).toString();
    }
    QCOMPARE(marked, away);
    // Going away and coming back are the list's alone: the transcript shows neither.
    const QString shown = h.view.eventsFrom(before).join(u'\n');
    QVERIFY2(!shown.contains(u"AWAY", Qt::CaseInsensitive), qPrintable(shown));
}

void TestChatSession::ctcpRepliesAtMostEveryTwoSeconds()
{
    // Declared before the Harness, whose clock reads it by reference, so it is still there for as
    // long as the session can ask for the time.
    double now = 1000; // seconds
    Harness h({.clock = [&now] { return now; }});
    QVERIFY(h.joinChannel(kNgircdJoin));
    const QByteArray request = ":bob!~bob@localhost PRIVMSG tester :\x01PING 1\x01\r\n";
    const auto replies = [&] { return h.server.lines.count(QStringLiteral("NOTICE bob :\x01PING 1\x01")); };
    QVERIFY(h.sync(request));
    QCOMPARE(replies(), 1);
    // At 1001.5, one and a half seconds after the answer, the request is passed over.
    now += 1.5;
    QVERIFY(h.sync(request));
    QCOMPARE(replies(), 1);
    // At 1002.0 exactly two seconds have gone since the answer, and that is enough. The request
    // passed over at 1001.5 did not start the count again, or this one would be refused too. Of
    // the two sent together, the first is answered and the second comes too soon.
    now += 0.5;
    QVERIFY(h.sync(request + request));
    QCOMPARE(replies(), 2);
}

// clang-format off
void TestChatSession::nickRefusedDuringRegistration_data()
{
    // The servers word the refusal differently and use four numerics; the session must go by the
    // numeric and report it. The * stands for the user, who has no accepted nick yet.
    QTest::addColumn<QByteArray>("refusal"); // %1 stands for the refused nick
    QTest::addColumn<QString>("numeric"); // the refusal's, as the client reports it

    QTest::newRow("433, hybrid") << QByteArray(":hybrid.test 433 * %1 :Nickname is already in use.\r\n") << "433";
    QTest::newRow("433, ngircd") << QByteArray(":ngircd.test 433 * %1 :Nickname already in use\r\n") << "433";
    QTest::newRow("433, inspircd") << QByteArray(":inspircd.test 433 * %1 :Nickname is already in use.\r\n") << "433";
    QTest::newRow("432") << QByteArray(":x.test 432 * %1 :Erroneous Nickname\r\n") << "432";
    QTest::newRow("436") << QByteArray(":x.test 436 * %1 :Nickname collision KILL\r\n") << "436";
    QTest::newRow("437") << QByteArray(":x.test 437 * %1 :Nick/channel is temporarily unavailable\r\n") << "437";
}
// clang-format on

void TestChatSession::nickRefusedDuringRegistration()
{
    QFETCH(QByteArray, refusal);
    QFETCH(QString, numeric);

    Harness h;
    QVERIFY(h.connectAndRegister());
    // The nicks in the order the session tries them. The first is the one from the box; the others
    // are that nick with an underscore or a digit added, not the last refused one made longer:
    // "tester1" follows "tester_", and not "tester_1".
    const QStringList tried{"tester", "tester_", "tester1", "tester2", "tester3", "tester4"};
    // Stops one short of the end, because each step looks at the nick that comes next: five
    // refusals take the session from "tester" to "tester4". The refusal of "tester4" has no next
    // nick and is handled below.
    for (qsizetype i = 0; i + 1 < tried.size(); ++i) {
        const QByteArray line = QString::fromLatin1(refusal).arg(tried[i]).toUtf8();
        const qsizetype before = h.view.events.size();
        QVERIFY(h.sync(line));
        // The phase shows the line raw; then the client says what it does about it.
        QCOMPARE(h.view.kinds(before), (QStringList{"ServerText", "NickRefused"}));
        // The echo may go on after the refusal with the PING of sync(), so just its start is
        // compared.
        QVERIFY(h.view.events[before].as<event::ServerText>()->lines.startsWith(QString::fromUtf8(line)));
        QCOMPARE(h.view.latest(1),
                 described({event::NickRefused{.nick = tried[i], .numeric = numeric, .next = tried[i + 1]}}));
        QVERIFY(h.server.lines.contains(QStringLiteral("NICK ") + tried[i + 1]));
    }
    // Five tries, then the user is told what to do, and nothing more is sent.
    const qsizetype sentBefore = h.server.lines.size();
    // The last nick is refused twice. The second time must add nothing: no NICK to the server and
    // no second line telling the user what to do.
    QVERIFY(h.sync(QString::fromLatin1(refusal).arg(tried.last()).toUtf8()));
    QVERIFY(h.sync(QString::fromLatin1(refusal).arg(tried.last()).toUtf8()));
    QCOMPARE(h.server.lines.mid(sentBefore).filter(QStringLiteral("NICK ")), QStringList{});
    const QList<event::NickRefused> refusals = h.view.eventsOf<event::NickRefused>();
    // A refusal with no next nick is the one that tells the user to act. There is exactly one
    // although two came in, and it names the last nick tried.
    QCOMPARE(std::count_if(refusals.cbegin(), refusals.cend(),
                           [](const event::NickRefused& refusal) { return refusal.next.isEmpty(); }),
             1);
    QCOMPARE(refusals.constLast().nick, tried.last());
}

void TestChatSession::earlyMotdNoticeWaitsForTheWelcome()
{
    Harness h;
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(":x.test NOTICE * :*** If you are lost, type /MOTD\r\n"));
    QVERIFY(!h.session->registered());
    QVERIFY(!h.server.lines.contains(QStringLiteral("JOIN #Pakistan")));
    // The notice is over and must leave no trace: after 001 the session waits for the real end of
    // the message of the day, and the JOIN goes out once and not a second time for the notice.
    QVERIFY(h.sync(":x.test 001 tester :Welcome\r\n"));
    QVERIFY(h.sync(":x.test 376 tester :End of /MOTD command.\r\n"));
    QCOMPARE(h.server.lines.count(QStringLiteral("JOIN #Pakistan")), 1);
    QVERIFY(h.session->registered());
}

// clang-format off
void TestChatSession::noChannelAfterKickOrRefusal_data()
{
    // "inChannel" tells whether the line leaves the user in #Pakistan. The test then types a line
    // in that state, which either goes out or is held back.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("inChannel");

    QTest::newRow("kicked") << QByteArray(":opper!~john@localhost KICK #Pakistan tester :out\r\n") << false;
    // The nick in a KICK is compared as the server folds case, so "Tester" is still the user.
    QTest::newRow("kicked, nick in other case") << QByteArray(":opper!~john@localhost KICK #Pakistan Tester :out\r\n")
                                                << false;
    QTest::newRow("banned") << QByteArray(":x.test 474 tester #Pakistan :Cannot join channel (+b)\r\n") << false;
    QTest::newRow("invite only") << QByteArray(":x.test 473 tester #Pakistan :Cannot join channel (+i)\r\n") << false;
    QTest::newRow("key") << QByteArray(":x.test 475 tester #Pakistan :Cannot join channel (+k)\r\n") << false;
    // The refusal is about another channel, and the user's place in #Pakistan must not depend on
    // it.
    QTest::newRow("refusal of another channel") << QByteArray(":x.test 473 tester #Muslims :Cannot join\r\n") << true;
    QTest::newRow("another member kicked") << QByteArray(":opper!~john@localhost KICK #Pakistan bob :out\r\n") << true;
    // 404 refuses one message; it does not put the user out of the channel. The next line is still
    // sent, and it is up to the server to take it.
    QTest::newRow("moderated: still in it") << QByteArray(":x.test 404 tester #Pakistan :Cannot send\r\n") << true;
}
// clang-format on

void TestChatSession::noChannelAfterKickOrRefusal()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, inChannel);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    QVERIFY(h.sync(line));
    QCOMPARE(h.session->inChannel(), inChannel);

    const qsizetype before = h.view.events.size();
    const qsizetype sentBefore = h.server.lines.size();
    h.view.outgoing = QStringLiteral("anyone?");
    h.view.enter();
    // An empty sync() is a PING alone. When it returns, whatever Enter sent has reached the
    // server, because the PONG left after it.
    QVERIFY(h.sync(QByteArray()));
    if (inChannel) {
        QVERIFY(h.server.lines.contains(QStringLiteral("PRIVMSG #Pakistan :anyone?")));
        QCOMPARE(h.view.eventsFrom(before),
                 described({event::Message{.nick = "tester", .text = "anyone?", .own = true}}));
        return;
    }
    // Nothing goes out, and the transcript says why; the text stays in the box.
    QCOMPARE(h.server.lines.size(), sentBefore + 1); // the PONG
    QCOMPARE(h.view.kinds(before), QStringList{"NoChannel"});
    QCOMPARE(h.view.outgoing, QStringLiteral("anyone?"));

    // Picking a channel joins it again, and lines go to it once the server has let the user in.
    h.view.pickChannel();
    QVERIFY(h.server.waitForLine(QStringLiteral("PART #Pakistan")));
    // The session counts itself as in the channel from the pick on, before the server has
    // answered. What keeps a line typed now from going out too early is the wait for the JOIN.
    QVERIFY(h.session->inChannel());
    // The refused text is still in the box, so pressing Enter again is enough. The line is held
    // until the server's JOIN below, and leaves then.
    h.view.enter();
    QVERIFY(h.sync(":tester!~john@localhost JOIN :#Pakistan\r\n"));
    QVERIFY(h.server.waitForLine(QStringLiteral("PRIVMSG #Pakistan :anyone?")));
}

// clang-format off
void TestChatSession::enterKey_data()
{
    // "typed" is the content of the box, which may hold several pasted lines. "echo" is what the
    // transcript shows of it, and "left" is what remains in the box: empty once the text has been
    // taken.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<ChatEvent>>("echo");
    QTest::addColumn<QString>("left"); // in the box afterwards

    QTest::newRow("Enter") << "hello" << QStringList{"PRIVMSG #Pakistan :hello"} << QList<ChatEvent>{event::Message{.nick = "tester", .text = "hello", .own = true}} << "";
    QTest::newRow("empty box") << "" << QStringList{} << QList<ChatEvent>{} << "";
    // Blank means more than the space and the tab: the no-break space, the zero-width space and
    // the byte order mark look just as empty. Nothing is sent, and the box keeps what it had.
    QTest::newRow("blanks alone") << " \t\u00a0\u200b\ufeff" << QStringList{} << QList<ChatEvent>{} << " \t\u00a0\u200b\ufeff";
    // Both "\r\n" and "\n" end a line, and each line becomes a message of its own. A line break
    // left inside a message would start a new command at the server.
    QTest::newRow("pasted lines go as lines")
        << "one\r\ntwo\nthree" << QStringList{"PRIVMSG #Pakistan :one", "PRIVMSG #Pakistan :two", "PRIVMSG #Pakistan :three"}
        << QList<ChatEvent>{event::Message{.nick = "tester", .text = "one", .own = true}, event::Message{.nick = "tester", .text = "two", .own = true}, event::Message{.nick = "tester", .text = "three", .own = true}} << "";
    // Each pasted line is looked at by itself, so a command in the second line is carried out.
    // Sent as plain text it would show the channel what was meant for one receiver.
    QTest::newRow("a pasted command stays a command")
        << "first line\n/msg NickServ IDENTIFY hunter6" << QStringList{"PRIVMSG #Pakistan :first line", "PRIVMSG NickServ :IDENTIFY hunter6"}
        << QList<ChatEvent>{event::Message{.nick = "tester", .text = "first line", .own = true}, event::PrivateMessage{.nick = "tester", .to = "NickServ", .text = "IDENTIFY hunter6", .own = true}} << "";
    // The line and paragraph separators U+2028 and U+2029 end lines as well. What is left between
    // them is empty or a single blank, and is dropped, so of the whole paste just "one" goes out.
    QTest::newRow("empty lines of a paste dropped")
        << "\r\n\r\none\u2028\u2029 \n" << QStringList{"PRIVMSG #Pakistan :one"} << QList<ChatEvent>{event::Message{.nick = "tester", .text = "one", .own = true}} << "";
    // The unknown command is reported and the next line still goes. The box ends up empty, whereas
    // an unknown command typed alone stays in the box to be corrected, as typedCommands() checks.
    QTest::newRow("a paste with an unknown command: the rest goes")
        << "/mgs NickServ IDENTIFY hunter6\nhello" << QStringList{"PRIVMSG #Pakistan :hello"}
        << QList<ChatEvent>{event::UnknownCommand{.command = "mgs"}, event::Message{.nick = "tester", .text = "hello", .own = true}} << "";
    // Put together from parts because a plain literal given to the column would end at the NUL.
    // IRC allows no NUL in a line, so it is taken out and "ab" is sent.
    QTest::newRow("NUL removed") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                                 << QStringList{"PRIVMSG #Pakistan :ab"} << QList<ChatEvent>{event::Message{.nick = "tester", .text = "ab", .own = true}} << "";
    // The no-break space in front is easily pasted along and cannot be told from a blank by eye.
    // If it were not skipped, the line would count as text and go to the channel.
    QTest::newRow("a command behind a no-break space")
        << "\u00a0/msg NickServ IDENTIFY hunter2" << QStringList{"PRIVMSG NickServ :IDENTIFY hunter2"}
        << QList<ChatEvent>{event::PrivateMessage{.nick = "tester", .to = "NickServ", .text = "IDENTIFY hunter2", .own = true}} << "";
}
// clang-format on

void TestChatSession::enterKey()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, sent);
    QFETCH(QList<ChatEvent>, echo);
    QFETCH(QString, left);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    const qsizetype before = h.view.events.size();
    const qsizetype linesBefore = h.server.lines.size();
    h.view.outgoing = typed;
    h.view.enter();
    QVERIFY(h.sync(QByteArray()));
    QStringList newLines = h.server.lines.mid(linesBefore);
    newLines.removeLast(); // the PONG of the sync
    QCOMPARE(newLines, sent);
    QCOMPARE(h.view.eventsFrom(before), described(echo));
    QCOMPARE(h.view.outgoing, left);
}

void TestChatSession::enterWhileNotConnectedSendsNothing()
{
    Harness h;
    h.view.outgoing = QStringLiteral("typed before connecting");
    h.view.enter();
    QCOMPARE(h.view.outgoing, QStringLiteral("typed before connecting"));
    // The user is told why nothing happened, and the text stays in the box so that it can be sent
    // later.
    QCOMPARE(h.view.kinds(), QStringList{"NotConnected"});

    h.view.events.clear();
    // Asking for a connection returns before it stands, so Enter comes while the socket is still
    // connecting. That state has to count as not connected too, or the line would be taken from
    // the box and lost.
    h.view.connectClicked(); // not yet connected: the connection is only asked for
    h.view.enter();
    QCOMPARE(h.view.outgoing, QStringLiteral("typed before connecting"));
    QCOMPARE(h.view.eventsFrom(0), described({event::Connecting{.host = "127.0.0.1"}, event::NotConnected{}}));
    h.session->closeClicked();
}

void TestChatSession::longMessageIsSplitAndEchoedAsItLeaves()
{
    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    const qsizetype linesBefore = h.server.lines.size();
    // Ten characters forty times make 400, which looks short enough for one line. In UTF-8 the
    // eight letters take two bytes each and the two blanks one, so it is 18 bytes a time and 720
    // in all, more than the 512 bytes of an IRC line.
    const QString urdu = QString::fromUtf8("اردو زبان ").repeated(40).left(400);
    h.view.outgoing = urdu;
    h.view.enter();
    QVERIFY(h.sync(QByteArray()));

    QString joined;
    QList<ChatEvent> echoes;
    // The bytes as received, since the limit is one of bytes and the decoded lines would count
    // characters.
    const QList<QByteArray> raw = h.server.rawLines.mid(linesBefore);
    // At least two pieces and the PONG of sync(), which the loop leaves out by stopping one before
    // the end.
    QVERIFY(raw.size() > 2);
    for (const QByteArray& line : raw.mid(0, raw.size() - 1)) {
        QVERIFY(line.startsWith("PRIVMSG #Pakistan :"));
        // The relay, with a sender prefix of up to 100 bytes, still fits in 512 bytes.
        QVERIFY2(line.size() + 2 + 100 <= 512, line.constData());
        // "PRIVMSG #Pakistan :" is 19 bytes long, so the text starts there. A cut in the middle of
        // a two-byte letter would leave halves that decode to replacement characters, and the
        // joined text would no longer equal what was typed.
        joined += QString::fromUtf8(line.mid(19));
        echoes << event::Message{.nick = "tester", .text = QString::fromUtf8(line.mid(19)), .own = true};
    }
    // Nothing may be lost or added where the text was cut, blanks included.
    QCOMPARE(joined, urdu);
    // Each piece shows once, as it left.
    QCOMPARE(h.view.latest(echoes.size()), described(echoes));
}

void TestChatSession::channelPick()
{
    Harness h;
    // Connected, but before the join that ends registration: the channel joined before is still unnamed.
    QVERIFY(h.connectAndRegister());
    // An entry from nowhere, to see that the pick empties the list by itself. It is checked before
    // the server has answered.
    h.view.members() = QStringList{"stale"};
    h.view.channel = QStringLiteral("Muslims");
    h.view.pickChannel();
    QVERIFY(h.view.members().isEmpty());
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Muslims")));
    // The first three lines are CAP, NICK and USER. The session's channel is still an empty name,
    // so the PART consists of the bare # sign.
    QCOMPARE(h.server.lines.mid(3), (QStringList{QStringLiteral("PART #"), QStringLiteral("JOIN #Muslims")}));

    // Picking the channel joined already parts it and joins it again, with nothing shown.
    const qsizetype before = h.view.events.size();
    // The picker still says Muslims, so this is the same channel again. The PART now has its name,
    // and the second JOIN makes the server send the names anew.
    h.view.pickChannel();
    QVERIFY(h.server.waitForLine(QStringLiteral("PART #Muslims")));
    BREVLO_WAIT((h.server.lines.count(QStringLiteral("JOIN #Muslims"))) == (2));
    QCOMPARE(h.server.lines.count(QStringLiteral("JOIN #Muslims")), 2);
    QCOMPARE(h.session->channel(), QStringLiteral("Muslims"));
    QCOMPARE(h.view.kinds(before), QStringList{});
}

// clang-format off
void TestChatSession::anotherChannelLeavesTheList_data()
{
    // After a switch from #Pakistan to #Help, whose list is tester @opper bob: late lines of #Pakistan come.
    QTest::addColumn<QByteArray>("lines");
    // "lines" are about #Pakistan in the first group and about #Help, or no channel in particular,
    // in the second. The first group must leave both the list and the transcript alone.
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QList<ChatEvent>>("shown");

    const QStringList help{"tester", "@opper", "bob"};
    QTest::newRow("PART of the channel left") << QByteArray(":opper!~o@localhost PART #Pakistan :bye\r\n") << help << QList<ChatEvent>{};
    QTest::newRow("own PART of the channel left") << QByteArray(":tester!~john@localhost PART #Pakistan\r\n") << help
                                                  << QList<ChatEvent>{};
    QTest::newRow("JOIN of the channel left") << QByteArray(":carol!~c@localhost JOIN :#Pakistan\r\n") << help << QList<ChatEvent>{};
    QTest::newRow("KICK in the channel left") << QByteArray(":opper!~o@localhost KICK #Pakistan bob :out\r\n") << help
                                              << QList<ChatEvent>{};
    QTest::newRow("names of the channel left")
        << QByteArray(":x.test 353 tester = #Pakistan :zed @yves\r\n:x.test 366 tester #Pakistan :End of NAMES list\r\n")
        << help << QList<ChatEvent>{};
    // The older form of 353 lacks the = before the channel, so the channel stands one place
    // earlier. Taking it from a fixed place would miss that these names belong to another channel.
    QTest::newRow("names of the channel left, RFC 1459 form")
        << QByteArray(":x.test 353 tester #Pakistan :zed @yves\r\n:x.test 366 tester #Pakistan :End of NAMES list\r\n")
        << help << QList<ChatEvent>{};
    QTest::newRow("MODE of the channel left") << QByteArray(":opper!~o@localhost MODE #Pakistan -o opper\r\n") << help
                                              << QList<ChatEvent>{};

    // The current channel's, in the case the server chose, and what is no channel's.
    QTest::newRow("PART of the current channel") << QByteArray(":opper!~o@localhost PART #help :bye\r\n")
                                                 << QStringList{"tester", "bob"} << QList<ChatEvent>{event::Left{.nick = "opper"}};
    QTest::newRow("JOIN of the current channel") << QByteArray(":carol!~c@localhost JOIN :#Help\r\n")
                                                 << QStringList{"tester", "@opper", "bob", "carol"}
                                                 << QList<ChatEvent>{event::Joined{.nick = "carol"}};
    // The older form again, now for the current channel and in capitals. "carl" is new, which
    // proves that the reply was read and not passed over.
    QTest::newRow("names of the current channel, RFC 1459 form")
        << QByteArray(":x.test 353 tester #HELP :tester @opper bob carl\r\n:x.test 366 tester #Help :End of NAMES list\r\n")
        << QStringList{"tester", "@opper", "bob", "carl"} << QList<ChatEvent>{};
    QTest::newRow("QUIT leaves every channel") << QByteArray(":opper!~o@localhost QUIT :bye\r\n")
                                               << QStringList{"tester", "bob"} << QList<ChatEvent>{event::Left{.nick = "opper"}};
    // NICK names no channel, so it cannot be tested against the current one and is applied to the
    // list as it stands.
    QTest::newRow("NICK is every channel's") << QByteArray(":bob!~b@localhost NICK :bobby\r\n")
                                             << QStringList{"tester", "@opper", "bobby"}
                                             << QList<ChatEvent>{event::NickChanged{.nick = "bob", .newNick = "bobby"}};
}
// clang-format on

void TestChatSession::anotherChannelLeavesTheList()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, members);
    QFETCH(QList<ChatEvent>, shown);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Help")));
    // The join and the names of #Help replace the list of #Pakistan, so each row starts with the
    // switch complete.
    QVERIFY(h.sync(":tester!~john@localhost JOIN :#Help\r\n"
                   ":x.test 353 tester = #Help :tester @opper bob\r\n"
                   ":x.test 366 tester #Help :End of NAMES list\r\n"));
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper", "bob"}));
    const qsizetype before = h.view.events.size();

    QVERIFY(h.sync(lines));
    QCOMPARE(h.view.members(), members);
    QCOMPARE(h.view.eventsFrom(before), described(shown));
}

// clang-format off
void TestChatSession::lineTypedDuringAPickWaitsForTheJoin_data()
{
    // In #Pakistan the user picks #Help and types "hello" while the pick settles (the picker shows #Help, its
    // JOIN is not made yet), then "/me waves" once the JOIN has gone: both wait for the server's answer.
    QTest::addColumn<QString>("pickAgain"); // a second pick before the answer, or empty
    // What the server says to the pick. It decides the fate of both held lines: they go out in
    // order after the JOIN, or they are reported as not sent.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("sent");  // after the pick's PART and JOIN
    QTest::addColumn<QList<ChatEvent>>("shown");

    const QStringList both{"PRIVMSG #Help :hello", "PRIVMSG #Help :\x01" "ACTION waves\x01"};
    // A line that is given up is shown as it was typed, so the second keeps its "/me" and can be
    // typed again.
    const QList<ChatEvent> notSent{event::NotSent{.typed = "hello"}, event::NotSent{.typed = "/me waves"}};
    // The channel is named first and the held lines come after it, in the order they were typed.
    // They are echoed now and not when Enter was pressed, because they leave now.
    QTest::newRow("joined") << "" << QByteArray(":tester!~john@localhost JOIN :#Help\r\n") << both
                            << QList<ChatEvent>{event::NowTalking{.channel = "#Help"}, event::Message{.nick = "tester", .text = "hello", .own = true}, event::Action{.nick = "tester", .text = "waves", .own = true}};
    QTest::newRow("joined, named in another case")
        << "" << QByteArray(":tester!~john@localhost JOIN #help\r\n") << both
        << QList<ChatEvent>{event::NowTalking{.channel = "#help"}, event::Message{.nick = "tester", .text = "hello", .own = true}, event::Action{.nick = "tester", .text = "waves", .own = true}};
    QTest::newRow("invite only") << "" << QByteArray(":x.test 473 tester #Help :Cannot join channel (+i)\r\n")
                                 << QStringList{} << QList<ChatEvent>{event::ServerError{.about = "#Help", .text = "Cannot join channel (+i)"}} + notSent;
    QTest::newRow("key") << "" << QByteArray(":x.test 475 tester #Help :Cannot join channel (+k)\r\n")
                         << QStringList{} << QList<ChatEvent>{event::ServerError{.about = "#Help", .text = "Cannot join channel (+k)"}} + notSent;
    QTest::newRow("banned") << "" << QByteArray(":x.test 474 tester #Help :Cannot join channel (+b)\r\n")
                            << QStringList{} << QList<ChatEvent>{event::Banned{}} + notSent;
    // A refusal for some other channel is shown, but it must not decide about the lines that wait
    // for #Help; the JOIN behind it lets them go.
    QTest::newRow("another channel's refusal, then the join")
        << "" << QByteArray(":x.test 473 tester #Muslims :Cannot join channel (+i)\r\n"
                            ":tester!~john@localhost JOIN :#Help\r\n")
        << both << QList<ChatEvent>{event::ServerError{.about = "#Muslims", .text = "Cannot join channel (+i)"}, event::NowTalking{.channel = "#Help"}, event::Message{.nick = "tester", .text = "hello", .own = true}, event::Action{.nick = "tester", .text = "waves", .own = true}};
    // Picking again gives up the lines meant for #Help at once, so both reports come before the
    // new channel's name. The late JOIN of #Help is then no longer the session's channel: it sends
    // nothing and is not announced.
    QTest::newRow("another pick before the answer")
        << "FunChat" << QByteArray(":tester!~john@localhost JOIN :#Help\r\n:tester!~john@localhost JOIN :#FunChat\r\n")
        << QStringList{"PART #Help", "JOIN #FunChat"} << notSent + QList<ChatEvent>{event::NowTalking{.channel = "#FunChat"}};
}
// clang-format on

void TestChatSession::lineTypedDuringAPickWaitsForTheJoin()
{
    QFETCH(QString, pickAgain);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, sent);
    QFETCH(QList<ChatEvent>, shown);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    const qsizetype before = h.view.events.size();
    const qsizetype linesBefore = h.server.lines.size();
    const auto sentSince = [&] {
        QStringList out = h.server.lines.mid(linesBefore);
        out.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("PONG ")); });
        return out;
    };

    h.view.channel = QStringLiteral("Help");
    h.view.outgoing = QStringLiteral("hello");
    // The picker shows Help, but pickChannel() has not run yet, so the session is still in
    // #Pakistan. Sent now, the line would reach the channel that the user is leaving.
    h.view.enter();
    QCOMPARE(h.view.outgoing, QString()); // taken, to go in its turn
    // A line to a nick goes at once: it is no channel's.
    h.view.outgoing = QStringLiteral("/msg bob psst");
    h.view.enter();
    h.view.pickChannel();
    h.view.outgoing = QStringLiteral("/me waves");
    h.view.enter();
    QVERIFY(h.sync(QByteArray()));
    // "psst" is ahead of the PART although it was typed after "hello", so it did not wait behind
    // the held line. Neither "hello" nor the action is in the list.
    QCOMPARE(sentSince(), (QStringList{"PRIVMSG bob :psst", "PART #Pakistan", "JOIN #Help"}));
    const ChatEvent psst = event::PrivateMessage{.nick = "tester", .to = "bob", .text = "psst", .own = true};
    QCOMPARE(h.view.eventsFrom(before), described({psst}));
    if (!pickAgain.isEmpty()) {
        // The second pick comes before the answer to the first. Its PART and JOIN are part of the
        // row's "sent", since the sync() below makes sure that they have arrived.
        h.view.channel = pickAgain;
        h.view.pickChannel();
    }

    QVERIFY(h.sync(answer));
    QCOMPARE(sentSince(), (QStringList{"PRIVMSG bob :psst", "PART #Pakistan", "JOIN #Help"} + sent));
    QCOMPARE(h.view.eventsFrom(before), described(QList<ChatEvent>{psst} + shown));
}

void TestChatSession::channelPickBeforeConnectionOnlyClearsList()
{
    Harness h;
    h.view.members() = QStringList{"a", "b"};
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    QVERIFY(h.view.members().isEmpty());
    // The list is cleared at once, but the session takes no channel from a pick without a
    // connection. The choice stays with the view, and is read when registration ends.
    QCOMPARE(h.session->channel(), QString());

    // The pick waits for the join that ends registration.
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(kNgircdWelcome));
    QVERIFY(h.server.lines.contains(QStringLiteral("JOIN #Help")));
    // No channel came before this one, so there is nothing to part, unlike a pick made while
    // connected.
    QVERIFY(!h.server.lines.contains(QStringLiteral("PART #")));
}

void TestChatSession::closeSendsQuitAndKeepsConversation()
{
    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    QVERIFY(h.sync(":opper!~john@localhost PRIVMSG #Pakistan :bye\r\n"));
    const qsizetype before = h.view.events.size();
    h.session->closeClicked();
    QVERIFY(!h.view.connectedLayout);
    // The socket counts as closed right after the click although the QUIT is still on its way. The
    // server gets the line all the same, as the wait below shows, and then sees the connection
    // end.
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Closed));
    QVERIFY(h.server.waitForLine(QStringLiteral("QUIT :Brevlo available at https://brevlo.org")));
    BREVLO_WAIT(!h.server.hasClient());
    QCOMPARE(h.view.kinds(before), QStringList{}); // a Close by the user reports nothing
    // Close leaves the window as the conversation ended: the members and both flags stay as they
    // were. They are reset by the next Connect, which reconnectStartsAfresh() checks.
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper"}));
    QVERIFY(h.session->namesDone());
    QVERIFY(h.session->registered());
}

void TestChatSession::closeWhileNotConnected()
{
    Harness h;
    h.session->closeClicked();
    QVERIFY(!h.view.connectedLayout);
    // Close puts the layout back once even when there was no connection, and neither the socket
    // nor the transcript shows any trace of it.
    QCOMPARE(h.view.layoutChanges, 1);
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Closed));
    QVERIFY(h.view.events.isEmpty());
}

// clang-format off
void TestChatSession::connectionLoss_data()
{
    // "last" is what the server says before it closes, empty for nothing. "refused" asks for a
    // port where nobody listens, so the connection never stands. "reason" is the one text reported
    // for the loss.
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason"); // the one reported

    QTest::newRow("refused") << QByteArray() << true << "Connection refused";
    QTest::newRow("server closes") << QByteArray() << false << "Remote host closed the connection";
    // The server's own words say more than the socket's error, so the text of its ERROR is the
    // reason reported, and not the general message of the row above.
    QTest::newRow("ERROR, then close")
        << QByteArray("ERROR :Closing Link: localhost.localdomain (Ping timeout: 60 seconds)\r\n") << false
        << "Closing Link: localhost.localdomain (Ping timeout: 60 seconds)";
}
// clang-format on

void TestChatSession::connectionLoss()
{
    QFETCH(QByteArray, last);
    QFETCH(bool, refused);
    QFETCH(QString, reason);

    // With -1 the harness connects to its own server. The refused row gets a port that was free a
    // moment ago and has no listener.
    Harness h({.port = refused ? unusedPort() : -1});
    if (refused) {
        h.view.connectClicked();
    } else {
        QVERIFY(h.joinChannel(kNgircdJoin));
        if (!last.isEmpty())
            QVERIFY(h.sync(last));
        h.server.closeClient();
    }
    // The loss is reported, and the first try again is ten seconds away.
    const QStringList reported =
        described({event::Disconnected{.reason = reason}, event::ReconnectWait{.seconds = 10, .attempt = 2}});
    // The loss comes through the event loop, so the two lines are waited for. The next attempt is
    // numbered 2 because the connection just lost, or refused, was the first.
    BREVLO_WAIT(h.view.latest(2) == reported);
    // The end of a connection can make itself known in more than one way, such as an ERROR line
    // and then the closed socket. The user is told of it once.
    QCOMPARE(h.view.eventsOf<event::Disconnected>().size(), 1);
    QVERIFY(h.view.connectedLayout); // the user leaves with Close
    QVERIFY(winsockOf(*h.session).state() != int(SocketControl::Connected));

    // Close still restores the window, and reports nothing more.
    const qsizetype before = h.view.events.size();
    // The session is waiting for its next try at this point, and Close has to work from that state
    // as well.
    h.session->closeClicked();
    QVERIFY(!h.view.connectedLayout);
    QCOMPARE(h.view.kinds(before), QStringList{});
}

void TestChatSession::reconnectStartsAfresh()
{
    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    h.session->closeClicked();
    BREVLO_WAIT(!h.server.hasClient());

    // Empties the record of the first connection. The wait for a USER line below would otherwise
    // be met at once by the old one.
    h.server.lines.clear();
    // A new connection: the flags are reset and the phase echoes again until the end of the MOTD.
    h.view.connectClicked();
    // Both flags are reset by the click itself, before the new connection stands. A flag left over
    // would let the new greeting be handled as conversation.
    QVERIFY(!h.session->registered());
    QVERIFY(!h.session->namesDone());
    QVERIFY(h.server.waitForClient());
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("USER ")));
    QVERIFY(h.sync(":ngircd.test NOTICE tester :second time\r\n"));
    QVERIFY(h.view.transcript.contains(QStringLiteral("\r\n:ngircd.test NOTICE tester :second time\r\n")));
}

// clang-format off
void TestChatSession::reconnectLeavesNothingOfTheOldConnection_data()
{
    QTest::addColumn<QByteArray>("left");

    // What the old connection had received when the user pressed Close.
    QTest::newRow("inside a names reply") << QByteArray(":ngircd.test 353 tester = #Pakistan :tester old1 old2 old3\r\n");
    // Without its line end this stays in the session's buffer when Close is pressed. Left there,
    // it would swallow the first line of the next connection.
    QTest::newRow("half a line") << QByteArray(":opper!~john@localhost PRIVMSG #Pakistan :never fini");
    QTest::newRow("an ERROR") << QByteArray("ERROR :Closing Link: old reason\r\n");
}
// clang-format on

void TestChatSession::reconnectLeavesNothingOfTheOldConnection()
{
    QFETCH(QByteArray, left);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    // The PING's answer shows the client has read up to it (a half line would hold back a PING after it).
    h.server.send(left.endsWith('\n') ? left + "PING :read\r\n" : "PING :read\r\n" + left);
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :read")));
    h.session->closeClicked();
    BREVLO_WAIT(!h.server.hasClient());

    h.server.lines.clear();
    QVERIFY(h.connectAndRegister());
    // Connect has emptied the list, which Close had left in place.
    QVERIFY(h.view.members().isEmpty());
    // The first line of the new connection is a PING: it is answered, not glued to an old half line.
    h.server.send("PING :first\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :first")));
    h.server.send(kNgircdWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    h.server.send(":tester!~john@localhost JOIN :#Pakistan\r\n"
                  ":ngircd.test 353 tester = #Pakistan :tester new1\r\n"
                  ":ngircd.test 366 tester #Pakistan :End of NAMES list\r\n");
    BREVLO_WAIT(h.session->namesDone());
    // Two names, placed from the top. A leftover index from the reply that was cut short would put
    // them further down or leave old names before them.
    QCOMPARE(h.view.members(), (QStringList{"tester", "new1"}));
    QCOMPARE(h.session->memberIndex(), 0);

    // The new connection ends without an ERROR of its own: the old one's text is not reported for it.
    h.server.closeClient();
    // The general reason is expected in the row with the old ERROR too: the text kept from that
    // line belongs to the connection that received it.
    const QStringList reported = described({event::Disconnected{.reason = "Remote host closed the connection"},
                                            event::ReconnectWait{.seconds = 10, .attempt = 2}});
    BREVLO_WAIT(h.view.latest(2) == reported);
    for (const event::Disconnected& end : h.view.eventsOf<event::Disconnected>())
        QVERIFY2(!end.reason.contains(QStringLiteral("old reason")), qPrintable(end.reason));
}

void TestChatSession::pauseSpanningCloseAndConnectSendsNothingMore()
{
    Harness h;
    // In the pause between NICK and USER the user presses Close, then Connect; the new connection
    // registers inside that pause.
    h.pause.setHook([&](int call) {
        // Acts in the first pause alone. The new connection has pauses of its own that come
        // through the same hook, and closing in those as well would never let it finish.
        if (call == 1) {
            h.session->closeClicked();
            h.view.connectClicked();
            (void)waitFor([&] { return h.server.lines.count(QStringLiteral("NICK tester")) == 2; }, 5000);
        }
    });
    h.view.connectClicked();
    QVERIFY(h.server.waitForClient());
    // The two NICK lines are one from each connection; the second proves that the new one has
    // begun to register.
    BREVLO_WAIT((h.server.lines.count(QStringLiteral("NICK tester"))) == (2));
    QCOMPARE(h.server.lines.count(QStringLiteral("NICK tester")), 2);
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("USER ")));
    QVERIFY(h.sync(QByteArray()));
    // The first connection's step never goes on: one USER in all, for the new connection.
    QCOMPARE(std::count_if(h.server.lines.cbegin(), h.server.lines.cend(),
                           [](const QString& l) { return l.startsWith(QStringLiteral("USER ")); }),
             1);
    // When the first registration step wakes up it finds another connection in place of its own.
    // It has to stop without a USER and without closing or disturbing the new one.
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Connected));
}

void TestChatSession::identListenFailureIsShownOncePerConnect()
{
    QTcpServer holder; // takes the ident port first
    // Takes the port on all addresses, so the session's listener cannot have it. The holder stands
    // before the Harness is given its port number.
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    Harness h({.identPort = holder.serverPort(), .pauses = ScriptedSessionSetup::Pauses::Instant});

    h.view.connectClicked();
    const auto failures = [&] { return h.view.eventsOf<event::IdentUnavailable>(); };
    // No wait is needed: the failure to listen is known during the click on Connect, and the line
    // is shown there.
    QCOMPARE(failures().size(), 1);
    QCOMPARE(failures().constFirst().port, int(holder.serverPort()));
    QVERIFY(!failures().constFirst().why.isEmpty());
    // The session goes on: it connects and registers.
    QVERIFY(h.server.waitForClient());
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("USER ")));
    // Still one after the registration has gone through: the failure is told at Connect and not
    // again in the course of the connection.
    QCOMPARE(failures().size(), 1);

    h.session->closeClicked();
    h.view.connectClicked();
    // A new Connect tries to listen anew, fails anew and says so again, so the count is per
    // connection and not per session.
    QCOMPARE(failures().size(), 2);
    QCOMPARE(failures().constLast().port, int(holder.serverPort()));
}

void TestChatSession::bindHelperFailureIsShownWhenItComes()
{
    // On port 113 the bind helper answers after Connect: when it brings no socket, the line of a listening
    // failure at Connect is shown then, and the session goes on.
    Harness h;
    QVERIFY(h.connectAndRegister());
    // Sends the responder's signal by hand, in place of a helper that answers late with a failure.
    // The port shown is 0, the one that the harness asked for.
    emit h.session->identResponder().listenFailed(QStringLiteral("the helper handed nothing over"));
    QCOMPARE(h.view.latest(1),
             described({event::IdentUnavailable{.port = 0, .why = "the helper handed nothing over"}}));
    // Counts both kinds of ident line, so the late failure gives one line in all and not one of
    // each.
    QCOMPARE(h.view.eventsOf<event::IdentUnavailable>().size() + h.view.eventsOf<event::IdentElsewhere>().size(), 1);
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Connected));
}

void TestChatSession::identServiceOfTheMachineIsShown()
{
    // Debian's oidentd holds 127.0.0.1:113: it answers the server, not the session.
    IdentPortClaim claim;
    // Port 113 is a single fixed port that the whole machine shares, so it is claimed before
    // anything here listens on it. A claim that failed gives its reason in the test's output.
    QVERIFY2(claim.unavailableReason().isEmpty(), qPrintable(claim.unavailableReason()));
    QTcpServer identd;
    QVERIFY2(identd.listen(QHostAddress::LocalHost, 113), qPrintable(identd.errorString()));
    // Built after identd has the port, so the session finds it taken at Connect.
    Harness h({.identPort = 113, .pauses = ScriptedSessionSetup::Pauses::Instant});

    h.view.connectClicked();
    // A service that holds the port is told apart from a failure to listen: the line says that
    // ident is answered elsewhere. The count below makes sure that the other line does not appear
    // with it.
    QCOMPARE(h.view.latest(1), described({event::IdentElsewhere{.port = 113}}));
    QCOMPARE(h.view.eventsOf<event::IdentUnavailable>().size() + h.view.eventsOf<event::IdentElsewhere>().size(), 1);
    QVERIFY(h.server.waitForClient());
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("USER ")));
    h.session->closeClicked();
}

// clang-format off
void TestChatSession::identListeningEnds_data()
{
    // "says" is sent once the registration lines are out; "closes" ends the connection after it;
    // "ends" tells whether the ident port must be given up by then.
    QTest::addColumn<QByteArray>("says");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("ends");

    QTest::newRow("001") << QByteArray(":x.test 001 tester :Welcome\r\n") << false << true;
    QTest::newRow("001 of hybrid, with its MOTD") << kHybridNotices + kHybridWelcome << false << true;
    // No 001 comes in this row. The end of the connection is reason enough to stop listening,
    // since no server is left that could ask about it.
    QTest::newRow("the server closes") << QByteArray("ERROR :Closing link\r\n") << true << true;
    QTest::newRow("notices before 001") << kHybridNotices << false << false;
}
// clang-format on

void TestChatSession::identListeningEnds()
{
    // The server asks about the connection before it welcomes the user: from then on the port is another
    // local user's client's to have.
    QFETCH(QByteArray, says);
    QFETCH(bool, closes);
    QFETCH(bool, ends);
    Harness h;
    QVERIFY(h.connectAndRegister());
    const SocketListener& listener = h.session->identResponder().listener();
    QVERIFY(listener.isListening());
    // With the connection going away there may be no PONG to wait for, so this row waits for the
    // listener itself to stop.
    if (closes) {
        h.server.send(says);
        h.server.closeClient();
        BREVLO_WAIT(!listener.isListening());
        return;
    }
    QVERIFY(h.sync(says)); // everything before the PING has been handled
    QCOMPARE(listener.isListening(), !ends);
}

// clang-format off
void TestChatSession::typedCommands_data()
{
    // "sent" is what reaches the server, "shown" the echo, and "keptInBox" tells whether the typed
    // text stays for the user to correct.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<ChatEvent>>("shown");
    QTest::addColumn<bool>("keptInBox");

    QTest::newRow("message") << "hello" << QStringList{"PRIVMSG #Pakistan :hello"} << QList<ChatEvent>{event::Message{.nick = "tester", .text = "hello", .own = true}} << false;
    QTest::newRow("me") << "/me waves" << QStringList{"PRIVMSG #Pakistan :\x01" "ACTION waves\x01"}
                        << QList<ChatEvent>{event::Action{.nick = "tester", .text = "waves", .own = true}} << false;
    // The 0x01 ends a CTCP message, so one inside the text would cut the action short there. It is
    // taken out, and "ab" is sent between the two real marks.
    QTest::newRow("me with a CTCP mark inside") << "/me a\x01" "b" << QStringList{"PRIVMSG #Pakistan :\x01" "ACTION ab\x01"}
                                                << QList<ChatEvent>{event::Action{.nick = "tester", .text = "ab", .own = true}} << false;
    QTest::newRow("msg") << "/msg NickServ IDENTIFY secret" << QStringList{"PRIVMSG NickServ :IDENTIFY secret"}
                         << QList<ChatEvent>{event::PrivateMessage{.nick = "tester", .to = "NickServ", .text = "IDENTIFY secret", .own = true}} << false;
    // The line break ends the /msg, and the next line is a line of its own with no slash: it goes
    // to the channel as text. It must not reach the server as a QUIT, and the connection still
    // stands at the end of the test.
    QTest::newRow("msg with pasted lines") << "/msg bob one\r\nQUIT :x"
                                           << QStringList{"PRIVMSG bob :one", "PRIVMSG #Pakistan :QUIT :x"}
                                           << QList<ChatEvent>{event::PrivateMessage{.nick = "tester", .to = "bob", .text = "one", .own = true}, event::Message{.nick = "tester", .text = "QUIT :x", .own = true}} << false;
    QTest::newRow("notice") << "/notice #Pakistan hi all" << QStringList{"NOTICE #Pakistan :hi all"}
                            << QList<ChatEvent>{event::Notice{.sender = "tester", .to = "#Pakistan", .text = "hi all", .own = true}} << false;
    // Nothing is shown at this point. The nick changes when the server confirms it with a NICK
    // line, and may still be refused.
    QTest::newRow("nick") << "/nick bob" << QStringList{"NICK bob"} << QList<ChatEvent>{} << false;
    // A doubled slash is the way to say something that begins with one: the first is dropped and
    // the rest is text for the channel.
    QTest::newRow("double slash") << "//help me" << QStringList{"PRIVMSG #Pakistan :/help me"} << QList<ChatEvent>{event::Message{.nick = "tester", .text = "/help me", .own = true}}
                                  << false;
    QTest::newRow("unknown command") << "/jion #secret" << QStringList{}
                                     << QList<ChatEvent>{event::UnknownCommand{.command = "jion"}}
                                     << true;
    // The blank in front does not hide the command. It lacks a text, so it is reported and the box
    // keeps it as typed, blank included.
    QTest::newRow("msg without text") << " /msg NickServ" << QStringList{}
                                      << QList<ChatEvent>{event::MissingArgument{.command = "msg"}}
                                      << true;
}
// clang-format on

void TestChatSession::typedCommands()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, sent);
    QFETCH(QList<ChatEvent>, shown);
    QFETCH(bool, keptInBox);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    const qsizetype before = h.view.events.size();
    const qsizetype linesBefore = h.server.lines.size();
    h.view.outgoing = typed;
    h.view.enter();
    QVERIFY(h.sync(QByteArray()));
    QStringList newLines = h.server.lines.mid(linesBefore);
    newLines.removeLast(); // the PONG of the sync
    QCOMPARE(newLines, sent);
    QCOMPARE(h.view.eventsFrom(before), described(shown));
    // A command that was carried out leaves an empty box; one that could not be is kept character
    // for character.
    QCOMPARE(h.view.outgoing, keptInBox ? typed : QString());
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Connected));
}

// clang-format off
void TestChatSession::quitCommand_data()
{
    // "sent" is the QUIT line that the server has to receive.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");

    QTest::newRow("with a reason") << "/quit gone for lunch" << "QUIT :gone for lunch";
    // The command is known in capitals as well, and without a reason it sends the same line as the
    // Close button.
    QTest::newRow("without one") << "/QUIT" << "QUIT :Brevlo available at https://brevlo.org";
}
// clang-format on

void TestChatSession::quitCommand()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);

    Harness h;
    QVERIFY(h.joinChannel(kNgircdJoin));
    h.view.outgoing = typed;
    h.view.enter();
    QVERIFY(!h.view.connectedLayout); // as Close
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Closed));
    QVERIFY(h.server.waitForLine(sent));
    // Nothing may follow the QUIT on this connection, so it has to be the last line as well as one
    // of them.
    QCOMPARE(h.server.lines.last(), sent);
    BREVLO_WAIT(!h.server.hasClient());
    QCOMPARE(h.view.outgoing, QString());
}

void TestChatSession::linesTypedQuicklyLeavePacedAndInOrder()
{
    // A fast schedule, so the test runs in moments; the session's own clock is read for each line.
    constexpr double kInterval = 0.01;
    // The times at which PRIVMSG lines leave the session. Measuring at the server would add the
    // network's and the event loop's delays to the spacing.
    QList<double> departures;
    // The pacing allows five lines at once and then one every hundredth of a second.
    Harness h({.pacing = SendPacing(5, kInterval)});
    QVERIFY(h.joinChannel(kNgircdJoin));
    connect(h.session.get(), &ChatSession::lineSent, h.session.get(), [&](const QString& line) {
        if (line.startsWith(QStringLiteral("PRIVMSG ")))
            departures << SessionOptions::steadySeconds();
    });
    const qsizetype linesBefore = h.server.lines.size();
    const qsizetype before = h.view.events.size();
    QStringList typed;
    QList<ChatEvent> echoes;
    for (int i = 1; i <= 50; ++i) {
        typed << QStringLiteral("PRIVMSG #Pakistan :line %1").arg(i);
        echoes << event::Message{.nick = "tester", .text = QStringLiteral("line %1").arg(i), .own = true};
        h.view.outgoing = QStringLiteral("line %1").arg(i);
        h.view.enter();
        QCOMPARE(h.view.outgoing, QString()); // taken at once, sent in its turn
    }
    // The burst has left; the rest waits, and is not shown yet.
    QCOMPARE(departures.size(), 5);
    // Just the five lines that left are echoed, so the transcript does not show as said what is
    // still waiting.
    QCOMPARE(h.view.eventsFrom(before), described(echoes.mid(0, 5)));

    // 45 lines remain at a hundredth of a second each, so about half a second is expected. The
    // limit of 20 seconds leaves room for a slow machine.
    BREVLO_WAIT((h.server.lines.size()) == (linesBefore + 50), 20000);
    QCOMPARE(h.server.lines.size(), linesBefore + 50);
    QCOMPARE(h.server.lines.mid(linesBefore), typed);
    QCOMPARE(h.view.eventsFrom(before), described(echoes));
    // Past the burst, never more than one line per interval.
    for (qsizetype i = 5; i < departures.size(); ++i) {
        QVERIFY2(
            departures[i] - departures[0] >= (i - 4) * kInterval - 1e-3,
            qPrintable(
                QStringLiteral("line %1 left %2 s after the first").arg(i + 1).arg(departures[i] - departures[0])));
    }
}

void TestChatSession::answersDoNotWaitBehindTheQueue()
{
    Harness h; // the shipped pace: after five lines, one every 2.2 s
    QVERIFY(h.joinChannel(kNgircdJoin));
    const qsizetype linesBefore = h.server.lines.size();
    for (int i = 1; i <= 8; ++i) {
        h.view.outgoing = QStringLiteral("line %1").arg(i);
        h.view.enter();
    }
    h.server.send("PING :now\r\n");
    // At the shipped pace the PONG would come many seconds late if it joined the queue behind
    // three waiting lines. A server drops a client that does not answer its PING in time.
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :now")));
    const QStringList sent = h.server.lines.mid(linesBefore);
    QCOMPARE(sent.size(), 6);
    QCOMPARE(sent.last(), QStringLiteral("PONG :now"));
}

void TestChatSession::closeSendsQuitAtOnceAndDropsTheQueue()
{
    // A fast schedule: the dropped lines' turn would come within moments.
    Harness h({.pacing = SendPacing(5, 0.05)});
    QVERIFY(h.joinChannel(kNgircdJoin));
    const qsizetype linesBefore = h.server.lines.size();
    for (int i = 1; i <= 8; ++i) {
        h.view.outgoing = QStringLiteral("line %1").arg(i);
        h.view.enter();
    }
    h.session->closeClicked();
    QVERIFY(h.server.waitForLine(QStringLiteral("QUIT :Brevlo available at https://brevlo.org")));
    BREVLO_WAIT(!h.server.hasClient());
    QStringList expected;
    for (int i = 1; i <= 5; ++i)
        expected << QStringLiteral("PRIVMSG #Pakistan :line %1").arg(i);
    expected << QStringLiteral("QUIT :Brevlo available at https://brevlo.org");
    QCOMPARE(h.server.lines.mid(linesBefore), expected);
    // A line that was dropped was never sent, so the transcript must not show it as said.
    QVERIFY(!h.view.eventsFrom(0).join(u'\n').contains(QStringLiteral("line 6")));

    // Nothing of the old queue follows on the next connection.
    h.server.lines.clear();
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(kNgircdWelcome));
    // Removes the new connection's own lines, so that what is compared below starts with the line
    // typed next.
    h.server.lines.clear();
    // A line typed now would leave behind anything left of the old queue: it leaves first, and alone.
    h.view.outgoing = QStringLiteral("fresh");
    h.view.enter();
    QVERIFY(h.server.waitForLine(QStringLiteral("PRIVMSG #Pakistan :fresh")));
    QVERIFY(h.sync(QByteArray()));
    // One PRIVMSG in all. The sync() before gave time for a second one to arrive, so an old line
    // sent behind "fresh" would show as well.
    QCOMPARE(h.server.lines.filter(QStringLiteral("PRIVMSG")), QStringList{QStringLiteral("PRIVMSG #Pakistan :fresh")});
}

// Runs the tests with a QCoreApplication: there is an event loop for sockets and timers but no
// need for a display, since the view is a recorder and not a window.
QTEST_GUILESS_MAIN(TestChatSession)
#include "tst_chatsession.moc"
