/*
 * Tests the way from what the user types or pastes to what may be sent, and when. typedLines()
 * cuts pasted text into lines, parseTypedLine() sorts one line into a kind with its target and
 * text, and typedLineProblem() words the refusal of a line that cannot be carried out. A rule
 * running through the rows is that a command must not end up as a channel message, since a
 * password may follow it. pacing() is apart from the rest and tests SendPacing on a simulated
 * clock, without waiting.
 */
#include "irc/commandtable.h"
#include "irc/typedline.h"
#include "session/sendpacing.h"

#include <QtTest>

using Kind = irc::TypedLine::Kind;
Q_DECLARE_METATYPE(irc::TypedLine::Kind)

// Every command, as the refusal of an unknown one lists them (the command table's own test holds its text).
const QString kCommandList = irc::typedCommandList();

class TestTypedLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void leadingBlanks_data();
    void leadingBlanks();
    void pastedLines_data();
    void pastedLines();
    void problemNamesOnlyTheCommand_data();
    void problemNamesOnlyTheCommand();
    void pacing_data();
    void pacing();
};

// clang-format off
void TestTypedLine::parse_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Kind>("kind");
    // Filled only for MissingArgument and Unknown, where the refusal has to name the command. For
    // the other kinds it stays empty, as the kind says enough.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");

    QTest::newRow("message") << "hello all" << Kind::Message << "" << "" << "hello all";
    // The blanks belong to the message here, while before a "/" they are skipped.
    QTest::newRow("message with leading blanks kept") << "  indented" << Kind::Message << "" << "" << "  indented";
    QTest::newRow("empty") << "" << Kind::Empty << "" << "" << "";
    QTest::newRow("blanks alone") << "   " << Kind::Empty << "" << "" << "";
    QTest::newRow("slash inside a message") << "and/or /me" << Kind::Message << "" << "" << "and/or /me";
    QTest::newRow("double slash") << "//me is not a command" << Kind::Message << "" << "" << "/me is not a command";
    QTest::newRow("double slash alone") << "//" << Kind::Message << "" << "" << "/";
    // Unlike in a plain message the blanks are lost, together with the first slash.
    QTest::newRow("double slash after blanks") << "  //x" << Kind::Message << "" << "" << "/x";

    QTest::newRow("me") << "/me waves" << Kind::Action << "" << "" << "waves";
    // Blanks between the command and its text are skipped as a run; those within the text are
    // kept.
    QTest::newRow("me keeps inner blanks") << "/me  waves  twice" << Kind::Action << "" << "" << "waves  twice";
    QTest::newRow("ME in capitals") << "/ME waves" << Kind::Action << "" << "" << "waves";
    QTest::newRow("me after blanks") << "   /me waves" << Kind::Action << "" << "" << "waves";
    QTest::newRow("me without text") << "/me" << Kind::MissingArgument << "me" << "" << "";
    QTest::newRow("me with blanks only") << "/me    " << Kind::MissingArgument << "me" << "" << "";
    // The whole word is compared, so a command's name at the start of a longer word does not
    // count.
    QTest::newRow("mean is no me") << "/mean it" << Kind::Unknown << "mean" << "" << "";

    QTest::newRow("msg") << "/msg NickServ IDENTIFY secret" << Kind::PrivateMessage << "" << "NickServ"
                         << "IDENTIFY secret";
    QTest::newRow("Msg, blanks between words") << "/Msg   bob    hi  there" << Kind::PrivateMessage << ""
                                                << "bob" << "hi  there";
    QTest::newRow("msg to a channel") << "/msg #other hi" << Kind::PrivateMessage << "" << "#other" << "hi";
    QTest::newRow("msg without text") << "/msg NickServ" << Kind::MissingArgument << "msg" << "" << "";
    QTest::newRow("msg with blank text") << "/msg NickServ   " << Kind::MissingArgument << "msg" << "" << "";
    QTest::newRow("msg without anything") << "/msg" << Kind::MissingArgument << "msg" << "" << "";
    // In IRC a leading ":" opens the last parameter, which would take the rest of the line with
    // it. Such a target therefore counts as missing.
    QTest::newRow("msg to a colon target") << "/msg :x hi" << Kind::MissingArgument << "msg" << "" << "";

    QTest::newRow("notice") << "/notice #Pakistan hi all" << Kind::Notice << "" << "#Pakistan" << "hi all";
    // A known command is given in small letters however it was typed; an unknown one keeps its
    // case, as "MODUS" below.
    QTest::newRow("NOTICE without text") << "/NOTICE bob" << Kind::MissingArgument << "notice" << "" << "";

    QTest::newRow("nick") << "/nick bob" << Kind::Nick << "" << "bob" << "";
    QTest::newRow("nick, first word only") << "/nick bob extra" << Kind::Nick << "" << "bob" << "";
    QTest::newRow("nick without one") << "/nick" << Kind::MissingArgument << "nick" << "" << "";
    QTest::newRow("nick with a colon") << "/nick :bob" << Kind::MissingArgument << "nick" << "" << "";

    QTest::newRow("quit") << "/quit" << Kind::Quit << "" << "" << "";
    // The reason loses the blanks at both ends, also the one after "lunch".
    QTest::newRow("quit with a reason") << "/QUIT  gone for lunch " << Kind::Quit << "" << "" << "gone for lunch";

    QTest::newRow("slash alone") << "/" << Kind::Unknown << "" << "" << "";
    // The word after the blank is not taken as the command, so the command is empty as for "/"
    // alone.
    QTest::newRow("slash and blank") << "/ hello" << Kind::Unknown << "" << "" << "";
    // What follows an unknown command is not kept in target or text, so no later step can show or
    // send it.
    QTest::newRow("unknown") << "/jion #x" << Kind::Unknown << "jion" << "" << "";
    QTest::newRow("unknown keeps its case") << "/MODUS +i" << Kind::Unknown << "MODUS" << "" << "";
}
// clang-format on

