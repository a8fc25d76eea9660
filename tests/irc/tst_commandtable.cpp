/*
 * Checks the table of typed commands from both sides. One data row per command name compares its
 * usage, help, refusal and wire line with texts written out by hand, and a reverse check makes
 * sure that every name and alias in the table has such a row. The expected texts are spelled out
 * here and not built from the table, so a change there has to be repeated here. The whole command
 * list and the layout of the help are compared separately.
 */
#include "irc/commandtable.h"
#include "irc/typedline.h"

#include <QRegularExpression>
#include <QtTest>

using Kind = irc::TypedLine::Kind;

/*!
    Each row of the command table against what the user sees of it and what it sends: its usage as the help,
    the man page and the refusals show it, its help line, what is missing when it is typed alone, and the
    line that an example sends for the channel #Pakistan.
*/
class TestCommandTable : public QObject {
    Q_OBJECT
private slots:
    void row_data();
    void row();
    void everyNameHasACase();
    void listAndLastHelpLine();
};

namespace {

// Plain C strings, so the cases are constants that need no set-up; row_data() turns them into
// QStrings.
struct Case {
    // Either a command's main name or its alias; each has a case of its own.
    const char* name;
    const char* usage;
    const char* help;
    const char* needs; // what "/name" alone lacks; empty: it is complete
    const char* typed;
    const char* sent; // empty: the command sends no line of its own
    bool needsChannel;
};

// clang-format off
const Case kCases[] = {
    {"join", "/join #CHANNEL [KEY]", "leave the channel and join CHANNEL; the channel picker shows it", "#CHANNEL",
     "/join #chat key", "JOIN #chat key", false},
    {"part", "/part [REASON]", "leave the channel and stay connected", "", "/part off to bed", "PART #Pakistan :off to bed", true},
    {"topic", "/topic [TEXT]", "show the channel's topic, or set it to TEXT", "", "/topic new one", "TOPIC #Pakistan :new one", true},
    {"away", "/away [REASON]", "be marked as away; /away alone: back", "", "/away lunch", "AWAY :lunch", false},
    {"whois", "/whois NICK", "what the server tells of NICK", "NICK", "/whois bob", "WHOIS bob", false},
    {"names", "/names", "who is in the channel", "", "/names", "NAMES #Pakistan", true},
    {"invite", "/invite NICK", "invite NICK to the channel", "NICK", "/invite bob", "INVITE bob #Pakistan", true},
    {"kick", "/kick NICK [REASON]", "put NICK out of the channel", "NICK", "/kick bob flood", "KICK #Pakistan bob :flood", true},
    {"mode", "/mode [MODES]", "show the channel's modes or change them; /mode NICK MODES: a nick's", "", "/mode +o bob",
     "MODE #Pakistan +o bob", true},
    {"ignore", "/ignore NICK", "hide NICK's messages, notices and CTCP, answering none, for this run", "NICK", "/ignore bob", "", false},
    {"unignore", "/unignore NICK", "show NICK again", "NICK", "/unignore bob", "", false},
    {"raw", "/raw LINE", "send LINE to the server as it is typed", "LINE", "/raw LUSERS", "LUSERS", false},
    {"quote", "/quote LINE", "the same as /raw LINE", "LINE", "/quote PRIVMSG bob :a  b", "PRIVMSG bob :a  b", false},
    {"me", "/me TEXT", "an action in the channel", "TEXT", "/me waves", "PRIVMSG #Pakistan :\x01" "ACTION waves\x01", false},
    {"msg", "/msg NICK TEXT", "a private message to NICK", "NICK and TEXT", "/msg bob hi there", "PRIVMSG bob :hi there", false},
    {"notice", "/notice TARGET TEXT", "a notice to a nick or a channel", "TARGET and TEXT", "/notice #Help hi",
     "NOTICE #Help :hi", false},
    {"nick", "/nick NEWNICK", "change the nick", "NEWNICK", "/nick newbie", "NICK newbie", false},
    // The session sends the QUIT, as Close does.
    {"quit", "/quit [REASON]", "leave the server, as Close does", "", "/quit bye", "", false},
};
// clang-format on

const irc::TypedCommand* rowNamed(QLatin1String name)
{
    // An alias shares its command's row, so both names lead to the same entry. The alias may be
    // null and is tested before it is compared.
    for (const irc::TypedCommand& command : irc::typedCommands()) {
        if (name == QLatin1String(command.name) || (command.alias && name == QLatin1String(command.alias)))
            return &command;
    }
    return nullptr;
}

} // namespace

void TestCommandTable::row_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("needs");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("needsChannel");

    for (const Case& c : kCases) {
        // The command's name also labels the data row, so a failure report says which command it
        // concerns.
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.usage)
                              << QString::fromLatin1(c.help) << QString::fromLatin1(c.needs)
                              << QString::fromLatin1(c.typed) << QString::fromLatin1(c.sent) << c.needsChannel;
    }
}

