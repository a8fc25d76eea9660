#pragma once

#include "irc/outline.h"
#include "irc/typedline.h"

#include <QString>
#include <QStringView>

#include <span>

/*!
    The commands typed in the outgoing box, one row each: the name (and another it goes by), what follows
    it, whether it is about the user's channel, what it does, and the line it sends. The help, the man
    page, the refusal of a command not known or not complete, the reading of what was typed and the line
    that leaves are all made from the rows.

    What follows a name is written as words:

        <nick>          a word, which must stand as a parameter of its own (no ":" in front); needed
        <#channel>      a channel's name, with or without its "#", one channel only; needed
        (<key>)         a word, as typed, or nothing
        [<channel>]     a word, or nothing; the user's channel is meant without it, and the usage leaves it out
        <text...>       the rest of the line, as typed; needed
        (<reason...>)   the rest of the line without blanks around it, or nothing

    The first word read is the line's target, the second and the rest its text. The usage that the help and
    the refusals show is the syntax in capitals ("/kick NICK [REASON]"); a missing argument is named by the
    needed ones ("/msg needs NICK and TEXT").
*/
namespace irc {

struct TypedCommand {
    TypedLine::Kind kind;
    const char* name;
    const char* alias; // or nullptr
    const char* syntax;
    const char* help;
    /*! True when the line cannot run while the user is in no channel; nullptr: never. */
    bool (*needsChannel)(const TypedLine& line);
    /*! The line it sends, where \a here is the user's channel with its "#"; nullptr: the session does
        what it asks without sending a line of its own. */
    OutLine (*wire)(const TypedLine& line, const QString& here);
};

/*! The rows, in the order the help lists them. */
std::span<const TypedCommand> typedCommands();

/*! The row for \a kind, or nullptr. */
const TypedCommand* typedCommand(TypedLine::Kind kind);

/*! "/join #CHANNEL [KEY]": how \a name (the row's name or its alias) is typed. */
QString typedUsage(const TypedCommand& command, const char* name);

/*! What follows the "/" of a command line (the name and its arguments), read by the rows. */
TypedLine readTypedCommand(QStringView typed);

/*! "Commands: /join #CHANNEL [KEY], ...", the list that a refused command line ends with. */
QString typedCommandList();

/*!
    True when \a line is a command about the user's channel, which cannot run while the user is in none:
    /part, /topic, /names without a channel, /invite, /kick, and /mode without a target of its own (nothing,
    or modes that start with "+" or "-").
*/
bool needsChannel(const TypedLine& line);

/*!
    The line that \a line sends, without its CR LF, where \a channel is the user's channel without its "#";
    empty for a line that sends none of its own (a channel message, /ignore, /quit, a refused one).

        /join #chat key     JOIN #chat key
        /part bye           PART #channel :bye
        /topic              TOPIC #channel
        /topic new one      TOPIC #channel :new one
        /away lunch         AWAY :lunch
        /away               AWAY
        /whois bob          WHOIS bob
        /names              NAMES #channel
        /invite bob         INVITE bob #channel
        /kick bob flood     KICK #channel bob :flood
        /mode               MODE #channel
        /mode +o bob        MODE #channel +o bob
        /mode bob +i        MODE bob +i
        /raw LINE           LINE
        /msg bob hi         PRIVMSG bob :hi
*/
QString commandWireLine(const TypedLine& line, QStringView channel);

} // namespace irc