void TestTypedLine::parse()
{
    QFETCH(QString, typed);
    QFETCH(Kind, kind);
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QString, text);

    const irc::TypedLine line = irc::parseTypedLine(typed);
    QCOMPARE(line.kind, kind);
    QCOMPARE(line.command, command);
    QCOMPARE(line.target, target);
    QCOMPARE(line.text, text);
}

// clang-format off
void TestTypedLine::leadingBlanks_data()
{
    QTest::addColumn<QString>("blank");

    // Every space of Unicode (Zs), the line and paragraph separators, the white space among the controls, and
    // the characters that show as nothing.
    const QList<QPair<const char*, char16_t>> blanks{
        {"space", 0x20}, {"no-break space", 0xa0}, {"ogham space mark", 0x1680}, {"en quad", 0x2000},
        {"em quad", 0x2001}, {"en space", 0x2002}, {"em space", 0x2003}, {"three-per-em space", 0x2004},
        {"four-per-em space", 0x2005}, {"six-per-em space", 0x2006}, {"figure space", 0x2007},
        {"punctuation space", 0x2008}, {"thin space", 0x2009}, {"hair space", 0x200a},
        {"narrow no-break space", 0x202f}, {"medium mathematical space", 0x205f}, {"ideographic space", 0x3000},
        {"line separator", 0x2028}, {"paragraph separator", 0x2029},
        {"tab", u'\t'}, {"line feed", u'\n'}, {"vertical tab", 0x0b}, {"form feed", 0x0c}, {"carriage return", u'\r'},
        {"next line", 0x85},
        {"zero-width space", 0x200b}, {"zero-width non-joiner", 0x200c}, {"zero-width joiner", 0x200d},
        {"word joiner", 0x2060}, {"byte-order mark", 0xfeff}};
    for (const auto& [name, blank] : blanks)
        QTest::newRow(name) << QString(QChar(blank));
    // Without any blank the same checks must hold, which shows that they test the blanks and not
    // the commands.
    QTest::newRow("none") << QString();
    // Skipping has to go on over a change of kind, not just over repeats of one character.
    QTest::newRow("a run of different ones") << QStringLiteral("\ufeff\u200b \t\u00a0\u3000");
}
// clang-format on

void TestTypedLine::leadingBlanks()
{
    QFETCH(QString, blank);

    // Before the "/", blanks do not count: the command stays a command, and its password never reaches the channel.
    const irc::TypedLine msg = irc::parseTypedLine(blank + QStringLiteral("/msg NickServ IDENTIFY hunter2"));
    QCOMPARE(msg.kind, Kind::PrivateMessage);
    QCOMPARE(msg.target, QStringLiteral("NickServ"));
    QCOMPARE(msg.text, QStringLiteral("IDENTIFY hunter2"));
    QCOMPARE(irc::parseTypedLine(blank + QStringLiteral("/me waves")).kind, Kind::Action);
    // A mistyped command must stay Unknown. As a Message, it would take the password to the
    // channel.
    QCOMPARE(irc::parseTypedLine(blank + QStringLiteral("/mgs NickServ IDENTIFY hunter2")).kind, Kind::Unknown);
    // "//" stands for a "/" as it does after spaces.
    const irc::TypedLine slash = irc::parseTypedLine(blank + QStringLiteral("//x"));
    QCOMPARE(slash.kind, Kind::Message);
    QCOMPARE(slash.text, QStringLiteral("/x"));
    // A message keeps them, and blanks alone are nothing to send.
    const irc::TypedLine message = irc::parseTypedLine(blank + QStringLiteral("hello"));
    QCOMPARE(message.kind, Kind::Message);
    QCOMPARE(message.text, blank + QStringLiteral("hello"));
    QCOMPARE(irc::parseTypedLine(blank + blank).kind, Kind::Empty);
    // A character that shows is no blank.
    QCOMPARE(irc::parseTypedLine(blank + QStringLiteral("x/msg NickServ hi")).kind, Kind::Message);
}

