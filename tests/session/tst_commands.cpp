#include "eventwait.h"
#include "sessionharness.h"

#include "irc/commandtable.h"
#include "net/socketcontrol.h"
#include "session/chatsession.h"

#include <QtTest>

#include <memory>

#include <time.h>

namespace {

// Every command, as the refusal of an unknown one lists them (the command table's own test holds its text).
const QString kCommandList = irc::typedCommandList();

using serverspeak::joinAnswer;

// Pacing has tests of its own: here every line the user starts leaves at once.
ScriptedSessionSetup everyLineAtOnce()
{
    return {.label = QStringLiteral("local"), .reconnect = false, .pacing = SendPacing(1000, 0.001)};
}

} // namespace

/*!
    The everyday commands against a scripted server: the line each sends, what the transcript shows of the
    server's answer, and the refusals; /join and /part moving the channel; /ignore.
*/
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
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
    tzset();
}

// clang-format off
void TestCommands::commandAnswered_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("answer"); // the server's
    QTest::addColumn<QString>("shown");    // what the transcript gains
    QTest::addColumn<bool>("keptInBox");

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
        << "*** bob is ~bob@localhost (Bob Smith)\r\n*** bob is on ngircd.test (Test server)\r\n"
           "*** bob is an IRC operator\r\n*** bob is on @#Pakistan #Help \r\n*** bob is logged in as bobby\r\n"
           "*** bob is using a secure connection\r\n*** bob is away: lunch\r\n"
           "*** bob has been idle 42 s, signed on 2026-12-22 03:01\r\n*** bob: End of WHOIS list\r\n" << false;
    QTest::newRow("whois of nobody")
        << "/WHOIS nobody" << QStringList{"WHOIS nobody"}
        << QByteArray(":ngircd.test 401 tester nobody :No such nick or channel name\r\n"
                      ":ngircd.test 318 tester nobody :End of WHOIS list\r\n")
        << "*** nobody: No such nick or channel name\r\n*** nobody: End of WHOIS list\r\n" << false;
    QTest::newRow("away") << "/away lunch" << QStringList{"AWAY :lunch"}
                          << QByteArray(":ngircd.test 306 tester :You have been marked as being away\r\n")
                          << "*** You have been marked as being away\r\n" << false;
    QTest::newRow("back") << "/away" << QStringList{"AWAY"}
                          << QByteArray(":ngircd.test 305 tester :You are no longer marked as being away\r\n")
                          << "*** You are no longer marked as being away\r\n" << false;
    QTest::newRow("topic shown") << "/topic" << QStringList{"TOPIC #Pakistan"}
                                 << QByteArray(":ngircd.test 332 tester #Pakistan :Be nice\r\n"
                                               ":ngircd.test 333 tester #Pakistan opper 1797908468\r\n")
                                 << "*** Topic for #Pakistan: Be nice\r\n*** Topic set by opper on 2026-12-22 03:01\r\n"
                                 << false;
    QTest::newRow("no topic") << "/topic" << QStringList{"TOPIC #Pakistan"}
                              << QByteArray(":ngircd.test 331 tester #Pakistan :No topic is set\r\n")
                              << "*** #Pakistan: No topic is set\r\n" << false;
    QTest::newRow("topic set") << "/topic a new one" << QStringList{"TOPIC #Pakistan :a new one"}
                               << QByteArray(":tester!~john@localhost TOPIC #Pakistan :a new one\r\n")
                               << "*** tester changes the topic to: a new one\r\n" << false;
    QTest::newRow("topic without op") << "/topic mine" << QStringList{"TOPIC #Pakistan :mine"}
                                      << QByteArray(":ngircd.test 482 tester #Pakistan :You are not channel operator\r\n")
                                      << "*** #Pakistan: You are not channel operator\r\n" << false;
    QTest::newRow("names") << "/names" << QStringList{"NAMES #Pakistan"}
                           << QByteArray(":ngircd.test 353 tester = #Pakistan :tester @opper bob\r\n"
                                         ":ngircd.test 366 tester #Pakistan :End of NAMES list\r\n")
                           << "*** Names in #Pakistan: tester @opper bob\r\n*** #Pakistan: End of NAMES list\r\n"
                           << false;
    QTest::newRow("invite") << "/invite bob" << QStringList{"INVITE bob #Pakistan"}
                            << QByteArray(":ngircd.test 341 tester bob #Pakistan\r\n")
                            << "*** bob has been invited to #Pakistan\r\n" << false;
    QTest::newRow("invite of a member")
        << "/invite opper" << QStringList{"INVITE opper #Pakistan"}
        << QByteArray(":ngircd.test 443 tester opper #Pakistan :is already on channel\r\n")
        << "*** opper #Pakistan: is already on channel\r\n" << false;
    QTest::newRow("kick") << "/kick opper stop it" << QStringList{"KICK #Pakistan opper :stop it"}
                          << QByteArray(":tester!~john@localhost KICK #Pakistan opper :stop it\r\n")
                          << "*** opper was kicked by tester (stop it)\r\n" << false;
    QTest::newRow("kick without op") << "/kick opper" << QStringList{"KICK #Pakistan opper"}
                                     << QByteArray(":ngircd.test 482 tester #Pakistan :You are not channel operator\r\n")
                                     << "*** #Pakistan: You are not channel operator\r\n" << false;
    QTest::newRow("kick of nobody") << "/kick nobody" << QStringList{"KICK #Pakistan nobody"}
                                    << QByteArray(":ngircd.test 441 tester nobody #Pakistan :They aren't on that channel\r\n")
                                    << "*** nobody #Pakistan: They aren't on that channel\r\n" << false;
    QTest::newRow("modes shown") << "/mode" << QStringList{"MODE #Pakistan"}
                                 << QByteArray(":ngircd.test 324 tester #Pakistan +nt\r\n"
                                               ":ngircd.test 329 tester #Pakistan 1797908468\r\n")
                                 << "*** Modes of #Pakistan: +nt\r\n*** #Pakistan was created on 2026-12-22 03:01\r\n"
                                 << false;
    QTest::newRow("mode of a member") << "/mode +v opper" << QStringList{"MODE #Pakistan +v opper"}
                                      << QByteArray(":tester!~john@localhost MODE #Pakistan +v opper\r\n")
                                      << "*** tester sets mode +v opper\r\n" << false;
    QTest::newRow("the user's modes") << "/mode tester +i" << QStringList{"MODE tester +i"}
                                      << QByteArray(":tester MODE tester :+i\r\n") << "*** tester sets mode +i\r\n"
                                      << false;
    QTest::newRow("the user's modes shown") << "/mode tester" << QStringList{"MODE tester"}
                                            << QByteArray(":ngircd.test 221 tester +i\r\n") << "*** Your modes: +i\r\n"
                                            << false;
    QTest::newRow("mode of another's") << "/mode opper +i" << QStringList{"MODE opper +i"}
                                       << QByteArray(":ngircd.test 502 tester :Can't change modes for other users\r\n")
                                       << "*** Can't change modes for other users\r\n" << false;
    QTest::newRow("part, not on the channel")
        << "/part" << QStringList{"PART #Pakistan"}
        << QByteArray(":ngircd.test 442 tester #Pakistan :You are not on that channel\r\n")
        << "*** #Pakistan: You are not on that channel\r\n" << false;
    QTest::newRow("join of a full channel")
        << "/join #full" << QStringList{"PART #Pakistan", "JOIN #full"}
        << QByteArray(":ngircd.test 471 tester #full :Cannot join channel (+l) -- Channel is full, try later\r\n")
        << "*** #full: Cannot join channel (+l) -- Channel is full, try later\r\n" << false;
    QTest::newRow("join of an invite-only channel")
        << "/join #closed" << QStringList{"PART #Pakistan", "JOIN #closed"}
        << QByteArray(":ngircd.test 473 tester #closed :Cannot join channel (+i) -- Invited users only\r\n")
        << "*** #closed: Cannot join channel (+i) -- Invited users only\r\n" << false;
    QTest::newRow("join of a channel banned from")
        << "/join #banned" << QStringList{"PART #Pakistan", "JOIN #banned"}
        << QByteArray(":ngircd.test 474 tester #banned :Cannot join channel (+b) -- You are banned\r\n")
        << "**** You Are Banned.****\r\n**** You Are Banned.****\r\n" << false;
    QTest::newRow("join of no such channel")
        << "/join #nowhere" << QStringList{"PART #Pakistan", "JOIN #nowhere"}
        << QByteArray(":hybrid.test 403 tester #nowhere :No such channel\r\n")
        << "*** #nowhere: No such channel\r\n" << false;
    QTest::newRow("raw") << "/raw VERSION" << QStringList{"VERSION"}
                         << QByteArray(":ngircd.test 351 tester ngircd-26.1. ngircd.test :+IRCPLUS\r\n")
                         << "*** ngircd-26.1. ngircd.test: +IRCPLUS\r\n" << false;
    QTest::newRow("quote, as typed") << "/quote PRIVMSG  bob :a  b" << QStringList{"PRIVMSG  bob :a  b"}
                                     << QByteArray() << "" << false;
    QTest::newRow("raw without a line") << "/raw " << QStringList{} << QByteArray()
                                        << "*** /raw needs LINE; nothing was sent. " + kCommandList + "\r\n" << true;
    QTest::newRow("whois without a nick") << "/whois" << QStringList{} << QByteArray()
                                          << "*** /whois needs NICK; nothing was sent. " + kCommandList + "\r\n" << true;
    QTest::newRow("kick without a nick") << "/kick" << QStringList{} << QByteArray()
                                         << "*** /kick needs NICK; nothing was sent. " + kCommandList + "\r\n" << true;
    QTest::newRow("join without a channel") << "/join" << QStringList{} << QByteArray()
                                            << "*** /join needs #CHANNEL; nothing was sent. " + kCommandList + "\r\n"
                                            << true;
}
// clang-format on

