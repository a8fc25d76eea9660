/*
 * Splits a line with mIRC codes into plain text and styled runs. parseFormatting() walks the line
 * once, carrying one TextStyle: applyCode() changes that style and steps over the code with its
 * digits, and the text between codes is copied out with the style then in force. The read helpers
 * return the position where they stopped, and returning the position they were given means that
 * nothing was read. The style starts plain on each call, so no state outlives a line.
 */
#include "irc/ircformat.h"

#include <algorithm>
#include <iterator>

namespace irc {

namespace {

constexpr char16_t kColour = 0x03;
constexpr char16_t kHexColour = 0x04;
constexpr char16_t kReset = 0x0F;

// The codes that switch one attribute on and off.
struct Toggle {
    char16_t code;
    FormatFlag flag;
};
// applyCode() and isFormattingCode() both read this table, so a code added here is recognised and
// applied alike.
constexpr Toggle kToggles[] = {
    {0x02, Bold}, {0x1D, Italic}, {0x1F, Underline}, {0x1E, Strikethrough}, {0x11, Monospace}, {0x16, Reverse},
};

// Entries 0-15: the standard palette; 16-98: the extended one, as clients commonly draw them.
constexpr qint32 kPalette[99] = {
    0xffffff, 0x000000, 0x00007f, 0x009300, 0xff0000, 0x7f0000, 0x9c009c, 0xfc7f00, 0xffff00, 0x00fc00, 0x009393,
    0x00ffff, 0x0000fc, 0xff00ff, 0x7f7f7f, 0xd2d2d2, 0x470000, 0x472100, 0x474700, 0x324700, 0x004700, 0x00472c,
    0x004747, 0x002747, 0x000047, 0x2e0047, 0x470047, 0x47002a, 0x740000, 0x743a00, 0x747400, 0x517400, 0x007400,
    0x007449, 0x007474, 0x004074, 0x000074, 0x4b0074, 0x740074, 0x740045, 0xb50000, 0xb56300, 0xb5b500, 0x7db500,
    0x00b500, 0x00b571, 0x00b5b5, 0x0063b5, 0x0000b5, 0x7500b5, 0xb500b5, 0xb5006b, 0xff0000, 0xff8c00, 0xffff00,
    0xb2ff00, 0x00ff00, 0x00ffa0, 0x00ffff, 0x008cff, 0x0000ff, 0xa500ff, 0xff00ff, 0xff0098, 0xff5959, 0xffb459,
    0xffff71, 0xcfff60, 0x6fff6f, 0x65ffc9, 0x6dffff, 0x59b4ff, 0x5959ff, 0xc459ff, 0xff66ff, 0xff59bc, 0xff9c9c,
    0xffd39c, 0xffff9c, 0xe2ff9c, 0x9cff9c, 0x9cffdb, 0x9cffff, 0x9cd3ff, 0x9c9cff, 0xdc9cff, 0xff9cff, 0xff94d3,
    0x000000, 0x131313, 0x282828, 0x363636, 0x4d4d4d, 0x656565, 0x818181, 0x9f9f9f, 0xbcbcbc, 0xe2e2e2, 0xffffff,
};

// A position past the end counts as no digit, which lets callers look ahead without a check of
// their own.
bool isDigit(QStringView text, qsizetype i)
{
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Up to two decimal digits at \a i: the palette entry, and where the digits end.
qsizetype readIndex(QStringView text, qsizetype i, int* index)
{
    *index = 0;
    qsizetype end = i;
    // A third digit stays in the text: "123" gives index 12 and leaves "3" to be shown.
    while (end < i + 2 && isDigit(text, end))
        *index = *index * 10 + (text[end++].unicode() - u'0');
    // The index is 0 both for "0" and for no digits at all; the caller tells them apart by whether
    // the end has moved.
    return end;
}

// Exactly six hexadecimal digits at \a i, or none.
qsizetype readHex(QStringView text, qsizetype i, qint32* rgb)
{
    if (i + 6 > text.size())
        return i;
    qint32 value = 0;
    for (qsizetype k = i; k < i + 6; ++k) {
        // One wrong character refuses all six, and the caller's colour is left untouched.
        const int v = hexValue(text[k]);
        if (v < 0)
            return i;
        value = value << 4 | v;
    }
    *rgb = value;
    return i + 6;
}

// A colour code at \a i (0x03 or 0x04): sets the colours of \a style and returns where the code ends. The
// comma belongs to the code only when a background follows it.
qsizetype readColour(QStringView text, qsizetype i, TextStyle& style)
{
    const bool hex = text[i] == kHexColour;
    qsizetype at = i + 1;
    qint32 foreground = kDefaultColour;
    qint32 background = kDefaultColour;
    qsizetype end;
    if (hex) {
        end = readHex(text, at, &foreground);
    } else {
        int index = 0;
        end = readIndex(text, at, &index);
        if (end > at)
            foreground = paletteColour(index);
    }
    if (end == at) { // no digits: both colours back to the window's
        style.foreground = kDefaultColour;
        style.background = kDefaultColour;
        return at;
    }
    // The background changes only further down, when one is given: after "4,2", a later code with
    // just "3" keeps background 2.
    style.foreground = foreground;
    if (end < text.size() && text[end] == u',') {
        qsizetype after;
        if (hex) {
            after = readHex(text, end + 1, &background);
        } else {
            int index = 0;
            after = readIndex(text, end + 1, &index);
            if (after > end + 1)
                background = paletteColour(index);
        }
        // Without digits after it, the comma is left in the text: "4,hello" sets foreground 4 and
        // shows ",hello", while "4,12x" sets both colours and shows "x".
        if (after > end + 1) {
            style.background = background;
            end = after;
        }
    }
    return end;
}

// Applies the code at \a i to \a style; returns where the code ends.
qsizetype applyCode(QStringView text, qsizetype i, TextStyle& style)
{
    const char16_t c = text[i].unicode();
    if (c == kColour || c == kHexColour)
        return readColour(text, i, style);
    if (c == kReset) {
        style = TextStyle();
        return i + 1;
    }
    for (const Toggle& toggle : kToggles) {
        if (toggle.code == c) {
            // The exclusive or flips this attribute alone: the same code a second time switches it
            // off, and the others stay as they are.
            style.flags ^= toggle.flag;
            break;
        }
    }
    return i + 1;
}

} // namespace

bool isFormattingCode(QChar c)
{
    const char16_t u = c.unicode();
    return u == kColour || u == kHexColour || u == kReset ||
           std::any_of(std::begin(kToggles), std::end(kToggles), [u](const Toggle& t) { return t.code == u; });
}

bool hasFormatting(QStringView text)
{
    // Every formatting code lies below 0x20, so that cheap comparison spares ordinary characters
    // the table search.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 && isFormattingCode(c); });
}

FormattedText parseFormatting(QStringView text)
{
    FormattedText out;
    if (!hasFormatting(text)) {
        out.text = text.toString();
        return out;
    }
    out.text.reserve(text.size());
    TextStyle style;
    qsizetype i = 0;
    while (i < text.size()) {
        if (isFormattingCode(text[i])) {
            // applyCode() returns at least i + 1, so the loop moves on even for a code without
            // digits.
            i = applyCode(text, i, style);
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !isFormattingCode(text[end]))
            ++end;
        // Runs are counted in the plain text, whose positions fall behind those of the input with
        // each code taken out.
        const qsizetype start = out.text.size();
        out.text += text.mid(i, end - i);
        if (!style.isPlain()) {
            // Codes that cancel out do not split a run: in "a", bold, "b", bold, bold, "c" the "c"
            // extends the run of "b", giving one run with start 1 and length 2.
            if (!out.runs.isEmpty() && out.runs.last().style == style &&
                out.runs.last().start + out.runs.last().length == start)
                out.runs.last().length += end - i;
            else
                out.runs.append({start, end - i, style});
        }
        i = end;
    }
    return out;
}

QString withoutFormatting(QStringView text)
{
    return parseFormatting(text).text;
}

qint32 paletteColour(int index)
{
    // The table ends at 98, so index 99 falls out of range and gives the default colour.
    return index >= 0 && index < int(std::size(kPalette)) ? kPalette[index] : kDefaultColour;
}

} // namespace irc
