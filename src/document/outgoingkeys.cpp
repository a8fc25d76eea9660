/*
 * Handles plain Tab, Up and Down in the outgoing box before the box sees them, and lets other keys
 * through. Completion and history each keep their own state between key presses, and entered()
 * updates both once a line has been taken.
 */
#include "document/outgoingkeys.h"

#include "session/chatsession.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

OutgoingKeys::OutgoingKeys(QLineEdit& box, const ChatSession& session, QObject* parent)
    : QObject(parent)
    , m_box(box)
    , m_session(session)
{
    m_box.installEventFilter(this);
}

void OutgoingKeys::entered(const QString& text)
{
    m_history.add(text);
    // The next Tab starts a new completion and does not continue one from the line just taken.
    m_completion.reset();
}

bool OutgoingKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_box || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // With Ctrl, Alt or Shift held the keys keep their usual meaning (Shift+Tab moves the focus back).
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Keypad arrows carry a modifier of their own, which is masked out above so that they count as
    // plain.
    if (!plain)
        return false;
    switch (key->key()) {
    case Qt::Key_Tab:
        return tab();
    case Qt::Key_Up:
        if (const std::optional<QString> line = m_history.older(m_box.text()))
            showRecalled(*line);
        // Up is consumed even when there is no older line, and the text then stays as it is.
        return true;
    case Qt::Key_Down:
        if (const std::optional<QString> line = m_history.newer())
            showRecalled(*line);
        return true;
    default:
        return false;
    }
}

bool OutgoingKeys::tab()
{
    QStringList nicks;
    const MemberList& members = m_session.members();
    nicks.reserve(members.count());
    for (int row = 0; row < members.count(); ++row)
        nicks << members.nickAt(row);
    const std::optional<NickCompletion::Line> completed = m_completion.tab(
        {m_box.text(), m_box.cursorPosition()}, nicks, m_session.recentSpeakers(), m_session.caseMapping());
    if (!completed)
        return false; // the focus moves on
    m_box.setText(completed->text);
    // Must follow setText(), which moves the cursor to the end.
    m_box.setCursorPosition(int(completed->cursor));
    return true;
}

void OutgoingKeys::showRecalled(const QString& text)
{
    m_box.setText(text);
    m_box.end(false);
}
