/*
 * Types chat commands into a session, feeds it the bytes an IRC server would answer, and compares
 * three things: the lines that left, the events shown, and what is still in the input box. Most
 * tests build a fresh harness, join #Pakistan, note how many events there are so far, act, and
 * look only at the events after that mark. The two larger tables hold a command or mask together
 * with raw server lines and the events expected from them, and one short test body runs each row.
 * The remaining tests are written out step by step, because each step depends on the channel, key
 * or ignore list the previous one left behind.
 */
#include "eventwait.h"
#include "sessionharness.h"

#include "net/socketcontrol.h"
#include "session/chatsession.h"

#include <QtTest>

#include <algorithm>
#include <memory>

#include <time.h>

namespace {

using serverspeak::joinAnswer;

// Pacing has tests of its own: here every line the user starts leaves at once.
ScriptedSessionSetup everyLineAtOnce()
{
    // Tests compare whole lists of sent lines, such as PART and then JOIN for a single /join, so
    // no line may still be held back when the comparison is made. The named fields have to keep
    // the order in which the struct declares them, as C++20 requires.
    return {.label = QStringLiteral("local"), .reconnect = false, .pacing = SendPacing(1000, 0.001)};
}

} // namespace

/*!
    The everyday commands against a scripted server: the line each sends, what the session shows of the
    server's answer, and the refusals; /join and /part moving the channel; /ignore.
*/
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the private slots by name through the meta-object and runs this one once,
    // ahead of the first test. A test added here is picked up without being registered anywhere
    // else.
    void initTestCase();
    // A slot ending in _data is not a test: it runs before the slot of the same name without the
    // ending and fills its table. Renaming one of the pair without the other leaves the test
    // without its rows.
    void commandAnswered_data();
    void commandAnswered();
    void refusedOutsideAChannel_data();
    void refusedOutsideAChannel();
    void refusedWhileNotConnected();
    void joinMovesTheChannel();
    void joinWithAKey();
    void partLeavesAndStaysConnected();
    void ignoreHidesANick();
    void ignoreTakesMasksAndFollowsNicks_data();
    void ignoreTakesMasksAndFollowsNicks();
    void namesReplyShownOnlyWhenAsked();
};

void TestCommands::initTestCase()
{
    // The times the transcript shows are local ones.
    qputenv("TZ", "UTC");
    // Has to come after the change to TZ: it makes the C library read the variable again, and a
    // zone already loaded would otherwise stay in use.
    tzset();
}

