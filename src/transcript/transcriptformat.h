#pragma once

#include "irc/ircformat.h"

#include <QColor>
#include <QList>
#include <QTextLayout>

class QFont;
class QPalette;

/*!
    How the transcript draws mIRC formatting: plain functions from a line's styled runs to the text formats
    of its layout, with no widget of their own.
*/
namespace transcriptformat {

/*! The contrast ratio of two colours (1 to 21), by their relative luminance. */
double contrast(const QColor& a, const QColor& b);

/*!
    \a colour, made lighter or darker as little as needed for a contrast of at least kMinContrast against
    \a background, so that text in it stays readable; \a colour itself when it is readable already.
*/
QColor readableOn(const QColor& colour, const QColor& background);
inline constexpr double kMinContrast = 3.0;

/*!
    The background of a line that names the user: \a palette's highlight colour (its text colour, where the
    highlight is as light or dark as the base) blended into its base, light enough that the text colour keeps a
    contrast of at least kMinTextContrast on it, in light and dark palettes.
*/
QColor mentionBackground(const QPalette& palette);
inline constexpr double kMinTextContrast = 4.5;

/*! The colour links are drawn in: \a palette's link colour, made readable on its base (readableOn()). */
QColor linkColour(const QPalette& palette);

/*!
    The formats for \a runs (positions in the plain text), drawn over \a palette's text and base colours
    in \a font. Bold on a font that is bold already is drawn heavier still, so that it shows.
*/
QList<QTextLayout::FormatRange> formatRanges(const QList<irc::StyledRun>& runs, const QPalette& palette,
                                             const QFont& font);

} // namespace transcriptformat
