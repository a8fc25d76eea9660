// The find bar's search over arbitrary transcripts: line ends of every kind, formatting codes, any UTF-16, a
// small block size and a small budget so that blocks are compressed and dropped while the search is used. Every
// search, forward and backward from any place, must find what a plain search of the kept lines finds.

#include "fuzzinput.h"

#include "transcript/transcripthistory.h"
#include "transcript/transcriptsearch.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace {

// The kept lines, each with its plain-text position, searched one start after another.
struct Kept {
    QList<qint64> positions;
    QStringList lines;

    explicit Kept(const TranscriptHistory& history)
    {
        for (qint64 line = history.firstLine(); line < history.endLine(); ++line) {
            positions << history.info(line).position;
            lines << history.lineText(line);
        }
    }

    static bool matchesAt(QStringView line, qsizetype at, const FindText& text)
    {
        const QString& folded = text.folded();
        if (at + folded.size() > line.size())
            return false;
        for (qsizetype i = 0; i < folded.size(); ++i) {
            if (FindText::fold(line[at + i].unicode()) != folded[i])
                return false;
        }
        return true;
    }

    // Every match's position, in order.
    QList<qint64> matches(const FindText& text) const
    {
        QList<qint64> found;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (qsizetype at = 0; at + text.length() <= lines[i].size(); ++at) {
                if (matchesAt(lines[i], at, text))
                    found << positions[i] + at;
            }
        }
        return found;
    }
};

// What the search should find from \a from (within the kept text): the first match at or after it forward, the
// last before it backward; failing that, once round from the other end.
FoundText expected(const QList<qint64>& matches, qint64 from, qint64 length, TranscriptSearch::Direction direction)
{
    if (matches.isEmpty())
        return {};
    if (direction == TranscriptSearch::Direction::Forward) {
        for (const qint64 position : matches) {
            if (position >= from)
                return {position, length, false};
        }
        return {matches.first(), length, true};
    }
    for (auto position = matches.crbegin(); position != matches.crend(); ++position) {
        if (*position < from)
            return {*position, length, false};
    }
    return {matches.last(), length, true};
}

// A text to find: most often a piece of a kept line, its ASCII letters' case changed as the choices say, so
// that matches are common; else bytes of the data, read as Latin-1 or as UTF-16.
QString textToFind(FuzzInput& input, const Kept& kept)
{
    const uint8_t how = input.choice();
    if (how % 4 != 0 && !kept.lines.isEmpty()) {
        const QString& line = kept.lines[(how / 4 + input.choice() * 64) % kept.lines.size()];
        if (line.isEmpty())
            return line;
        const qsizetype at = (input.choice() * 256 + input.choice()) % line.size();
        QString piece = line.mid(at, 1 + input.choice() % 12);
        const uint8_t cases = input.choice();
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const char16_t c = piece[i].unicode();
            if ((cases >> (i % 8)) & 1 && c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
                piece[i] = QChar(char16_t(c ^ 0x20));
        }
        return piece;
    }
    const QByteArray bytes = input.data(1 + input.choice() % 8).toByteArray();
    return how & 0x80 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                      : QString::fromLatin1(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size, 1);
    TranscriptHistory::Options options;
    options.blockBytes = 64 + qsizetype(input.choice()) * 32;
    options.budgetBytes = qint64(input.choice()) * 256;
    options.background = false;
    TranscriptHistory history(options);
    // One search for the whole run, as the find bar keeps one: its buffers serve every block and every search.
    TranscriptSearch search(history);

    while (!input.atEnd()) {
        const QByteArray bytes = input.arrival();
        // Read as UTF-16 pairs of bytes half the time, so that every code unit comes in.
        const QString text =
            input.choice() & 1
                ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                : QString::fromLatin1(bytes);
        history.append(text);

        const Kept kept(history);
        for (int searches = 1 + input.choice() % 4; searches > 0 && !input.atEnd(); --searches) {
            const FindText find(textToFind(input, kept));
            const qint64 first = history.firstPosition();
            const qint64 span = history.endPosition() - first + 1;
            const qint64 from = first + (input.choice() * 257 + input.choice()) % span;
            const auto direction =
                input.choice() & 1 ? TranscriptSearch::Direction::Backward : TranscriptSearch::Direction::Forward;
            const FoundText found = search.find(find, from, direction);
            const FoundText wanted =
                find.isEmpty() ? FoundText{} : expected(kept.matches(find), from, find.length(), direction);
            FUZZ_CHECK(found.position == wanted.position);
            FUZZ_CHECK(!found.found() || (found.length == wanted.length && found.wrapped == wanted.wrapped));
        }
    }
    return 0;
}
