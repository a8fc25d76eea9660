#pragma once

#include <QList>
#include <QString>
#include <QStringView>

/*!
    mIRC formatting, as chat servers relay it inside message texts: codes that switch an attribute on and off
    (bold 0x02, italic 0x1D, underline 0x1F, strikethrough 0x1E, monospace 0x11, reverse 0x16), a reset of
    everything (0x0F), and colours: 0x03 with up to two digits for the foreground and optionally a comma and
    up to two digits for the background (0-15 the standard palette, 16-98 the extended one, 99 the default),
    and 0x04 with six hexadecimal digits each. A colour code without digits resets both colours.

    Plain functions over one line of text; formatting never carries from one line to the next.
*/
namespace irc {

enum FormatFlag : quint8 {
    Bold = 0x01,
    Italic = 0x02,
    Underline = 0x04,
    Strikethrough = 0x08,
    Monospace = 0x10,
    Reverse = 0x20,
};

/*! A colour as 0xRRGGBB, or the window's own colour. */
inline constexpr qint32 kDefaultColour = -1;

struct TextStyle {
    quint8 flags = 0;
    qint32 foreground = kDefaultColour;
    qint32 background = kDefaultColour;

    bool isPlain() const { return flags == 0 && foreground == kDefaultColour && background == kDefaultColour; }
    bool operator==(const TextStyle&) const = default;
};

/*! A stretch of the plain text in one style that is not plain. */
struct StyledRun {
    qsizetype start = 0;
    qsizetype length = 0;
    TextStyle style;
    bool operator==(const StyledRun&) const = default;
};

/*! A line with its codes taken out: the plain text and, in order and without overlap, its styled runs. */
struct FormattedText {
    QString text;
    QList<StyledRun> runs;
};

/*! True for the characters that are formatting codes. */
bool isFormattingCode(QChar c);

/*! True when \a text holds any formatting code. */
bool hasFormatting(QStringView text);

/*! Reads \a text's codes. A line without codes is its own plain text with no runs. */
FormattedText parseFormatting(QStringView text);

/*! \a text without its codes and the digits that belong to them: what copying gives. */
QString withoutFormatting(QStringView text);

/*! The colour of palette entry \a index (0 to 98), or kDefaultColour for 99 and anything else. */
qint32 paletteColour(int index);

} // namespace irc
