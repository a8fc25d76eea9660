/*
 * Takes command lines as a user would type them through parsing to the line sent to the server.
 * parseTypedLine() sorts the text into a kind with its arguments, and commandWireLine() turns that
 * into one IRC line for the current channel. A line that cannot be used gives an empty wire line
 * and a message from typedLineProblem(). The last test adds typedLines() before and encodeLine()
 * after these steps, to check that typed text cannot smuggle a second line onto the wire.
 */
#include "irc/commandtable.h"
#include "irc/linecodec.h"
#include "irc/typedline.h"

#include <QtTest>

using Kind = irc::TypedLine::Kind;
// Lets the test table hold the enum in a QVariant for addColumn and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(irc::TypedLine::Kind)

/*!
    The everyday commands as typed: what each reads as, the one line it sends for the channel #Pakistan,
    whether it needs the user to be in a channel, and what is refused.
*/
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void wireLine_data();
    void wireLine();
    void refused_data();
    void refused();
    void nothingTypedStartsAnotherLine_data();
    void nothingTypedStartsAnotherLine();
};

// clang-format off
void TestCommandLine::wireLine_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("needsChannel");

    QTest::newRow("join") << "/join #Help" << Kind::Join << "JOIN #Help" << false;
    // A missing # is added. The row for ##c++ below shows that a name which already starts with
    // one gets no other.
    QTest::newRow("join without #") << "/JOIN linux" << Kind::Join << "JOIN #linux" << false;
    // Runs of blanks count as one separator, and words after the key are dropped.
    QTest::newRow("join with a key") << "/join  #secret  hunter2 extra" << Kind::Join << "JOIN #secret hunter2" << false;
    QTest::newRow("join ##") << "/join ##c++" << Kind::Join << "JOIN ##c++" << false;
    QTest::newRow("part") << "/part" << Kind::Part << "PART #Pakistan" << true;
    // Blanks around the reason are trimmed while those inside stay. The colon put before it lets a
    // reason of several words travel as one parameter.
    QTest::newRow("part with a reason") << "/part  off to bed " << Kind::Part << "PART #Pakistan :off to bed" << true;
    QTest::newRow("topic shown") << "/topic" << Kind::Topic << "TOPIC #Pakistan" << true;
    // Blanks alone count as no text, so the topic is asked for and not cleared.
    QTest::newRow("topic blanks only") << "/topic   " << Kind::Topic << "TOPIC #Pakistan" << true;
    QTest::newRow("topic set") << "/Topic Welcome: be nice" << Kind::Topic << "TOPIC #Pakistan :Welcome: be nice" << true;
    QTest::newRow("away") << "/away lunch, back at 2" << Kind::Away << "AWAY :lunch, back at 2" << false;
    QTest::newRow("back") << "/away" << Kind::Away << "AWAY" << false;
    QTest::newRow("whois") << "/whois bob" << Kind::Whois << "WHOIS bob" << false;
    QTest::newRow("whois first word only") << "/WHOIS bob carol" << Kind::Whois << "WHOIS bob" << false;
    QTest::newRow("names") << "/names" << Kind::Names << "NAMES #Pakistan" << true;
    // Naming a channel replaces the current one, so the command also works when the user is in
    // none. The bare /names above needs one.
    QTest::newRow("names of another channel") << "/names #Help" << Kind::Names << "NAMES #Help" << false;
    QTest::newRow("invite") << "/invite bob" << Kind::Invite << "INVITE bob #Pakistan" << true;
    QTest::newRow("kick") << "/kick bob" << Kind::Kick << "KICK #Pakistan bob" << true;
    QTest::newRow("kick with a reason") << "/kick bob  stop flooding" << Kind::Kick
                                        << "KICK #Pakistan bob :stop flooding" << true;
    QTest::newRow("mode shown") << "/mode" << Kind::Mode << "MODE #Pakistan" << true;
    // The first word decides the target: if it starts with + or -, the modes are for the current
    // channel; otherwise, as with tester below, it is itself the target.
    QTest::newRow("mode of the channel") << "/mode +o bob" << Kind::Mode << "MODE #Pakistan +o bob" << true;
    QTest::newRow("mode taken") << "/mode -m" << Kind::Mode << "MODE #Pakistan -m" << true;
    QTest::newRow("mode of another target") << "/mode tester +i" << Kind::Mode << "MODE tester +i" << false;
    QTest::newRow("mode of another channel") << "/mode #Help +t" << Kind::Mode << "MODE #Help +t" << false;
    // The text goes out as typed, including the two blanks after "hi".
    QTest::newRow("raw") << "/raw PRIVMSG bob :hi  there" << Kind::Raw << "PRIVMSG bob :hi  there" << false;
    QTest::newRow("quote") << "/QUOTE VERSION" << Kind::Raw << "VERSION" << false;
    // Leading blanks, here a no-break space, do not hide the slash, and those between the command
    // and its text are dropped.
    QTest::newRow("raw after blanks") << "\u00a0/raw   LUSERS" << Kind::Raw << "LUSERS" << false;
    // Ignoring sends nothing.
    QTest::newRow("ignore") << "/ignore bob" << Kind::Ignore << "" << false;
    QTest::newRow("unignore") << "/unignore bob" << Kind::Unignore << "" << false;
}
// clang-format on

