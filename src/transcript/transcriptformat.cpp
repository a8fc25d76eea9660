/*
 * Turns a line's styled runs into layout formats, and keeps every foreground it sets legible
 * against the background behind it. formatRanges() settles a foreground and background for each
 * run, then passes the pair to readableOn(), as linkColour() does with the palette's link colour.
 * mentionBackground() works the other way round: it keeps the text colour and fades the tint until
 * the contrast suffices. All of them measure through contrast(), which ignores alpha, and nothing
 * is kept between calls.
 */
#include "transcript/transcriptformat.h"

#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QPen>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

namespace transcriptformat {

namespace {

// Each channel is made linear before weighting. The weights add up to 1, so black gives 0 and
// white 1.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// kDefaultColour must be handled before this call, as formatRanges() does: here it would be taken
// for a real colour.
QColor rgb(qint32 colour)
{
    return QColor::fromRgb(QRgb(colour));
}

} // namespace

// The order of the arguments does not matter. The 0.05 keeps black from dividing by zero: white on
// black gives 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background)
{
    if (contrast(colour, background) >= kMinContrast)
        return colour;
    // Towards black on a light background, towards white on a dark one, keeping the hue: the first step of
    // the lightness that reads.
    const bool darken = luminance(background) > 0.18;
    float h, s, l, a;
    // A grey has no hue: getHslF() reports -1, which fromHslF() accepts.
    colour.getHslF(&h, &s, &l, &a);
    QColor adjusted = colour;
    for (int step = 1; step <= 20; ++step) {
        // Steps are twentieths of the way to the end: darkening from 0.5 tries 0.475 first and
        // reaches 0 at step 20.
        const float lightness = darken ? l * (1.0f - step / 20.0f) : l + (1.0f - l) * step / 20.0f;
        adjusted = QColor::fromHslF(h, s, std::clamp(lightness, 0.0f, 1.0f), a);
        if (contrast(adjusted, background) >= kMinContrast)
            return adjusted;
    }
    // This end is bound to read: above a luminance of 0.18 black has over 0.23 / 0.05 = 4.6,
    // otherwise white has at least 1.05 / 0.23, about 4.56.
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor mentionBackground(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // A highlight about as light or dark as the base would not show in a blend: the text's colour does.
    QColor tint = palette.color(QPalette::Highlight);
    if (contrast(tint, base) < 1.5)
        tint = text;
    // A third of it, less where the text would not read on it.
    for (double share = 0.35; share > 0.05; share -= 0.05) {
        const QColor blended = QColor::fromRgbF(float(base.redF() + (tint.redF() - base.redF()) * share),
                                                float(base.greenF() + (tint.greenF() - base.greenF()) * share),
                                                float(base.blueF() + (tint.blueF() - base.blueF()) * share));
        if (contrast(text, blended) >= kMinTextContrast)
            return blended;
    }
    return base.lightness() > 127 ? base.darker(115) : base.lighter(140);
}

QColor linkColour(const QPalette& palette)
{
    return readableOn(palette.color(QPalette::Link), palette.color(QPalette::Base));
}

QList<QTextLayout::FormatRange> formatRanges(const QList<irc::StyledRun>& runs, const QPalette& palette,
                                             const QFont& font)
{
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(runs.size());
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    for (const irc::StyledRun& run : runs) {
        const irc::TextStyle& style = run.style;
        QColor foreground = style.foreground == irc::kDefaultColour ? text : rgb(style.foreground);
        QColor background = style.background == irc::kDefaultColour ? base : rgb(style.background);
        // Reverse counts even with both colours default: the swap puts the palette's text colour
        // behind the run, and it must be painted.
        const bool ownBackground = style.background != irc::kDefaultColour || (style.flags & irc::Reverse);
        if (style.flags & irc::Reverse)
            std::swap(foreground, background);
        // Only after the swap is it known which colour lies behind the text.
        foreground = readableOn(foreground, background);

        QTextLayout::FormatRange range;
        range.start = int(run.start);
        range.length = int(run.length);
        QTextCharFormat& f = range.format;
        f.setForeground(foreground);
        if (ownBackground)
            f.setBackground(background);
        if (style.flags & irc::Bold) {
            f.setFontWeight(QFont::Black);
            // The fonts at hand have no weight above bold: a thin outline in the text's colour thickens it.
            if (font.weight() >= QFont::Bold)
                f.setTextOutline(QPen(foreground, 0.6));
        }
        if (style.flags & irc::Italic)
            f.setFontItalic(true);
        if (style.flags & irc::Underline)
            f.setFontUnderline(true);
        if (style.flags & irc::Strikethrough)
            f.setFontStrikeOut(true);
        if (style.flags & irc::Monospace) {
            f.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            f.setFontFixedPitch(true);
        }
        ranges << range;
    }
    return ranges;
}

} // namespace transcriptformat
