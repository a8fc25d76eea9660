#pragma once

#include "session/chatsession.h"
#include "session/chatview.h"
#include "transcript/shownlines.h"

#include <QList>
#include <QPair>
#include <QStringList>

/*!
    A ChatView without widgets: the boxes are plain strings, the transcript one text. It plays the window's
    part too: connectClicked(), enter() and pickChannel() hand the session what the boxes hold, as the window
    does; the member list is the session's own (members()).
*/
class FakeView : public ChatView {
public:
    QString nick = QStringLiteral("tester");
    QString name = QStringLiteral("Real Name");
    QString login = QStringLiteral("john@example.org");
    QString server;
    QString channel = QStringLiteral("Pakistan");
    QString outgoing;
    QString transcript;
    bool connectedLayout = false;
    bool waitingLayout = false; // the connected layout with Connect enabled: waiting to try again
    int layoutChanges = 0;
    QList<QPair<QString, QString>> boxes; // prompt, title
    ChatSession* session = nullptr;

    void show(const ChatEvent& event) override { transcript += transcript::shownLine(event); }
    void clearOutgoing() override { outgoing.clear(); }
    void showConnectedState() override
    {
        connectedLayout = true;
        waitingLayout = false;
        ++layoutChanges;
    }
    void showDisconnectedState() override
    {
        connectedLayout = false;
        waitingLayout = false;
        ++layoutChanges;
    }
    void showWaitingState() override
    {
        connectedLayout = true;
        waitingLayout = true;
        ++layoutChanges;
    }
    void showMessageBox(const QString& prompt, const QString& title) override { boxes << qMakePair(prompt, title); }

    // The window's part.
    void connectClicked()
    {
        session->setPickedChannel(channel);
        session->connectClicked({nick, name, login, server});
    }
    void enter()
    {
        session->setPickedChannel(channel);
        session->enterPressed(outgoing);
    }
    void pickChannel()
    {
        session->setPickedChannel(channel);
        session->channelPicked();
    }
    QStringList members() const { return session->members().entries(); }
};
