/*
 * Drives a client window with typed slash commands against a real IRC server, once for each kind
 * of server, and checks the result from both ends: the window's transcript, member list and
 * channel picker, and the lines that other clients' probes receive. Each test builds its own
 * session, in which the window sits in #Pakistan beside the op "opper". Since window and probes
 * use separate connections, a test waits for the effect of one command before it sends another
 * that depends on it. Checks that something did not happen come after a reply that closes the
 * exchange.
 */
#include "realclient.h"
#include "sessionsocket.h"

#include "document/channellist.h"
#include "net/socketcontrol.h"

#include <QtTest>

using namespace realclient;

namespace {

// The picker's texts in the order shown, so that a test can compare the last entry or the whole
// list.
QStringList pickerEntries(const DocChat& window)
{
    QStringList entries;
    for (int i = 0; i < window.cboChannels()->count(); ++i)
        entries << window.cboChannels()->itemText(i);
    return entries;
}

// The transcript's lines that start with \a start.
int linesStartingWith(const DocChat& window, const QString& start)
{
    int count = 0;
    // The text must open the line: the same words inside someone's message do not count.
    for (const QString& line : transcript(window).split(u'\n'))
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

// Polls for up to 20 seconds. The count covers the whole transcript, not just new lines, so to
// wait for a second line of the same start a caller passes 2; with 1 the earlier line would
// satisfy it at once.
bool waitForLineStartingWith(const DocChat& window, const QString& start, int times = 1)
{
    return waitFor([&] { return linesStartingWith(window, start) >= times; }, 20000);
}

} // namespace

/*!
    The everyday commands on the real servers: /join of a channel outside the list and back, /away as another
    client's WHOIS sees it, /whois answered, and /topic and /kick with the channel's op and without.
*/
class TestRealCommands : public QObject {
    Q_OBJECT
private slots:
    void joinOutsideTheListAndBack_data();
    void joinOutsideTheListAndBack();
    void awaySeenByAnotherClient_data();
    void awaySeenByAnotherClient();
    void whoisAnswered_data();
    void whoisAnswered();
    void topicAndKickWithOp_data();
    void topicAndKickWithOp();
    void topicAndKickRefusedWithoutOp_data();
    void topicAndKickRefusedWithoutOp();
};

// clang-format off
void TestRealCommands::joinOutsideTheListAndBack_data()
{
    // One row for each kind of server; Qt Test runs the test once per row, and QFETCH reads the
    // row's "kind".
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealCommands::joinOutsideTheListAndBack()
{
    QFETCH(QString, kind);
    RealSession session(kind);
    START_SESSION(session);
    DocChat& window = *session.window;
    IrcProbe& opper = session.opper;
    // This probe is in #elsewhere before the client comes, so it sees the client's JOIN and holds
    // the channel's op, which the member list below shows as "@elsewhere".
    IrcProbe elsewhere(QStringLiteral("elsewhere"));
    QVERIFY2(session.ready(elsewhere, QStringLiteral("elsewhere"), {QStringLiteral("#elsewhere")}),
             qPrintable(elsewhere.errorString()));

    type(window, QStringLiteral("/join #elsewhere"));
    // A join leaves the channel the window was in: opper, who stays in #Pakistan, must see the
    // PART.
    QVERIFY2(!opper.waitForLine(fromClient(QStringLiteral("PART :?#Pakistan"))).isEmpty(),
             qPrintable(opper.transcript()));
    QVERIFY2(!elsewhere.waitForLine(fromClient(QStringLiteral("JOIN :?#elsewhere$"))).isEmpty(),
             qPrintable(elsewhere.transcript()));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** Now talking in #elsewhere\n")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@elsewhere")}));
    // A channel outside the list is added at the picker's end, without its "#".
    QCOMPARE(pickerEntries(window).last(), QStringLiteral("elsewhere"));
    QCOMPARE(window.channelText(), QStringLiteral("elsewhere"));
    type(window, QStringLiteral("over here"));
    QVERIFY(!elsewhere.waitForLine(fromClient(QStringLiteral("PRIVMSG #elsewhere :over here$"))).isEmpty());
    // Looked for only after the line has reached #elsewhere, and in any form: what is typed now
    // must not go to the old channel.
    QVERIFY(opper.findLine(QRegularExpression(QStringLiteral("over here"))).isEmpty());

    // And back to the channel of the list.
    type(window, QStringLiteral("/join #Pakistan"));
    QVERIFY(!elsewhere.waitForLine(fromClient(QStringLiteral("PART :?#elsewhere"))).isEmpty());
    QVERIFY(!opper.waitForLine(kClientJoined).isEmpty());
    // The second such line: the first came when the session started, and would pass this wait
    // before the client was back.
    QVERIFY(waitForTranscript(window, QStringLiteral("*** Now talking in #Pakistan\n"), 2));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    QCOMPARE(window.channelText(), QStringLiteral("Pakistan"));
    // Exactly one entry more than the built-in list: coming back to Pakistan adds no duplicate,
    // and "elsewhere" stays.
    QCOMPARE(pickerEntries(window), channelList() << QStringLiteral("elsewhere"));
    QCOMPARE(winsockOf(window.session()).state(), int(SocketControl::Connected));
    window.cmdClose()->click();
}

// clang-format off
void TestRealCommands::awaySeenByAnotherClient_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealCommands::awaySeenByAnotherClient()
{
    QFETCH(QString, kind);
    RealSession session(kind);
    START_SESSION(session);
    DocChat& window = *session.window;
    IrcProbe& opper = session.opper;

    type(window, QStringLiteral("/away gone for lunch"));
    // The server has confirmed the away state before opper asks. The two commands travel on
    // different connections, so without this wait the WHOIS could be handled first.
    QVERIFY2(waitForTranscript(window, QStringLiteral("*** You have been marked as being away\n")),
             qPrintable(transcript(window)));
    opper.send(QStringLiteral("WHOIS tester"));
    QVERIFY2(!opper.waitForLine(QRegularExpression(QStringLiteral(" 301 opper tester :gone for lunch$"))).isEmpty(),
             qPrintable(opper.transcript()));
    // 318 ends the WHOIS reply, so the first answer is complete before the second is asked for.
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" 318 opper tester "))).isEmpty());

    // Back: the next WHOIS has no away line before its end.
    type(window, QStringLiteral("/away"));
    QVERIFY2(waitForTranscript(window, QStringLiteral("*** You are no longer marked as being away\n")),
             qPrintable(transcript(window)));
    // Marks where the second answer begins. The first one's 301 is still among the received lines
    // and would fail the check below; with 40 lines heard, mid(40) leaves only those that came
    // later.
    const qsizetype heard = opper.receivedLines().size();
    opper.send(QStringLiteral("WHOIS tester"));
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" 318 opper tester "))).isEmpty());
    QVERIFY2(
        opper.receivedLines().mid(heard).filter(QRegularExpression(QStringLiteral(" 301 opper tester "))).isEmpty(),
        qPrintable(opper.transcript()));
    window.cmdClose()->click();
}

