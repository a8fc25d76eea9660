#include "transcript/transcriptsearch.h"

#include "irc/ircformat.h"

#include <QChar>
#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::array<uchar, 256> kAsciiLower = [] {
    std::array<uchar, 256> lower{};
    for (int c = 0; c < 256; ++c)
        lower[size_t(c)] = uchar(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return lower;
}();

// The two kinds of text a block is searched in: its UTF-8 as stored, and the same decoded.
bool isCode(QByteArrayView text, qsizetype i)
{
    return uchar(text[i]) < 0x20 && irc::isFormattingCode(QChar(uchar(text[i])));
}
bool isCode(QStringView text, qsizetype i)
{
    return text[i].unicode() < 0x20 && irc::isFormattingCode(text[i]);
}

// The QString units of the UTF-8 from \a from to \a to: one for each character, two for one of four bytes.
qsizetype unitsBetween(QByteArrayView text, qsizetype from, qsizetype to)
{
    qsizetype units = 0;
    for (qsizetype i = from; i < to; ++i) {
        const uchar b = uchar(text[i]);
        units += qsizetype((b & 0xC0) != 0x80) + qsizetype(b >= 0xF0);
    }
    return units;
}
qsizetype unitsBetween(QStringView, qsizetype from, qsizetype to)
{
    return to - from;
}

QString decoded(QByteArrayView text)
{
    return QString::fromUtf8(text);
}
QString decoded(QStringView text)
{
    return text.toString();
}

// Counts the lines up to a place in a block, for places that only move on.
template <typename View> class LineCounter {
public:
    explicit LineCounter(View text)
        : m_text(text)
    {
    }
    /*! Moves on to \a to; line() is then the line it is in, lineStart() where that line starts. */
    void advance(qsizetype to)
    {
        const View before = m_text.first(to);
        for (qsizetype lf = before.indexOf(typename View::value_type('\n'), m_at); lf >= 0;
             lf = before.indexOf(typename View::value_type('\n'), m_at)) {
            ++m_line;
            m_lineStart = lf + 1;
            m_at = lf + 1;
        }
        m_at = to;
    }
    qint64 line() const { return m_line; }
    qsizetype lineStart() const { return m_lineStart; }

private:
    View m_text;
    qsizetype m_at = 0;
    qint64 m_line = 0;
    qsizetype m_lineStart = 0;
};

template <typename View> qsizetype lineEnd(View text, qsizetype from)
{
    const qsizetype lf = text.indexOf(typename View::value_type('\n'), from);
    return lf < 0 ? text.size() : lf;
}

// The QString units from a line's start to places in it that only move on: counted from the last place, so
// that the matches of a long line cost one pass over it. \a stepped counts the units' bytes read.
template <typename View> class UnitCounter {
public:
    UnitCounter(View text, qint64& stepped)
        : m_text(text)
        , m_stepped(stepped)
    {
    }
    qsizetype unitsTo(qsizetype lineStart, qsizetype to)
    {
        if (lineStart != m_lineStart) {
            m_lineStart = lineStart;
            m_at = lineStart;
            m_units = 0;
        }
        m_units += unitsBetween(m_text, m_at, to);
        m_stepped += to - m_at;
        m_at = to;
        return m_units;
    }

private:
    View m_text;
    qint64& m_stepped;
    qsizetype m_lineStart = -1;
    qsizetype m_at = 0;
    qsizetype m_units = 0;
};

// Every match in \a text, the lines of a block joined by LF, in order. The text is searched as it is, apart
// from the lines with formatting codes: those are searched in their plain text.
template <typename View, typename Visit>
void scanLines(View text, bool formatted, const FindText& find, qint64& stepped, const Visit& visit)
{
    struct CodedLine {
        qsizetype begin = 0;
        qsizetype end = 0;
        qint64 line = 0;
    };
    std::vector<CodedLine> coded;
    if (formatted) {
        LineCounter<View> counter(text);
        for (qsizetype at = 0; at < text.size();) {
            if (!isCode(text, at)) {
                ++at;
                continue;
            }
            counter.advance(at);
            const CodedLine line{counter.lineStart(), lineEnd(text, at), counter.line()};
            coded.push_back(line);
            at = line.end;
        }
    }
    // The plain text of a line with codes, searched on its own.
    const auto visitCoded = [&](const CodedLine& line) {
        const QString plain = irc::withoutFormatting(decoded(text.sliced(line.begin, line.end - line.begin)));
        for (qsizetype i = find.indexIn(plain); i >= 0; i = find.indexIn(plain, i + 1)) {
            if (!visit(line.line, qint64(i)))
                return false;
        }
        return true;
    };

    LineCounter<View> counter(text);
    UnitCounter<View> units(text, stepped);
    size_t next = 0; // the first coded line not visited yet
    qsizetype from = 0;
    for (;;) {
        qsizetype hit = find.indexIn(text, from);
        if (hit < 0)
            hit = text.size();
        for (; next < coded.size() && coded[next].begin <= hit; ++next) {
            if (!visitCoded(coded[next]))
                return;
        }
        if (hit == text.size())
            return;
        if (next > 0 && hit < coded[next - 1].end) { // in a line with codes: its plain text was searched
            from = coded[next - 1].end;
            continue;
        }
        counter.advance(hit);
        if (!visit(counter.line(), qint64(units.unitsTo(counter.lineStart(), hit))))
            return;
        from = hit + 1;
    }
}

} // namespace