// clang-format off
void TestCommands::commandAnswered_data()
{
    // The order and types here are a contract: each row streams its values in this order, and
    // commandAnswered() fetches them by these names and types. Hence the explicit QByteArray and
    // QList<ChatEvent> in the rows; only the plain string literals turn into QString on their own.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("answer"); // the server's
    QTest::addColumn<QList<ChatEvent>>("shown"); // what the session shows of the answer
    QTest::addColumn<bool>("keptInBox");

    // A numeric is expected to split into two parts. The first parameter, the user's own nick, is
    // dropped, the last one becomes the text, and those between are joined with spaces into
    // "about". So "311 tester bob ~bob localhost * :Bob Smith" gives "bob ~bob localhost *" and
    // "Bob Smith".
    const auto reply = [](int numeric, QString about, QString text) {
        return ChatEvent(event::Reply{.numeric = numeric, .about = std::move(about), .text = std::move(text)});
    };
    // Split in the same way as a reply, but the event carries no numeric, so a row cannot tell by
    // the event which error number the server sent.
    const auto error = [](QString about, QString text) {
        return ChatEvent(event::ServerError{.about = std::move(about), .text = std::move(text)});
    };

    // One command, nine answers, each shown as an event of its own in the order received. The
    // trailing space in "@#Pakistan #Help " is deliberate on both sides: the text must come
    // through untrimmed.
    QTest::newRow("whois")
        << "/whois bob" << QStringList{"WHOIS bob"}
        << QByteArray(":ngircd.test 311 tester bob ~bob localhost * :Bob Smith\r\n"
                      ":ngircd.test 312 tester bob ngircd.test :Test server\r\n"
                      ":ngircd.test 313 tester bob :is an IRC operator\r\n"
                      ":ngircd.test 319 tester bob :@#Pakistan #Help \r\n"
                      ":ngircd.test 330 tester bob bobby :is logged in as\r\n"
                      ":ngircd.test 671 tester bob :is using a secure connection\r\n"
                      ":ngircd.test 301 tester bob :lunch\r\n"
                      ":ngircd.test 317 tester bob 42 1797908468 :seconds idle, signon time\r\n"
                      ":ngircd.test 318 tester bob :End of WHOIS list\r\n")
        << QList<ChatEvent>{reply(311, "bob ~bob localhost *", "Bob Smith"), reply(312, "bob ngircd.test", "Test server"),
           reply(313, "bob", "is an IRC operator"), reply(319, "bob", "@#Pakistan #Help "),
           reply(330, "bob bobby", "is logged in as"), reply(671, "bob", "is using a secure connection"),
           reply(301, "bob", "lunch"), reply(317, "bob 42 1797908468", "seconds idle, signon time"),
           reply(318, "bob", "End of WHOIS list")} << false;
    // Typed in capitals to show that the command word is matched without regard to case. The
    // server sends the end of the list even after the error, so two events are due.
    QTest::newRow("whois of nobody")
        << "/WHOIS nobody" << QStringList{"WHOIS nobody"}
        << QByteArray(":ngircd.test 401 tester nobody :No such nick or channel name\r\n"
                      ":ngircd.test 318 tester nobody :End of WHOIS list\r\n")
        << QList<ChatEvent>{error("nobody", "No such nick or channel name"), reply(318, "nobody", "End of WHOIS list")} << false;
    // The colon before the message lets it hold spaces. Without an argument, as in the next row,
    // no colon may be sent: a bare AWAY is what marks the user as back.
    QTest::newRow("away") << "/away lunch" << QStringList{"AWAY :lunch"}
                          << QByteArray(":ngircd.test 306 tester :You have been marked as being away\r\n")
                          << QList<ChatEvent>{reply(306, {}, "You have been marked as being away")} << false;
    QTest::newRow("back") << "/away" << QStringList{"AWAY"}
                          << QByteArray(":ngircd.test 305 tester :You are no longer marked as being away\r\n")
                          << QList<ChatEvent>{reply(305, {}, "You are no longer marked as being away")} << false;
    // 332 and 333 have events of their own rather than the generic reply, and the time in 333
    // arrives as a number. 331, in the next row, remains a plain reply.
    QTest::newRow("topic shown") << "/topic" << QStringList{"TOPIC #Pakistan"}
                                 << QByteArray(":ngircd.test 332 tester #Pakistan :Be nice\r\n"
                                               ":ngircd.test 333 tester #Pakistan opper 1797908468\r\n")
                                 << QList<ChatEvent>{event::Topic{.channel = "#Pakistan", .topic = "Be nice"}, event::TopicSetBy{.setter = "opper", .when = 1797908468}} << false;
    QTest::newRow("no topic") << "/topic" << QStringList{"TOPIC #Pakistan"}
                              << QByteArray(":ngircd.test 331 tester #Pakistan :No topic is set\r\n")
                              << QList<ChatEvent>{reply(331, "#Pakistan", "No topic is set")} << false;
    // The change is shown from the server's echo, with the nick cut out of
    // "tester!~john@localhost". When the server refuses, as in the row after this, only its error
    // appears and no change of topic is shown.
    QTest::newRow("topic set") << "/topic a new one" << QStringList{"TOPIC #Pakistan :a new one"}
                               << QByteArray(":tester!~john@localhost TOPIC #Pakistan :a new one\r\n")
                               << QList<ChatEvent>{event::TopicChanged{.by = "tester", .topic = "a new one"}} << false;
    QTest::newRow("topic without op") << "/topic mine" << QStringList{"TOPIC #Pakistan :mine"}
                                      << QByteArray(":ngircd.test 482 tester #Pakistan :You are not channel operator\r\n")
                                      << QList<ChatEvent>{error("#Pakistan", "You are not channel operator")} << false;
    // The 353 line is shown here because the user asked for it; namesReplyShownOnlyWhenAsked()
    // covers the names that arrive with a join. The "=" before the channel is an ordinary middle
    // parameter and so lands in "about".
    QTest::newRow("names") << "/names" << QStringList{"NAMES #Pakistan"}
                           << QByteArray(":ngircd.test 353 tester = #Pakistan :tester @opper bob\r\n"
                                         ":ngircd.test 366 tester #Pakistan :End of NAMES list\r\n")
                           << QList<ChatEvent>{reply(353, "= #Pakistan", "tester @opper bob"), reply(366, "#Pakistan", "End of NAMES list")} << false;
    // 341 has no colon before its last parameter, yet that parameter is still the text: "tester
    // bob #Pakistan" gives "bob" and "#Pakistan".
    QTest::newRow("invite") << "/invite bob" << QStringList{"INVITE bob #Pakistan"}
                            << QByteArray(":ngircd.test 341 tester bob #Pakistan\r\n")
                            << QList<ChatEvent>{reply(341, "bob", "#Pakistan")} << false;
    QTest::newRow("invite of a member")
        << "/invite opper" << QStringList{"INVITE opper #Pakistan"}
        << QByteArray(":ngircd.test 443 tester opper #Pakistan :is already on channel\r\n")
        << QList<ChatEvent>{error("opper #Pakistan", "is already on channel")} << false;
    // The first word is the nick and the rest, spaces included, is the reason. The channel is
    // filled in by the session. Without a reason, as in the next row, the line ends at the nick
    // with no empty ":" after it.
    QTest::newRow("kick") << "/kick opper stop it" << QStringList{"KICK #Pakistan opper :stop it"}
                          << QByteArray(":tester!~john@localhost KICK #Pakistan opper :stop it\r\n")
                          << QList<ChatEvent>{event::Kicked{.by = "tester", .nick = "opper", .channel = "#Pakistan", .reason = "stop it"}} << false;
    QTest::newRow("kick without op") << "/kick opper" << QStringList{"KICK #Pakistan opper"}
                                     << QByteArray(":ngircd.test 482 tester #Pakistan :You are not channel operator\r\n")
                                     << QList<ChatEvent>{error("#Pakistan", "You are not channel operator")} << false;
    QTest::newRow("kick of nobody") << "/kick nobody" << QStringList{"KICK #Pakistan nobody"}
                                    << QByteArray(":ngircd.test 441 tester nobody #Pakistan :They aren't on that channel\r\n")
                                    << QList<ChatEvent>{error("nobody #Pakistan", "They aren't on that channel")} << false;
    // Without arguments the command asks about the current channel. 329 has no colon, so its time
    // becomes the text and the channel alone is "about".
    QTest::newRow("modes shown") << "/mode" << QStringList{"MODE #Pakistan"}
                                 << QByteArray(":ngircd.test 324 tester #Pakistan +nt\r\n"
                                               ":ngircd.test 329 tester #Pakistan 1797908468\r\n")
                                 << QList<ChatEvent>{reply(324, "#Pakistan", "+nt"), reply(329, "#Pakistan", "1797908468")} << false;
    // An argument that begins with "+" is taken as modes for the current channel, which is put in
    // front: "+v opper" leaves as "MODE #Pakistan +v opper". One that begins with a name, as in
    // the rows below, goes out as typed, with no channel added.
    QTest::newRow("mode of a member") << "/mode +v opper" << QStringList{"MODE #Pakistan +v opper"}
                                      << QByteArray(":tester!~john@localhost MODE #Pakistan +v opper\r\n")
                                      << QList<ChatEvent>{event::ModeSet{.by = "tester", .modes = "+v opper"}} << false;
    // Here the sender prefix is a bare nick without user and host, and it must still give "tester"
    // as the one who set the mode.
    QTest::newRow("the user's modes") << "/mode tester +i" << QStringList{"MODE tester +i"}
                                      << QByteArray(":tester MODE tester :+i\r\n") << QList<ChatEvent>{event::ModeSet{.by = "tester", .modes = "+i"}} << false;
    QTest::newRow("the user's modes shown") << "/mode tester" << QStringList{"MODE tester"}
                                            << QByteArray(":ngircd.test 221 tester +i\r\n") << QList<ChatEvent>{reply(221, {}, "+i")} << false;
    // 502 has nothing between the user's nick and the text, so "about" is expected to be empty.
    QTest::newRow("mode of another's") << "/mode opper +i" << QStringList{"MODE opper +i"}
                                       << QByteArray(":ngircd.test 502 tester :Can't change modes for other users\r\n")
                                       << QList<ChatEvent>{error({}, "Can't change modes for other users")} << false;
    // The session still believes it is in the channel, so the PART goes out, and the server's 442
    // is shown like any other error.
    QTest::newRow("part, not on the channel")
        << "/part" << QStringList{"PART #Pakistan"}
        << QByteArray(":ngircd.test 442 tester #Pakistan :You are not on that channel\r\n")
        << QList<ChatEvent>{error("#Pakistan", "You are not on that channel")} << false;
    // The old channel is parted before the new one is asked for, and without waiting to learn
    // whether the join will succeed. A refused join therefore does not bring the user back to
    // #Pakistan.
    QTest::newRow("join of a full channel")
        << "/join #full" << QStringList{"PART #Pakistan", "JOIN #full"}
        << QByteArray(":ngircd.test 471 tester #full :Cannot join channel (+l) -- Channel is full, try later\r\n")
        << QList<ChatEvent>{error("#full", "Cannot join channel (+l) -- Channel is full, try later")} << false;
    QTest::newRow("join of an invite-only channel")
        << "/join #closed" << QStringList{"PART #Pakistan", "JOIN #closed"}
        << QByteArray(":ngircd.test 473 tester #closed :Cannot join channel (+i) -- Invited users only\r\n")
        << QList<ChatEvent>{error("#closed", "Cannot join channel (+i) -- Invited users only")} << false;
    // 474 is the refusal with an event of its own: the server's text is not shown, whereas 471,
    // 473 and 403 in the neighbouring rows come out as server errors.
    QTest::newRow("join of a channel banned from")
        << "/join #banned" << QStringList{"PART #Pakistan", "JOIN #banned"}
        << QByteArray(":ngircd.test 474 tester #banned :Cannot join channel (+b) -- You are banned\r\n")
        << QList<ChatEvent>{event::Banned{}} << false;
    QTest::newRow("join of no such channel")
        << "/join #nowhere" << QStringList{"PART #Pakistan", "JOIN #nowhere"}
        << QByteArray(":hybrid.test 403 tester #nowhere :No such channel\r\n")
        << QList<ChatEvent>{error("#nowhere", "No such channel")} << false;
    // The text after the command goes out unchanged, with nothing added for the channel. The 351
    // answer shows two middle parameters joined by a space into "about".
    QTest::newRow("raw") << "/raw VERSION" << QStringList{"VERSION"}
                         << QByteArray(":ngircd.test 351 tester ngircd-26.1. ngircd.test :+IRCPLUS\r\n")
                         << QList<ChatEvent>{reply(351, "ngircd-26.1. ngircd.test", "+IRCPLUS")} << false;
    // Both double spaces must survive, so the line may not be split into words and put together
    // again. No event is expected: a PRIVMSG sent this way is not shown as a message of the
    // user's.
    QTest::newRow("quote, as typed") << "/quote PRIVMSG  bob :a  b" << QStringList{"PRIVMSG  bob :a  b"}
                                     << QByteArray() << QList<ChatEvent>{} << false;
    // A space after the command does not count as an argument. Nothing leaves, the event names the
    // command without its slash, and the typed text stays in the box to be completed.
    QTest::newRow("raw without a line") << "/raw " << QStringList{} << QByteArray()
                                        << QList<ChatEvent>{event::MissingArgument{.command = "raw"}} << true;
    QTest::newRow("whois without a nick") << "/whois" << QStringList{} << QByteArray()
                                          << QList<ChatEvent>{event::MissingArgument{.command = "whois"}} << true;
    QTest::newRow("kick without a nick") << "/kick" << QStringList{} << QByteArray()
                                         << QList<ChatEvent>{event::MissingArgument{.command = "kick"}} << true;
    QTest::newRow("join without a channel") << "/join" << QStringList{} << QByteArray()
                                            << QList<ChatEvent>{event::MissingArgument{.command = "join"}} << true;
}
// clang-format on

