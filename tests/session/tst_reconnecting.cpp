#include "eventwait.h"
#include "sessionharness.h"

#include "net/socketcontrol.h"
#include "session/chatsession.h"

#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// A join answer with the channel's topic, which each join after a try again shows anew.
QByteArray joinAnswer(const QByteArray& channel, const QByteArray& members, const QByteArray& nick = "tester")
{
    return serverspeak::joinAnswer(channel, members, nick, "Topic of " + channel);
}

// How the session reports a drop, and the wait it reports after a loss: try \a attempt, \a seconds on.
const ChatEvent kDrop = event::Disconnected{.reason = QStringLiteral("Remote host closed the connection")};
ChatEvent retryIn(int seconds, int attempt)
{
    return event::ReconnectWait{.seconds = seconds, .attempt = attempt};
}

/*! A session on a scripted server at \a port (-1: the harness's), its waits on a clock that moves only when
    the test moves it: the schedule waits 10, 20, 40, ... seconds, without jitter. */
ScriptedSessionSetup onTheTestsClock(int port = -1, bool reconnect = true)
{
    return {.port = port, .reconnect = reconnect, .pauses = ScriptedSessionSetup::Pauses::Instant, .fakeTime = true};
}

/*! The session's next connection registers, and joins #\a channel with \a members after the welcome. */
bool joins(Harness& h, const QByteArray& channel = "Pakistan", const QByteArray& members = "tester @opper")
{
    return h.nextConnectionRegisters() &&
           h.welcomeAndJoin(serverspeak::welcome(), joinAnswer(channel, members), channel);
}

bool connectAndJoin(Harness& h)
{
    h.view.connectClicked();
    return joins(h);
}

/*! Connects and joins, is dropped, and tries again while the lost connection still holds the nick: the try
    registers as tester_, and asks for tester once a minute. */
// The server refuses \a nick, which the lost connection still holds; the try registers as nick_ and joins
// #Pakistan, where the old connection is still a member.
bool registersAsAnother(Harness& h, const QString& nick)
{
    const QByteArray taken = nick.toUtf8();
    const QByteArray other = taken + '_';
    h.server.send(":ngircd.test 433 * " + taken + " :Nickname already in use\r\n");
    if (!h.server.waitForLine(QStringLiteral("NICK ") + other))
        return false;
    h.server.send(":ngircd.test 001 " + other + " :Welcome " + other + "!~john@localhost\r\n:ngircd.test 376 " + other +
                  " :End of MOTD command\r\n");
    return h.server.waitForLine(QStringLiteral("JOIN #Pakistan")) &&
           h.sync(joinAnswer("Pakistan", other + ' ' + taken + " @opper", other));
}

bool triesAgainAsAnother(Harness& h)
{
    if (!connectAndJoin(h) || !h.drop())
        return false;
    h.time.advance(10);
    return h.nextConnectionRegisters() && registersAsAnother(h, QStringLiteral("tester"));
}

/*! The numeric replies the transcript has shown. */
QList<ChatEvent> repliesShown(const FakeView& view)
{
    QList<ChatEvent> replies;
    for (const ChatEvent& event : view.events) {
        if (event.is<event::Reply>())
            replies << event;
    }
    return replies;
}

} // namespace

/*!
    Staying connected: the tries again after a loss and what the window shows meanwhile, the endings that wait
    for the user, the dead-link check, the wake from a suspend and the network's return, the nick given, and
    that nothing typed is lost. The session's clock is the test's, so no test waits the schedule's seconds.
*/
class TestReconnecting : public QObject {
    Q_OBJECT
private slots:
    void dropIsReportedAndTriedAgainOnSchedule();
    void waitsDoubleWhileTriesFail();
    void connectDuringTheWaitTriesAtOnce();
    void closeDuringTheWaitEndsIt();
    void endingsThatWaitForTheUser_data();
    void endingsThatWaitForTheUser();
    void closeAndQuitAreNotTriedAgain_data();
    void closeAndQuitAreNotTriedAgain();
    void turnedOff();
    void rejoinsTheChannelOfTheDrop();
    void typedLinesAreNotLost();
    void linesHeldForAJoinAreNotLost();
    void deadLinkIsPingedThenLost();
    void registrationWithoutWelcomeIsAFailedTry();
    void anyLineKeepsTheLinkAlive();
    void wakeFromSleepAsksAtOnce();
    void networkBackTriesAtOnce();
    void wantedNickComesBack_data();
    void wantedNickComesBack();
    void nickOfTheUsersConnectIsLeftAlone();
    void triesAgainWithTheNickTheUserTook_data();
    void triesAgainWithTheNickTheUserTook();
    void nickCheckIsAnsweredToTheSessionAlone();
};

