#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    Plain functions over the text of IRC lines, as servers send them (RFC 1459):

        <message>  ::= [':' <prefix> <SPACE> ] <command> <params> <crlf>
        <prefix>   ::= <servername> | <nick> [ '!' <user> ] [ '@' <host> ]
        <params>   ::= <SPACE> [ ':' <trailing> | <middle> <params> ]

    None of them touches a widget or a socket. A "line" here is one decoded line without its CR LF.
*/
namespace irc {

/*! True when \a fragment occurs anywhere in \a text, compared without regard to case. */
bool contains(QStringView text, QStringView fragment);

/*! The command of \a line: its first word, or its second when the line starts with a ":" prefix. */
QStringView commandOf(QStringView line);

/*! What a line is, by its command. */
enum class LineKind { Other, Names, EndOfNames, Privmsg, Join, Part, Quit, Ping, Banned, ISupport, Error, Welcome, Nick };

/*!
    Classifies by command, compared without regard to case: 353 names, 366 end of names, then the first of
    PRIVMSG, JOIN, PART, QUIT, PING, 474 that equals the command; 005, ERROR, 001 and NICK for what the
    session learns from them.
*/
LineKind classify(QStringView command);

/*!
    The nick of a line that starts with ":nick!user@host": the text between the first character and the
    first "!". Empty when the line has no "!", or it stands first or second.
*/
QString nickFromPrefix(QStringView line);

/*!
    True when \a a and \a b are the same nick to a server: equal but for case, where "[]\\~" are the capitals
    of "{}|^" (RFC 1459).
*/
bool sameNick(QStringView a, QStringView b);

/*! The trailing parameter: the text after the first " :" that follows the command; empty when there is none. */
QStringView trailingParameter(QStringView line);

/*! The first parameter after the command (a ":" trailing one counts too); empty when there is none. */
QStringView firstParameter(QStringView line);

/*! The last parameter: the trailing one when present, else the last word after the command. */
QStringView lastParameter(QStringView line);

/*! The nicks of a 353 names line: the words of its last parameter; empty words are left out. */
QStringList namesOf(QStringView line);

/*!
    The channel-mode prefixes of a 005 line's "PREFIX=(modes)prefixes" token ("@+" for "PREFIX=(ov)@+");
    a null string when the line has no PREFIX token.
*/
QString memberPrefixesOf(QStringView line);

/*! The prefixes to use when the server named none. */
inline constexpr QStringView kDefaultMemberPrefixes = u"~&@%+";

/*!
    \a text without control characters, so that colour and bold codes or CTCP's 0x01 do not reach the
    transcript. Tabs stay; CR and LF stay only when \a keepLineEnds.
*/
QString shownText(QStringView text, bool keepLineEnds = false);

/*!
    The user name of an e-mail address: the text before its first "@", without blanks, control characters
    and ":", which would change what a USER line or an ident answer says. Empty when nothing usable is left.
*/
QString userNameFromEmail(QStringView email);

/*!
    A host name or address as a host field of USER: a word of its own. A text that is empty, starts with ":"
    (an IPv6 address such as "::1") or holds a blank or a control character would shift or end the line's
    parameters, and becomes "*", the word for a field the server does not use.
*/
QString userHostField(QStringView host);

/*! What the user typed in a one-line box, with CR, LF and NUL removed. */
QString withoutLineBreaks(QStringView text);

/*! A typed message: each line break (CR LF, CR or LF) becomes one blank and NUL is removed. */
QString messageFromTyped(QStringView text);

/*!
    Cuts \a text into pieces so that each line \a head + piece takes at most \a maxBytes bytes in UTF-8.
    Pieces end at character boundaries, after a blank where one is near the end; nothing is lost or added.
    A text that fits, the empty one included, is one piece.
*/
QStringList splitMessage(QStringView head, QStringView text, int maxBytes);

} // namespace irc
