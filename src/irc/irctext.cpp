/*
 * Reads commands, modes, masks and names out of IRC lines, and makes text fit to be shown or sent.
 * The functions keep no state between calls: prefixes, channel types and the case mapping of a
 * mask come in as arguments. Some build on others: entryPrefixes() finds what entryNick() drops,
 * targetChannel() starts from entryNick(), and shownName() from shownText(). Those that return a
 * QStringView give a part of the caller's own text, which must outlive the result.
 */
#include "irc/irctext.h"

#include "irc/ircformat.h"
#include "irc/isupport.h"
#include "irc/message.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>
#include <vector>

namespace irc {

namespace {

// Counts the bytes without encoding the text: "e" is 1, "é" 2, "€" 3 and a surrogate pair 4. A
// surrogate without its partner counts as 3. Sizes of parts add up to the size of the whole only
// when no pair is cut, which splitMessage() takes care of.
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

// Whether \a text can move anything in a line around it: it holds a strong right-to-left character, an Arabic
// digit or a directional formatting character. Everything else resolves to the line's left-to-right level.
bool canMoveText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) // no ASCII character moves text
            continue;
        // A pair is read as one code point, because there are right-to-left letters outside the
        // 16-bit range and half a pair does not tell its direction.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0);
}

bool contains(QStringView text, QStringView fragment)
{
    return text.contains(fragment, Qt::CaseInsensitive);
}

