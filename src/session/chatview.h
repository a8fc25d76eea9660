#pragma once

#include <QString>

/*!
    ChatView is what the IRC session needs of the chat window: the texts of its boxes and pickers, the
    transcript, the member list, the two layouts and the error box. DocChat implements it; the session's
    tests drive the session through a fake one, with no widgets.

    Member positions count from 0.
*/
class ChatView {
public:
    virtual ~ChatView() = default;

    virtual QString nickText() const = 0;
    virtual QString nameText() const = 0;
    virtual QString loginText() const = 0;
    virtual QString serverText() const = 0;
    virtual QString channelText() const = 0;
    virtual QString outgoingText() const = 0;
    virtual void setOutgoingText(const QString& text) = 0;

    /*! Adds \a text at the end of the transcript; the focus ends in the outgoing box. */
    virtual void appendTranscript(const QString& text) = 0;

    virtual int memberCount() const = 0;
    virtual QString memberAt(int index) const = 0;
    /*! Replaces the entry at \a index; at or past the end, adds \a text as the last entry. */
    virtual void setMemberAt(int index, const QString& text) = 0;
    virtual void addMember(const QString& text) = 0;
    virtual void removeMemberAt(int index) = 0;
    virtual void clearMembers() = 0;

    virtual void showConnectedState() = 0;
    virtual void showDisconnectedState() = 0;

    /*! The critical-error box with one OK button; returns once the user has closed it. */
    virtual void showMessageBox(const QString& prompt, const QString& title) = 0;
};
