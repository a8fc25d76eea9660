#pragma once

#include "transcript/transcripthistory.h"
#include "transcript/transcriptsearch.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QTimer>

#include <deque>
#include <memory>

/*!
    TranscriptView shows the conversation: text in one font with the mIRC formatting it carries drawn (bold,
    colours and the rest; see ircformat.h), lines wrapped at the view's width, read-only for the user, who can
    select with the mouse or the keyboard (Shift with the arrows, Home, End and the Page keys; Ctrl+A) and copy.
    Positions, selection and copying count the plain text, without the formatting codes.

    Text only ever goes at the end (appendText()). It is kept in a TranscriptHistory: compressed blocks with a
    fixed budget, the oldest lines dropped first when it is full; the first row then says how many lines
    went. An append costs no layout: lines are laid out only when they are shown, once per pass of the event
    loop however many lines came in between, and a long line only in the pieces that are shown.

    The view follows the end while it stands at the end; once the user scrolls away it stays where the user
    put it. The user's selection and caret are plain-text positions (as in toPlainText(), counted from the
    first line ever appended), which appending never moves.

    The vertical scroll bar counts rows: the first row saying how many lines were dropped (when some were),
    then one row for each line, or for each piece of kSegmentLength characters of a longer line. Its value is
    the first row shown. A row wraps into lines at the view's width; the keys, the bar's arrows and the wheel
    move the text by those lines, so the top of the view may be any line of a row and every line of a long
    one can be shown. At the end, the last line is at the bottom of the view.

    Copying (Ctrl+C, and the X selection that a selection makes) hands over the text only when a program asks
    for it, and at most kMaxCopyLength of it.

    A line that names the user (appendMarkedText()) is drawn on a background of its own
    (transcriptformat::mentionBackground()). The http, https, irc and ircs addresses in the text
    (transcript::findLinks()) are drawn as links; a click on one, a press and a release on it with nothing
    selected, opens it with QDesktopServices::openUrl(). Nothing else opens it, and copying gives its text.
    A link is drawn whole in the link colour: the colours and backgrounds of the formatting stop at it, so
    none hides a part of it. Its tooltip says where it goes, the host in its ASCII form (transcript::linkTarget()).

    The rows that a line wraps into after its first, and those of a long line's later pieces, stand three
    average character widths to the right of where a line starts (at most a third of the width): no text in a
    line, however many blanks before it hang past the edge, can start a row where a line starts. The indent
    is only drawn; positions, selection and copying are those of the text.

    Assistive technology reads the text through Qt's accessibility interfaces (the text interface with its
    lines, caret and selection); new lines are announced at most twice a second, the newest few of them.
*/
class TranscriptView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TranscriptView(QWidget* parent = nullptr);
    explicit TranscriptView(TranscriptHistory::Options history, QWidget* parent = nullptr);
    ~TranscriptView() override;

    /*! Adds \a text at the end. CR LF, a bare LF and a bare CR each end a line; a CR LF split over two calls
        ends one line. */
    void appendText(QStringView text);
    /*! The same, and the lines \a text ends or adds to are drawn marked: they name the user. */
    void appendMarkedText(QStringView text);
    bool isMarked(qsizetype line) const;
    /*! The address of the link under \a point of the viewport; empty where there is none. */
    QString linkAt(const QPoint& point);

    const TranscriptHistory& history() const { return m_history; }

    /*! The text of the kept lines, joined by LF. */
    QString toPlainText() const;
    /*! How many lines there are, the last (open, possibly empty) one included, dropped ones too. */
    qsizetype lineCount() const { return m_history.endLine(); }
    qsizetype droppedLines() const { return m_history.droppedLines(); }
    /*! The plain text of \a line, without its formatting codes: what copying gives. */
    QString lineText(qsizetype line) const { return m_history.lineText(line); }
    /*! The formats that \a line is drawn with (its first piece, laid out at the view's width). */
    QList<QTextLayout::FormatRange> lineFormats(qsizetype line);
    /*! The end of the whole text in QString units, as if no line had been dropped. */
    qsizetype textLength() const { return m_history.endPosition(); }

    /*! The caret, and the other end of the selection; equal when nothing is selected. */
    qsizetype position() const { return m_position; }
    qsizetype anchor() const { return m_anchor; }
    void setSelection(qsizetype anchor, qsizetype position);
    bool hasSelection() const { return m_anchor != m_position; }
    QString selectedText() const;
    void selectAll();
    /*! Puts the selection on the clipboard; its text is made when a program asks for it (copiedText()). */
    void copy();

    /*! The most text one copy gives, in QString units (a line end is one): 64 MiB of plain ASCII. */
    static constexpr qint64 kMaxCopyLength = qint64(64) * 1024 * 1024;
    /*! The most text that assistive technology is shown, in QString units: the newest of the kept text, from
        the start of a line. Its offsets are ints: this leaves them room to add to, far from overflowing. */
    static constexpr qint64 kMaxAccessibleLength = 1000 * 1000 * 1000;
    struct Limits {
        qint64 copyLength = kMaxCopyLength;
        qint64 accessibleLength = kMaxAccessibleLength;
    };
    /*! Lower limits, for tests. */
    void setLimits(Limits limits);
    /*! What copying the text from \a from to \a to gives: that text, or when it is longer than the copy's limit,
        the whole lines of it that fit the limit and a last line that says so (copyCutText()). */
    QString copiedText(qint64 from, qint64 to) const;
    static QString copyCutText(qint64 limit);
    /*! Where the text that assistive technology is shown starts: the first kept position, or when the kept text
        is longer than the limit, the first line start from which the rest is within it. */
    qint64 accessibleStart() const;

    /*! True while new text scrolls the view to the end. */
    bool followsEnd() const { return m_followEnd; }
    qsizetype firstVisibleLine() const;

    /*! The text of the first row once lines were dropped. */
    static QString droppedText(qsizetype lines);

    /*! Brings the row that shows \a position into view, at the nearer edge; nothing moves when it shows. */
    void showPosition(qint64 position);
    /*! The end of the last line that the view shows, at least in part. */
    qint64 shownEnd();
    /*! Marks every shown match of \a text, and the one that starts at \a current distinctly; an empty text
        marks nothing. */
    void setFindMarks(const FindText& text, qint64 current);
    /*! The colours behind a match, and behind the current one; the text on both is black. */
    static QColor matchColour() { return QColor(255, 226, 102); }
    static QColor currentMatchColour() { return QColor(255, 140, 26); }
    /*! Leaves \a pixels at the bottom of the frame to a bar over it; the text shows above. */
    void setBottomMargin(int pixels) { setViewportMargins(0, 0, 0, pixels); }

