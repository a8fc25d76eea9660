/*
 * Takes IRC lines apart and prepares text for showing or sending, without keeping any state. The
 * readers of commands and parameters share commandStart() and commandEnd(), which find the command
 * behind an optional prefix; the views they return point into the caller's text, which must
 * outlive them. The cleaners build copies that leave out or replace characters that would disturb
 * a transcript or a protocol line. splitMessage() measures in UTF-8 bytes, not in QString's UTF-16
 * units.
 */
#include "session/irctext.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace irc {

namespace {

// Where the command of a line starts: past a ":" prefix and the blanks after it.
qsizetype commandStart(QStringView line)
{
    qsizetype i = 0;
    if (line.startsWith(u':')) {
        i = line.indexOf(u' ');
        // A prefix with nothing after it: the command then starts and ends at the line's end, and
        // the callers get empty views.
        if (i < 0)
            return line.size();
    }
    while (i < line.size() && line[i] == u' ')
        ++i;
    return i;
}

qsizetype commandEnd(QStringView line, qsizetype start)
{
    const qsizetype blank = line.indexOf(u' ', start);
    return blank < 0 ? line.size() : blank;
}

// The parameters: everything after the command and its blanks.
QStringView parametersOf(QStringView line)
{
    qsizetype i = commandEnd(line, commandStart(line));
    while (i < line.size() && line[i] == u' ')
        ++i;
    return line.mid(i);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0);
}

// Counts without encoding: "a€" is 1 + 3 = 4 bytes, and an emoji held as a surrogate pair is 4,
// not twice 3. A lone surrogate counts as 3.
int utf8Size(QStringView text)
{
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

} // namespace

bool contains(QStringView text, QStringView fragment)
{
    return text.contains(fragment, Qt::CaseInsensitive);
}

QStringView commandOf(QStringView line)
{
    const qsizetype start = commandStart(line);
    return line.mid(start, commandEnd(line, start) - start);
}

LineKind classify(QStringView command)
{
    struct Row {
        QStringView command;
        LineKind kind;
    };
    // The order of the rows is the order in which the table is read; the first equal command wins.
    static constexpr Row kTable[] = {
        {u"353", LineKind::Names},    {u"366", LineKind::EndOfNames}, {u"PRIVMSG", LineKind::Privmsg},
        {u"JOIN", LineKind::Join},    {u"PART", LineKind::Part},      {u"QUIT", LineKind::Quit},
        {u"PING", LineKind::Ping},    {u"474", LineKind::Banned},     {u"005", LineKind::ISupport},
        {u"ERROR", LineKind::Error},  {u"001", LineKind::Welcome},    {u"NICK", LineKind::Nick},
    };
    for (const Row& row : kTable) {
        if (command.compare(row.command, Qt::CaseInsensitive) == 0)
            return row.kind;
    }
    return LineKind::Other;
}

QString nickFromPrefix(QStringView line)
{
    const qsizetype bang = line.indexOf(u'!');
    // The earliest "!" that leaves a nick stands at 2: ":a!u@h" gives "a". A missing "!" is -1 and
    // falls under the same test.
    if (bang < 2)
        return QString();
    return line.mid(1, bang - 1).toString();
}

bool sameNick(QStringView a, QStringView b)
{
    // Folding turns one UTF-16 unit into one other, so nicks of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    // Both sides are folded to the lower form, so "Nick[a]" equals "nick{A}".
    const auto folded = [](QChar c) -> char16_t {
        switch (c.unicode()) {
        case u'[': return u'{';
        case u']': return u'}';
        case u'\\': return u'|';
        case u'~': return u'^';
        default: return c.toLower().unicode();
        }
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i]))
            return false;
    }
    return true;
}

QStringView trailingParameter(QStringView line)
{
    const qsizetype from = commandEnd(line, commandStart(line));
    // The search starts at the blank that ends the command, not behind it, so that a trailing
    // parameter directly after the command is found: in "PING :abc" the " :" stands at 4.
    const qsizetype colon = line.indexOf(u" :", from);
    return colon < 0 ? QStringView() : line.mid(colon + 2);
}

QStringView firstParameter(QStringView line)
{
    const QStringView params = parametersOf(line);
    // A trailing parameter runs to the end of the line, so it is not cut at its first blank.
    if (params.startsWith(u':'))
        return params.mid(1);
    const qsizetype blank = params.indexOf(u' ');
    return blank < 0 ? params : params.left(blank);
}

QStringView lastParameter(QStringView line)
{
    const qsizetype from = commandEnd(line, commandStart(line));
    const qsizetype colon = line.indexOf(u" :", from);
    if (colon >= 0)
        return line.mid(colon + 2);
    QStringView params = parametersOf(line);
    // Blanks at the end would make the last word empty; without them "MODE #c +o bob " gives
    // "bob".
    while (params.endsWith(u' '))
        params.chop(1);
    const qsizetype blank = params.lastIndexOf(u' ');
    return blank < 0 ? params : params.mid(blank + 1);
}

QStringList namesOf(QStringView line)
{
    QStringList names;
    for (QStringView word : lastParameter(line).split(u' ', Qt::SkipEmptyParts))
        names << word.toString();
    return names;
}