void TestReconnecting::dropIsReportedAndTriedAgainOnSchedule()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    QVERIFY(h.sync(":opper!~o@localhost PRIVMSG #Pakistan :before the drop\r\n"));
    const qsizetype before = h.view.events.size();
    const QStringList shownBefore = h.view.eventsFrom(0);

    QVERIFY(h.drop());
    QCOMPARE(h.view.eventsFrom(before), described({kDrop, retryIn(10, 2)}));
    QVERIFY(h.view.waitingLayout);
    QVERIFY(h.view.members().isEmpty()); // no longer known

    // Nothing happens before the wait is over.
    h.time.advance(9.9);
    QVERIFY(h.noNewConnection());
    h.time.advance(0.1);
    QVERIFY(h.nextConnectionRegisters());
    QVERIFY(!h.view.waitingLayout);
    QCOMPARE(h.server.lines.mid(0, 2), (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester")}));
    QCOMPARE(h.view.latest(1), described({event::Connecting{.host = "127.0.0.1"}}));

    // This try fails before the welcome: the next waits twice as long.
    QVERIFY(h.drop());
    QCOMPARE(h.view.latest(1), described({retryIn(20, 3)}));
    h.time.advance(19);
    QVERIFY(h.noNewConnection());
    h.time.advance(1);

    // It registers and joins: the list fills from the new names reply, and the topic shows again.
    QVERIFY(joins(h, "Pakistan", "tester @opper new"));
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper", "new"}));
    QCOMPARE(h.view.eventsFrom(0).count(describe(event::Topic{.channel = "#Pakistan", .topic = "Topic of Pakistan"})),
             2);
    QCOMPARE(h.view.eventsFrom(0).mid(0, before), shownBefore); // never cleared

    // The welcome started the schedule over.
    QVERIFY(h.drop());
    QCOMPARE(h.view.latest(2), described({kDrop, retryIn(10, 2)}));
    h.session->closeClicked();
}

void TestReconnecting::waitsDoubleWhileTriesFail()
{
    Harness h(onTheTestsClock(unusedPort())); // every try is refused
    h.view.connectClicked();
    QStringList waits;
    for (int i = 0; i < 9; ++i) {
        BREVLO_WAIT(h.view.eventsOf<event::ReconnectWait>().size() == i + 1);
        QVERIFY(h.view.waitingLayout);
        const event::ReconnectWait wait = *h.view.lastEvent<event::ReconnectWait>();
        waits << QStringLiteral("%1 s (try %2)").arg(wait.seconds).arg(wait.attempt);
        h.time.advance(wait.seconds);
    }
    QCOMPARE(waits, (QStringList{"10 s (try 2)", "20 s (try 3)", "40 s (try 4)", "80 s (try 5)", "160 s (try 6)",
                                 "320 s (try 7)", "600 s (try 8)", "600 s (try 9)", "600 s (try 10)"}));
    const QList<event::Disconnected> ends = h.view.eventsOf<event::Disconnected>();
    QCOMPARE(std::count_if(ends.cbegin(), ends.cend(),
                           [](const event::Disconnected& end) { return end.reason == "Connection refused"; }),
             9);
    h.session->closeClicked();
}

void TestReconnecting::connectDuringTheWaitTriesAtOnce()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    QVERIFY(h.drop());
    // Connect is the try announced, made now: the time has not moved.
    h.view.connectClicked();
    QVERIFY(h.nextConnectionRegisters());
    QVERIFY(h.view.connectedLayout && !h.view.waitingLayout);
    QVERIFY(h.view.boxes.isEmpty());
    QVERIFY(h.drop());
    QCOMPARE(h.view.latest(1), described({retryIn(20, 3)}));
    h.session->closeClicked();
}

