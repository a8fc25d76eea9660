#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace irc {

/*! One tag of a line's "@key=value;..." block, its value unescaped (IRCv3 message-tags). */
struct MessageTag {
    QString key;   // with its "+" (client tag) and vendor part, as sent
    QString value; // unescaped; empty for "key" and "key="
    bool operator==(const MessageTag&) const = default;
};

/*!
    One line from a server, read once:

        <message> ::= ['@' <tags> <SPACE>] [':' <prefix> <SPACE>] <command> <params>
        <params>  ::= *( <SPACE> <middle> ) [ <SPACE> ':' <trailing> ]

    Runs of blanks count as one; blanks before the command and at the end of the line count as none. A
    line of only a prefix has no command. "line" is one decoded line without its CR LF.
*/
struct Message {
    QList<MessageTag> tags;
    QString prefix;   // without its ":"; empty when the line has none
    QString command;  // as sent (numerics as their three digits)
    QStringList params; // in order; the ":" trailing one last, empty or not
    bool hasTrailing = false; // the last parameter came after " :"

    static Message parse(QStringView line);

    /*! The nick of a "nick!user@host" prefix: the text before its first "!"; empty when there is no "!" or
        it stands first (a server's name). */
    QString nick() const;
    /*! Who sent it: nick() when the prefix has a "!", else the whole prefix (a server's name). */
    QString sender() const;
    /*! The parameter at \a i; empty when there is none. */
    QString param(qsizetype i) const { return params.value(i); }
    /*! The last parameter; empty when there is none. */
    QString last() const { return params.isEmpty() ? QString() : params.last(); }
    /*! The value of the tag \a key; null when the line has no such tag. */
    QString tag(QStringView key) const;
    /*! True when the command is \a name, compared without regard to case. */
    bool is(QStringView name) const;
};

} // namespace irc