void TestCommandTable::row()
{
    QFETCH(QString, name);
    QFETCH(QString, usage);
    QFETCH(QString, help);
    QFETCH(QString, needs);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(bool, needsChannel);

    // Kept in a variable because QLatin1String only points at the bytes, and constData() is used
    // again below.
    const QByteArray latin = name.toLatin1();
    const irc::TypedCommand* command = rowNamed(QLatin1String(latin));
    // A failed QVERIFY leaves the function, so the pointer is not followed when the name is not in
    // the table.
    QVERIFY(command);
    // The name is passed along with the row because a row can have two, and the usage has to show
    // the one asked for.
    QCOMPARE(irc::typedUsage(*command, latin.constData()), usage);

    // The help (and the man page made from it) has the usage and what it does on one line.
    const QRegularExpression helpLine(QStringLiteral("^  ") + QRegularExpression::escape(usage) + QStringLiteral(" +") +
                                          QRegularExpression::escape(help) + u'$',
                                      QRegularExpression::MultilineOption);
    // The usage is escaped because its square brackets would otherwise be a character class. With
    // the multiline option ^ and $ match at each line, so usage and help text must share one line
    // and fill it.
    QVERIFY2(helpLine.match(irc::typedCommandHelp()).hasMatch(), qPrintable(usage));
    // The character that follows is part of the check, so a usage which is merely the beginning of
    // a longer one does not pass. Most entries end with a comma; the last, /quit [REASON], ends
    // with a semicolon.
    QVERIFY(irc::typedCommandList().contains(usage + u',') || irc::typedCommandList().contains(usage + u';'));

    // The name alone, in capitals: refused for what is missing, or complete.
    const irc::TypedLine alone = irc::parseTypedLine(u'/' + name.toUpper());
    // An empty needs means that the bare name is already a full command: /PART parses as a part,
    // while /JOIN is refused for want of #CHANNEL.
    if (needs.isEmpty()) {
        QCOMPARE(alone.kind, command->kind);
    } else {
        QCOMPARE(alone.kind, Kind::MissingArgument);
        // The refusal shows the name in small letters although it was typed in capitals.
        QCOMPARE(irc::typedLineProblem(alone), QStringLiteral("*** /") + name + QStringLiteral(" needs ") + needs +
                                                   QStringLiteral("; nothing was sent. ") + irc::typedCommandList());
    }

    const irc::TypedLine line = irc::parseTypedLine(typed);
    QCOMPARE(line.kind, command->kind);
    // For /ignore, /unignore and /quit the expected line is empty, as they give no wire line here.
    QCOMPARE(irc::commandWireLine(line, u"Pakistan"), sent);
    QCOMPARE(irc::needsChannel(line), needsChannel);
}

void TestCommandTable::everyNameHasACase()
{
    // The other direction from row(), which starts from the cases and would not notice a command
    // added to the table without one.
    for (const irc::TypedCommand& command : irc::typedCommands()) {
        for (const char* name : {command.name, command.alias}) {
            // A command without an alias has a null pointer here, which must not reach the
            // comparison or the failure message.
            if (!name)
                continue;
            // qstrcmp compares the characters; == on two const char pointers would compare
            // addresses.
            const bool cased = std::any_of(std::begin(kCases), std::end(kCases),
                                           [name](const Case& c) { return qstrcmp(c.name, name) == 0; });
            QVERIFY2(cased, name);
        }
    }
}

void TestCommandTable::listAndLastHelpLine()
{
    // What a refused command line ends with, in the order of the help.
    QCOMPARE(irc::typedCommandList(),
             QStringLiteral(
                 "Commands: /join #CHANNEL [KEY], /part [REASON], /topic [TEXT], /away [REASON], /whois NICK, "
                 "/names, /invite NICK, /kick NICK [REASON], /mode [MODES], /ignore NICK, /unignore NICK, /raw LINE, "
                 "/quote LINE, /me TEXT, /msg NICK TEXT, /notice TARGET TEXT, /nick NEWNICK, /quit [REASON]; //TEXT "
                 "sends /TEXT"));
    // Pins the layout: two blanks, then the usage padded to 23 columns. "/join #CHANNEL [KEY]" has
    // 20 characters and so gets three blanks.
    QVERIFY(irc::typedCommandHelp().startsWith(QStringLiteral("  /join #CHANNEL [KEY]   leave the channel")));
    // The leading line break proves that the //TEXT note has a line of its own, and the final one
    // that nothing comes after it. Its 6 characters and 17 blanks fill the same 23 columns.
    QVERIFY(irc::typedCommandHelp().endsWith(
        QStringLiteral("\n  //TEXT                 send the message /TEXT to the channel\n")));
}

// Only text is handled here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandTable)
#include "tst_commandtable.moc"