QString memberPrefixesOf(QStringView line)
{
    for (QStringView token : parametersOf(line).split(u' ', Qt::SkipEmptyParts)) {
        if (!token.startsWith(u"PREFIX="))
            continue;
        token = token.mid(7);
        const qsizetype close = token.indexOf(u')');
        // In "(ov)@+" the ")" stands at 3, and what follows it, "@+", is the answer.
        if (token.startsWith(u'(') && close > 0)
            return token.mid(close + 1).toString();
        // Empty but not null, so isNull() tells it from a line without the token. A value without
        // a bracketed mode list ends here too.
        return QStringLiteral(""); // "PREFIX=": the server has no member modes
    }
    return QString();
}

QString shownText(QStringView text, bool keepLineEnds)
{
    const auto removed = [keepLineEnds](QChar c) {
        return isControl(c) && c != u'\t' && !(keepLineEnds && (c == u'\r' || c == u'\n'));
    };
    if (std::none_of(text.begin(), text.end(), removed))
        return text.toString();
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        if (!removed(c))
            shown += c;
    }
    return shown;
}

QString userNameFromEmail(QStringView email)
{
    const qsizetype at = email.indexOf(u'@');
    // A text without "@" is taken whole as the local part.
    const QStringView local = at < 0 ? email : email.left(at);
    QString name;
    for (QChar c : local) {
        if (!isControl(c) && !c.isSpace() && c != u':')
            name += c;
    }
    return name;
}

QString userHostField(QStringView host)
{
    // A colon matters only in front, where it would begin a trailing parameter: "::1" becomes "*",
    // while "fe80::1" stays.
    const bool word = !host.isEmpty() && !host.startsWith(u':') &&
                      std::none_of(host.begin(), host.end(), [](QChar c) { return c.isSpace() || isControl(c); });
    return word ? host.toString() : QStringLiteral("*");
}

QString withoutLineBreaks(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        // A CR or LF left in would end the protocol line and make the rest a command of its own.
        // Nothing takes its place: "ab", LF, "cd" becomes "abcd", where messageFromTyped() puts a
        // blank.
        if (c != u'\r' && c != u'\n' && c != QChar(0))
            clean += c;
    }
    return clean;
}

QString messageFromTyped(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            // Skips the LF of a CR LF so that the pair gives one blank; two LFs in a row give two.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            clean += u' ';
        } else if (c == u'\n') {
            clean += u' ';
        } else if (c != QChar(0)) {
            clean += c;
        }
    }
    return clean;
}

QStringList splitMessage(QStringView head, QStringView text, int maxBytes)
{
    // What the head leaves for each piece: 20 bytes of head and a maxBytes of 100 leave 80. The
    // floor of 1 matters when the head alone fills the line: an empty text still counts as fitting
    // and gives its one piece.
    const int budget = std::max(1, maxBytes - utf8Size(head));
    if (utf8Size(text) <= budget)
        return {text.toString()};

    // Where a piece may end: between graphemes, so that an emoji sequence or a letter with its marks stays
    // whole; a grapheme too big for a line on its own is broken between its code points. Never between the
    // two halves of a surrogate pair.
    const auto insidePair = [text](qsizetype i) {
        return i > 0 && i < text.size() && QChar::isHighSurrogate(text[i - 1].unicode()) &&
               QChar::isLowSurrogate(text[i].unicode());
    };
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype from = 0;
    // toNextBoundary() returns -1 after the last boundary, which ends the loop.
    for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) {
        if (insidePair(b))
            continue;
        // Bounds inside a grapheme are added only when it cannot fit whole. With a budget of 8,
        // three emoji tied by two joiners (4+3+4+3+4 = 18 bytes) end up in pieces of 7, 7 and 4
        // bytes.
        if (utf8Size(text.mid(from, b - from)) > budget) {
            for (qsizetype i = from + 1; i < b; ++i) {
                if (!insidePair(i))
                    bounds << i;
            }
        }
        bounds << b;
        from = b;
    }

    QStringList pieces;
    qsizetype start = 0;
    qsizetype next = 0; // the first bound past start
    while (start < text.size()) {
        // The longest run of whole graphemes that fits, and the end of the last blank in it.
        qsizetype fit = start;
        qsizetype blankEnd = -1;
        int bytes = 0;
        qsizetype k = next;
        for (; k < bounds.size(); ++k) {
            const QStringView unit = text.mid(fit, bounds[k] - fit);
            const int size = utf8Size(unit);
            // The first unit is taken even when it is over the budget, so each round moves start
            // forward and the outer loop ends.
            if (bytes + size > budget && fit > start)
                break;
            bytes += size;
            fit = bounds[k];
            if (unit == u" ")
                blankEnd = fit;
        }
        // Cut after a blank in the piece's second half, where there is one; else where the run ends.
        qsizetype cut = fit;
        // With a budget of 10, "hello world foo" has the run "hello worl"; its blank ends at 6,
        // and 12 >= 10, so the cut falls after "hello ". In "hi wonderful" the blank ends at 3,
        // and 6 < 10, so the run is cut at 10. A run that reaches the end of the text is not cut
        // back.
        if (fit < text.size() && blankEnd > start && (blankEnd - start) * 2 >= fit - start)
            cut = blankEnd;
        pieces << text.mid(start, cut - start).toString();
        start = cut;
        // A cut at a blank hands the units behind it to the next piece, so next is moved up to the
        // cut and not to k, where the run ended.
        while (next < bounds.size() && bounds[next] <= start)
            ++next;
    }
    return pieces;
}

} // namespace irc