void TestCommands::commandAnswered()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    QFETCH(bool, keptInBox);

    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    const QString before = h.view.transcript;
    QCOMPARE(h.type(typed), sent);
    QVERIFY(h.sync(answer));
    QVERIFY(h.view.transcript.startsWith(before));
    QCOMPARE(h.view.transcript.mid(before.size()), shown);
    QCOMPARE(h.view.outgoing, keptInBox ? typed : QString());
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Connected));
}

// clang-format off
void TestCommands::refusedOutsideAChannel_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sent"); // what goes all the same: it is no command about the channel

    QTest::newRow("part") << "/part" << QStringList{};
    QTest::newRow("topic") << "/topic new" << QStringList{};
    QTest::newRow("names") << "/names" << QStringList{};
    QTest::newRow("invite") << "/invite bob" << QStringList{};
    QTest::newRow("kick") << "/kick bob" << QStringList{};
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
    QVERIFY(h.sync(":opper!~o@localhost KICK #Pakistan tester :out\r\n"));
    QVERIFY(!h.session->inChannel());
    const QString before = h.view.transcript;
    QCOMPARE(h.type(typed), sent);
    if (sent.isEmpty()) {
        QCOMPARE(h.view.transcript, before + "*** You are in no channel: pick a channel to join one\r\n");
        QCOMPARE(h.view.outgoing, typed);
    } else {
        QCOMPARE(h.view.transcript, before);
        QCOMPARE(h.view.outgoing, QString());
    }
}

