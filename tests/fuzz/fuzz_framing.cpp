// Framing and decoding of arbitrary byte arrivals, as the session's incoming handler does them.

#include "fuzzinput.h"

#include "net/ircwire.h"

#include <QString>

namespace {

constexpr qsizetype kMax = LineFramer::kMaxLineBytes;

void checkDecoded(const QByteArray& raw)
{
    const QString text = irc::decodeLine(raw);
    FUZZ_CHECK(text.isEmpty() == raw.isEmpty());
    if (QByteArrayView(raw).isValidUtf8())
        FUZZ_CHECK(text.toUtf8() == raw);
    else
        FUZZ_CHECK(text.size() == raw.size()); // one character a byte
    // Decoding never makes a line end or a blank that the bytes did not have.
    FUZZ_CHECK(text.count(u'\n') == raw.count('\n'));
    FUZZ_CHECK(text.count(u'\r') == raw.count('\r'));
    FUZZ_CHECK(text.count(u' ') == raw.count(' '));

    const QStringView bare = irc::withoutLineEnd(text);
    FUZZ_CHECK(text.startsWith(bare));
    const QStringView end = QStringView(text).mid(bare.size());
    FUZZ_CHECK(end.isEmpty() || end == u"\n" || end == u"\r\n" || end == u"\r");
    FUZZ_CHECK(!bare.endsWith(u'\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    LineFramer framer;
    QByteArray pending; // what the framer should be holding: the bytes after the last line handed out
    while (!input.atEnd()) {
        const QByteArray arrival = input.arrival();
        const QByteArray expected = pending + arrival;
        const QList<QByteArray> lines = framer.push(arrival);
        qsizetype at = 0;
        for (const QByteArray& line : lines) {
            FUZZ_CHECK(!line.isEmpty());
            // The lines are the bytes as they came, in order, none lost, none added.
            FUZZ_CHECK(QByteArrayView(expected).sliced(at).startsWith(line));
            at += line.size();
            const qsizetype lf = line.indexOf('\n');
            if (lf >= 0) {
                // A whole line: one LF, at its end, and at most 64 KiB before it.
                FUZZ_CHECK(lf == line.size() - 1);
                FUZZ_CHECK(lf <= kMax);
            } else {
                // A cut: at 64 KiB, backed off by at most 3 bytes to the start of a UTF-8 sequence.
                FUZZ_CHECK(line.size() <= kMax);
                FUZZ_CHECK(line.size() >= kMax - 3);
            }
            checkDecoded(line);
        }
        // Bytes in = bytes out + pending; what is pending holds no line end and never more than one line.
        pending = expected.sliced(at);
        FUZZ_CHECK(framer.pendingBytes() == pending.size());
        FUZZ_CHECK(framer.pendingBytes() <= kMax);
        FUZZ_CHECK(!pending.contains('\n'));
    }
    framer.clear();
    FUZZ_CHECK(framer.pendingBytes() == 0);
    FUZZ_CHECK(framer.push(QByteArrayView()).isEmpty());
    return 0;
}