void TestCommandLine::wireLine()
{
    QFETCH(QString, typed);
    QFETCH(Kind, kind);
    QFETCH(QString, sent);
    QFETCH(bool, needsChannel);

    const irc::TypedLine line = irc::parseTypedLine(typed);
    QCOMPARE(line.kind, kind);
    // The channel is passed without its #; the wire line adds it.
    QCOMPARE(irc::commandWireLine(line, u"Pakistan"), sent);
    QCOMPARE(irc::needsChannel(line), needsChannel);
}

// clang-format off
void TestCommandLine::refused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem"); // before "; nothing was sent. Commands: ..."

    QTest::newRow("join without a channel") << "/join" << "*** /join needs #CHANNEL";
    // A # with no name after it counts as a missing channel.
    QTest::newRow("join of # alone") << "/join #" << "*** /join needs #CHANNEL";
    // In IRC a comma separates several targets, so it cannot be part of one channel name.
    QTest::newRow("join of two channels") << "/join #a,#b" << "*** /join needs #CHANNEL";
    // A leading colon would mark the last parameter on the wire, so no argument that must be a
    // single word may start with one.
    QTest::newRow("join of a colon word") << "/join :#a" << "*** /join needs #CHANNEL";
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the b
    // would be read as part of the character's code.
    QTest::newRow("join with a control character") << "/join #a\x07" "b" << "*** /join needs #CHANNEL";
    QTest::newRow("whois") << "/whois" << "*** /whois needs NICK";
    QTest::newRow("whois of a colon word") << "/whois :bob" << "*** /whois needs NICK";
    QTest::newRow("invite") << "/invite  " << "*** /invite needs NICK";
    QTest::newRow("kick") << "/KICK" << "*** /kick needs NICK";
    QTest::newRow("ignore") << "/ignore" << "*** /ignore needs NICK";
    QTest::newRow("unignore") << "/unignore" << "*** /unignore needs NICK";
    QTest::newRow("raw") << "/raw" << "*** /raw needs LINE";
    QTest::newRow("quote of blanks") << "/quote   " << "*** /quote needs LINE";
    QTest::newRow("a command not known") << "/wohis bob" << "*** Unknown command /wohis";
}
// clang-format on

void TestCommandLine::refused()
{
    QFETCH(QString, typed);
    QFETCH(QString, problem);

    const irc::TypedLine line = irc::parseTypedLine(typed);
    // A refusal has two forms: a known command that lacks its argument, or a name that is not a
    // command.
    QVERIFY(line.kind == Kind::MissingArgument || line.kind == Kind::Unknown);
    // The empty wire line backs up the "nothing was sent" that the user is told.
    QVERIFY(irc::commandWireLine(line, u"Pakistan").isEmpty());
    const QString shown = irc::typedLineProblem(line);
    // Only the start is compared; the full list of commands follows it.
    QVERIFY2(shown.startsWith(problem + QStringLiteral("; nothing was sent. Commands: /join #CHANNEL [KEY], ")),
             qPrintable(shown));
}

// clang-format off
void TestCommandLine::nothingTypedStartsAnotherLine_data()
{
    QTest::addColumn<QString>("typed");

    // A line break cannot reach a typed line (the box's lines are cut apart first); what else could end the
    // line on its way out is taken out there.
    QTest::newRow("raw with a NUL") << QStringLiteral("/raw PRIVMSG bob :a") + QChar(0) + QStringLiteral("QUIT");
    // A bare CR counts too, because some servers end a line at either character.
    QTest::newRow("raw with a lone CR") << "/raw PRIVMSG bob :a\rQUIT :x";
    QTest::newRow("topic with a LF") << "/topic a\nQUIT :x";
    QTest::newRow("kick reason with CR LF") << "/kick bob a\r\nQUIT :x";
    QTest::newRow("away with a LF") << "/away a\nQUIT :x";
}
// clang-format on

void TestCommandLine::nothingTypedStartsAnotherLine()
{
    QFETCH(QString, typed);

    // As Enter takes it: each line of the box on its own.
    const QStringList lines = irc::typedLines(typed);
    // first() below needs at least one element.
    QVERIFY(!lines.isEmpty());
    const irc::TypedLine first = irc::parseTypedLine(lines.first());
    const QByteArray sent = irc::encodeLine(irc::commandWireLine(first, u"Pakistan"));
    // One LF and one CR in all, together with the ending checked below, mean that the terminator
    // is the only line break in the bytes.
    QCOMPARE(sent.count('\n'), 1);
    QCOMPARE(sent.count('\r'), 1);
    QVERIFY(sent.endsWith("\r\n"));
    QVERIFY(!sent.contains('\0'));
    // What followed a line break is a line of its own, read as typed: here a channel message, no command.
    for (const QString& later : lines.mid(1))
        QCOMPARE(irc::parseTypedLine(later).kind, Kind::Message);
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
