/*
 * Turns the text of the outgoing box into requests the program can act on. typedLines() cuts a
 * paste into lines, and parseTypedLine() reads each one as a message or a command with its target
 * and text. Bad input comes back as kind Unknown or MissingArgument, which typedLineProblem() puts
 * into words. Nothing is sent from here and no state is kept between calls.
 */
#include "irc/typedline.h"

#include "irc/irctext.h"

#include <QHash>

#include <algorithm>

namespace irc {

namespace {

// The commands in the order the refusal and the help list them: how each is typed, and what it does.
struct CommandHelp {
    const char* usage;
    const char* does;
};
// Feeds the help and the refusal text only; parseTypedLine() compares names on its own. A new
// command needs an entry in both, and one in kNeeds if it can lack an argument.
constexpr CommandHelp kCommands[] = {
    {"/join #CHANNEL [KEY]", "leave the channel and join CHANNEL; the channel picker shows it"},
    {"/part [REASON]", "leave the channel and stay connected"},
    {"/topic [TEXT]", "show the channel's topic, or set it to TEXT"},
    {"/away [REASON]", "be marked as away; /away alone: back"},
    {"/whois NICK", "what the server tells of NICK"},
    {"/names", "who is in the channel"},
    {"/invite NICK", "invite NICK to the channel"},
    {"/kick NICK [REASON]", "put NICK out of the channel"},
    {"/mode [MODES]", "show the channel's modes or change them; /mode NICK MODES: a nick's"},
    {"/ignore NICK", "hide NICK's messages, notices and CTCP, answering none, for this run"},
    {"/unignore NICK", "show NICK again"},
    {"/raw LINE", "send LINE to the server as it is typed"},
    {"/quote LINE", "the same as /raw LINE"},
    {"/me TEXT", "an action in the channel"},
    {"/msg NICK TEXT", "a private message to NICK"},
    {"/notice TARGET TEXT", "a notice to a nick or a channel"},
    {"/nick NEWNICK", "change the nick"},
    {"/quit [REASON]", "leave the server, as Close does"},
    {"//TEXT", "send the message /TEXT to the channel"},
};

QString commandList()
{
    QStringList usages;
    for (const CommandHelp& command : kCommands) {
        // "//TEXT" is an escape and not a command, so it is left out here and explained at the end
        // of the sentence.
        if (QLatin1String(command.usage).startsWith(QLatin1String("//")))
            continue;
        usages << QLatin1String(command.usage);
    }
    return QStringLiteral("Commands: ") + usages.join(QStringLiteral(", ")) + QStringLiteral("; //TEXT sends /TEXT");
}

// At most this much of an unknown command's name is shown back.
constexpr qsizetype kShownCommandLength = 30;

// Skips U+0020 alone, unlike skipLeadingBlanks(): past the "/" only the plain space separates
// words, and a tab stays part of its word.
QStringView skipBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return text.mid(i);
}

QStringView skipLeadingBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isTypedBlank(text[i]))
        ++i;
    return text.mid(i);
}

// The first word of \a text and what follows it past its blanks.
std::pair<QStringView, QStringView> firstWord(QStringView text)
{
    // "amy  hello" gives "amy" and "hello"; without a blank the second part is empty. Both are
    // views into the text, which must outlive them.
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return {text, {}};
    return {text.left(blank), skipBlanks(text.mid(blank))};
}

// A target or nick that would not stand as one middle parameter of a line: a ":" in front would make it
// (and the text after it) the trailing parameter.
bool isWord(QStringView word)
{
    return !word.isEmpty() && !word.startsWith(u':');
}

// Only the command's name is kept, in the lower case that typedLineProblem() looks up; a target
// already read is dropped.
TypedLine missing(const QString& command)
{
    TypedLine line;
    line.kind = TypedLine::Kind::MissingArgument;
    line.command = command;
    return line;
}

} // namespace

