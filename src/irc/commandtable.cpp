/*
 * Keeps the typed commands in one table and derives their reading, usage texts, help and wire
 * lines from it. readTypedCommand() finds the row by name and reads the arguments as the row's
 * syntax string describes them, giving a TypedLine. needsChannel() and commandWireLine() later
 * find the row again by the line's kind and call its functions. Since argumentsOf() serves both
 * the reading and the usage texts, a change to a syntax string changes what is accepted and what
 * is shown together.
 */
#include "irc/commandtable.h"

#include "irc/irctext.h"

#include <algorithm>
#include <array>

namespace irc {

namespace {

using Kind = TypedLine::Kind;

// For rows that need a channel whatever was typed; a row with a null needsChannel needs none.
bool always(const TypedLine&)
{
    return true;
}

// Tells "+o bob", which is about the channel, from "bob +i", which names its own target. Nothing
// typed asks for the channel's modes.
bool modesOfTheChannel(QStringView modes)
{
    return modes.isEmpty() || modes.startsWith(u'+') || modes.startsWith(u'-');
}

// clang-format off
constexpr TypedCommand kCommands[] = {
    {Kind::Join, "join", nullptr, "<#channel> (<key>)",
     "leave the channel and join CHANNEL; the channel picker shows it", nullptr,
     [](const TypedLine& l, const QString&) { return out::join(u'#' + l.target, l.text); }},
    {Kind::Part, "part", nullptr, "(<reason...>)", "leave the channel and stay connected", always,
     [](const TypedLine& l, const QString& here) { return out::part(here, l.text); }},
    {Kind::Topic, "topic", nullptr, "(<text...>)", "show the channel's topic, or set it to TEXT", always,
     [](const TypedLine& l, const QString& here) { return out::topic(here, l.text); }},
    {Kind::Away, "away", nullptr, "(<reason...>)", "be marked as away; /away alone: back", nullptr,
     [](const TypedLine& l, const QString&) { return out::away(l.text); }},
    {Kind::Whois, "whois", nullptr, "<nick>", "what the server tells of NICK", nullptr,
     [](const TypedLine& l, const QString&) { return out::whois(l.target); }},
    {Kind::Names, "names", nullptr, "[<channel>]", "who is in the channel",
     [](const TypedLine& l) { return l.target.isEmpty(); },
     [](const TypedLine& l, const QString& here) { return out::names(l.target.isEmpty() ? here : l.target); }},
    {Kind::Invite, "invite", nullptr, "<nick>", "invite NICK to the channel", always,
     [](const TypedLine& l, const QString& here) { return out::invite(l.target, here); }},
    {Kind::Kick, "kick", nullptr, "<nick> (<reason...>)", "put NICK out of the channel", always,
     [](const TypedLine& l, const QString& here) { return out::kick(here, l.target, l.text); }},
    {Kind::Mode, "mode", nullptr, "(<modes...>)", "show the channel's modes or change them; /mode NICK MODES: a nick's",
     [](const TypedLine& l) { return modesOfTheChannel(l.text); },
     [](const TypedLine& l, const QString& here) {
         // The syntax of /mode is a single rest argument, so a nick typed first is part of l.text,
         // not l.target. "bob +i" is passed on whole, without the channel.
         return modesOfTheChannel(l.text) ? out::mode(here, l.text) : out::mode(l.text);
     }},
    {Kind::Ignore, "ignore", nullptr, "<nick>", "hide NICK's messages, notices and CTCP, answering none, for this run",
     nullptr, nullptr},
    {Kind::Unignore, "unignore", nullptr, "<nick>", "show NICK again", nullptr, nullptr},
    {Kind::Raw, "raw", "quote", "<line...>", "send LINE to the server as it is typed", nullptr,
     [](const TypedLine& l, const QString&) { return out::raw(l.text); }},
    {Kind::Action, "me", nullptr, "<text...>", "an action in the channel", nullptr,
     [](const TypedLine& l, const QString& here) { return out::action(here, l.text); }},
    {Kind::PrivateMessage, "msg", nullptr, "<nick> <text...>", "a private message to NICK", nullptr,
     [](const TypedLine& l, const QString&) { return out::privmsg(l.target, l.text); }},
    {Kind::Notice, "notice", nullptr, "<target> <text...>", "a notice to a nick or a channel", nullptr,
     [](const TypedLine& l, const QString&) { return out::notice(l.target, l.text); }},
    {Kind::Nick, "nick", nullptr, "<newnick>", "change the nick", nullptr,
     [](const TypedLine& l, const QString&) { return out::nick(l.target); }},
    // The session sends QUIT as Close does, with a reason of its own when none was typed.
    {Kind::Quit, "quit", nullptr, "(<reason...>)", "leave the server, as Close does", nullptr, nullptr},
};
// clang-format on

// "//TEXT" is no command, but the help and the refusals tell of it.
constexpr const char* kSlashUsage = "//TEXT";
constexpr const char* kSlashHelp = "send the message /TEXT to the channel";

// At most this much of an unknown command's name is shown back.
constexpr qsizetype kShownCommandLength = 30;

// One word of a syntax: "<nick>", "(<key>)", "[<channel>]", "<text...>".
struct Argument {
    // Without a Needed argument the command is refused. An Optional one stands in brackets in the
    // usage. An Implied one is read too, but the usage leaves it out.
    enum class Need { Needed, Optional, Implied };
    Need need = Need::Needed;
    bool rest = false;    // the rest of the line
    bool channel = false; // a channel's name, "#" or not
    QString name;         // in capitals, as the usage shows it: "NICK", "#CHANNEL"
};

// Reads a syntax string from the outside in: brackets, then "<" and ">", then "...". "<nick>
// (<reason...>)" gives a needed NICK and an optional REASON that takes the rest of the line. The
// string is split at blanks, so an argument must not contain one.
QList<Argument> argumentsOf(const TypedCommand& command)
{
    QList<Argument> arguments;
    for (QStringView word : QLatin1String(command.syntax).toString().split(u' ', Qt::SkipEmptyParts)) {
        Argument argument;
        if (word.startsWith(u'(')) {
            argument.need = Argument::Need::Optional;
            word = word.mid(1).chopped(1);
        } else if (word.startsWith(u'[')) {
            argument.need = Argument::Need::Implied;
            word = word.mid(1).chopped(1);
        }
        word = word.mid(1).chopped(1); // the "<" and ">"
        if (word.endsWith(u"...")) {
            argument.rest = true;
            word.chop(3);
        }
        // Tested after the "<" is gone. The "#" stays in the name, so the usage of /join shows
        // "#CHANNEL".
        argument.channel = word.startsWith(u'#');
        argument.name = word.toString().toUpper();
        arguments << argument;
    }
    return arguments;
}

QStringView skipBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return text.mid(i);
}

// The first word of \a text and what follows it past its blanks.
std::pair<QStringView, QStringView> firstWord(QStringView text)
{
    // "bob  hi there" gives "bob" and "hi there". Text that begins with a blank gives an empty
    // first word.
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

// One channel: a "," would join several, a control character is no part of a name.
bool isChannelName(QStringView name)
{
    return isWord(name) && !name.contains(u',') &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return isControl(c); });
}

