/*
 * Takes a line apart in one left-to-right pass: an index moves over tags, prefix, command and
 * parameters, each step starting where the one before it stopped. Malformed input raises no error;
 * a part that is absent stays empty in the Message. The results are strings of their own, so a
 * Message may outlive the text it was parsed from, and the accessors only read them.
 */
#include "irc/message.h"

#include <QVarLengthArray>

namespace irc {

namespace {

qsizetype skipBlanks(QStringView line, qsizetype i)
{
    while (i < line.size() && line[i] == u' ')
        ++i;
    return i;
}

qsizetype wordEnd(QStringView line, qsizetype i)
{
    const qsizetype blank = line.indexOf(u' ', i);
    return blank < 0 ? line.size() : blank;
}

// The commands of nearly every line, shared rather than copied: a chat line then allocates no command.
QString commandText(QStringView command)
{
    // The match is exact, so "privmsg" is not shared but copied as sent; is() evens out the case
    // later.
    static const QString kCommon[] = {
        QStringLiteral("PRIVMSG"), QStringLiteral("NOTICE"), QStringLiteral("JOIN"), QStringLiteral("PART"),
        QStringLiteral("QUIT"),    QStringLiteral("NICK"),   QStringLiteral("MODE"), QStringLiteral("KICK"),
        QStringLiteral("TOPIC"),   QStringLiteral("PING"),   QStringLiteral("PONG"), QStringLiteral("ERROR"),
        QStringLiteral("353"),     QStringLiteral("366"),    QStringLiteral("372"),  QStringLiteral("005"),
    };
    for (const QString& common : kCommon) {
        if (common.size() == command.size() && common == command)
            return common;
    }
    return command.toString();
}

void parseTags(QStringView text, QList<MessageTag>& tags)
{
    qsizetype start = 0;
    // The bound is inclusive because start equals the size after a closing ';' or for empty text.
    // That last item is empty, adds no tag, and moves start past the end.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u';', start);
        if (end < 0)
            end = text.size();
        const QStringView item = text.mid(start, end - start);
        const qsizetype equals = item.indexOf(u'=');
        const QStringView key = equals < 0 ? item : item.left(equals);
        if (!key.isEmpty())
            tags.append({key.toString(), equals < 0 ? QString() : unescapedTagValue(item.mid(equals + 1))});
        start = end + 1;
    }
}

} // namespace

QString unescapedTagValue(QStringView value)
{
    if (!value.contains(u'\\'))
        return value.toString();
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\') {
            text += c;
            continue;
        }
        // Steps onto the escaped character, and the loop's own increment then passes it. Two
        // backslashes before an "s" thus give one backslash and an "s", not a blank.
        if (++i == value.size())
            break; // a lone backslash at the end is dropped
        switch (value[i].unicode()) {
        case u':':
            text += u';';
            break;
        case u's':
            text += u' ';
            break;
        case u'r':
            text += u'\r';
            break;
        case u'n':
            text += u'\n';
            break;
        default: // "\\" and any other escaped character stand for themselves
            text += value[i];
        }
    }
    return text;
}

Message Message::parse(QStringView line)
{
    Message message;
    qsizetype i = 0;
    if (line.startsWith(u'@')) {
        const qsizetype end = wordEnd(line, 1);
        // For "@a=1 PING" the word ends at 4, so the three characters from 1, "a=1", are the tags.
        parseTags(line.mid(1, end - 1), message.tags);
        i = skipBlanks(line, end);
    }
    // A prefix only where the line (or what follows its tags) starts: "  :x" has the command ":x".
    if (i < line.size() && line[i] == u':') {
        const qsizetype end = wordEnd(line, i + 1);
        message.prefix = line.mid(i + 1, end - i - 1).toString();
        i = end;
    }
    i = skipBlanks(line, i);
    if (i == line.size())
        return message;
    const qsizetype commandEnd = wordEnd(line, i);
    message.command = commandText(line.mid(i, commandEnd - i));

    // The views point into the line and are copied only once their number is known, so the list is
    // allocated at its final size.
    QVarLengthArray<QStringView, 16> params;
    i = skipBlanks(line, commandEnd);
    while (i < line.size()) {
        // Must come before the search for a word end: the rest of the line, blanks and further
        // colons included, is one parameter, even when it is empty.
        if (line[i] == u':') {
            params.append(line.mid(i + 1));
            message.hasTrailing = true;
            break;
        }
        const qsizetype end = wordEnd(line, i);
        params.append(line.mid(i, end - i));
        i = skipBlanks(line, end);
    }
    message.params.reserve(params.size());
    for (QStringView param : params)
        message.params.append(param.toString());
    return message;
}

QString Message::nick() const
{
    const qsizetype bang = prefix.indexOf(u'!');
    // Below 1 covers both no '!' (-1) and one at the very start (0).
    return bang < 1 ? QString() : prefix.left(bang);
}

QString Message::sender() const
{
    return prefix.contains(u'!') ? nick() : prefix;
}

QString Message::param(qsizetype i) const
{
    return params.value(i);
}

QString Message::last() const
{
    return params.isEmpty() ? QString() : params.last();
}

QString Message::tag(QStringView key) const
{
    // When a key occurs twice, the first one counts.
    for (const MessageTag& tag : tags) {
        if (tag.key == key)
            return tag.value.isNull() ? QStringLiteral("") : tag.value;
    }
    return QString();
}

bool Message::is(QStringView name) const
{
    return command.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace irc
