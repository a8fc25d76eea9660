#include "irc/message.h"

namespace irc {

Message Message::parse(QStringView line)
{
    Message m;
    QStringView rest = line;
    const auto skipBlanks = [&rest] {
        while (rest.startsWith(u' '))
            rest = rest.mid(1);
    };
    const auto word = [&rest] {
        const qsizetype blank = rest.indexOf(u' ');
        const QStringView w = blank < 0 ? rest : rest.left(blank);
        rest = blank < 0 ? QStringView() : rest.mid(blank);
        return w;
    };
    if (rest.startsWith(u'@')) {
        for (QStringView tag : word().mid(1).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype eq = tag.indexOf(u'=');
            m.tags.append({(eq < 0 ? tag : tag.left(eq)).toString(), eq < 0 ? QString() : tag.mid(eq + 1).toString()});
        }
        skipBlanks();
    }
    if (rest.startsWith(u':')) {
        m.prefix = word().mid(1).toString();
    }
    skipBlanks();
    m.command = word().toString();
    for (;;) {
        skipBlanks();
        if (rest.isEmpty())
            break;
        if (rest.startsWith(u':')) {
            m.params << rest.mid(1).toString();
            m.hasTrailing = true;
            break;
        }
        m.params << word().toString();
    }
    return m;
}

QString Message::nick() const
{
    const qsizetype bang = prefix.indexOf(u'!');
    return bang < 1 ? QString() : prefix.left(bang);
}

QString Message::sender() const
{
    return prefix.contains(u'!') ? nick() : prefix;
}

QString Message::tag(QStringView key) const
{
    for (const MessageTag& t : tags) {
        if (t.key == key)
            return t.value.isNull() ? QStringLiteral("") : t.value;
    }
    return QString();
}

bool Message::is(QStringView name) const
{
    return command.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace irc
