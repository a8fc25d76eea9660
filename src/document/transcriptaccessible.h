#pragma once

#include <QAccessibleWidget>

class TranscriptView;

/*!
    What assistive technology sees of the transcript: a read-only, multi-line text with Qt's text interface.
    Offsets count the plain text of the kept lines from the first of them, or when the kept text is longer than
    the view shows the interface (TranscriptView::kMaxAccessibleLength), of its newest lines within that, from
    TranscriptView::accessibleStart(); lines, words and characters are read from the history one line at a
    time, never the whole text unless asked for it.
*/
class TranscriptAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TranscriptAccessible(TranscriptView* view);

    /*! Makes Qt's accessibility create this interface for every TranscriptView; once is enough. */
    static void installFactory();
    /*! \a position as an offset of the text interface. */
    static int offsetOf(const TranscriptView& view, qint64 position);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TranscriptView* view() const;
    qint64 positionOf(int offset) const;
    // The piece of text around \a position by \a boundary: its start and end positions.
    void boundsAt(qint64 position, QAccessible::TextBoundaryType boundary, qint64* start, qint64* end) const;
    QString textOf(qint64 start, qint64 end, int* startOffset, int* endOffset) const;
};
