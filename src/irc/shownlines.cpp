/*
 * Builds the transcript's lines, one function for each kind of message. Names pass through
 * shownName() and texts through shownText() before the marks are set around them, and the line
 * functions end with CR LF.
 */
#include "irc/shownlines.h"

#include "irc/irctext.h"

namespace irc {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// "nick" or "nick:channel".
QString who(QStringView nick, QStringView channel)
{
    return channel.isEmpty() ? shownName(nick) : shownName(nick) + u':' + shownName(channel);
}

} // namespace

QString channelMessageLine(QStringView nick, QStringView text, QStringView channel)
{
    // Without a channel no blank follows ">": "<amy>hi", but "<amy:#c> hi" with one.
    if (channel.isEmpty())
        return u'<' + shownName(nick) + u'>' + shownText(text) + kLineEnd;
    return u'<' + who(nick, channel) + QStringLiteral("> ") + shownText(text) + kLineEnd;
}

QString privateMessageLine(QStringView nick, QStringView text)
{
    return u'*' + shownName(nick) + QStringLiteral("* ") + shownText(text) + kLineEnd;
}

QString noticeLine(QStringView sender, QStringView text, QStringView channel)
{
    return u'-' + who(sender, channel) + QStringLiteral("- ") + shownText(text) + kLineEnd;
}

QString actionLine(QStringView nick, QStringView text, QStringView channel)
{
    return QStringLiteral("* ") + who(nick, channel) + u' ' + shownText(text) + kLineEnd;
}

QString statusLine(QStringView text)
{
    return QStringLiteral("*** ") + shownText(text) + kLineEnd;
}

// A fragment to append, so it has no line end; an empty reason adds nothing instead of empty
// brackets.
QString reasonSuffix(QStringView reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral(" (") + reason.toString() + u')';
}

} // namespace irc