// Compares exactly, and the table is in lower case: the name must be lowered before the call.
const TypedCommand* commandNamed(const QString& name)
{
    for (const TypedCommand& command : kCommands) {
        if (name == QLatin1String(command.name) || (command.alias && name == QLatin1String(command.alias)))
            return &command;
    }
    return nullptr;
}

// A missing argument is answered with all the needed ones, not just the one that was left out:
// "/msg bob" gives "/msg needs NICK and TEXT".
QString problemText(const TypedLine& line)
{
    if (line.kind == Kind::MissingArgument) {
        QStringList needed;
        if (const TypedCommand* command = commandNamed(line.command)) {
            for (const Argument& argument : argumentsOf(*command)) {
                if (argument.need == Argument::Need::Needed)
                    needed << argument.name;
            }
        }
        return u'/' + line.command + QStringLiteral(" needs ") + needed.join(QStringLiteral(" and "));
    }
    // The command is empty when nothing, or a blank, followed the "/".
    if (line.command.isEmpty())
        return QStringLiteral("\"/\" alone is no command");
    return QStringLiteral("Unknown command /") + shownName(line.command).left(kShownCommandLength);
}

} // namespace

std::span<const TypedCommand> typedCommands()
{
    // The table is static, so the span, and the row pointers that typedCommand() returns, stay
    // valid for the whole run.
    return kCommands;
}

const TypedCommand* typedCommand(TypedLine::Kind kind)
{
    for (const TypedCommand& command : kCommands) {
        if (command.kind == kind)
            return &command;
    }
    // Kinds without a row end here, such as Unknown and MissingArgument, so callers must expect
    // null.
    return nullptr;
}

// The name is passed apart from the row so that an alias can be shown with the same arguments. For
// /kick this gives "/kick NICK [REASON]", for /names just "/names".
QString typedUsage(const TypedCommand& command, const char* name)
{
    QString usage = u'/' + QLatin1String(name);
    for (const Argument& argument : argumentsOf(command)) {
        if (argument.need == Argument::Need::Needed)
            usage += u' ' + argument.name;
        else if (argument.need == Argument::Need::Optional)
            usage += QStringLiteral(" [") + argument.name + u']';
    }
    return usage;
}

