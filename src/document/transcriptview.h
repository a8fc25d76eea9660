#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <memory>
#include <vector>


/*!
    TranscriptView shows the conversation: text in one font with the mIRC formatting it carries drawn (bold,
    colours and the rest; see ircformat.h), lines wrapped at the view's width, read-only for the user, who can
    select and copy. Positions, selection and copying count the plain text, without the formatting codes.

    Text only ever goes at the end (appendText()). It is kept as UTF-8 in large blocks with a small index per
    line, so a transcript of many thousand lines stays small, and an append costs no layout: lines are laid
    out only when they are shown, once per pass of the event loop however many lines came in between.

    The view follows the end while it stands at the end; once the user scrolls away it stays where the user
    put it. The user's selection and caret are plain-text positions (as in toPlainText()), which appending
    never moves.

    The vertical scroll bar counts lines: its value is the first line shown.
*/
class TranscriptView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TranscriptView(QWidget* parent = nullptr);
    ~TranscriptView() override;

    /*! Adds \a text at the end. CR LF, a bare LF and a bare CR each end a line; a CR LF split over two calls
        ends one line. */
    void appendText(QStringView text);

    /*! The whole text, lines joined by LF. */
    QString toPlainText() const;
    /*! How many lines there are, the last (open, possibly empty) one included. */
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    /*! The plain text of \a line, without its formatting codes: what copying gives. */
    QString lineText(qsizetype line) const;
    /*! The formats that \a line is drawn with (laid out at the view's width): its mIRC formatting. */
    QList<QTextLayout::FormatRange> lineFormats(qsizetype line);
    /*! The length of the whole text in QString units, as toPlainText().size(). */
    qsizetype textLength() const;

    /*! The caret, and the other end of the selection; equal when nothing is selected. */
    qsizetype position() const { return m_position; }
    qsizetype anchor() const { return m_anchor; }
    void setSelection(qsizetype anchor, qsizetype position);
    bool hasSelection() const { return m_anchor != m_position; }
    QString selectedText() const;
    void selectAll();
    void copy() const;

    /*! True while new text scrolls the view to the end. */
    bool followsEnd() const { return m_followEnd; }
    qsizetype firstVisibleLine() const;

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
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Line {
        qint64 start = 0;   // plain-text position of the line's first character
        quint32 block = 0;  // where its UTF-8 bytes are
        quint32 offset = 0;
        quint32 bytes = 0;
        quint32 length = 0; // QString units of the plain text, without formatting codes
        bool formatted = false;
    };

    void appendToOpenLine(QStringView piece);
    QString storedText(qsizetype line) const;
    void openNewLine();
    QTextLayout& layoutOf(qsizetype line);
    int heightOf(qsizetype line);
    int wrapWidth() const;
    void forgetLayouts();
    void scheduleRelayout();
    void relayout();
    qsizetype lineAt(qsizetype position) const;
    qsizetype positionAt(const QPoint& point);

    std::vector<QByteArray> m_blocks;
    std::vector<Line> m_lines;
    bool m_endsInCr = false;

    QHash<qsizetype, std::shared_ptr<QTextLayout>> m_layouts;
    int m_layoutWidth = -1;
    bool m_relayoutPosted = false;
    bool m_followEnd = true;
    bool m_settingScroll = false;

    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    bool m_selecting = false;
};
