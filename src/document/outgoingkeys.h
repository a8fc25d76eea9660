#pragma once

#include "session/inputhistory.h"
#include "session/nickcompletion.h"

#include <QObject>

class ChatSession;
class QEvent;
class QLineEdit;

/*!
    OutgoingKeys gives the outgoing box its keys beyond typing: Tab completes a member's nick
    (NickCompletion), and Up and Down walk the lines entered before (InputHistory). A Tab that completes
    nothing goes on to move the focus, as Tab does everywhere.

    It watches the box as an event filter; the window tells it each line the session took (entered()).
*/
class OutgoingKeys : public QObject {
    Q_OBJECT
public:
    OutgoingKeys(QLineEdit& box, const ChatSession& session, QObject* parent = nullptr);

    /*! The session took what the box holds: it goes into the history. */
    void entered(const QString& text);

    const InputHistory& history() const { return m_history; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool tab();
    void showRecalled(const QString& text);

    QLineEdit& m_box;
    const ChatSession& m_session;
    NickCompletion m_completion;
    InputHistory m_history;
};