// Takes the line without its "/". "MSG bob  hi" finds the row "msg" and gives the target "bob" and
// the text "hi". The command's name is put into the result only when the reading fails, for
// problemText().
TypedLine readTypedCommand(QStringView typed)
{
    const auto [word, rest] = firstWord(typed);
    const QString name = word.toString().toLower();
    const TypedCommand* command = commandNamed(name);
    // An unknown name is kept as it was typed, capitals included, to be shown back that way.
    if (!command)
        return {Kind::Unknown, word.toString(), {}, {}};

    TypedLine line{command->kind, {}, {}, {}};
    bool first = true;
    QStringView left = rest;
    for (const Argument& argument : argumentsOf(*command)) {
        QString value;
        bool given = true;
        if (argument.rest) {
            // Blanks alone do not count as an argument, so "/me" followed only by blanks is
            // refused.
            given = !left.trimmed().isEmpty();
            // Needed text keeps its trailing blanks, as in /msg and /raw; an optional reason or
            // topic loses them.
            value = (argument.need == Argument::Need::Needed ? left : left.trimmed()).toString();
            left = {};
        } else {
            const auto [taken, after] = firstWord(left);
            left = after;
            if (argument.channel) {
                // Takes off one "#" at most, and the table's join function puts one back: "chat"
                // and "#chat" both join "#chat", and "##chat" stays "##chat".
                const QStringView channel = taken.startsWith(u'#') ? taken.mid(1) : taken;
                given = isChannelName(channel);
                value = channel.toString();
            } else if (argument.need == Argument::Need::Optional) {
                value = taken.toString();
            } else {
                given = isWord(taken);
                // A missing word, or one with ":" in front, leaves the value empty. For /names the
                // empty target then means the user's own channel.
                value = given ? taken.toString() : QString();
            }
        }
        // Only a needed argument stops the reading; the others may stay empty, and the row's
        // functions deal with that.
        if (!given && argument.need == Argument::Need::Needed)
            return {Kind::MissingArgument, name, {}, {}};
        // The first word read is the target; the second word, or the rest, the text.
        if (first && !argument.rest)
            line.target = value;
        else
            line.text = value;
        first = false;
    }
    return line;
}

QString typedCommandList()
{
    QStringList usages;
    for (const TypedCommand& command : kCommands) {
        usages << typedUsage(command, command.name);
        // An alias is listed as a command of its own: "/raw LINE, /quote LINE".
        if (command.alias)
            usages << typedUsage(command, command.alias);
    }
    return QStringLiteral("Commands: ") + usages.join(QStringLiteral(", ")) + QStringLiteral("; ") +
           QLatin1String(kSlashUsage) + QStringLiteral(" sends /TEXT");
}

QString typedLineProblem(const TypedLine& line)
{
    // Meant for lines of kind MissingArgument or Unknown. A line read well has an empty command
    // and would be reported as a lone "/".
    return QStringLiteral("*** ") + problemText(line) + QStringLiteral("; nothing was sent. ") + typedCommandList();
}

QString typedCommandHelp()
{
    QString help;
    const auto add = [&help](const QString& usage, const QString& does) {
        // The negative width pads on the right: "/whois NICK" has 11 characters and gets 12
        // blanks. A usage of 23 characters or more would touch the text after it, so a longer
        // syntax needs a wider column.
        help += QStringLiteral("  %1%2\n").arg(usage, -23).arg(does);
    };
    for (const TypedCommand& command : kCommands) {
        const QString usage = typedUsage(command, command.name);
        add(usage, QLatin1String(command.help));
        if (command.alias)
            add(typedUsage(command, command.alias), QStringLiteral("the same as ") + usage);
    }
    add(QLatin1String(kSlashUsage), QLatin1String(kSlashHelp));
    return help;
}

bool needsChannel(const TypedLine& line)
{
    const TypedCommand* command = typedCommand(line.kind);
    // A kind without a row and a row without the function both give false.
    return command && command->needsChannel && command->needsChannel(line);
}

QString commandWireLine(const TypedLine& line, QStringView channel)
{
    const TypedCommand* command = typedCommand(line.kind);
    // /ignore, /unignore and /quit have rows but no wire function, so they give an empty string
    // here, like a kind without a row.
    if (!command || !command->wire)
        return QString();
    // The "#" goes in front even of an empty channel, which would leave a bare "#" as the name;
    // needsChannel() has to be asked first when the user is in no channel.
    return command->wire(line, u'#' + channel.toString()).text();
}

} // namespace irc
