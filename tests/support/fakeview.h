#pragma once

#include "session/chatview.h"

#include <QList>
#include <QPair>
#include <QStringList>

/*! A ChatView without widgets: the boxes are plain strings, the transcript one text, the list a string list. */
class FakeView : public ChatView {
public:
    QString nick = QStringLiteral("tester");
    QString name = QStringLiteral("Real Name");
    QString login = QStringLiteral("john@example.org");
    QString server;
    QString channel = QStringLiteral("Pakistan");
    QString outgoing;
    QString transcript;
    QStringList members;
    bool connectedLayout = false;
    int layoutChanges = 0;
    QList<QPair<QString, QString>> boxes; // prompt, title

    QString nickText() const override { return nick; }
    QString nameText() const override { return name; }
    QString loginText() const override { return login; }
    QString serverText() const override { return server; }
    QString channelText() const override { return channel; }
    QString outgoingText() const override { return outgoing; }
    void setOutgoingText(const QString& text) override { outgoing = text; }
    void appendTranscript(const QString& text) override { transcript += text; }
    int memberCount() const override { return int(members.size()); }
    QString memberAt(int index) const override { return members.value(index); }
    void setMemberAt(int index, const QString& text) override
    {
        if (index < members.size())
            members[index] = text;
        else
            members << text;
    }
    void addMember(const QString& text) override { members << text; }
    void removeMemberAt(int index) override { members.removeAt(index); }
    void clearMembers() override { members.clear(); }
    void showConnectedState() override
    {
        connectedLayout = true;
        ++layoutChanges;
    }
    void showDisconnectedState() override
    {
        connectedLayout = false;
        ++layoutChanges;
    }
    void showMessageBox(const QString& prompt, const QString& title) override { boxes << qMakePair(prompt, title); }
};