void TestCommands::commandAnswered()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, answer);
    QFETCH(QList<ChatEvent>, shown);
    QFETCH(bool, keptInBox);

    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    // Taken after the join, so its events are left out, but before typing, because a refusal such
    // as MissingArgument is raised by the typing itself and not by the server's answer.
    const qsizetype before = h.view.events.size();
    QCOMPARE(h.type(typed), sent);
    QVERIFY(h.sync(answer));
    // The lists are compared whole: an extra event fails the row just as a missing one does.
    QCOMPARE(h.view.eventsFrom(before), described(shown));
    QCOMPARE(h.view.outgoing, keptInBox ? typed : QString());
    // Holds for each row, refusals included: an error from the server or a missing argument must
    // not cost the connection.
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Connected));
}

// clang-format off
void TestCommands::refusedOutsideAChannel_data()
{
    QTest::addColumn<QString>("typed");
    // An empty list has a second meaning in this table: it marks the row as refused, and
    // refusedOutsideAChannel() then expects NoChannel and the text kept in the box.
    QTest::addColumn<QStringList>("sent"); // what goes all the same: it is no command about the channel

    QTest::newRow("part") << "/part" << QStringList{};
    QTest::newRow("topic") << "/topic new" << QStringList{};
    QTest::newRow("names") << "/names" << QStringList{};
    QTest::newRow("invite") << "/invite bob" << QStringList{};
    QTest::newRow("kick") << "/kick bob" << QStringList{};
    // Refused because "+m" names no target and so means the current channel. "/mode tester +i"
    // further down names its own target and needs no channel, just as "/names #Help" does.
    QTest::newRow("mode of the channel") << "/mode +m" << QStringList{};
    QTest::newRow("whois") << "/whois bob" << QStringList{"WHOIS bob"};
    QTest::newRow("names of another channel") << "/names #Help" << QStringList{"NAMES #Help"};
    QTest::newRow("the user's modes") << "/mode tester +i" << QStringList{"MODE tester +i"};
    QTest::newRow("away") << "/away" << QStringList{"AWAY"};
}
// clang-format on