// clang-format off
void TestRealCommands::whoisAnswered_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealCommands::whoisAnswered()
{
    QFETCH(QString, kind);
    RealSession session(kind);
    START_SESSION(session);
    DocChat& window = *session.window;

    type(window, QStringLiteral("/whois opper"));
    // 311, 319 and 318, in the transcript's words.
    QVERIFY2(waitForLineStartingWith(window, QStringLiteral("*** opper: End of ")), qPrintable(transcript(window)));
    // Taken once the closing line is there, so the lines before it can be checked in one copy
    // without further waiting.
    const QString shown = transcript(window);
    // The user name may carry a "~", which servers put before a name that no ident answer
    // confirmed.
    QVERIFY2(shown.contains(QRegularExpression(QStringLiteral("\n\\*\\*\\* opper is ~?\\w+@\\S+ \\(.*\\)\n"))),
             qPrintable(shown));
    // The "@" is opper's op; the optional space allows for servers that end the channel list with
    // one.
    QVERIFY2(shown.contains(QRegularExpression(QStringLiteral("\n\\*\\*\\* opper is on @#Pakistan ?\n"))),
             qPrintable(shown));
    // The server's line: the dot required in the name tells it from the channel line, as
    // "@#Pakistan" has none.
    QVERIFY2(shown.contains(QRegularExpression(QStringLiteral("\n\\*\\*\\* opper is on \\S+\\.\\S+ \\("))),
             qPrintable(shown));

    type(window, QStringLiteral("/whois nobody"));
    // Only the start is compared, so "No such nick/channel" passes as well as "No such nick".
    QVERIFY2(waitForLineStartingWith(window, QStringLiteral("*** nobody: No such nick")),
             qPrintable(transcript(window)));
    window.cmdClose()->click();
}

