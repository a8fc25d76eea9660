#include "transcript/links.h"

#include <QUrl>

#include <array>

namespace transcript {

namespace {

constexpr std::array<QStringView, 4> kSchemes = {u"https://", u"http://", u"ircs://", u"irc://"};

bool endsLink(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == u'<' ||
           c == u'>' || c == u'"';
}

// The opening bracket that c closes, or nothing.
QChar opening(QChar c)
{
    switch (c.unicode()) {
    case u')':
        return u'(';
    case u']':
        return u'[';
    case u'}':
        return u'{';
    default:
        return QChar();
    }
}

// Where a link that starts at \a start and could run to \a end really ends: the trailing punctuation and
// the closing brackets without their opening one are cut off.
qsizetype trimmedEnd(QStringView text, qsizetype start, qsizetype end)
{
    while (end > start) {
        const QChar last = text[end - 1];
        if (QStringView(u".,:;!?'").contains(last)) {
            --end;
            continue;
        }
        // Only what follows the scheme is counted. In "a_(b))" the depth ends at -1, so one
        // bracket goes; "a_(b)" then comes to 0 and stays whole.
        if (const QChar open = opening(last); !open.isNull()) {
            qsizetype depth = 0;
            for (qsizetype i = start; i < end; ++i) {
                if (text[i] == open)
                    ++depth;
                else if (text[i] == last)
                    --depth;
            }
            if (depth < 0) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

} // namespace

QList<Link> findLinks(QStringView text)
{
    QList<Link> links;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype colon = text.indexOf(u"://", from);
        if (colon < 0)
            break;
        qsizetype start = -1;
        qsizetype schemeLength = 0;
        for (QStringView scheme : kSchemes) {
            const qsizetype at = colon + 3 - scheme.size();
            if (at >= 0 && text.mid(at, scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0) {
                start = at;
                schemeLength = scheme.size();
                break;
            }
        }
        if (start < 0 || (start > 0 && text[start - 1].isLetterOrNumber())) {
            from = colon + 3;
            continue;
        }
        qsizetype end = start + schemeLength;
        while (end < text.size() && !endsLink(text[end]))
            ++end;
        const qsizetype kept = trimmedEnd(text, start + schemeLength, end);
        if (kept > start + schemeLength)
            links.append({start, kept - start, text.mid(start, kept - start).toString()});
        from = end;
    }
    return links;
}

QString linkTarget(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return QString();
    // The scheme and the authority fully encoded, which puts the host in its ASCII form whatever QUrl would
    // show of it; the rest as it reads.
    return QString::fromLatin1(parsed.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)) +
           parsed.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

} // namespace transcript