void TestCommands::refusedWhileNotConnected()
{
    Harness h(everyLineAtOnce());
    for (const QString& typed : {QStringLiteral("/whois bob"), QStringLiteral("/join #linux")}) {
        h.view.transcript.clear();
        h.view.outgoing = typed;
        h.view.enter();
        QCOMPARE(h.view.transcript, QStringLiteral("*** Not connected: nothing was sent\r\n"));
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
    QCOMPARE(h.view.channels, channelList() << QStringLiteral("linux"));
    QCOMPARE(h.view.channel, QStringLiteral("linux"));
    QVERIFY(h.view.members().isEmpty());
    QCOMPARE(h.view.outgoing, QString());
    // A line typed before the server has answered the join waits for it.
    QCOMPARE(h.type(QStringLiteral("early")), QStringList{});
    QVERIFY(h.sync(":tester!~john@localhost PART #Pakistan\r\n" + joinAnswer("linux", "tester bob")));
    QVERIFY(h.server.waitForLine(QStringLiteral("PRIVMSG #linux :early")));
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("*** Now talking in #linux\r\n<tester>early\r\n")));
    QCOMPARE(h.view.members(), (QStringList{"tester", "bob"}));
    QCOMPARE(h.type(QStringLiteral("hello")), QStringList{"PRIVMSG #linux :hello"});
    QVERIFY(h.sync(":bob!~b@localhost PRIVMSG #linux :hi\r\n"));
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("<tester>hello\r\n<bob>hi\r\n")));

    // Back to a channel of the list, named in another case: the picker shows its entry, and gains none.
    QCOMPARE(h.type(QStringLiteral("/join pakistan")), (QStringList{"PART #linux", "JOIN #Pakistan"}));
    QCOMPARE(h.view.channels, channelList() << QStringLiteral("linux"));
    QCOMPARE(h.view.channel, QStringLiteral("Pakistan"));
    // The channel added stays in the picker: a pick of it joins it again.
    h.view.channel = QStringLiteral("linux");
    h.view.pickChannel();
    QVERIFY(h.sync());
    QCOMPARE(h.server.lines.count(QStringLiteral("JOIN #linux")), 2);
}