void TestCommands::refusedOutsideAChannel()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, sent);

    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    // A kick takes the user out of the channel while the connection stays up, which is the state
    // this test needs. The next check makes sure the session took the kick as the user's own;
    // otherwise each row would run inside the channel.
    QVERIFY(h.sync(":opper!~o@localhost KICK #Pakistan tester :out\r\n"));
    QVERIFY(h.view.lastEvent<event::Kicked>() && h.view.lastEvent<event::Kicked>()->own);
    const qsizetype before = h.view.events.size();
    QCOMPARE(h.type(typed), sent);
    if (sent.isEmpty()) {
        QCOMPARE(h.view.kinds(before), QStringList{"NoChannel"});
        QCOMPARE(h.view.outgoing, typed);
    } else {
        // No answer is fed for the commands that go out, so there is nothing to show: sending them
        // must raise no event by itself.
        QCOMPARE(h.view.kinds(before), QStringList{});
        QCOMPARE(h.view.outgoing, QString());
    }
}

void TestCommands::refusedWhileNotConnected()
{
    // joinChannel() is left out on purpose: without it there is no connection, and the view is
    // driven directly.
    Harness h(everyLineAtOnce());
    for (const QString& typed : {QStringLiteral("/whois bob"), QStringLiteral("/join #linux")}) {
        // Cleared for each command so that the check below sees the events of that command alone
        // and not those of the round before.
        h.view.events.clear();
        h.view.outgoing = typed;
        h.view.enter();
        QCOMPARE(h.view.kinds(), QStringList{"NotConnected"});
        QCOMPARE(h.view.outgoing, typed);
    }
    QCOMPARE(h.view.channels, channelList()); // the picker is as it was
    QCOMPARE(h.view.channel, QStringLiteral("Pakistan"));
}