signals:
    /*! New text was announced to assistive technology: the newest lines since the last announcement, from
        \a offset of the text interface. At most one a half second, however many lines come. */
    void announced(int offset, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class TranscriptAccessible;

    // One shown piece of a line, laid out.
    struct Piece {
        std::shared_ptr<QTextLayout> layout;
        qint64 start = 0; // plain-text position of its first character
        qint64 length = 0;
        struct Link {
            qint64 start = 0; // plain-text position
            qint64 length = 0;
            QString url;
        };
        QList<Link> links; // those within the piece
    };

    int headerRows() const { return m_history.droppedLines() > 0 ? 1 : 0; }
    qint64 unitOfRow(qint64 row) const { return m_history.firstUnit() + row - headerRows(); }
    qint64 rowOfUnit(qint64 unit) const { return unit - m_history.firstUnit() + headerRows(); }
    qint64 rowCount() const { return rowOfUnit(m_history.endUnit()); }
    const Piece& pieceOf(qint64 unit);
    int heightOfRow(qint64 row);

    // A row of the text as it shows: a row of the scroll bar, and one of the lines its layout wrapped it into.
    struct Spot {
        qint64 row = 0;
        int line = 0;
        auto operator<=>(const Spot&) const = default;
    };
    // How many lines the layout of \a row has, and where its line \a line starts, from the row's top.
    int linesOfRow(qint64 row);
    int yOfLine(qint64 row, int line);
    int heightOf(Spot spot);
    // The row at the top of the view, and the last one it can be: from there the last rows fill the view.
    Spot top() const { return {verticalScrollBar()->value(), m_topLine}; }
    Spot end() const { return {verticalScrollBar()->maximum(), m_endLine}; }
    // The row \a lines rows on from \a from (back, when negative), within the first row and end().
    Spot stepped(Spot from, qint64 lines);
    // The first row from which the rows down to \a bottom fit in the view.
    Spot fitAbove(Spot bottom);
    void scrollTo(Spot spot);
    int wrapWidth() const;
    void forgetLayouts();
    void scheduleRelayout();
    void scheduleTextRelayout();
    void relayout();
    qint64 positionAt(const QPoint& point);
    // Where the character at \a position is drawn in the viewport; null when it is not shown.
    QRect rectOf(qint64 position);
    void moveCaret(qint64 position, bool keepAnchor);
    // The selection goes to the clipboard or becomes the X selection (where the system has one), its text made
    // when it is pasted.
    void offer(QClipboard::Mode mode);
    void announce();
    // The marks of the find bar's matches in \a piece, in the order they are drawn.
    void addFindMarks(const Piece& piece, QList<QTextLayout::FormatRange>& ranges) const;

    TranscriptHistory m_history;
    Limits m_limits;
    // accessibleStart() as it was last worked out, and for which first and end positions.
    mutable qint64 m_accessibleStart = 0;
    mutable qint64 m_accessibleFor[2] = {-1, -1};

    QHash<qint64, Piece> m_pieces;
    int m_layoutWidth = -1;
    int m_hangingIndent = 0; // of the rows after a line's first, for m_layoutWidth and the font
    bool m_relayoutPosted = false;
    QTimer m_relayoutTimer;           // the layout of new text, held back while lines keep coming
    QElapsedTimer m_lastTextRelayout; // the last layout that took new text
    bool m_newText = false;           // text came since the last layout
    bool m_followEnd = true;
    bool m_settingScroll = false;
    qint64 m_topUnit = 0; // the unit at the top, so the view stays put while old lines go
    int m_topLine = 0;    // the line of the top row's layout that is at the top
    int m_endLine = 0;    // and the one at the top at the end
    int m_wheelAngle = 0; // of the wheel's turns, what is less than a notch

    qint64 m_anchor = 0;
    qint64 m_position = 0;
    bool m_selecting = false;
    QString m_pressedLink; // the link the left button went down on

    std::deque<qint64> m_marked; // the marked lines, in order

    FindText m_findText;
    qint64 m_currentMatch = -1;

    QTimer m_announceTimer;
    qint64 m_announcedEnd = 0; // the position up to which new text was announced
};