LineKind classify(QStringView command)
{
    struct Row {
        QStringView command;
        LineKind kind;
    };
    // The order of the rows is the order in which the table is read; the first equal command wins.
    static constexpr Row kTable[] = {
        {u"353", LineKind::Names},       {u"366", LineKind::EndOfNames},  {u"PRIVMSG", LineKind::Privmsg},
        {u"JOIN", LineKind::Join},       {u"PART", LineKind::Part},       {u"QUIT", LineKind::Quit},
        {u"PING", LineKind::Ping},       {u"474", LineKind::Banned},      {u"005", LineKind::ISupport},
        {u"ERROR", LineKind::Error},     {u"001", LineKind::Welcome},     {u"NICK", LineKind::Nick},
        {u"NOTICE", LineKind::Notice},   {u"KICK", LineKind::Kick},       {u"MODE", LineKind::Mode},
        {u"TOPIC", LineKind::Topic},     {u"332", LineKind::TopicReply},  {u"333", LineKind::TopicWhoTime},
        {u"432", LineKind::NickRefused}, {u"433", LineKind::NickRefused}, {u"436", LineKind::NickRefused},
        {u"437", LineKind::NickRefused},
    };
    // The table goes before the range check below, so 474 comes out as Banned and 433 as
    // NickRefused although both lie between 400 and 599.
    for (const Row& row : kTable) {
        if (command.compare(row.command, Qt::CaseInsensitive) == 0)
            return row.kind;
    }
    // With exactly three digits, comparing as text gives the same order as comparing as numbers.
    // Without this check a word such as "4x" would fall between "400" and "599" too.
    const bool numeric = command.size() == 3 &&
                         std::all_of(command.begin(), command.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (numeric && command >= u"400" && command <= u"599")
        return LineKind::ErrorReply;
    return LineKind::Other;
}

// The words are copied as they stand, member prefixes included: "@bob +al" gives "@bob" and "+al".
// entryNick() takes the prefixes off.
QStringList namesOf(const Message& namesReply)
{
    QStringList names;
    for (QStringView word : QStringView(namesReply.last()).split(u' ', Qt::SkipEmptyParts))
        names << word.toString();
    return names;
}

QList<ModeChange> modeChangesOf(const QList<QStringView>& modeParameters, QStringView memberModes,
                                QStringView channelModes)
{
    QList<ModeChange> changes;
    if (modeParameters.isEmpty())
        return changes;
    const QList<QStringView> groups = channelModes.split(u',');
    const auto inGroup = [&groups](qsizetype group, QChar mode) {
        return group < groups.size() && groups[group].contains(mode);
    };
    // Index 0 is the mode text itself, so the arguments start at 1. A letter before any sign
    // counts as given.
    qsizetype next = 1; // the next argument
    bool give = true;
    for (QChar mode : modeParameters.first()) {
        if (mode == u'+' || mode == u'-') {
            give = mode == u'+';
            continue;
        }
        // This decision keeps letters and arguments in step. With the channel modes
        // "beI,k,l,imnst", "-lk key" gives "key" to k, since l takes an argument only when given;
        // a wrong answer for one letter would shift the arguments of all that follow.
        const bool takesArgument =
            memberModes.contains(mode) || inGroup(0, mode) || inGroup(1, mode) || (give && inGroup(2, mode));
        ModeChange change{give, mode, QString()};
        if (takesArgument && next < modeParameters.size())
            change.argument = modeParameters[next++].toString();
        changes << change;
    }
    return changes;
}

QStringView entryPrefixes(QStringView entry, QStringView prefixes)
{
    qsizetype i = 0;
    while (i < entry.size() && prefixes.contains(entry[i]))
        ++i;
    return entry.left(i);
}

QStringView entryNick(QStringView entry, QStringView prefixes)
{
    return entry.mid(entryPrefixes(entry, prefixes).size());
}

// With the mask "a*c" and the text "abcc", '*' first takes nothing and "b" fails against "c"; it
// then takes "b", the first "c" matches but the mask ends too early; it takes "bc" and the last
// "c" completes the match. Going back to the last '*' is enough, as a longer run for an earlier
// one could not match more.
bool maskMatches(QStringView mask, QStringView text, CaseMapping mapping)
{
    // Each character of the text is matched in turn; where it fails, the last '*' seen takes one character
    // more and the match goes on from there.
    qsizetype m = 0;
    qsizetype t = 0;
    qsizetype star = -1;  // the mask's last '*' met
    qsizetype resume = 0; // where in the text the characters that '*' takes end
    while (t < text.size()) {
        // The '*' is looked at before the comparison, so that a '*' in the text does not use up
        // the mask's wildcard as an ordinary character.
        if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            resume = t;
            continue;
        }
        if (m < mask.size() &&
            (mask[m] == u'?' || mask[m] == text[t] || foldedChar(mask[m], mapping) == foldedChar(text[t], mapping))) {
            ++m;
            ++t;
            continue;
        }
        if (star < 0)
            return false;
        m = star + 1;
        t = ++resume;
    }
    // The text is used up, and what is left of the mask can only match nothing: "bob*" matches
    // "bob", "bob?" does not.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

bool isMask(QStringView word)
{
    return std::any_of(word.begin(), word.end(),
                       [](QChar c) { return c == u'*' || c == u'?' || c == u'!' || c == u'@'; });
}

QString memberEntry(QStringView nick, QStringView held, QStringView prefixes)
{
    // The order of prefixes decides, not that of held: with "@+", a nick holding "+@" gets "@".
    for (QChar prefix : prefixes) {
        if (held.contains(prefix))
            return prefix + nick.toString();
    }
    return nick.toString();
}

bool isChannelName(QStringView name, QStringView channelTypes)
{
    return !name.isEmpty() && channelTypes.contains(name[0]);
}

QStringView targetChannel(QStringView target, QStringView prefixes, QStringView channelTypes)
{
    const QStringView rest = entryNick(target, prefixes);
    // The prefixes go only when a channel name is left: "+bob" stays "+bob".
    return isChannelName(rest, channelTypes) ? rest : target;
}

// For "abcdefghi" and a limit of 9 the candidates are "abcdefgh_", "abcdefgh1" and so on to
// "abcdefgh9", then "abcdefg10". For "abcdefgh_" the first candidate is the refused nick itself,
// and offer() drops it.
QStringList alternativeNicks(QStringView nick, int count, int maxLength)
{
    const QStringView base = nick.left(maxLength);
    QStringList nicks;
    const auto offer = [&](const QString& candidate) {
        const auto same = [&](const QString& other) { return sameNick(other, candidate); };
        if (!sameNick(candidate, nick) && std::none_of(nicks.cbegin(), nicks.cend(), same))
            nicks << candidate;
    };
    offer(base.left(maxLength - 1).toString() + u'_');
    for (int n = 1; nicks.size() < count && n < 1000000; ++n) {
        const QString digits = QString::number(n);
        offer(base.left(std::max<qsizetype>(0, maxLength - digits.size())).toString() + digits);
    }
    // The candidate with "_" is offered before count is looked at, so a count of 0 needs this cut
    // to give an empty list.
    return nicks.mid(0, count);
}

bool isPlainAscii(QStringView text)
{
    for (QChar c : text) {
        // One unsigned comparison checks both ends: 0x7E gives 0x5E and passes, 0x7F gives 0x5F
        // and fails, and anything below 0x20 wraps round to a huge number and fails as well.
        if (unsigned(c.unicode()) - 0x20u >= 0x5fu)
            return false;
    }
    return true;
}

QString shownText(QStringView text, bool keepLineEnds)
{
    if (isPlainAscii(text))
        return text.toString();
    const auto removed = [keepLineEnds](QChar c) {
        // Formatting codes are control characters too, so they have to be excepted by name.
        return isControl(c) && c != u'\t' && !isFormattingCode(c) && !(keepLineEnds && (c == u'\r' || c == u'\n'));
    };
    const auto breaksLine = [](QChar c) { return c == u'\x85' || c == u'\x2028' || c == u'\x2029'; };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return breaksLine(c) || removed(c); }))
        return text.toString();
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        // This test comes first because NEL (0x85) is also a C1 control character: asked the other
        // way round, it would vanish instead of leaving its mark.
        if (breaksLine(c))
            shown += QChar(kLineBreakMark);
        else if (!removed(c))
            shown += c;
    }
    return shown;
}

