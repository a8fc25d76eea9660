#pragma once

#include "transcript/transcriptsearch.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class TranscriptView;

/*!
    FindBar finds a text in the whole transcript, compressed history included: plain text, without regard to
    case (FindText). It lies over the bottom of the transcript's frame and shows only while it is
    open; the transcript's text then ends above it, and nothing else in the window moves.

    Ctrl+F opens it, the focus in its box; typing finds the newest match at or above the bottom of the view,
    and each further letter keeps that match while it still matches (or takes the one before it). Enter and F3
    go to the next match, Shift+Enter and Shift+F3 to the one before, round from the end of the transcript to
    its start and back (the bar says when). Every shown match is marked, the current one distinctly. Escape
    closes the bar, takes the marks away and gives the focus back to where it was when the bar opened.

    The controls carry object names: "findBar", "txtFind", "lblFind", "cmdFindPrevious", "cmdFindNext",
    "cmdFindClose".
*/
class FindBar : public QWidget {
    Q_OBJECT
public:
    /*! Over the bottom of \a transcript, and a child of it; the keys work anywhere in \a transcript's window. */
    explicit FindBar(TranscriptView* transcript);

    QLineEdit* findBox() const { return m_box; }
    /*! What the bar says of the last search: empty, "Not found", or that it went round. */
    QString status() const;
    /*! The current match; not found when there is none. */
    FoundText current() const { return m_current; }

    /*! Shows the bar, the focus in its box with its text selected. */
    void open();
    /*! Hides the bar and takes the marks away; the focus goes back to where it was when the bar opened. */
    void close();
    void findNext();
    void findPrevious();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textEdited();
    void find(qint64 from, TranscriptSearch::Direction direction);
    void showFound(const FoundText& found, TranscriptSearch::Direction direction);
    void place();

    TranscriptView* m_transcript;
    QWidget* m_viewport; // the transcript's text area
    QLineEdit* m_box = nullptr;
    QLabel* m_label = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_close = nullptr;

    TranscriptSearch m_search;
    FindText m_text;
    FoundText m_current;
    // A text found nowhere, and the kept text it was not found in: a longer text that holds it is not there either.
    FindText m_missing;
    qint64 m_missingIn[2] = {-1, -1};
    QPointer<QWidget> m_returnFocus;
};