// clang-format off
void TestRealCommands::topicAndKickWithOp_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealCommands::topicAndKickWithOp()
{
    QFETCH(QString, kind);
    RealSession session(kind);
    START_SESSION(session);
    DocChat& window = *session.window;

    // The first to join a new channel holds its op.
    type(window, QStringLiteral("/join #brevlo-ops"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** Now talking in #brevlo-ops\n")));
    // The client must hold the op before the victim joins, or the victim could be the first in the
    // channel and get it instead.
    QVERIFY(waitForMembers(window, {QStringLiteral("@tester")}));
    IrcProbe victim(QStringLiteral("victim"));
    QVERIFY2(session.ready(victim, QStringLiteral("victim"), {QStringLiteral("#brevlo-ops")}),
             qPrintable(victim.errorString()));
    QVERIFY(waitForMembers(window, {QStringLiteral("@tester"), QStringLiteral("victim")}));

    type(window, QStringLiteral("/topic Set by the client"));
    QVERIFY2(!victim.waitForLine(fromClient(QStringLiteral("TOPIC #brevlo-ops :Set by the client$"))).isEmpty(),
             qPrintable(victim.transcript()));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** tester changes the topic to: Set by the client\n")));
    // Without text the command asks for the topic. The answer is worded "Topic for", so the line
    // about the change cannot pass for it, and it shows that the server kept the text.
    type(window, QStringLiteral("/topic"));
    QVERIFY2(waitForTranscript(window, QStringLiteral("*** Topic for #brevlo-ops: Set by the client\n")),
             qPrintable(transcript(window)));

    // The first word is the nick and the rest the reason; the channel is not typed but is the one
    // the window is in, as the KICK line expected below shows.
    type(window, QStringLiteral("/kick victim enough"));
    QVERIFY2(!victim.waitForLine(fromClient(QStringLiteral("KICK #brevlo-ops victim :enough$"))).isEmpty(),
             qPrintable(victim.transcript()));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** victim was kicked by tester (enough)\n")));
    QVERIFY(waitForMembers(window, {QStringLiteral("@tester")}));
    window.cmdClose()->click();
}

// clang-format off
void TestRealCommands::topicAndKickRefusedWithoutOp_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealCommands::topicAndKickRefusedWithoutOp()
{
    QFETCH(QString, kind);
    RealSession session(kind);
    START_SESSION(session);
    DocChat& window = *session.window;
    IrcProbe& opper = session.opper;
    // Only the op may set the topic (the channel may have it so already, and then nothing answers the MODE).
    opper.send(QStringLiteral("MODE #Pakistan +t"));
    // Asks for the modes on the same connection, so the 324 reply describes the channel after the
    // +t has been handled. A reply of "+nt" matches, with \w* taking the "n". The client tries its
    // /topic only after that.
    opper.send(QStringLiteral("MODE #Pakistan"));
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" 324 opper #Pakistan :?\\+\\w*t"))).isEmpty());

    // Each refusal is the server's 482, about the channel.
    type(window, QStringLiteral("/topic mine now"));
    // Only the prefix is compared, because the wording after it is the server's own.
    QVERIFY2(waitForLineStartingWith(window, QStringLiteral("*** #Pakistan: ")), qPrintable(transcript(window)));
    type(window, QStringLiteral("/kick opper"));
    // Two lines in all: the refusal of /topic is still in the transcript and would satisfy a wait
    // for one.
    QVERIFY2(waitForLineStartingWith(window, QStringLiteral("*** #Pakistan: "), 2), qPrintable(transcript(window)));
    // Logs how this server words the refusal: the first section drops everything up to the first
    // prefix, the second cuts at the line's end, leaving the text of the /topic refusal.
    qInfo("%s: %s", qPrintable(kind),
          qPrintable(transcript(window).section(QStringLiteral("*** #Pakistan: "), 1).section(u'\n', 0, 0)));
    // Nothing changed: opper saw neither, and is still there.
    opper.send(QStringLiteral("TOPIC #Pakistan"));
    // 331 means no topic is set, 332 gives it; either will do. The reply comes after both
    // refusals, so a TOPIC or KICK passed on to opper would have arrived before it, and the search
    // below can be made without waiting.
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" (331|332) opper #Pakistan "))).isEmpty());
    QVERIFY(opper.findLine(fromClient(QStringLiteral("(TOPIC|KICK) "))).isEmpty());
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    QCOMPARE(winsockOf(window.session()).state(), int(SocketControl::Connected));
    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealCommands)
#include "tst_realcommands.moc"