// clang-format off
void TestTypedLine::pastedLines_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one line") << "hello" << QStringList{"hello"};
    QTest::newRow("nothing") << "" << QStringList{};
    QTest::newRow("a command after a message")
        << "first line\n/msg NickServ IDENTIFY hunter6" << QStringList{"first line", "/msg NickServ IDENTIFY hunter6"};
    // CR LF counts as one break, and the one at the end does not start a further line.
    QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("CR alone") << "a\rb" << QStringList{"a", "b"};
    // The empty line between the two breaks is dropped, so the result is the same as for one.
    QTest::newRow("LF CR is two breaks") << "a\n\rb" << QStringList{"a", "b"};
    // The part after the separator becomes a line of its own, so parseTypedLine() can see its
    // command.
    QTest::newRow("line separator") << "a\u2028/me b" << QStringList{"a", "/me b"};
    QTest::newRow("paragraph separator") << "a\u2029b" << QStringList{"a", "b"};
    QTest::newRow("next line") << "a\u0085b" << QStringList{"a", "b"};
    QTest::newRow("every kind in a row") << "1\r\n2\n3\r4\u20285\u20296\u00857"
                                         << QStringList{"1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("empty lines dropped") << "\r\n\r\na\n\n\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("lines of blanks dropped") << "a\n \t\u00a0\n\u200b\ufeff\nb" << QStringList{"a", "b"};
    QTest::newRow("line breaks alone") << "\r\n\n\r\u2028" << QStringList{};
    QTest::newRow("blanks inside and around kept") << "  a  b \n\tc" << QStringList{"  a  b ", "\tc"};
    // NULs have to go before empty lines are dropped: the second line holds nothing else and must
    // vanish.
    QTest::newRow("NUL removed") << QStringLiteral("a") + QChar(0) + QStringLiteral("b\n") + QChar(0)
                                 << QStringList{"ab"};
    // Vertical tab and form feed count as blanks in front of a command, but they do not break a
    // line.
    QTest::newRow("no break inside a line") << "a\u000bb\u000cc" << QStringList{"a\u000bb\u000cc"};
}
// clang-format on

void TestTypedLine::pastedLines()
{
    QFETCH(QString, pasted);
    QFETCH(QStringList, lines);
    QCOMPARE(irc::typedLines(pasted), lines);
}

// clang-format off
void TestTypedLine::problemNamesOnlyTheCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");

    const QString list = QStringLiteral("; nothing was sent. ") + kCommandList;
    QTest::newRow("unknown, with a password after it")
        << "/mgs NickServ IDENTIFY secret" << QStringLiteral("*** Unknown command /mgs") + list;
    QTest::newRow("slash alone") << "/" << QStringLiteral("*** \"/\" alone is no command") + list;
    QTest::newRow("me") << "/ME" << QStringLiteral("*** /me needs TEXT") + list;
    QTest::newRow("msg") << "/msg NickServ" << QStringLiteral("*** /msg needs NICK and TEXT") + list;
    QTest::newRow("notice") << "/notice" << QStringLiteral("*** /notice needs TARGET and TEXT") + list;
    QTest::newRow("nick") << "/nick" << QStringLiteral("*** /nick needs NEWNICK") + list;
    // The control character is removed before the name is cut to 30 characters, so "4" and 29 of
    // the "x" remain; had it counted, only 28 would. The literal is split so that "4" is not read
    // into the hex escape.
    QTest::newRow("control characters and length")
        << "/\x03" "4" + QString(100, u'x') << QStringLiteral("*** Unknown command /4") + QString(29, u'x') + list;
}
// clang-format on

void TestTypedLine::problemNamesOnlyTheCommand()
{
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    const QString shown = irc::typedLineProblem(irc::parseTypedLine(typed));
    QCOMPARE(shown, problem);
    // Holds the rule apart from the exact text: a row whose expected problem repeated the password
    // would still fail here.
    QVERIFY(!shown.contains(QStringLiteral("secret")));
}