void TestCommands::joinWithAKey()
{
    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    QCOMPARE(h.type(QStringLiteral("/join #secret wrong")), (QStringList{"PART #Pakistan", "JOIN #secret wrong"}));
    const QString before = h.view.transcript;
    QVERIFY(h.sync(":ngircd.test 475 tester #secret :Cannot join channel (+k) -- Wrong channel key\r\n"));
    QCOMPARE(h.view.transcript, before + "*** #secret: Cannot join channel (+k) -- Wrong channel key\r\n");
    QVERIFY(!h.session->inChannel());
    // The key given last is the one used, also by a later pick of the channel.
    QCOMPARE(h.type(QStringLiteral("/join #secret right")), (QStringList{"PART #secret", "JOIN #secret right"}));
    h.view.pickChannel();
    QVERIFY(h.sync());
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
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("*** You have left #Pakistan (good night)\r\n")));
    QVERIFY(h.view.members().isEmpty());
    QVERIFY(!h.session->inChannel());
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Connected));
    QVERIFY(h.view.connectedLayout);

    // A message has nowhere to go, and stays in the box.
    QCOMPARE(h.type(QStringLiteral("anyone?")), QStringList{});
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("*** You are in no channel: pick a channel to join one\r\n")));
    QCOMPARE(h.view.outgoing, QStringLiteral("anyone?"));
    // The next pick has nothing to leave: it joins.
    h.view.channel = QStringLiteral("Muslims");
    const qsizetype before = h.server.lines.size();
    h.view.pickChannel();
    QVERIFY(h.sync(joinAnswer("Muslims")));
    QCOMPARE(h.server.lines.mid(before, 1), QStringList{"JOIN #Muslims"});
    QVERIFY(h.session->inChannel());
    // Once in a channel again, a pick parts it as before.
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Help")));
    QVERIFY(h.server.lines.contains(QStringLiteral("PART #Muslims")));
}