void TestReconnecting::closeDuringTheWaitEndsIt()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    QVERIFY(h.drop());
    const qsizetype before = h.view.events.size();
    h.session->closeClicked();
    QVERIFY(!h.view.connectedLayout);
    QVERIFY(!h.view.waitingLayout);
    QCOMPARE(h.view.kinds(before), QStringList{});
    h.time.advance(3600);
    QVERIFY(h.noNewConnection());
    QCOMPARE(h.view.kinds(before), QStringList{});

    // The user's next Connect starts afresh.
    QVERIFY(connectAndJoin(h));
}

// clang-format off
void TestReconnecting::endingsThatWaitForTheUser_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QList<ChatEvent>>("shown");

    const ChatEvent killed = event::NotReconnecting{.why = Ending::Killed};
    const ChatEvent banned = event::NotReconnecting{.why = Ending::Banned};
    QTest::newRow("killed (ngIRCd)")
        << QByteArray("ERROR :Killed by opper: enough\r\n")
        << QList<ChatEvent>{event::Disconnected{.reason = "Killed by opper: enough"}, killed};
    QTest::newRow("killed (ircd-hybrid)")
        << QByteArray("ERROR :Closing Link: localhost (Killed (opper (enough)))\r\n")
        << QList<ChatEvent>{event::Disconnected{.reason = "Closing Link: localhost (Killed (opper (enough)))"}, killed};
    QTest::newRow("K-lined")
        << QByteArray("ERROR :Closing link: (john@localhost) [K-Lined: go away]\r\n")
        << QList<ChatEvent>{event::Disconnected{.reason = "Closing link: (john@localhost) [K-Lined: go away]"}, banned};
    QTest::newRow("465, then closed")
        << QByteArray(":hybrid.test 465 tester :You are banned from this server- no reason\r\n")
        << QList<ChatEvent>{event::ServerError{.text = "You are banned from this server- no reason"}, kDrop, banned};
}
// clang-format on

void TestReconnecting::endingsThatWaitForTheUser()
{
    QFETCH(QByteArray, last);
    QFETCH(QList<ChatEvent>, shown);

    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    const qsizetype before = h.view.events.size();
    QVERIFY(h.sync(last));
    h.server.closeClient();
    BREVLO_WAIT(h.view.lastEvent<event::NotReconnecting>() != nullptr);
    QCOMPARE(h.view.eventsFrom(before), described(shown));
    // The connected layout stands until Close; no try comes.
    QVERIFY(h.view.connectedLayout && !h.view.waitingLayout);
    h.time.advance(3600);
    QVERIFY(h.noNewConnection());
    h.session->closeClicked();
    QVERIFY(!h.view.connectedLayout);
}

// clang-format off
void TestReconnecting::closeAndQuitAreNotTriedAgain_data()
{
    QTest::addColumn<QString>("typed"); // empty: Close

    QTest::newRow("Close") << QString();
    QTest::newRow("/quit") << "/quit bye";
}
// clang-format on

void TestReconnecting::closeAndQuitAreNotTriedAgain()
{
    QFETCH(QString, typed);

    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    const qsizetype before = h.view.events.size();
    if (typed.isEmpty()) {
        h.session->closeClicked();
    } else {
        h.view.outgoing = typed;
        h.view.enter();
    }
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("QUIT :")));
    // The server's goodbye comes after the client has gone, and changes nothing.
    h.server.send("ERROR :Closing Link: localhost (Quit: bye)\r\n");
    h.time.advance(3600);
    QVERIFY(h.noNewConnection());
    QCOMPARE(h.view.kinds(before), QStringList{});
    QVERIFY(!h.view.connectedLayout);
}