bool isTypedBlank(QChar c)
{
    // isSpace(): the Unicode spaces, line and paragraph separators, tab to CR and U+0085. The zero-width
    // characters show as nothing at all.
    return c.isSpace() || c == u'\u200b' || c == u'\u200c' || c == u'\u200d' || c == u'\u2060' || c == u'\ufeff';
}

QStringList typedLines(QStringView typed)
{
    QStringList lines;
    QString line;
    const auto endLine = [&] {
        // Blanks decide only whether the line is kept. A kept line retains its own, so "a\r\n\r\n
        // b" gives "a" and " b".
        if (!skipLeadingBlanks(line).isEmpty())
            lines << line;
        line.clear();
    };
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (c == u'\r') {
            if (i + 1 < typed.size() && typed[i + 1] == u'\n')
                ++i;
            endLine();
        } else if (c == u'\n' || c == u'\u2028' || c == u'\u2029' || c == u'\u0085') {
            endLine();
        } else if (c != QChar(0)) {
            line += c;
        }
    }
    // The last line usually has no break after it and would be lost without this call.
    endLine();
    return lines;
}

TypedLine parseTypedLine(QStringView typed)
{
    using Kind = TypedLine::Kind;
    // The stripped view serves to find the "/". A plain message is returned from typed with its
    // leading blanks, while "//" is returned from start, so "  //x" becomes "/x".
    const QStringView start = skipLeadingBlanks(typed);
    if (start.isEmpty())
        return {Kind::Empty, {}, {}, {}};
    if (!start.startsWith(u'/'))
        return {Kind::Message, {}, {}, typed.toString()};
    if (start.startsWith(u"//"))
        return {Kind::Message, {}, {}, start.mid(1).toString()};

    // word keeps the typed case for the Unknown answer, and command is its lower-case form for
    // comparing. "/" alone, or "/ join", gives an empty word and ends as Unknown with an empty
    // command.
    const auto [word, rest] = firstWord(start.mid(1));
    const QString command = word.toString().toLower();
    if (command == u"me") {
        // Trimming is only for the test; the action's text keeps its trailing blanks.
        if (rest.trimmed().isEmpty())
            return missing(command);
        return {Kind::Action, {}, {}, rest.toString()};
    }
    if (command == u"msg" || command == u"notice") {
        const auto [target, text] = firstWord(rest);
        // "/msg amy" lacks its text and "/msg :amy hi" has no usable target, so both are reported
        // as missing an argument.
        if (!isWord(target) || text.trimmed().isEmpty())
            return missing(command);
        return {command == u"msg" ? Kind::PrivateMessage : Kind::Notice, {}, target.toString(), text.toString()};
    }
    if (command == u"nick") {
        // Words after the new nick are ignored.
        const QStringView nick = firstWord(rest).first;
        if (!isWord(nick))
            return missing(command);
        return {Kind::Nick, {}, nick.toString(), {}};
    }
    if (command == u"quit")
        return {Kind::Quit, {}, {}, rest.trimmed().toString()};
    if (command == u"join") {
        // Just one "#" is taken off, so "##c" yields the name "#c". "#" alone leaves an empty name
        // and is refused, as is "#a,b". Of what follows the channel, only the first word is the
        // key.
        const auto [channel, key] = firstWord(rest);
        // One channel: a "," would join several, a control character is no part of a name.
        const QStringView name = channel.startsWith(u'#') ? channel.mid(1) : channel;
        const bool named = isWord(name) && !name.contains(u',') &&
                           std::none_of(name.begin(), name.end(), [](QChar c) { return isControl(c); });
        if (!named)
            return missing(command);
        return {Kind::Join, {}, name.toString(), firstWord(key).first.toString()};
    }
    if (command == u"part" || command == u"topic" || command == u"away") {
        const Kind kind = command == u"part" ? Kind::Part : command == u"topic" ? Kind::Topic : Kind::Away;
        return {kind, {}, {}, rest.trimmed().toString()};
    }
    // An unusable channel is no error here: it falls back to the empty target, which stands for
    // the user's channel.
    if (command == u"names")
        return {Kind::Names, {}, isWord(firstWord(rest).first) ? firstWord(rest).first.toString() : QString(), {}};
    if (command == u"whois" || command == u"invite" || command == u"kick" || command == u"ignore" ||
        command == u"unignore") {
        const auto [nick, text] = firstWord(rest);
        if (!isWord(nick))
            return missing(command);
        // Must hold the same names as the condition above. value() gives Kind::Message for a name
        // it does not find, so a forgotten entry would turn a command into a message.
        static const QHash<QString, Kind> kKinds = {
            {QStringLiteral("whois"), Kind::Whois},       {QStringLiteral("invite"), Kind::Invite},
            {QStringLiteral("kick"), Kind::Kick},         {QStringLiteral("ignore"), Kind::Ignore},
            {QStringLiteral("unignore"), Kind::Unignore},
        };
        const Kind kind = kKinds.value(command);
        // Only a kick carries text: "/kick amy too loud" has the target "amy" and the text "too
        // loud". For the others, further words are dropped.
        return {kind, {}, nick.toString(), kind == Kind::Kick ? text.trimmed().toString() : QString()};
    }
    if (command == u"mode")
        return {Kind::Mode, {}, {}, rest.trimmed().toString()};
    if (command == u"raw" || command == u"quote") {
        // Like /me, the line is trimmed for the test only and handed on as typed.
        if (rest.trimmed().isEmpty())
            return missing(command);
        return {Kind::Raw, {}, {}, rest.toString()};
    }
    return {Kind::Unknown, word.toString(), {}, {}};
}