// clang-format off
void TestTypedLine::pacing_data()
{
    // Times at which the user hands lines over (seconds), and when each may leave.
    QTest::addColumn<int>("burst");
    // Seconds in which one line of the burst is won back, and so the distance between lines once
    // the burst is used up.
    QTest::addColumn<double>("interval");
    QTest::addColumn<QList<double>>("handed");
    QTest::addColumn<QList<double>>("leaves");
    QTest::addColumn<int>("resetAfter"); // the queue is dropped (Close) once this many lines have left; -1: never

    // Round brackets make eight copies of 10.0; braces would make a list of the two numbers.
    const QList<double> eightAtOnce(8, 10.0);
    // Five lines leave at once, the next at 10 + 2.2 = 12.2 and so on. Starting at 10 shows that a
    // new schedule does not count from time 0.
    QTest::newRow("burst, then the steady rate")
        << 5 << 2.2 << eightAtOnce << QList<double>{10, 10, 10, 10, 10, 12.2, 14.4, 16.6} << -1;
    // The pause of 27.8 seconds is longer than the 11 that five lines need, yet no more than five
    // leave at once: unused time does not add up beyond the burst.
    QTest::newRow("a pause pays the burst back")
        << 5 << 2.2 << QList<double>{0, 0, 0, 0, 0, 0, 30, 30, 30, 30, 30, 30}
        << QList<double>{0, 0, 0, 0, 0, 2.2, 30, 30, 30, 30, 30, 32.2} << -1;
    // The sixth line at 2.2 uses up what was won back. By 6.6 another 4.4 seconds have passed,
    // worth two lines, so the third waits until 8.8.
    QTest::newRow("half the burst back after a short pause")
        << 5 << 2.2 << QList<double>{0, 0, 0, 0, 0, 0, 6.6, 6.6, 6.6, 6.6}
        << QList<double>{0, 0, 0, 0, 0, 2.2, 6.6, 6.6, 8.8, 11.0} << -1;
    QTest::newRow("a line every interval never waits")
        << 5 << 2.2 << QList<double>{0, 2.2, 4.4, 6.6, 8.8, 11.0, 13.2, 15.4, 17.6}
        << QList<double>{0, 2.2, 4.4, 6.6, 8.8, 11.0, 13.2, 15.4, 17.6} << -1;
    QTest::newRow("a burst of one") << 1 << 1.0 << QList<double>{0, 0, 0} << QList<double>{0, 1, 2} << -1;
    // After the sixth line the schedule is reset, so five more leave at 2.2 and only the next
    // waits, until 4.4. Without the reset just one would leave every 2.2 seconds from there.
    QTest::newRow("Close forgets what was sent")
        << 5 << 2.2 << QList<double>{0, 0, 0, 0, 0, 0, 2.2, 2.2, 2.2, 2.2, 2.2, 2.2}
        << QList<double>{0, 0, 0, 0, 0, 2.2, 2.2, 2.2, 2.2, 2.2, 2.2, 4.4} << 6;
}
// clang-format on

void TestTypedLine::pacing()
{
    QFETCH(int, burst);
    QFETCH(double, interval);
    QFETCH(QList<double>, handed);
    QFETCH(QList<double>, leaves);
    QFETCH(int, resetAfter);

    // The queue as the session keeps it: a line leaves at the first moment the schedule lets it, in order.
    SendPacing pacing(burst, interval);
    double clock = 0;
    QList<double> left;
    for (double at : handed) {
        // A line handed over while an earlier one was still waiting cannot leave before it, so the
        // clock never runs back.
        clock = std::max(clock, at);
        clock += pacing.wait(clock);
        // The tolerance of QCOMPARE is relative, so against 0.0 there is none: after the wait no
        // rounding remainder may be left. As wait() is asked twice for a line, asking must not
        // count as sending.
        QCOMPARE(pacing.wait(clock), 0.0);
        pacing.sent(clock);
        left << clock;
        // The size is at least 1 here, so -1 never matches. The reset comes after sent(), so the
        // line just sent is forgotten too.
        if (left.size() == resetAfter)
            pacing.reset();
    }
    // Has to come before the loop, which uses the positions of left to read from leaves.
    QCOMPARE(left.size(), leaves.size());
    // Sums of 2.2 are not exact in binary, so the times are compared with a small fixed tolerance.
    for (qsizetype i = 0; i < left.size(); ++i)
        QVERIFY2(std::abs(left[i] - leaves[i]) < 1e-6,
                 qPrintable(QStringLiteral("line %1 left at %2, not %3").arg(i + 1).arg(left[i]).arg(leaves[i])));
}

QTEST_GUILESS_MAIN(TestTypedLine)
#include "tst_typedline.moc"