void TestReconnecting::turnedOff()
{
    Harness h(onTheTestsClock(-1, false));
    QVERIFY(connectAndJoin(h));
    const qsizetype before = h.view.events.size();
    h.server.closeClient();
    BREVLO_WAIT(h.view.lastEvent<event::Disconnected>() != nullptr);
    QCoreApplication::processEvents();
    QCOMPARE(h.view.eventsFrom(before), described({kDrop}));
    QVERIFY(h.view.connectedLayout && !h.view.waitingLayout); // as before: the user leaves with Close
    h.time.advance(3600);
    QVERIFY(h.noNewConnection());
    h.session->closeClicked();
}

void TestReconnecting::rejoinsTheChannelOfTheDrop()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    // The user moves to #Help before the drop.
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Help")));
    QVERIFY(h.sync(joinAnswer("Help", "tester helper")));
    QCOMPARE(h.view.members(), (QStringList{"tester", "helper"}));

    QVERIFY(h.drop());
    h.time.advance(10);
    QVERIFY(joins(h, "Help", "tester helper other"));
    QVERIFY(!h.server.lines.contains(QStringLiteral("JOIN #Pakistan")));
    QCOMPARE(h.view.members(), (QStringList{"tester", "helper", "other"}));
    const ChatEvent topic = event::Topic{.channel = "#Help", .topic = "Topic of Help"};
    QCOMPARE(h.view.eventsFrom(0).count(describe(topic)), 2);
    QCOMPARE(h.view.latest(2), described({event::NowTalking{.channel = "#Help"}, topic}));

    // The conversation goes on in the channel.
    h.view.outgoing = QStringLiteral("back");
    h.view.enter();
    QVERIFY(h.server.waitForLine(QStringLiteral("PRIVMSG #Help :back")));
    h.session->closeClicked();
}

void TestReconnecting::linesHeldForAJoinAreNotLost()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    // A line typed during a pick waits for the server's answer to the JOIN, which never comes.
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Help")));
    h.view.outgoing = QStringLiteral("hello there");
    h.view.enter();
    const qsizetype before = h.view.events.size();
    QVERIFY(h.drop());
    QCOMPARE(h.view.eventsFrom(before), described({kDrop, event::NotSent{.typed = "hello there"}, retryIn(10, 2)}));

    // Back in the channel, it is not sent on its own.
    h.time.advance(10);
    QVERIFY(joins(h, "Help", "tester helper"));
    QVERIFY(!h.server.lines.contains(QStringLiteral("PRIVMSG #Help :hello there")));
    h.session->closeClicked();
}

void TestReconnecting::typedLinesAreNotLost()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    // The clock stands still: five lines leave at once, the rest wait for their turn.
    const QStringList typed{"one",
                            "two",
                            "three",
                            "four",
                            "five",
                            "six",
                            "/me waves",
                            "/msg bob seven",
                            "/notice #Pakistan eight",
                            "//slash",
                            "/nick other"};
    for (const QString& line : typed) {
        h.view.outgoing = line;
        h.view.enter();
    }
    QVERIFY(h.server.waitForLine(QStringLiteral("PRIVMSG #Pakistan :five")));
    const qsizetype before = h.view.events.size();
    QVERIFY(h.drop());
    QList<ChatEvent> reported{kDrop};
    for (const QString& line : typed.mid(5))
        reported << event::NotSent{.typed = line};
    reported << retryIn(10, 2);
    QCOMPARE(h.view.eventsFrom(before), described(reported));

    // Enter while waiting sends nothing and leaves the text in the box; so does Enter while the try connects.
    h.view.outgoing = QStringLiteral("typed while down");
    h.view.enter();
    QCOMPARE(h.view.outgoing, QStringLiteral("typed while down"));
    QCOMPARE(h.view.latest(1), QStringList{"NotConnected{}"});
    h.time.advance(10);
    const QStringList connecting = described({event::Connecting{.host = "127.0.0.1"}});
    BREVLO_WAIT(h.view.latest(1) == connecting);
    h.view.enter();
    QCOMPARE(h.view.outgoing, QStringLiteral("typed while down"));
    QCOMPARE(h.view.latest(1), QStringList{"NotConnected{}"});

    // Once back in the channel it goes.
    QVERIFY(joins(h));
    h.view.enter();
    QVERIFY(h.server.waitForLine(QStringLiteral("PRIVMSG #Pakistan :typed while down")));
    QCOMPARE(h.view.outgoing, QString());
    QVERIFY(!h.server.lines.contains(QStringLiteral("PRIVMSG #Pakistan :six")));
    h.session->closeClicked();
}

