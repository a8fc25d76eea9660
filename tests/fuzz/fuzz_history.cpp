// The transcript's history over arbitrary appends: line ends of every kind, split anywhere, formatting codes,
// any UTF-16 (lone surrogates too), a small block size and a small budget so that blocks are compressed and
// dropped all the time. Every kept line and range must read back as a plain model says.

#include "fuzzinput.h"

#include "irc/ircformat.h"
#include "transcript/transcripthistory.h"

#include <QList>
#include <QString>

namespace {

// The plain lines as the history should cut them: CR LF, LF and CR each end one line, a CR LF split
// over two appends included; a line past the cap goes on in a new line.
struct Model {
    QList<QByteArray> stored{QByteArray()}; // UTF-8, each character converted as it came
    bool endsInCr = false;
    qsizetype openBytes = 0;

    void append(QStringView text)
    {
        qsizetype i = 0;
        if (endsInCr && !text.isEmpty() && text.front() == u'\n')
            i = 1;
        if (!text.isEmpty())
            endsInCr = false;
        for (; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\r' || c == u'\n') {
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                    ++i;
                else if (c == u'\r' && i + 1 == text.size())
                    endsInCr = true;
                newLine();
                continue;
            }
            const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const QStringView unit = text.mid(i, pair ? 2 : 1);
            const qsizetype bytes = unit.toUtf8().size();
            if (openBytes + bytes > TranscriptHistory::kMaxLineBytes && openBytes > 0)
                newLine();
            stored.last() += unit.toUtf8();
            openBytes += bytes;
            i += pair;
        }
    }
    void newLine()
    {
        stored << QByteArray();
        openBytes = 0;
    }
    // What reading gives: lone surrogates come back as U+FFFD, codes go.
    QString plain(qsizetype line) const { return irc::withoutFormatting(QString::fromUtf8(stored[line])); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size, 1);
    TranscriptHistory::Options options;
    options.blockBytes = 64 + qsizetype(input.choice()) * 32;
    options.budgetBytes = qint64(input.choice()) * 256;
    options.background = false;
    TranscriptHistory history(options);
    Model model;

    while (!input.atEnd()) {
        const QByteArray bytes = input.arrival();
        // Read as UTF-16 pairs of bytes half the time, so that lone surrogates and every code unit come in.
        const QString text =
            input.choice() & 1
                ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                : QString::fromLatin1(bytes);
        history.append(text);
        model.append(text);

        FUZZ_CHECK(history.endLine() == model.stored.size());
        FUZZ_CHECK(history.firstLine() >= 0 && history.firstLine() < history.endLine());
        FUZZ_CHECK(history.storedBytes() <= std::max<qint64>(options.budgetBytes, 0) + 2 * options.blockBytes +
                                                2 * TranscriptHistory::kMaxLineBytes + 8);
        // Positions and units count on over the dropped lines.
        qint64 position = 0;
        qint64 unit = 0;
        for (qint64 line = 0; line < history.firstLine(); ++line) {
            const qsizetype length = model.plain(line).size();
            position += length + 1;
            unit += TranscriptHistory::unitsOf(length);
        }
        FUZZ_CHECK(history.firstPosition() == position);
        FUZZ_CHECK(history.firstUnit() == unit);

        QString kept;
        for (qint64 line = history.firstLine(); line < history.endLine(); ++line) {
            const QString plain = model.plain(line);
            const TranscriptHistory::LineInfo info = history.info(line);
            FUZZ_CHECK(history.lineText(line) == plain);
            FUZZ_CHECK(info.position == position && info.length == plain.size() && info.unit == unit);
            FUZZ_CHECK(history.lineAtPosition(position + plain.size()) == line);
            FUZZ_CHECK(history.lineAtUnit(unit + info.units() - 1) == line);
            if (line > history.firstLine())
                kept += u'\n';
            kept += plain;
            position += plain.size() + 1;
            unit += info.units();
        }
        FUZZ_CHECK(history.endPosition() == position - 1);
        FUZZ_CHECK(history.endUnit() == unit);
        // A range the choices pick reads as the same range of the kept text.
        const qint64 first = history.firstPosition();
        const qint64 from = first + (kept.isEmpty() ? 0 : (input.choice() * 257 + input.choice()) % (kept.size() + 1));
        const qint64 to = from + (input.choice() * 3) % (kept.size() - (from - first) + 1);
        FUZZ_CHECK(history.text(from, to) == QStringView(kept).mid(from - first, to - from));
    }
    return 0;
}
