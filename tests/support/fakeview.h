#pragma once

#include "document/channellist.h"
#include "session/chatsession.h"
#include "session/chatview.h"
#include "transcript/shownlines.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>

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
    QStringList channels = channelList(); // the picker's entries
    QString transcript;
    QList<ChatEvent> events; // every event shown, in order
    bool connectedLayout = false;
    bool waitingLayout = false; // the connected layout with Connect enabled: waiting to try again
    int layoutChanges = 0;
    QList<QPair<QString, QString>> boxes; // prompt, title
    QStringList nicksShown;               // what the Nick box was told, in turn
    ChatSession* session = nullptr;

    void show(const ChatEvent& event) override
    {
        events << event;
        transcript += transcript::shownLine(event);
    }
    /*! The last event of the kind shown, or null when none was. */
    template <class Kind> const Kind* lastEvent() const
    {
        for (auto event = events.crbegin(); event != events.crend(); ++event) {
            if (const Kind* found = event->as<Kind>())
                return found;
        }
        return nullptr;
    }
    void clearOutgoing() override { outgoing.clear(); }
    // As the picker does: the entry that names the channel without regard to case, or a new one.
    void showChannelPick(const QString& picked) override
    {
        const auto same = [&](const QString& entry) { return entry.compare(picked, Qt::CaseInsensitive) == 0; };
        const auto found = std::find_if(channels.cbegin(), channels.cend(), same);
        channel = found == channels.cend() ? picked : *found;
        if (found == channels.cend())
            channels << picked;
        session->setPickedChannel(channel);
    }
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
    void showNickInUse(const QString& nick) override { nicksShown << nick; }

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