void TestReconnecting::deadLinkIsPingedThenLost()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    const QString ping = QStringLiteral("PING :brevlo-alive");
    h.time.advance(119);
    QVERIFY(!h.server.waitForLine(ping, 150));
    h.time.advance(1);
    QVERIFY(h.server.waitForLine(ping));

    // The answer counts: the next PING comes after another 120 s of silence.
    h.server.lines.clear();
    QVERIFY(h.sync(":ngircd.test PONG ngircd.test :brevlo-alive\r\n"));
    h.time.advance(119);
    QVERIFY(!h.server.waitForLine(ping, 150));
    h.time.advance(1);
    QVERIFY(h.server.waitForLine(ping));

    // No answer within 60 s more: the connection counts as lost, and is tried again.
    const qsizetype before = h.view.events.size();
    h.time.advance(59);
    QVERIFY(!waitFor([&] { return h.view.events.size() != before; }, 150));
    h.time.advance(1);
    BREVLO_WAIT(h.view.waitingLayout);
    QCOMPARE(h.view.eventsFrom(before),
             described({event::Disconnected{.reason = "no answer from the server for 180 s"}, retryIn(10, 2)}));
    QVERIFY(h.view.members().isEmpty());
    BREVLO_WAIT(!h.server.hasClient()); // the dead connection is closed
    h.time.advance(10);
    QVERIFY(joins(h));
    h.session->closeClicked();
}

// A server that takes the connection and talks, but never welcomes the user, holds it for 60 s at most: then the
// try has failed, and the schedule tries again as after any loss.
void TestReconnecting::registrationWithoutWelcomeIsAFailedTry()
{
    Harness h(onTheTestsClock());
    h.view.connectClicked();
    QVERIFY(h.nextConnectionRegisters());
    QVERIFY(h.sync(serverspeak::before001(serverspeak::welcome())));
    const qsizetype before = h.view.events.size();
    h.time.advance(59);
    // What it says before its welcome is shown as it comes, and keeps nothing alive.
    const QByteArray notice = ":ngircd.test NOTICE * :*** Still looking\r\n";
    QVERIFY(h.feed(notice, QString::fromUtf8(notice)));
    QVERIFY(!waitFor([&] { return h.view.lastEvent<event::Disconnected>() != nullptr; }, 150));
    h.time.advance(1);
    BREVLO_WAIT(h.view.waitingLayout);
    QCOMPARE(h.view.eventsFrom(before),
             described({event::ServerText{.lines = QString::fromUtf8(notice)},
                        event::Disconnected{.reason = "the server did not finish the registration within 60 s"},
                        event::ReconnectWait{.seconds = 10, .attempt = 2}}));
    BREVLO_WAIT(!h.server.hasClient()); // the connection is closed

    // The next try is welcomed: the limit is over for it.
    h.time.advance(10);
    QVERIFY(joins(h));
    const qsizetype joined = h.view.events.size();
    h.time.advance(61);
    QVERIFY(!waitFor([&] { return h.view.events.size() != joined; }, 150));
    QVERIFY(h.session->isConnected());
    h.session->closeClicked();
}

void TestReconnecting::anyLineKeepsTheLinkAlive()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    h.time.advance(100);
    QVERIFY(h.sync(":opper!~o@localhost PRIVMSG #Pakistan :still here\r\n"));
    h.server.lines.clear();
    h.time.advance(100); // 200 s after the connection, 100 s after the last line
    QVERIFY(!h.server.waitForLine(QStringLiteral("PING :brevlo-alive"), 150));
    h.time.advance(20);
    QVERIFY(h.server.waitForLine(QStringLiteral("PING :brevlo-alive")));
    h.session->closeClicked();
}

