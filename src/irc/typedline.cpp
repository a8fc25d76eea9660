/*
 * Text from the outgoing box is cut into lines, and each is then sorted into blank, message or
 * command; both steps test for blanks with the same helper, so parseTypedLine() never finds a line
 * kept by typedLines() blank.
 */
#include "irc/typedline.h"

#include "irc/commandtable.h"

namespace irc {

namespace {

// The result is a view into the caller's text, which must outlive it.
QStringView skipLeadingBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isTypedBlank(text[i]))
        ++i;
    return text.mid(i);
}

} // namespace

bool isTypedBlank(QChar c)
{
    // isSpace(): the Unicode spaces, line and paragraph separators, tab to CR and U+0085. The zero-width
    // characters show as nothing at all.
    return c.isSpace() || c == u'\u200b' || c == u'\u200c' || c == u'\u200d' || c == u'\u2060' || c == u'\ufeff';
}

QStringList typedLines(QStringView typed)
{
    QStringList lines;
    QString line;
    const auto endLine = [&] {
        if (!skipLeadingBlanks(line).isEmpty())
            lines << line;
        line.clear();
    };
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (c == u'\r') {
            if (i + 1 < typed.size() && typed[i + 1] == u'\n')
                ++i;
            endLine();
        } else if (c == u'\n' || c == u'\u2028' || c == u'\u2029' || c == u'\u0085') {
            endLine();
        } else if (c != QChar(0)) {
            line += c;
        }
    }
    // The last line may have no break after it; after a final break the line is empty here and
    // endLine() drops it.
    endLine();
    return lines;
}

TypedLine parseTypedLine(QStringView typed)
{
    using Kind = TypedLine::Kind;
    const QStringView start = skipLeadingBlanks(typed);
    if (start.isEmpty())
        return {Kind::Empty, {}, {}, {}};
    // A plain message is taken from typed, not start, so its leading blanks are kept.
    if (!start.startsWith(u'/'))
        return {Kind::Message, {}, {}, typed.toString()};
    // Here the leading blanks go, with one slash: "  //me" becomes the message "/me".
    if (start.startsWith(u"//"))
        return {Kind::Message, {}, {}, start.mid(1).toString()};

    return readTypedCommand(start.mid(1));
}

} // namespace irc