FindText::FindText(QStringView text)
{
    m_folded.reserve(text.size());
    for (QChar c : text) {
        m_folded += QChar(fold(c.unicode()));
        m_ascii = m_ascii && c.unicode() < 0x80;
    }
    if (m_ascii) {
        m_bytes = m_folded.toLatin1();
    } else {
        for (qsizetype i = 0; i < m_folded.size();) {
            qsizetype end = i;
            while (end < m_folded.size() && m_folded[end].unicode() < 0x80)
                ++end;
            if (end - i > m_asciiRunLength) {
                m_asciiRunStart = i;
                m_asciiRunLength = end - i;
            }
            i = end + 1;
        }
    }
    // Horspool's shift for each unit is its distance from the end of the text, its last place counting; the
    // byte search looks a byte up as it stands, so both cases of a letter get the letter's shift.
    const qsizetype m = m_folded.size();
    m_shift.fill(std::max<qsizetype>(1, m));
    for (qsizetype i = 0; i + 1 < m; ++i) {
        const char16_t c = m_folded[i].unicode();
        m_shift[c & 0xFF] = m - 1 - i;
        if (m_ascii && c >= 'a' && c <= 'z')
            m_shift[c - ('a' - 'A')] = m - 1 - i;
    }
}

char16_t FindText::foldWide(char16_t c)
{
    if (QChar::isSurrogate(c))
        return c;
    const char32_t folded = QChar::toCaseFolded(char32_t(c));
    return folded < 0x80 || folded > 0xFFFF ? c : char16_t(folded);
}

qsizetype FindText::indexIn(QStringView text, qsizetype from) const
{
    const qsizetype m = m_folded.size();
    if (m == 0 || from < 0 || text.size() - from < m)
        return -1;
    const char16_t* folded = reinterpret_cast<const char16_t*>(m_folded.constData());
    const char16_t last = folded[m - 1];
    // In the QString search the shifts go by the low byte of the folded unit: units that share it take the
    // smallest shift of them, which skips no match.
    for (qsizetype i = from + m - 1; i < text.size();) {
        const char16_t c = fold(text[i].unicode());
        if (c == last) {
            const qsizetype start = i - (m - 1);
            qsizetype k = 0;
            while (k < m - 1 && fold(text[start + k].unicode()) == folded[k])
                ++k;
            if (k == m - 1)
                return start;
        }
        i += m_shift[c & 0xFF];
    }
    return -1;
}

qsizetype FindText::indexIn(QByteArrayView utf8, qsizetype from) const
{
    Q_ASSERT(m_ascii);
    const qsizetype m = m_bytes.size();
    if (m == 0 || from < 0 || utf8.size() - from < m)
        return -1;
    const uchar* data = reinterpret_cast<const uchar*>(utf8.data());
    const uchar* folded = reinterpret_cast<const uchar*>(m_bytes.constData());
    const qsizetype size = utf8.size();
    const auto matchesAt = [&](qsizetype at) {
        for (qsizetype k = 0; k < m; ++k) {
            if (kAsciiLower[data[at + k]] != folded[k])
                return false;
        }
        return true;
    };
    qsizetype at = from;
#if defined(__SSE2__)
    // Sixteen places at a time: those whose first and last bytes are the text's, either case, are compared
    // whole. A letter's two cases differ in 0x20 alone, so a letter's byte is compared with 0x20 set.
    const auto caseBit = [](uchar c) { return char(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const __m128i first = _mm_set1_epi8(char(folded[0]));
    const __m128i last = _mm_set1_epi8(char(folded[m - 1]));
    const __m128i firstCase = _mm_set1_epi8(caseBit(folded[0]));
    const __m128i lastCase = _mm_set1_epi8(caseBit(folded[m - 1]));
    for (; at + m - 1 + 16 <= size; at += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + m - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(heads, firstCase), first),
                                           _mm_cmpeq_epi8(_mm_or_si128(tails, lastCase), last));
        for (unsigned bits = unsigned(_mm_movemask_epi8(both)); bits != 0; bits &= bits - 1) {
            const qsizetype candidate = at + qsizetype(__builtin_ctz(bits));
            if (matchesAt(candidate))
                return candidate;
        }
    }
#endif
    // Horspool's search, for what is left (and everywhere without SSE2).
    for (qsizetype i = at + m - 1; i < size; i += m_shift[data[i]]) {
        if (kAsciiLower[data[i]] == folded[m - 1] && matchesAt(i - (m - 1)))
            return i - (m - 1);
    }
    return -1;
}