void TestCommands::ignoreHidesANick()
{
    Harness h(everyLineAtOnce());
    // Without a CASEMAPPING from the server, rfc1459, the default: "[" is the capital of "{".
    QVERIFY(h.joinChannel(joinAnswer("Pakistan"), serverspeak::without(serverspeak::welcome(), "005")));
    QCOMPARE(h.type(QStringLiteral("/ignore Bob{")), QStringList{});
    QVERIFY(h.view.transcript.endsWith(
        QStringLiteral("*** Ignoring Bob{: their messages, notices and CTCP are neither shown nor answered\r\n")));
    QCOMPARE(h.view.outgoing, QString());
    QCOMPARE(h.type(QStringLiteral("/ignore BOB[")), QStringList{});
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("*** BOB[ is ignored already\r\n")));

    const QByteArray fromBob = ":bob[!~b@localhost PRIVMSG #Pakistan :channel line\r\n"
                               ":bob[!~b@localhost PRIVMSG tester :private line\r\n"
                               ":bob[!~b@localhost NOTICE tester :notice line\r\n"
                               ":bob[!~b@localhost NOTICE #Pakistan :channel notice\r\n"
                               ":bob[!~b@localhost PRIVMSG #Pakistan :\x01"
                               "ACTION waves\x01\r\n"
                               ":bob[!~b@localhost PRIVMSG tester :\x01"
                               "VERSION\x01\r\n";
    const QString before = h.view.transcript;
    const qsizetype sentBefore = h.server.lines.size();
    QVERIFY(h.sync(fromBob));
    QCOMPARE(h.view.transcript, before);
    QCOMPARE(h.server.lines.size(), sentBefore + 1); // the PONG alone: no VERSION reply
    // Everyone else is shown and answered.
    QVERIFY(h.sync(":carol!~c@localhost PRIVMSG #Pakistan :hi\r\n:carol!~c@localhost PRIVMSG tester :\x01"
                   "VERSION\x01\r\n"));
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("<carol>hi\r\n")));
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("NOTICE carol :\x01VERSION ")));

    QCOMPARE(h.type(QStringLiteral("/unignore bob[")), QStringList{});
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("*** No longer ignoring bob[\r\n")));
    QVERIFY(h.sync(":bob[!~b@localhost PRIVMSG #Pakistan :back\r\n"));
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("<bob[>back\r\n")));
    QCOMPARE(h.type(QStringLiteral("/unignore bob[")), QStringList{});
    QVERIFY(h.view.transcript.endsWith(QStringLiteral("*** bob[ was not ignored\r\n")));
}

