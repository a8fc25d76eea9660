#pragma once

#include "session/chatevent.h"

#include <QString>

/*!
    ChatView is what the IRC session tells the chat window: what to show in the transcript, which layout to
    show, when to empty the outgoing box, and the error box. DocChat implements it; the session's tests drive
    the session through a fake one, with no widgets.

    The window tells the session what the user did by calling it with what the user gave (ChatSession's
    connectClicked(), enterPressed(), ...); the session never reads a widget. The member list is the
    session's model (MemberList), which the window shows.
*/
class ChatView {
public:
    virtual ~ChatView() = default;

    /*! Adds what shows \a event at the end of the transcript; the focus ends in the outgoing box. */
    virtual void show(const ChatEvent& event) = 0;
    /*! The typed line was taken: the outgoing box is emptied. */
    virtual void clearOutgoing() = 0;

    virtual void showConnectedState() = 0;
    virtual void showDisconnectedState() = 0;
    /*!
        The connection was lost and the session waits to try again: the connected layout, with Connect
        enabled too (it tries at once).
    */
    virtual void showWaitingState() = 0;

    /*! The critical-error box with one OK button; returns once the user has closed it. */
    virtual void showMessageBox(const QString& prompt, const QString& title) = 0;
};