void TestReconnecting::wakeFromSleepAsksAtOnce()
{
    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    h.time.advance(30);
    h.server.lines.clear();
    h.session->wokeFromSleep();
    QVERIFY(h.server.waitForLine(QStringLiteral("PING :brevlo-alive")));

    // An answer in time keeps the connection.
    QVERIFY(h.sync(":ngircd.test PONG ngircd.test :brevlo-alive\r\n"));
    h.time.advance(30);
    QVERIFY(!h.view.waitingLayout);

    // Without one, 15 s on the connection counts as lost.
    h.session->wokeFromSleep();
    const qsizetype before = h.view.events.size();
    h.time.advance(14);
    QVERIFY(!waitFor([&] { return h.view.events.size() != before; }, 150));
    h.time.advance(1);
    BREVLO_WAIT(h.view.waitingLayout);
    QCOMPARE(h.view.eventsFrom(before),
             described({event::Disconnected{.reason = "no answer from the server for 45 s"}, retryIn(10, 2)}));
    // Waking while waiting asks nothing.
    h.session->wokeFromSleep();
    QVERIFY(h.noNewConnection());
    h.session->closeClicked();
}

void TestReconnecting::networkBackTriesAtOnce()
{
    Harness h(onTheTestsClock());
    // While connected, the network's return changes nothing.
    QVERIFY(connectAndJoin(h));
    h.session->networkOnline();
    QVERIFY(h.noNewConnection());
    QVERIFY(h.drop());
    h.session->networkOnline();
    QVERIFY(h.nextConnectionRegisters());
    QVERIFY(!h.view.waitingLayout);
    h.session->closeClicked();
    // After Close it tries nothing.
    h.session->networkOnline();
    QVERIFY(h.noNewConnection());
}

// clang-format off
void TestReconnecting::wantedNickComesBack_data()
{
    QTest::addColumn<QByteArray>("freed"); // what frees the nick; empty: the ISON check finds it free

    QTest::newRow("its holder quits") << QByteArray(":tester!~john@old.host QUIT :Ping timeout: 180 seconds\r\n");
    QTest::newRow("its holder takes another") << QByteArray(":tester!~john@old.host NICK :elsewhere\r\n");
    QTest::newRow("ISON finds it free") << QByteArray();
}
// clang-format on

void TestReconnecting::wantedNickComesBack()
{
    QFETCH(QByteArray, freed);

    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    QVERIFY(h.drop());
    h.time.advance(10);
    // The lost connection still holds the nick: the try registers with another.
    QVERIFY(h.nextConnectionRegisters());
    QCOMPARE(h.server.lines.mid(0, 2), (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester")}));
    QVERIFY(registersAsAnother(h, QStringLiteral("tester")));
    h.server.lines.clear();

    if (freed.isEmpty()) {
        // Asked once a minute while it is taken.
        h.time.advance(60);
        QVERIFY(h.server.waitForLine(QStringLiteral("ISON tester")));
        QVERIFY(h.sync(":ngircd.test 303 tester_ :tester\r\n"));
        QVERIFY(!h.server.lines.contains(QStringLiteral("NICK tester")));
        h.time.advance(60);
        BREVLO_WAIT(h.server.lines.count(QStringLiteral("ISON tester")) == 2);
        h.server.send(":ngircd.test 303 tester_ :\r\n");
    } else {
        h.server.send(freed);
    }
    QVERIFY(h.server.waitForLine(QStringLiteral("NICK tester")));
    h.server.send(":tester_!~john@localhost NICK :tester\r\n");
    BREVLO_WAIT(h.session->nickInUse() == QStringLiteral("tester"));
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("*** You are now known as tester\r\n")));

    // Once it has it, nothing more is asked.
    h.server.lines.clear();
    h.time.advance(120);
    QVERIFY(!h.server.waitForLine(QStringLiteral("ISON tester"), 150));
    h.session->closeClicked();
}

