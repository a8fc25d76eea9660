// The outgoing side: a typed message made one line, cut into pieces that fit a line's byte budget, and
// encoded for the wire.

#include "fuzzinput.h"

#include "irc/irctext.h"
#include "irc/linecodec.h"

#include <QString>

namespace {

int utf8Bytes(QStringView text)
{
    return int(text.toUtf8().size());
}

// The largest number of bytes that one code point of \a text takes in UTF-8.
int largestCodePoint(QStringView text)
{
    int largest = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        largest = std::max(largest, utf8Bytes(text.mid(i, pair ? 2 : 1)));
        i += pair;
    }
    return largest;
}

bool noLineBreak(QStringView text)
{
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int maxBytes = 1 + int(input.choice()) * 2 + (input.choice() & 1); // 1 .. 512
    const qsizetype headLength = input.choice() % 64;
    // The text as UTF-16 units straight from the bytes: lone surrogates and every control character come too.
    const QByteArrayView raw = input.data(input.remaining());
    const QString all(reinterpret_cast<const QChar*>(raw.data()), raw.size() / 2);
    // A head is plain text ("PRIVMSG #channel :"): it never ends in half a surrogate pair.
    QString head = all.left(headLength);
    while (!head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    const QString typed = all.mid(headLength);

    // What the user typed, as one line: line breaks become blanks, NUL goes; nothing else changes.
    const QString text = irc::messageFromTyped(typed);
    FUZZ_CHECK(noLineBreak(text));
    FUZZ_CHECK(text.size() <= typed.size());
    QString expected = typed;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(u'\r', u' ')
        .replace(u'\n', u' ')
        .remove(QChar(0));
    FUZZ_CHECK(text == expected);
    FUZZ_CHECK(irc::withoutLineBreaks(typed) == QString(typed).remove(u'\r').remove(u'\n').remove(QChar(0)));

    const QStringList pieces = irc::splitMessage(head, text, maxBytes);
    FUZZ_CHECK(!pieces.isEmpty());
    FUZZ_CHECK(pieces.join(QString()) == text);
    const int budget = std::max(1, maxBytes - utf8Bytes(head));
    const bool everyCodePointFits = largestCodePoint(text) <= budget;
    for (const QString& piece : pieces) {
        FUZZ_CHECK(!piece.isEmpty() || text.isEmpty());
        if (everyCodePointFits) {
            FUZZ_CHECK(utf8Bytes(piece) <= budget);
            if (utf8Bytes(head) < maxBytes)
                FUZZ_CHECK(utf8Bytes(head + piece) <= maxBytes);
        }
    }
    // A surrogate pair is never cut in two, also where the grapheme finder reports a boundary inside one (it
    // does when the text holds Malayalam, say).
    qsizetype at = 0;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        at += pieces[i].size();
        FUZZ_CHECK(!(text[at - 1].isHighSurrogate() && text[at].isLowSurrogate()));
    }
    if (pieces.size() == 1)
        FUZZ_CHECK(pieces.first() == text);

    // On the wire: one line, ending in its only CR LF.
    for (const QString& piece : pieces.mid(0, 8)) {
        const QByteArray wire = irc::encodeLine(head + piece);
        FUZZ_CHECK(wire.endsWith("\r\n"));
        const QByteArrayView body = QByteArrayView(wire).chopped(2);
        FUZZ_CHECK(!body.contains('\r') && !body.contains('\n') && !body.contains('\0'));
    }
    return 0;
}