QString isolated(QStringView text)
{
    constexpr char16_t kFsi = 0x2068;
    constexpr char16_t kPdi = 0x2069;
    constexpr char16_t kPdf = 0x202C;
    const auto isOpener = [](char16_t c) {
        // The first range holds the embeddings and overrides with PDF in their midst, which is why
        // PDF is taken out; the second holds the three isolates and stops just before PDI.
        return (c >= 0x202A && c <= 0x202E && c != kPdf) || (c >= 0x2066 && c <= 0x2068);
    };
    if (!canMoveText(text))
        return text.toString();

    QString out;
    out.reserve(text.size() + 4);
    out += QChar(kFsi);
    // The closers of what the text has opened and not closed yet, innermost last: PDF for an embedding or an
    // override, PDI for an isolate. A PDI closes an isolate together with what was opened inside it.
    std::vector<char16_t> open;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (isOpener(c)) {
            open.push_back(c >= 0x2066 ? kPdi : kPdf);
        } else if (c == kPdf) {
            // A PDF acts only on the innermost opener. After an embedding and then an isolate, the
            // isolate is innermost, so a PDF there is dropped and the embedding stays open.
            if (open.empty() || open.back() != kPdf)
                continue; // it would close nothing of the text's own
            open.pop_back();
        } else if (c == kPdi) {
            const auto isolate = std::find(open.rbegin(), open.rend(), kPdi);
            if (isolate == open.rend())
                continue; // it would close the isolate around the text
            // base() points one past the element found, so stepping back once erases the isolate
            // itself along with everything opened inside it.
            open.erase(std::prev(isolate.base()), open.end());
        }
        out += qc;
    }
    // Closers go out innermost first: an isolate holding an open embedding ends with PDF, then
    // PDI, and the outer PDI follows.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        out += QChar(*it);
    out += QChar(kPdi);
    return out;
}

QString shownName(QStringView name)
{
    QString shown = shownText(name);
    // Only the code characters go; the digits of a colour code stay, since in a name they may be
    // part of it.
    shown.removeIf(isFormattingCode);
    return shown;
}

QString userNameFromEmail(QStringView email)
{
    const qsizetype at = email.indexOf(u'@');
    // An address without "@" is used whole.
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
    const bool word = !host.isEmpty() && !host.startsWith(u':') &&
                      std::none_of(host.begin(), host.end(), [](QChar c) { return c.isSpace() || isControl(c); });
    return word ? host.toString() : QStringLiteral("*");
}

// Words on either side of a break run together: "a", CR LF, "b" becomes "ab", where
// messageFromTyped() gives "a b". A CR or LF left in would end an IRC line early.
QString withoutLineBreaks(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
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
            // The LF of a CR LF is skipped here, otherwise the pair would give two blanks.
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
    // The budget is at least 1 even when head alone fills the line. A text past the next check is
    // therefore never empty.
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
    for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) {
        // The bound is passed over and from stays where it is, so the next stretch is measured
        // with the whole pair in it.
        if (insidePair(b))
            continue;
        if (utf8Size(text.mid(from, b - from)) > budget) {
            for (qsizetype i = from + 1; i < b; ++i) {
                if (!insidePair(i))
                    bounds << i;
            }
        }
        // The last bound is the end of the text, which lets the cutting loop below reach it.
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
            // The first unit is taken whatever its size, so that each round moves forward; a code
            // point bigger than the budget makes a piece of its own.
            if (bytes + size > budget && fit > start)
                break;
            bytes += size;
            fit = bounds[k];
            if (unit == u" ")
                blankEnd = fit;
        }
        // Cut after a blank in the piece's second half, where there is one; else where the run ends.
        qsizetype cut = fit;
        // With a budget of 10, "hello world again" first fits "hello worl". The blank ends at 6,
        // and 6 * 2 >= 10, so the piece is "hello " and "world" stays whole. A blank ending at 4
        // would be ignored, as it would leave a very short piece. When the rest of the text fits,
        // no blank is looked for.
        if (fit < text.size() && blankEnd > start && (blankEnd - start) * 2 >= fit - start)
            cut = blankEnd;
        pieces << text.mid(start, cut - start).toString();
        start = cut;
        // A cut after a blank lies before bounds already tried, so next moves only past the cut
        // and the units after it are measured again for the next piece.
        while (next < bounds.size() && bounds[next] <= start)
            ++next;
    }
    return pieces;
}

} // namespace irc