TranscriptSearch::TranscriptSearch(const TranscriptHistory& history)
    : m_history(history)
{
}

void TranscriptSearch::scanBlock(const TranscriptHistory::BlockText& block, const FindText& text,
                                 const std::function<bool(const Hit&)>& visit)
{
    const auto each = [&](qint64 line, qint64 offset) { return visit(Hit{line, offset}); };
    if (text.isAscii()) {
        scanLines(block.text, block.formatted, text, m_stepped, each);
        return;
    }
    // Without codes in the block, a line that holds the text holds its run of ASCII as it is stored: only
    // the lines with the run are decoded. A run of fewer than three letters is in too many lines to gain.
    constexpr qsizetype kShortestRun = 3;
    if (!block.formatted && text.asciiRun().size() >= kShortestRun) {
        const FindText run(text.asciiRun());
        LineCounter<QByteArrayView> counter(block.text);
        for (qsizetype at = run.indexIn(block.text); at >= 0;) {
            counter.advance(at);
            const qsizetype end = lineEnd(block.text, at);
            const QString line = QString::fromUtf8(block.text.sliced(counter.lineStart(), end - counter.lineStart()));
            for (qsizetype i = text.indexIn(line); i >= 0; i = text.indexIn(line, i + 1)) {
                if (!each(counter.line(), qint64(i)))
                    return;
            }
            at = end < block.text.size() ? run.indexIn(block.text, end + 1) : -1;
        }
        return;
    }
    // Decoded into one buffer for every block, as the compressed ones are decompressed into one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    if (m_decoded.size() < decoder.requiredSpace(block.text.size()))
        m_decoded.resize(decoder.requiredSpace(block.text.size()));
    const QChar* end = decoder.appendToBuffer(m_decoded.data(), block.text);
    scanLines(QStringView(m_decoded.constData(), end), block.formatted, text, m_stepped, each);
}

FoundText TranscriptSearch::find(const FindText& text, qint64 from, Direction direction)
{
    // A match lies within one line: a text with a line end in it would match the blocks' separators between lines.
    if (text.isEmpty() || text.folded().contains(u'\n'))
        return {};
    from = std::clamp(from, m_history.firstPosition(), m_history.endPosition());
    const qint64 startLine = m_history.lineAtPosition(from);
    const qsizetype startBlock = m_history.blockOfLine(startLine);
    const qsizetype blocks = m_history.blockCount();
    const bool forward = direction == Direction::Forward;

    // The blocks from the start's outwards, the start's again at the end: in it, first what lies on the side
    // searched, and at the end, once round, the rest.
    const qint64 startOffset = from - m_history.info(startLine).position;
    for (qsizetype step = 0; step <= blocks; ++step) {
        const qsizetype index = forward ? startBlock + step : startBlock - step;
        const qsizetype block = (index % blocks + blocks) % blocks;
        const TranscriptHistory::BlockText blockText = m_history.blockText(block, m_buffer);
        const bool inStart = step == 0;
        const Hit bound{startLine - blockText.firstLine, startOffset};
        std::optional<Hit> found;
        scanBlock(blockText, text, [&](const Hit& hit) {
            if (forward) {
                if (inStart && hit < bound)
                    return true;
                found = hit;
                return false;
            }
            if (inStart && !(hit < bound))
                return false;
            found = hit;
            return true;
        });
        if (found) {
            const qint64 line = blockText.firstLine + found->line;
            return {m_history.info(line).position + found->offset, text.length(),
                    forward ? index >= blocks : index < 0};
        }
    }
    return {};
}
