/*
 * Translates between the int offsets that assistive technology uses and the transcript's 64-bit
 * positions, and answers text queries from the history. Offset 0 stands for the view's
 * accessibleStart(), so every offset passes through positionOf() on the way in and offsetOf() on
 * the way out, and both clamp to the text shown. The queries for the text at, before and after an
 * offset share one path: boundsAt() finds the piece in positions, and textOf() cuts it to the
 * shown text and reports its offsets.
 */
#include "document/transcriptaccessible.h"

#include "document/transcriptview.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {

// The type check comes before the static_cast. A null result tells Qt that this factory does not
// serve the class, so that it can look further.
QAccessibleInterface* transcriptFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TranscriptView") && object && object->isWidgetType())
        return new TranscriptAccessible(static_cast<TranscriptView*>(object));
    return nullptr;
}

} // namespace

TranscriptAccessible::TranscriptAccessible(TranscriptView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void TranscriptAccessible::installFactory()
{
    // The initialiser of a local static runs once, so further calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(transcriptFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TranscriptView* TranscriptAccessible::view() const
{
    return static_cast<TranscriptView*>(widget());
}

// The view shows the interface at most kMaxAccessibleLength characters, so that an offset and a count always
// fit an int, with room to add one to another.
static_assert(TranscriptView::kMaxAccessibleLength <= INT_MAX / 2);

int TranscriptAccessible::offsetOf(const TranscriptView& view, qint64 position)
{
    // With the shown text from 1000 to 1500, position 1200 gives 200, 900 gives 0 and 1600 gives
    // 500. The limit on the count is applied in 64 bits, before the result is narrowed to int.
    const qint64 start = view.accessibleStart();
    const qint64 count = std::min(view.history().endPosition() - start, qint64(INT_MAX / 2));
    return int(std::clamp<qint64>(position - start, 0, count));
}

qint64 TranscriptAccessible::positionOf(int offset) const
{
    const qint64 start = view()->accessibleStart();
    // The reverse of offsetOf(): with a start of 1000, offset 200 gives 1200 and -5 gives 1000.
    // The sum is made in 64 bits and cannot overflow an int.
    return std::clamp<qint64>(start + offset, start, view()->history().endPosition());
}

void* TranscriptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: with two base classes the text interface lies at its own address within
    // the object, and a void pointer made from plain "this" would miss it.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TranscriptAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The role given in the constructor is that of editable text, so this state is what tells a
    // reader that nothing can be typed.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString TranscriptAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
        return TranscriptView::tr("Transcript");
    // The value would be the whole transcript: the text interface hands it out in pieces instead.
    if (type == QAccessible::Value)
        return QString();
    return QAccessibleWidget::text(type);
}

void TranscriptAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // There is at most one selection, with index 0; other indexes get the empty range. The anchor
    // lies after the caret when the user selected backward, hence the minimum and maximum.
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = offsetOf(*view(), std::min(view()->anchor(), view()->position()));
    *endOffset = offsetOf(*view(), std::max(view()->anchor(), view()->position()));
}

int TranscriptAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void TranscriptAccessible::addSelection(int startOffset, int endOffset)
{
    // As only one selection exists, adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void TranscriptAccessible::removeSelection(int selectionIndex)
{
    // Both ends go to the caret, which drops the selection without moving the caret.
    if (selectionIndex == 0)
        view()->setSelection(view()->position(), view()->position());
}

void TranscriptAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelection(positionOf(startOffset), positionOf(endOffset));
}

int TranscriptAccessible::cursorPosition() const
{
    return offsetOf(*view(), view()->position());
}

void TranscriptAccessible::setCursorPosition(int position)
{
    view()->moveCaret(positionOf(position), false);
}

QString TranscriptAccessible::text(int startOffset, int endOffset) const
{
    return view()->history().text(positionOf(startOffset), positionOf(endOffset));
}