void TestCommands::joinMovesTheChannel()
{
    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());

    // A channel outside the list: the picker gains it, and the one channel moves there as for a pick.
    QCOMPARE(h.type(QStringLiteral("/join #linux")), (QStringList{"PART #Pakistan", "JOIN #linux"}));
    // The picker holds names without the "#" that the protocol lines carry, and a new one goes at
    // the end of the list.
    QCOMPARE(h.view.channels, channelList() << QStringLiteral("linux"));
    QCOMPARE(h.view.channel, QStringLiteral("linux"));
    // Checked before the server has said anything: the old channel's members must be gone as soon
    // as the move begins, not when the join is confirmed.
    QVERIFY(h.view.members().isEmpty());
    QCOMPARE(h.view.outgoing, QString());
    // A line typed before the server has answered the join waits for it.
    QCOMPARE(h.type(QStringLiteral("early")), QStringList{});
    // The echo of the PART comes first, as the server would send it, and must not disturb the join
    // under way. The join answer is what releases the waiting line.
    QVERIFY(h.sync(":tester!~john@localhost PART #Pakistan\r\n" + joinAnswer("linux", "tester bob")));
    QVERIFY(h.server.waitForLine(QStringLiteral("PRIVMSG #linux :early")));
    // The order matters: the held line is shown as the user's message after the join is announced,
    // not at the moment it was typed.
    QCOMPARE(h.view.latest(2), described({event::NowTalking{.channel = "#linux"},
                                          event::Message{.nick = "tester", .text = "early", .own = true}}));
    QCOMPARE(h.view.members(), (QStringList{"tester", "bob"}));
    QCOMPARE(h.type(QStringLiteral("hello")), QStringList{"PRIVMSG #linux :hello"});
    QVERIFY(h.sync(":bob!~b@localhost PRIVMSG #linux :hi\r\n"));
    QCOMPARE(h.view.latest(2), described({event::Message{.nick = "tester", .text = "hello", .own = true},
                                          event::Message{.nick = "bob", .text = "hi"}}));

    // Back to a channel of the list, named in another case: the picker shows its entry, and gains none.
    QCOMPARE(h.type(QStringLiteral("/join pakistan")), (QStringList{"PART #linux", "JOIN #Pakistan"}));
    // "pakistan" was typed without "#" and in lower case, yet JOIN used the spelling of the entry.
    // The list still ends with the one "linux" added earlier.
    QCOMPARE(h.view.channels, channelList() << QStringLiteral("linux"));
    QCOMPARE(h.view.channel, QStringLiteral("Pakistan"));
    // The channel added stays in the picker: a pick of it joins it again.
    h.view.channel = QStringLiteral("linux");
    // Setting the channel stands for choosing the entry, and this call for acting on the choice.
    h.view.pickChannel();
    QVERIFY(h.sync());
    // Two in all: one from the /join at the start and one from the pick just made.
    QCOMPARE(h.server.lines.count(QStringLiteral("JOIN #linux")), 2);
}