void TestReconnecting::nickOfTheUsersConnectIsLeftAlone()
{
    Harness h(onTheTestsClock());
    h.view.connectClicked();
    QVERIFY(h.nextConnectionRegisters());
    h.server.send(":ngircd.test 433 * tester :Nickname already in use\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("NICK tester_")));
    h.server.send(":ngircd.test 001 tester_ :Welcome tester_!~john@localhost\r\n"
                  ":ngircd.test 376 tester_ :End of MOTD command\r\n"
                  ":tester!~john@old.host QUIT :bye\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    h.time.advance(120);
    QVERIFY(h.sync(QByteArray()));
    QVERIFY(!h.server.lines.contains(QStringLiteral("ISON tester")));
    QCOMPARE(h.server.lines.count(QStringLiteral("NICK tester")), 1);
    h.session->closeClicked();
}

// clang-format off
void TestReconnecting::triesAgainWithTheNickTheUserTook_data()
{
    QTest::addColumn<QString>("typed");      // what the user types before the drop; empty: nothing
    QTest::addColumn<QByteArray>("answer");  // what the server says then
    QTest::addColumn<QString>("registers");  // the nick the try again registers with

    QTest::newRow("/nick the server takes")
        << QStringLiteral("/nick dana") << QByteArray(":tester!~john@localhost NICK :dana\r\n") << QStringLiteral("dana");
    QTest::newRow("/nick the server refuses")
        << QStringLiteral("/nick dana") << QByteArray(":ngircd.test 433 tester dana :Nickname already in use\r\n")
        << QStringLiteral("tester");
    QTest::newRow("a nick the services give")
        << QString() << QByteArray(":tester!~john@localhost NICK :Guest4711\r\n") << QStringLiteral("tester");
}
// clang-format on

void TestReconnecting::triesAgainWithTheNickTheUserTook()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, answer);
    QFETCH(QString, registers);

    Harness h(onTheTestsClock());
    QVERIFY(connectAndJoin(h));
    if (!typed.isEmpty())
        QCOMPARE(h.type(typed), QStringList{QStringLiteral("NICK dana")});
    QVERIFY(h.sync(answer));
    QVERIFY(h.drop());
    h.time.advance(10);
    QVERIFY(h.nextConnectionRegisters());
    QCOMPARE(h.server.lines.mid(0, 2),
             (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK ") + registers}));
    if (registers == u"dana") {
        // The lost connection still holds it: another for now, and the one the user took once it is free.
        QVERIFY(registersAsAnother(h, QStringLiteral("dana")));
        QCOMPARE(h.view.nicksShown.last(), QStringLiteral("dana_"));
        h.server.send(":dana!~john@old.host QUIT :Ping timeout: 180 seconds\r\n");
        QVERIFY(h.server.waitForLine(QStringLiteral("NICK dana")));
    }
    h.session->closeClicked();
}

void TestReconnecting::nickCheckIsAnsweredToTheSessionAlone()
{
    Harness h(onTheTestsClock());
    QVERIFY(triesAgainAsAnother(h));
    h.server.lines.clear();
    h.time.advance(60);
    QVERIFY(h.server.waitForLine(QStringLiteral("ISON tester")));
    // The user asks too, before the server answers the session: each answer goes to the one that asked.
    QCOMPARE(h.type(QStringLiteral("/raw ISON bob")), QStringList{QStringLiteral("ISON bob")});
    QVERIFY(h.sync(":ngircd.test 303 tester_ :tester\r\n"
                   ":ngircd.test 303 tester_ :bob\r\n"));
    QVERIFY(!h.server.lines.contains(QStringLiteral("NICK tester")));
    const QList<ChatEvent> usersAnswer{event::Reply{.numeric = 303, .text = "bob"}};
    QCOMPARE(described(repliesShown(h.view)), described(usersAnswer));

    // The next check finds it free, and says nothing either.
    h.time.advance(60);
    BREVLO_WAIT(h.server.lines.count(QStringLiteral("ISON tester")) == 2);
    h.server.send(":ngircd.test 303 tester_ :\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("NICK tester")));
    QVERIFY(h.sync());
    QCOMPARE(described(repliesShown(h.view)), described(usersAnswer));
    h.session->closeClicked();
}

QTEST_GUILESS_MAIN(TestReconnecting)
#include "tst_reconnecting.moc"