QString typedLineProblem(const TypedLine& line)
{
    QString problem;
    if (line.kind == TypedLine::Kind::MissingArgument) {
        // Each command that parseTypedLine() passes to missing() needs an entry, or the sentence
        // would end after "needs".
        static const QHash<QString, QString> kNeeds = {
            {QStringLiteral("me"), QStringLiteral("TEXT")},
            {QStringLiteral("msg"), QStringLiteral("NICK and TEXT")},
            {QStringLiteral("notice"), QStringLiteral("TARGET and TEXT")},
            {QStringLiteral("nick"), QStringLiteral("NEWNICK")},
            {QStringLiteral("join"), QStringLiteral("#CHANNEL")},
            {QStringLiteral("whois"), QStringLiteral("NICK")},
            {QStringLiteral("invite"), QStringLiteral("NICK")},
            {QStringLiteral("kick"), QStringLiteral("NICK")},
            {QStringLiteral("ignore"), QStringLiteral("NICK")},
            {QStringLiteral("unignore"), QStringLiteral("NICK")},
            {QStringLiteral("raw"), QStringLiteral("LINE")},
            {QStringLiteral("quote"), QStringLiteral("LINE")},
        };
        problem = u'/' + line.command + QStringLiteral(" needs ") + kNeeds.value(line.command);
    } else if (line.command.isEmpty()) {
        problem = QStringLiteral("\"/\" alone is no command");
    } else {
        // Cut after shownName(), so the limit counts the characters as they are shown.
        problem = QStringLiteral("Unknown command /") + shownName(line.command).left(kShownCommandLength);
    }
    return QStringLiteral("*** ") + problem + QStringLiteral("; nothing was sent. ") + commandList();
}

QString typedCommandHelp()
{
    QString help;
    // The negative width pads the usage on the right to 23 characters, lining up the descriptions.
    // The longest usage, "/join #CHANNEL [KEY]", has 20; one above 23 would not be cut but would
    // push its description out of line.
    for (const CommandHelp& command : kCommands)
        help += QStringLiteral("  %1%2\n").arg(QLatin1String(command.usage), -23).arg(QLatin1String(command.does));
    return help;
}

} // namespace irc