void TestCommands::joinWithAKey()
{
    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    QCOMPARE(h.type(QStringLiteral("/join #secret wrong")), (QStringList{"PART #Pakistan", "JOIN #secret wrong"}));
    // Taken after typing, so the refusal is event number "before" and whatever the next typed line
    // raises is number "before + 1".
    const qsizetype before = h.view.events.size();
    QVERIFY(h.sync(":ngircd.test 475 tester #secret :Cannot join channel (+k) -- Wrong channel key\r\n"));
    QCOMPARE(
        h.view.eventsFrom(before),
        described({event::ServerError{.about = "#secret", .text = "Cannot join channel (+k) -- Wrong channel key"}}));
    // The refused join left the user in no channel, so the line is rejected outright. In
    // joinMovesTheChannel() a line typed while the join was still unanswered was held and sent
    // later instead.
    QCOMPARE(h.type(QStringLiteral("anyone?")), QStringList{}); // in no channel: nothing leaves
    QCOMPARE(h.view.kinds(before + 1), QStringList{"NoChannel"});
    // The key given last is the one used, also by a later pick of the channel.
    QCOMPARE(h.type(QStringLiteral("/join #secret right")), (QStringList{"PART #secret", "JOIN #secret right"}));
    h.view.pickChannel();
    QVERIFY(h.sync());
    // The first comes from the /join with the new key, the second from the pick, which was given
    // no key and must have remembered "right" rather than "wrong".
    QCOMPARE(h.server.lines.count(QStringLiteral("JOIN #secret right")), 2);
    // Another channel is joined without it.
    QCOMPARE(h.type(QStringLiteral("/join #Help")), (QStringList{"PART #secret", "JOIN #Help"}));
}

void TestCommands::partLeavesAndStaysConnected()
{
    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    QCOMPARE(h.type(QStringLiteral("/part good night")), QStringList{"PART #Pakistan :good night"});
    QVERIFY(h.sync(":tester!~john@localhost PART #Pakistan :good night\r\n"));
    // The event is flagged as the user's own and carries the reason from the server's echo.
    QCOMPARE(h.view.latest(1),
             described({event::Left{.nick = "tester", .channel = "#Pakistan", .reason = "good night", .own = true}}));
    QVERIFY(h.view.members().isEmpty());
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Connected));
    // Leaving a channel is not disconnecting: both the socket and the layout of the view have to
    // stay as they were.
    QVERIFY(h.view.connectedLayout);

    // A message has nowhere to go, and stays in the box.
    QCOMPARE(h.type(QStringLiteral("anyone?")), QStringList{});
    QCOMPARE(h.view.latest(1), QStringList{"NoChannel{}"});
    QCOMPARE(h.view.outgoing, QStringLiteral("anyone?"));
    // The next pick has nothing to leave: it joins.
    h.view.channel = QStringLiteral("Muslims");
    // Marks where the lines caused by the pick begin. The first of them must be the JOIN; a PART
    // for the channel already left would take its place.
    const qsizetype before = h.server.lines.size();
    h.view.pickChannel();
    QVERIFY(h.sync(joinAnswer("Muslims")));
    QCOMPARE(h.server.lines.mid(before, 1), QStringList{"JOIN #Muslims"});
    QCOMPARE(h.type(QStringLiteral("back")), QStringList{"PRIVMSG #Muslims :back"});
    // Once in a channel again, a pick parts it as before.
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    // PART goes out ahead of JOIN, so once the JOIN has arrived the check below can look for the
    // PART without waiting again.
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Help")));
    QVERIFY(h.server.lines.contains(QStringLiteral("PART #Muslims")));
}