int TranscriptAccessible::characterCount() const
{
    const TranscriptHistory& history = view()->history();
    return offsetOf(*view(), history.endPosition());
}

// Works in positions, and the piece may begin before accessibleStart(); textOf() cuts that part
// off.
void TranscriptAccessible::boundsAt(qint64 position, QAccessible::TextBoundaryType boundary, qint64* start,
                                    qint64* end) const
{
    const TranscriptHistory& history = view()->history();
    if (boundary == QAccessible::NoBoundary) {
        *start = view()->accessibleStart();
        *end = history.endPosition();
        return;
    }
    const qint64 line = history.lineAtPosition(position);
    const TranscriptHistory::LineInfo info = history.info(line);
    // The last line has no line end after it. A line at 100 of length 5 gives 100 to 106, or 100
    // to 105 when it is the last.
    const bool last = line == history.endLine() - 1;
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary ||
        boundary == QAccessible::SentenceBoundary) {
        // A line with its line end, as text views hand out lines.
        *start = info.position;
        *end = info.position + info.length + (last ? 0 : 1);
        return;
    }
    const QString text = history.lineText(line);
    const qsizetype at = qsizetype(position - info.position);
    // In that same line, position 105 is the line end, a piece of one character; at the end of the
    // last line the piece is empty.
    if (at >= text.size()) { // the line end itself
        *start = position;
        *end = std::min(position + 1, history.endPosition());
        return;
    }
    // The finder counts within the line, so the line's position is added back at the end. In "ab
    // cd", a word query at 1 gives 0 to 2, and one at 2 gives the space, 2 to 3.
    QTextBoundaryFinder finder(
        boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(int(at));
    const qsizetype from = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
    // Set again because toPreviousBoundary() may have moved the finder.
    finder.setPosition(int(at));
    const qsizetype to = finder.toNextBoundary();
    *start = info.position + std::max<qsizetype>(0, from);
    *end = info.position + (to < 0 ? text.size() : to);
}

QString TranscriptAccessible::textOf(qint64 start, qint64 end, int* startOffset, int* endOffset) const
{
    start = std::max(start, view()->accessibleStart()); // a line that begins before the text shown here
    *startOffset = offsetOf(*view(), start);
    *endOffset = offsetOf(*view(), end);
    return view()->history().text(start, end);
}

QString TranscriptAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(positionOf(offset), boundaryType, &start, &end);
    return textOf(start, end, startOffset, endOffset);
}

QString TranscriptAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(positionOf(offset), boundaryType, &start, &end);
    // Nothing comes before the first piece, so the answer is an empty range at 0.
    if (start <= view()->accessibleStart()) {
        *startOffset = *endOffset = 0;
        return QString();
    }
    // The character just before this piece belongs to the previous one. For a line starting at 106
    // that is 105, the line end of the line before.
    boundsAt(start - 1, boundaryType, &start, &end);
    return textOf(start, end, startOffset, endOffset);
}

QString TranscriptAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(positionOf(offset), boundaryType, &start, &end);
    if (end >= view()->history().endPosition()) {
        *startOffset = *endOffset = characterCount();
        return QString();
    }
    // The end is exclusive, so it is already the first position of the next piece.
    boundsAt(end, boundaryType, &start, &end);
    return textOf(start, end, startOffset, endOffset);
}

QRect TranscriptAccessible::characterRect(int offset) const
{
    const QRect local = view()->rectOf(positionOf(offset));
    // Returned before the mapping, which would give a null rectangle a place on the screen.
    if (local.isNull())
        return QRect();
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int TranscriptAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    // A point outside the text area has no character, and -1 says so.
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return offsetOf(*view(), view()->positionAt(local));
}

void TranscriptAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The start is shown last, so it is the end that gives way when the range is larger than the
    // view.
    view()->showPosition(positionOf(endIndex));
    view()->showPosition(positionOf(startIndex));
}

QString TranscriptAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    // No attributes are reported: the string and the range at the offset are both empty.
    return QString();
}
