#pragma once

#include "irc/isupport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    Plain functions over what IRC lines carry, once a line has been taken apart (Message, message.h): what a
    command is, member entries and modes, nicks to try, and the text as the user types and reads it. What a
    server says of itself is ISupport (isupport.h), CTCP is in ctcp.h.

    None of them touches a widget or a socket.
*/
namespace irc {

struct Message;

/*! True for the control characters: C0, DEL and C1. */
bool isControl(QChar c);

/*! True when \a fragment occurs anywhere in \a text, compared without regard to case. */
bool contains(QStringView text, QStringView fragment);

/*! What a line is, by its command. */
enum class LineKind {
    Other,
    Names,
    EndOfNames,
    Privmsg,
    Join,
    Part,
    Quit,
    Ping,
    Banned,
    ISupport,
    Error,
    Welcome,
    Nick,
    Notice,
    Kick,
    Mode,
    Topic,
    TopicReply,   // 332
    TopicWhoTime, // 333
    NickRefused,  // 432, 433, 436, 437
    ErrorReply,   // any other numeric from 400 to 599
};

/*!
    Classifies by command, compared without regard to case: 353 names, 366 end of names, then the first of
    PRIVMSG, JOIN, PART, QUIT, PING, 474 that equals the command; 005, ERROR, 001 and NICK for what the
    session learns from them; NOTICE, KICK, MODE, TOPIC, 332 and 333; the refusals of a nick, and the other
    error replies (400 to 599).
*/
LineKind classify(QStringView command);

/*! The nicks of a 353 names reply: the words of its last parameter; empty words are left out. */
QStringList namesOf(const Message& namesReply);

/*! One change of a MODE line: a mode given (+) or taken (-), with its argument where it takes one. */
struct ModeChange {
    bool give = true;
    QChar mode;
    QString argument;
    bool operator==(const ModeChange&) const = default;
};

/*!
    The changes of a channel MODE, given its parameters after the channel: the mode text ("+ov-v") and the
    arguments in order. Member modes (\a memberModes) and the list and key modes of \a channelModes (its
    groups A and B, "beI,k,l,imnst") take an argument either way, its group C only when given. A mode that
    lacks its argument comes with an empty one.
*/
QList<ModeChange> modeChangesOf(const QList<QStringView>& modeParameters, QStringView memberModes,
                                QStringView channelModes);

/*! A member list entry's nick: the entry without the member prefixes in front of it. */
QStringView entryNick(QStringView entry, QStringView prefixes);

/*!
    True when \a text (a nick, or a source "nick!user@host") matches the mask \a mask: '*' stands for any
    run of characters, none included, '?' for any one, and the rest compares as the server folds case
    (\a mapping). Nothing else is special: "[" is only itself (or the capital of "{", in rfc1459).
*/
bool maskMatches(QStringView mask, QStringView text, CaseMapping mapping);

/*! True when \a word is a mask rather than a nick: it holds a wildcard ('*', '?') or a source's '!' or '@'. */
bool isMask(QStringView word);

/*! The member prefixes in front of an entry ("@+" of "@+bob"). */
QStringView entryPrefixes(QStringView entry, QStringView prefixes);

/*! The entry for \a nick holding \a held: the highest of them (the first in \a prefixes) before the nick. */
QString memberEntry(QStringView nick, QStringView held, QStringView prefixes);

/*! True when \a name is a channel's: it starts with one of \a channelTypes. */
bool isChannelName(QStringView name, QStringView channelTypes);

/*!
    A message's target without the member prefixes a server puts before a channel for a message to that
    channel's operators or voiced members ("@#chat" is "#chat"); other targets as they are.
*/
QStringView targetChannel(QStringView target, QStringView prefixes, QStringView channelTypes);

/*!
    The nicks to try in turn when the server refuses \a nick, each at most \a maxLength characters and none
    equal to \a nick or to another: first "_" appended (in place of the last character when there is no
    room), then the end replaced with 1, 2, 3 and so on.
*/
QStringList alternativeNicks(QStringView nick, int count, int maxLength = 9);

/*!
    \a text without the control characters that have no place in the transcript (CTCP's 0x01, NUL, bell, C1
    codes). The formatting codes stay, for the transcript to render (ircformat.h), and so do tabs; CR and LF
    stay only when \a keepLineEnds. The other characters that end a line or a paragraph (NEL, U+2028 LINE
    SEPARATOR and U+2029 PARAGRAPH SEPARATOR) become kLineBreakMark, so that a text shows where it had one
    and never starts a row of its own.
*/
QString shownText(QStringView text, bool keepLineEnds = false);

/*!
    True when \a text is printable ASCII only (U+0020 to U+007E), as most lines are: shownText(), shownName(),
    isolated() and withoutFormatting() give such a text back as it is.
*/
bool isPlainAscii(QStringView text);
inline constexpr char16_t kLineBreakMark = 0x21B5; // ↵

/*!
    \a text isolated for bidirectional layout, so that it can stand in a line of the client's own without
    moving what is around it: between FSI (U+2068) and PDI (U+2069), with the embeddings, overrides and
    isolates it leaves open closed before the PDI and its closers that close nothing of its own left out.
    A text without right-to-left letters, Arabic digits or directional formatting characters lays out the
    same either way and is returned as it is.
*/
QString isolated(QStringView text);

/*!
    A name (a nick, a channel, a server, a command) as the transcript shows it: shownText() without the
    formatting codes either, so that a name never formats the text that follows it.
*/
QString shownName(QStringView name);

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