void TestCommands::ignoreHidesANick()
{
    Harness h(everyLineAtOnce());
    // Without a CASEMAPPING from the server, rfc1459, the default: "[" is the capital of "{".
    QVERIFY(h.joinChannel(joinAnswer("Pakistan"), serverspeak::without(serverspeak::welcome(), "005")));
    // /ignore is handled by the session alone, so no line leaves. The second, "BOB[", folds to the
    // same nick as "Bob{", and its event therefore comes without the "added" flag.
    QCOMPARE(h.type(QStringLiteral("/ignore Bob{")), QStringList{});
    QCOMPARE(h.view.latest(1), described({event::Ignoring{.nick = "Bob{", .added = true}}));
    QCOMPARE(h.view.outgoing, QString());
    QCOMPARE(h.type(QStringLiteral("/ignore BOB[")), QStringList{});
    QCOMPARE(h.view.latest(1), described({event::Ignoring{.nick = "BOB["}}));

    // Covers channel and private lines, notices, an action and a request that would normally be
    // answered. The literal is broken after \x01 because a hex escape takes as many hex digits as
    // follow: in "\x01ACTION" the A and C would become part of the character.
    const QByteArray fromBob = ":bob[!~b@localhost PRIVMSG #Pakistan :channel line\r\n"
                               ":bob[!~b@localhost PRIVMSG tester :private line\r\n"
                               ":bob[!~b@localhost NOTICE tester :notice line\r\n"
                               ":bob[!~b@localhost NOTICE #Pakistan :channel notice\r\n"
                               ":bob[!~b@localhost PRIVMSG #Pakistan :\x01"
                               "ACTION waves\x01\r\n"
                               ":bob[!~b@localhost PRIVMSG tester :\x01"
                               "VERSION\x01\r\n";
    const qsizetype before = h.view.events.size();
    // Counts the lines the server has so far. sync() costs one PONG, so a reply to the ignored
    // VERSION request would make the difference two.
    const qsizetype sentBefore = h.server.lines.size();
    QVERIFY(h.sync(fromBob));
    QCOMPARE(h.view.kinds(before), QStringList{});
    QCOMPARE(h.server.lines.size(), sentBefore + 1); // the PONG alone: no VERSION reply
    // Everyone else is shown and answered.
    QVERIFY(h.sync(":carol!~c@localhost PRIVMSG #Pakistan :hi\r\n:carol!~c@localhost PRIVMSG tester :\x01"
                   "VERSION\x01\r\n"));
    // Still counted from before the ignored lines, so this also shows that none of them turned up
    // late. The VERSION request is answered but raises no event.
    QCOMPARE(h.view.eventsFrom(before), described({event::Message{.nick = "carol", .text = "hi"}}));
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("NOTICE carol :\x01VERSION ")));

    // Removes the entry made as "Bob{", since the nicks are compared folded; the event repeats the
    // nick as typed here. Repeating the command at the end finds no entry, and its event lacks the
    // "removed" flag.
    QCOMPARE(h.type(QStringLiteral("/unignore bob[")), QStringList{});
    QCOMPARE(h.view.latest(1), described({event::NotIgnoring{.nick = "bob[", .removed = true}}));
    QVERIFY(h.sync(":bob[!~b@localhost PRIVMSG #Pakistan :back\r\n"));
    QCOMPARE(h.view.latest(1), described({event::Message{.nick = "bob[", .text = "back"}}));
    QCOMPARE(h.type(QStringLiteral("/unignore bob[")), QStringList{});
    QCOMPARE(h.view.latest(1), described({event::NotIgnoring{.nick = "bob["}}));
}

// clang-format off
void TestCommands::ignoreTakesMasksAndFollowsNicks_data()
{
    QTest::addColumn<QByteArray>("before"); // what the server says before the /ignore
    QTest::addColumn<QString>("ignored");   // the /ignore argument
    QTest::addColumn<QByteArray>("lines");  // what it says after
    QTest::addColumn<QList<ChatEvent>>("shown"); // what the session shows of them

    // Most rows need nothing said before the /ignore; this empty value keeps the column filled for
    // them.
    const QByteArray none;
    QTest::newRow("a mask of a host")
        << none << "*!*@evil.example"
        << QByteArray(":troll!x@evil.example PRIVMSG #Pakistan :hidden\r\n:troll!x@good.example PRIVMSG #Pakistan :hi\r\n")
        << QList<ChatEvent>{event::Message{.nick = "troll", .text = "hi"}};
    // A pattern without "!" and "@" is held against the nick alone. "Cool" matches "cool*" because
    // case is folded and "*" may stand for nothing, while "x!cool@h" is shown, as there "cool" is
    // only the user name.
    QTest::newRow("a mask of nicks, without user and host")
        << none << "cool*"
        << QByteArray(":coolguy!a@h PRIVMSG #Pakistan :hidden\r\n:Cool!a@h NOTICE tester :hidden\r\n"
                      ":kool!a@h PRIVMSG #Pakistan :hi\r\n:x!cool@h PRIVMSG #Pakistan :hey\r\n")
        << QList<ChatEvent>{event::Message{.nick = "kool", .text = "hi"}, event::Message{.nick = "x", .text = "hey"}};
    // "?" stands for exactly one character: "bob" fits "b?b", "bb" does not.
    QTest::newRow("a mask of one character")
        << none << "b?b!*@*"
        << QByteArray(":bob!a@h PRIVMSG #Pakistan :hidden\r\n:bb!a@h PRIVMSG #Pakistan :hi\r\n") << QList<ChatEvent>{event::Message{.nick = "bb", .text = "hi"}};
    // Folding applies inside masks too: "COOL[*" covers "cool{x", but "coolx" has no bracket and
    // is shown.
    QTest::newRow("a mask folded as rfc1459 folds")
        << none << "COOL[*!*@*"
        << QByteArray(":cool{x!a@h PRIVMSG #Pakistan :hidden\r\n:coolx!a@h PRIVMSG #Pakistan :hi\r\n")
        << QList<ChatEvent>{event::Message{.nick = "coolx", .text = "hi"}};
    // With ascii only the letters fold. "BOB[" is still the ignored "bob[", but "bob{" is now a
    // different nick, where rfc1459 would have made them one.
    QTest::newRow("a nick folded as ascii folds")
        << QByteArray(":ngircd.test 005 tester CASEMAPPING=ascii :are supported by this server\r\n") << "bob["
        << QByteArray(":BOB[!a@h PRIVMSG #Pakistan :hidden\r\n:bob{!a@h PRIVMSG #Pakistan :hi\r\n")
        << QList<ChatEvent>{event::Message{.nick = "bob{", .text = "hi"}};
    QTest::newRow("invitations of the ignored")
        << none << "bob"
        << QByteArray(":bob!b@h INVITE tester #secret\r\n:carol!c@h INVITE tester #secret\r\n")
        << QList<ChatEvent>{event::Invited{.by = "carol", .nick = "tester", .channel = "#secret"}};
    // The ignoring follows the user from bob to rob to zed, and "bob" stays ignored for whoever
    // uses it next. The change from carol to dave shows that a new nick does not become ignored by
    // itself.
    QTest::newRow("the new nick of an ignored nick, and the old")
        << none << "bob"
        << QByteArray(":bob!b@h NICK :rob\r\n:rob!b@h PRIVMSG #Pakistan :hidden\r\n:rob!b@h NICK :zed\r\n"
                      ":zed!b@h PRIVMSG tester :hidden\r\n:bob!b@h PRIVMSG #Pakistan :hidden\r\n"
                      ":carol!c@h NICK :dave\r\n:dave!c@h PRIVMSG #Pakistan :hi\r\n")
        << QList<ChatEvent>{event::Message{.nick = "dave", .text = "hi"}};
    // "zed" does not match the mask; it is hidden because its bearer matched as "bobby" when
    // changing nick.
    QTest::newRow("the new nick of one a mask ignores")
        << none << "bob*!*@*"
        << QByteArray(":bobby!b@h NICK :zed\r\n:zed!b@h PRIVMSG #Pakistan :hidden\r\n") << QList<ChatEvent>{};
}
// clang-format on

