// Framing and decoding of arbitrary byte arrivals, as the session's incoming handler does them.

#include "fuzzinput.h"

#include "irc/linecodec.h"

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

// The framing told byte by byte: the lines it hands out, and whether it is inside a cut line's dropped rest.
struct ByteModel {
    QByteArray open;
    bool dropping = false;

    void add(char b, QList<QByteArray>& out)
    {
        if (dropping) {
            dropping = b != '\n';
            return;
        }
        open += b;
        if (b == '\n') {
            out << open;
            open.clear();
            return;
        }
        // Past the limit (a CR at the limit may still be the start of the line's CR LF): cut and drop the rest.
        if (open.size() > kMax + 1 || (open.size() == kMax + 1 && b != '\r')) {
            qsizetype cut = kMax;
            while (cut > kMax - 3 && (uchar(open[cut]) & 0xC0) == 0x80)
                --cut;
            out << open.left(cut);
            open.clear();
            dropping = true;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    LineFramer framer;
    ByteModel model;
    while (!input.atEnd()) {
        const QByteArray arrival = input.arrival();
        const QList<QByteArray> lines = framer.push(arrival);
        QList<QByteArray> expected;
        for (char b : arrival)
            model.add(b, expected);
        FUZZ_CHECK(lines == expected);
        for (const QByteArray& line : lines) {
            FUZZ_CHECK(!line.isEmpty());
            if (LineFramer::isCut(line)) {
                // A cut: at 64 KiB, backed off by at most 3 bytes to the start of a UTF-8 sequence.
                FUZZ_CHECK(line.size() <= kMax);
                FUZZ_CHECK(line.size() >= kMax - 3);
            } else {
                // A whole line: one LF, at its end, and at most 64 KiB before its CR LF.
                FUZZ_CHECK(line.indexOf('\n') == line.size() - 1);
                FUZZ_CHECK(line.size() <= kMax + 2);
            }
            checkDecoded(line);
        }
        // What is pending is the model's open line: no line end, never more than one capped line.
        FUZZ_CHECK(framer.pendingBytes() == model.open.size());
        FUZZ_CHECK(framer.pendingBytes() <= kMax + 1);
    }
    framer.clear();
    FUZZ_CHECK(framer.pendingBytes() == 0);
    FUZZ_CHECK(framer.push(QByteArrayView()).isEmpty());
    return 0;
}