// clang-format off
void TestCommands::ignoreTakesMasksAndFollowsNicks_data()
{
    QTest::addColumn<QByteArray>("before"); // what the server says before the /ignore
    QTest::addColumn<QString>("ignored");   // the /ignore argument
    QTest::addColumn<QByteArray>("lines");  // what it says after
    QTest::addColumn<QString>("shown");     // what the transcript gains of them

    const QByteArray none;
    QTest::newRow("a mask of a host")
        << none << "*!*@evil.example"
        << QByteArray(":troll!x@evil.example PRIVMSG #Pakistan :hidden\r\n:troll!x@good.example PRIVMSG #Pakistan :hi\r\n")
        << "<troll>hi\r\n";
    QTest::newRow("a mask of nicks, without user and host")
        << none << "cool*"
        << QByteArray(":coolguy!a@h PRIVMSG #Pakistan :hidden\r\n:Cool!a@h NOTICE tester :hidden\r\n"
                      ":kool!a@h PRIVMSG #Pakistan :hi\r\n:x!cool@h PRIVMSG #Pakistan :hey\r\n")
        << "<kool>hi\r\n<x>hey\r\n";
    QTest::newRow("a mask of one character")
        << none << "b?b!*@*"
        << QByteArray(":bob!a@h PRIVMSG #Pakistan :hidden\r\n:bb!a@h PRIVMSG #Pakistan :hi\r\n") << "<bb>hi\r\n";
    QTest::newRow("a mask folded as rfc1459 folds")
        << none << "COOL[*!*@*"
        << QByteArray(":cool{x!a@h PRIVMSG #Pakistan :hidden\r\n:coolx!a@h PRIVMSG #Pakistan :hi\r\n")
        << "<coolx>hi\r\n";
    QTest::newRow("a nick folded as ascii folds")
        << QByteArray(":ngircd.test 005 tester CASEMAPPING=ascii :are supported by this server\r\n") << "bob["
        << QByteArray(":BOB[!a@h PRIVMSG #Pakistan :hidden\r\n:bob{!a@h PRIVMSG #Pakistan :hi\r\n")
        << "<bob{>hi\r\n";
    QTest::newRow("invitations of the ignored")
        << none << "bob"
        << QByteArray(":bob!b@h INVITE tester #secret\r\n:carol!c@h INVITE tester #secret\r\n")
        << "*** carol invites tester to #secret\r\n";
    QTest::newRow("the new nick of an ignored nick, and the old")
        << none << "bob"
        << QByteArray(":bob!b@h NICK :rob\r\n:rob!b@h PRIVMSG #Pakistan :hidden\r\n:rob!b@h NICK :zed\r\n"
                      ":zed!b@h PRIVMSG tester :hidden\r\n:bob!b@h PRIVMSG #Pakistan :hidden\r\n"
                      ":carol!c@h NICK :dave\r\n:dave!c@h PRIVMSG #Pakistan :hi\r\n")
        << "<dave>hi\r\n";
    QTest::newRow("the new nick of one a mask ignores")
        << none << "bob*!*@*"
        << QByteArray(":bobby!b@h NICK :zed\r\n:zed!b@h PRIVMSG #Pakistan :hidden\r\n") << "";
}
// clang-format on

void TestCommands::ignoreTakesMasksAndFollowsNicks()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, ignored);
    QFETCH(QByteArray, lines);
    QFETCH(QString, shown);
    Harness h;
    // Without a CASEMAPPING from the server, rfc1459, unless the row's server says another.
    QVERIFY(h.joinChannel(joinAnswer("Pakistan"), serverspeak::without(serverspeak::welcome(), "005")));
    QVERIFY(h.sync(before));
    QCOMPARE(h.type("/ignore " + ignored), QStringList{});
    QVERIFY(h.view.transcript.endsWith("*** Ignoring " + ignored +
                                       ": their messages, notices and CTCP are neither shown nor answered\r\n"));
    const QString transcript = h.view.transcript;
    QVERIFY(h.sync(lines));
    QCOMPARE(h.view.transcript.mid(transcript.size()), shown);
}

void TestCommands::namesReplyShownOnlyWhenAsked()
{
    Harness h(everyLineAtOnce());
    QVERIFY(h.joinChannel());
    const QString joined = h.view.transcript;
    QVERIFY(!joined.contains(QStringLiteral("Names in")));
    QCOMPARE(h.type(QStringLiteral("/names")), QStringList{"NAMES #Pakistan"});
    QVERIFY(h.sync(":ngircd.test 353 tester = #Pakistan :tester @opper\r\n:ngircd.test 353 tester = #Pakistan :bob\r\n"
                   ":ngircd.test 366 tester #Pakistan :End of NAMES list\r\n"));
    QCOMPARE(h.view.transcript, joined + "*** Names in #Pakistan: tester @opper\r\n*** Names in #Pakistan: bob\r\n"
                                         "*** #Pakistan: End of NAMES list\r\n");
    // The member list follows the reply.
    QCOMPARE(h.view.members(), (QStringList{"tester", "@opper", "bob"}));
    // The names of a later join are not shown.
    h.view.channel = QStringLiteral("Help");
    h.view.pickChannel();
    QVERIFY(h.sync(joinAnswer("Help")));
    QVERIFY(!h.view.transcript.mid(joined.size()).contains(QStringLiteral("Names in #Help")));
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