void TestCommands::ignoreTakesMasksAndFollowsNicks()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, ignored);
    QFETCH(QByteArray, lines);
    QFETCH(QList<ChatEvent>, shown);
    Harness h;
    // Without a CASEMAPPING from the server, rfc1459, unless the row's server says another.
    QVERIFY(h.joinChannel(joinAnswer("Pakistan"), serverspeak::without(serverspeak::welcome(), "005")));
    // Comes after the join and before the /ignore, so the row's CASEMAPPING is in force when the
    // nick is taken in.
    QVERIFY(h.sync(before));
    QCOMPARE(h.type("/ignore " + ignored), QStringList{});
    // The event repeats the argument as typed: "cool*" is not shown widened to a full mask.
    QCOMPARE(h.view.latest(1), described({event::Ignoring{.nick = ignored, .added = true}}));
    // Taken after the /ignore event so that only the events from the row's lines are compared.
    const qsizetype ignoring = h.view.events.size();
    QVERIFY(h.sync(lines));
    QCOMPARE(h.view.eventsFrom(ignoring), described(shown));
}

void TestCommands::namesReplyShownOnlyWhenAsked()
{
    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    // Whether the events from the \a from th on show a names reply (353).
    const auto namesShown = [&](qsizetype from) {
        const QList<ChatEvent> shown = h.view.events.mid(from);
        return std::any_of(shown.cbegin(), shown.cend(), [](const ChatEvent& event) {
            return event.is<event::Reply>() && event.as<event::Reply>()->numeric == 353;
        });
    };
    // Joining brings a member list as well, so this looks from the very first event: those names
    // may fill the list but must not be shown.
    QVERIFY(!namesShown(0));
    const qsizetype joined = h.view.events.size();
    QCOMPARE(h.type(QStringLiteral("/names")), QStringList{"NAMES #Pakistan"});
    // The names are split over two 353 lines, as a server does for a large channel. Both must be
    // shown, so the request counts as answered only at 366.
    QVERIFY(h.sync(":ngircd.test 353 tester = #Pakistan :tester @opper\r\n:ngircd.test 353 tester = #Pakistan :bob\r\n"
                   ":ngircd.test 366 tester #Pakistan :End of NAMES list\r\n"));
    QCOMPARE(h.view.eventsFrom(joined),
             described({event::Reply{.numeric = 353, .about = "= #Pakistan", .text = "tester @opper"},
                        event::Reply{.numeric = 353, .about = "= #Pakistan", .text = "bob"},
                        event::Reply{.numeric = 366, .about = "#Pakistan", .text = "End of NAMES list"}}));
    // The member list follows the reply.
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper", "bob"}));
    // The names of a later join are not shown.
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    QVERIFY(h.sync(joinAnswer("Help")));
    // The /names answer made exactly three events, as compared above, so joined + 3 is the first
    // one after it. A request not closed by 366 would let the names of #Help through here.
    QVERIFY(!namesShown(joined + 3));
}

// A core application is enough, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
