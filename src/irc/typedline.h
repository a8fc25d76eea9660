#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    What a line typed in the outgoing box asks for. A line whose first character other than blanks is "/"
    is a command and never a channel message; "//" stands for a "/" at the start of a message. A blank here is
    anything that shows as white space or as nothing: every Unicode space and line break, the tab and the other
    white space, and the zero-width characters U+200B, U+200C, U+200D, U+2060 and U+FEFF (the byte-order mark),
    so that a pasted or decorated command stays a command. A line of blanks alone is empty.

    The commands, what each takes and what each sends are the rows of the command table (irc/commandtable.h).
    Command names compare without regard to case; blanks between the words do not count.
*/
namespace irc {

struct TypedLine {
    enum class Kind {
        Message,         // text: what goes to the channel
        Action,          // text
        PrivateMessage,  // target, text
        Notice,          // target, text
        Nick,            // target: the new nick
        Quit,            // text: the reason, empty when none was given
        Join,            // target: the channel, without its "#"; text: the key, empty when none was given
        Part,            // text: the reason, or empty
        Topic,           // text: the new topic; empty: show the topic
        Away,            // text: the reason; empty: back
        Whois,           // target: the nick
        Names,           // target: the channel as typed; empty for the user's
        Invite,          // target: the nick
        Kick,            // target: the nick; text: the reason, or empty
        Mode,            // text: what follows /mode, as typed
        Ignore,          // target: the nick
        Unignore,        // target: the nick
        Raw,             // text: the line, as typed
        Unknown,         // command: the word after "/", as typed (empty for "/" alone)
        MissingArgument, // command: the known command, in lower case
        Empty            // nothing but blanks: nothing to send
    };
    Kind kind = Kind::Message;
    QString command;
    QString target;
    QString text;
};

/*! Reads \a typed, one line without line breaks (see typedLines()). */
TypedLine parseTypedLine(QStringView typed);

/*!
    What the outgoing box holds, as the lines the user meant: a paste of several lines is several lines, each
    read on its own. The text is cut at CR LF, LF, CR, U+2028, U+2029 and U+0085; NUL is removed; a line of
    blanks alone is left out.
*/
QStringList typedLines(QStringView typed);

/*! True for a character that counts as blank before the "/" of a command (see TypedLine). */
bool isTypedBlank(QChar c);

/*! What the transcript says, without its line end, about a typed line of kind Unknown or MissingArgument
    (made from the command table, as the help is). */
QString typedLineProblem(const TypedLine& line);

/*! The commands, one a line ("/join #CHANNEL [KEY]" and what it does), for the help text. */
QString typedCommandHelp();

} // namespace irc
