/*
 * Finds a typed text in the transcript and steps from match to match. Typing, Enter and the
 * shortcuts each choose a start position and a direction and hand them to find(), which runs the
 * search; showFound() then stores the match, sets the label and marks, and scrolls. The stored
 * match is where the next search begins, as long as the history still keeps its position. Closing
 * hides the bar and its marks but leaves the text and the match, so a later F3 opens it again and
 * carries on from there.
 */
#include "document/findbar.h"

#include "document/transcriptview.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

using Direction = TranscriptSearch::Direction;

namespace {

// The text is only a symbol, so the tip doubles as the accessible name that a screen reader can
// speak.
QToolButton* barButton(QWidget* parent, const char* name, const QString& text, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    // The focus stays in the box, where Enter and Escape go.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

FindBar::FindBar(TranscriptView* transcript)
    : QWidget(transcript)
    , m_transcript(transcript)
    , m_search(transcript->history())
{
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("txtFind"));
    m_box->setPlaceholderText(tr("Find (case-insensitive)"));
    m_box->setAccessibleName(tr("Find in the transcript"));
    m_box->setClearButtonEnabled(false);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lblFind"));
    m_previous = barButton(this, "cmdFindPrevious", QStringLiteral("\u25B2"), tr("Previous match (Shift+F3)"));
    m_next = barButton(this, "cmdFindNext", QStringLiteral("\u25BC"), tr("Next match (F3)"));
    m_close = barButton(this, "cmdFindClose", QStringLiteral("\u2715"), tr("Close (Escape)"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    row->addWidget(m_box, 1);
    row->addWidget(m_label);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_close);

    connect(m_box, &QLineEdit::textChanged, this, &FindBar::textEdited);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    m_box->installEventFilter(this);
    // The text's area is laid out again whenever the transcript's size changes: the bar follows it.
    m_viewport = m_transcript->viewport();
    m_viewport->installEventFilter(this);

    // The keys of the whole window: the transcript is always shown in it.
    const auto shortcut = [this](const QKeySequence& keys, void (FindBar::*slot)()) {
        // The shortcuts belong to the transcript, not to the bar: a shortcut does not fire while
        // its parent widget is hidden, and Ctrl+F has to work when the bar is.
        connect(new QShortcut(keys, m_transcript), &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &FindBar::open);
    shortcut(QKeySequence(Qt::Key_F3), &FindBar::findNext);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &FindBar::findPrevious);
    // Escape in the box, and in the transcript while the bar is open (the user clicked into the text).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_transcript);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::close);
    // An explicit hide keeps the bar from appearing together with its parent, and makes isHidden()
    // true from the start, which close() and the find methods test.
    hide();
}

QString FindBar::status() const
{
    return m_label->text();
}

void FindBar::open()
{
    QWidget* focus = QApplication::focusWidget();
    // The return focus is taken only on the way from closed to open. A second Ctrl+F would
    // otherwise record the box itself as the place to go back to.
    if (!isVisible()) {
        m_returnFocus = focus;
        place();
        // The margin is the bar's height, so place() must have set the geometry first.
        m_transcript->setBottomMargin(height());
        show();
        raise();
    }
    m_box->setFocus(Qt::ShortcutFocusReason);
    m_box->selectAll();
    // Closing took the marks away but kept the text, so they are put back here; -1 means that no
    // match is the current one.
    if (!m_text.isEmpty())
        m_transcript->setFindMarks(m_text, m_current.found() ? m_current.position : -1);
}

void FindBar::close()
{
    if (isHidden())
        return;
    // Asked before hide(), since hiding a widget also takes the focus from it. If the user had
    // already moved elsewhere, the focus is left alone.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    m_transcript->setBottomMargin(0);
    m_transcript->setFindMarks(FindText(), -1);
    if (!hadFocus)
        return;
    // The remembered widget may have been deleted, which makes the QPointer null, or it may be
    // unable to take the focus now; the transcript takes it then.
    if (m_returnFocus && m_returnFocus->isEnabled() && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    else
        m_transcript->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext()
{
    // A closed bar that still holds a text opens and searches in one key press; with no text it
    // only opens.
    if (isHidden() || m_text.isEmpty()) {
        open();
        if (m_text.isEmpty())
            return;
    }
    const TranscriptHistory& history = m_transcript->history();
    // Old lines can leave the history, and a match before its first position can no longer serve
    // as a start.
    const bool kept = m_current.found() && m_current.position >= history.firstPosition();
    // One past the current match, so that it is not found again: from a match at 40 the search
    // starts at 41. Without a usable match it starts at the first visible line.
    find(kept ? m_current.position + 1 : history.info(m_transcript->firstVisibleLine()).position, Direction::Forward);
}

void FindBar::findPrevious()
{
    if (isHidden() || m_text.isEmpty()) {
        open();
        if (m_text.isEmpty())
            return;
    }
    const bool kept = m_current.found() && m_current.position >= m_transcript->history().firstPosition();
    // Going backward, the match's own position is the start that leaves it out; textEdited()
    // passes one more to let it be found again.
    find(kept ? m_current.position : m_transcript->shownEnd(), Direction::Backward);
}

void FindBar::textEdited()
{
    m_text = FindText(m_box->text());
    if (m_text.isEmpty()) {
        // With the match forgotten, the next text typed starts from the view and not from an old
        // place.
        m_current = FoundText();
        m_label->clear();
        m_transcript->setFindMarks(m_text, -1);
        return;
    }
    const TranscriptHistory& history = m_transcript->history();
    // A text that holds one found nowhere in the same kept text is not there either: no block is read again.
    if (!m_missing.isEmpty() && m_missingIn[0] == history.firstPosition() && m_missingIn[1] == history.endPosition() &&
        m_text.folded().contains(m_missing.folded())) {
        showFound(FoundText(), Direction::Backward);
        return;
    }
    // The current match while it still matches, or else the one before it; with none yet, the newest at or
    // above the bottom of the view.
    const bool kept = m_current.found() && m_current.position >= history.firstPosition();
    find(kept ? m_current.position + 1 : m_transcript->shownEnd() + 1, Direction::Backward);
}

void FindBar::find(qint64 from, Direction direction)
{
    const FoundText found = m_search.find(m_text, from, direction);
    // The search goes round the whole transcript, so a miss holds for all the text kept between
    // these two positions.
    if (!found.found()) {
        const TranscriptHistory& history = m_transcript->history();
        m_missing = m_text;
        m_missingIn[0] = history.firstPosition();
        m_missingIn[1] = history.endPosition();
    }
    showFound(found, direction);
}

void FindBar::showFound(const FoundText& found, Direction direction)
{
    // A miss clears the current match too, so the search after it starts from the view.
    m_current = found;
    if (!found.found())
        m_label->setText(tr("Not found"));
    else if (found.wrapped)
        m_label->setText(direction == Direction::Forward ? tr("Wrapped to the top") : tr("Wrapped to the bottom"));
    else
        m_label->clear();
    m_transcript->setFindMarks(m_text, found.found() ? found.position : -1);
    if (found.found()) {
        // The end is shown first and the start last, so the start wins when both do not fit in the
        // view.
        m_transcript->showPosition(found.position + found.length);
        m_transcript->showPosition(found.position);
    }
}

void FindBar::place()
{
    // Under the transcript's text, from its left edge to its scroll bar; the frame's own edge stays.
    const int barHeight = sizeHint().height();
    // Only the left edge and width come from the text area, because its bottom lies above the open
    // bar. With a height of 200, a frame of 2 and a bar of 24, the top is at 174.
    const QRect text = m_transcript->viewport()->geometry();
    const int frame = m_transcript->frameWidth();
    setGeometry(text.left(), m_transcript->height() - frame - barHeight, text.width(), barHeight);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only the pointers are compared: the transcript may be going, its text area with it.
    if (watched == m_viewport && event->type() == QEvent::Resize && isVisible())
        place();
    if (watched == m_box && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            // Taken here, so that Enter goes no further than the box.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
