#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    One line from a server, taken apart once:

        <line>    ::= [ '@' <tags> <SPACE> ] [ ':' <prefix> <SPACE> ] <command> <params>
        <tags>    ::= <tag> [ ';' <tag> ]*          (IRCv3 message tags)
        <tag>     ::= <key> [ '=' <escaped value> ]
        <params>  ::= ( <SPACE> <middle> )* [ <SPACE> ':' <trailing> ]

    A run of blanks counts as one <SPACE>; blanks before the command and at the end of the line count as none,
    but a trailing parameter keeps its own. Only the blank (0x20) separates; a tab is part of a word. A prefix
    stands at the very start of the line (or right after the tags): a line that starts with a blank has none.
    There is no limit on the number of middle parameters.
*/
namespace irc {

/*! One message tag; its value unescaped (\: is ';', \s a blank, \\ a backslash, \r and \n CR and LF). */
struct MessageTag {
    QString key;   // as sent, "+" of a client tag and a vendor's "a.b/" included
    QString value; // empty for "key" and for "key="
    bool operator==(const MessageTag&) const = default;
};

struct Message {
    QList<MessageTag> tags;
    QString prefix;     // without its ':'; empty when the line has none
    QString command;    // as sent; empty for an empty line or one of only a prefix
    QStringList params; // in order; the ':' trailing one last, empty or not
    bool hasTrailing = false;

    /*! Takes apart one decoded line without its CR LF. */
    static Message parse(QStringView line);

    /*! The prefix's text before its first '!'; empty when it has no '!' (a server's) or starts with one. */
    QString nick() const;
    /*! Who sent the line: nick() where the prefix has a '!', else the whole prefix (a server's name). */
    QString sender() const;
    /*! Parameter \a i; empty when there is none. */
    QString param(qsizetype i) const;
    /*! The last parameter: the trailing one when present, else the last middle one; empty when none. */
    QString last() const;
    /*! The value of tag \a key; empty for a tag without value, null when the line has no such tag. */
    QString tag(QStringView key) const;
    /*! True when the command is \a name, compared without regard to case. */
    bool is(QStringView name) const;
};

/*! A tag value as sent, unescaped: a lone '\' at the end is dropped, and '\x' is 'x' for any other x. */
QString unescapedTagValue(QStringView value);

} // namespace irc
