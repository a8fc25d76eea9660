#pragma once

#include "irc/ctcp.h"
#include "irc/irctext.h"
#include "irc/message.h"
#include "session/chatevent.h"
#include "session/connectionstate.h"
#include "session/ignorelist.h"
#include "session/memberlist.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <limits>

/*!
    DispatchSink is the rest of the session, as IncomingDispatch reaches it: the session implements it.
*/
class DispatchSink {
public:
    /*! Sends an answer to the server at once; false when it could not go. */
    virtual bool sendLine(const QString& line) = 0;
    virtual void show(const ChatEvent& event) = 0;
    /*! The registration is over: the picked channel is joined. */
    virtual void joinChannel() = 0;
    /*! The server reported the ident answer before the connection's own registration began. */
    virtual void registerUser() = 0;
    /*! The server welcomed the user (001): the registration is done. */
    virtual void welcomed() {}
    /*! The server answered the join of the current channel: \a joined, or refused it. */
    virtual void joinAnswered(bool joined) = 0;
    /*! Each whole line, before anything else is done with it: the connection still carries lines. */
    virtual void heardFromServer(const irc::Message& message) { Q_UNUSED(message); }
    /*! Each line first: true when the capability negotiation or the login takes it as its own. */
    virtual bool loginHears(const irc::Message& message)
    {
        Q_UNUSED(message);
        return false;
    }

protected:
    ~DispatchSink() = default;
};

/*!
    IncomingDispatch is what the session does with what the chat server says: it frames the arrivals into
    lines, reads each line once (irc::Message), follows the registration phase, and turns each line into the
    connection's state, the member list, the events the window shows and the lines that answer the server
    (PONG, CTCP replies, the next nick to try).

    It works on the session's connection state and member list, and reaches the rest of the session through
    its sink.
*/
class IncomingDispatch {
public:
    /*!
        Works on \a connection and \a members; \a channel is the channel last joined (without its "#"), and
        \a clock the steady clock (seconds) that spaces the CTCP replies.
    */
    IncomingDispatch(ConnectionState& connection, MemberList& members, const QString& channel,
                     std::function<double()> clock, DispatchSink& sink);

    /*! Bytes from the chat server: framing, the registration phase, then each whole line. */
    void handleArrival(QByteArrayView bytes);

    /*! Empties the member list; a names reply in progress writes from the top again. */
    void clearMembers();

    /*! The connection ended: a playback still open ends, its end shown when its start was. */
    void connectionEnded();

    /*! The nicks whose messages, notices and CTCP are neither shown nor answered; none when null. */
    void setIgnoreList(IgnoreList* ignored) { m_ignored = ignored; }

private:
    /*! Shows \a event with the time of the line in hand in front, when it was said well before. */
    void show(const ChatEvent& event);
    /*! One whole line; \a shownRaw when the registration phase has shown it already. */
    void handleMessage(const irc::Message& message, bool shownRaw);
    void handlePrivmsg(const irc::Message& message, bool shownRaw);
    void answerCtcp(const QString& nick, const irc::Ctcp& request);
    void showNotice(const irc::Message& message);
    void handleOwnJoin(const irc::Message& message);
    void tryAnotherNick(const irc::Message& message);
    void showErrorReply(const irc::Message& message);
    void showTopic(const irc::Message& message, irc::LineKind kind);
    /*! What the IRCv3 capabilities add (ircv3.cpp): FAIL, WARN and NOTE, INVITE, BATCH; true when taken. */
    bool handleIrcv3(const irc::Message& message, bool shownRaw);
    /*! The server's echo of the user's own PRIVMSG or NOTICE (echo-message, ircv3.cpp); true when taken. */
    bool handleOwnEcho(const irc::Message& message, bool shownRaw);
    /*! True for a line said well before it came (its time, or a playback batch), that of the line in hand. */
    bool isPlayback(const irc::Message& message) const;
    /*! Closes the playback open, with the batches inside it; its end shows when its start was shown. */
    void endPlayback();
    bool isCurrentChannel(QStringView name) const;

    // The answers to the user's commands (replies.cpp).
    bool isOwnNick(QStringView nick) const;
    bool ignores(const irc::Message& message) const;
    /*! Shows a numeric reply that a command of the user's asks for; false for one that is not shown. */
    bool showCommandReply(const irc::Message& message);
    /*! The user's own MODE, asked for with /mode; false when it is not shown. */
    bool showOwnModes(const irc::Message& message);
    void leaveOwnChannel(const irc::Message& message);
    /*! The channel that a message's target names, when it is another than the user's; empty otherwise. */
    QString otherChannelOf(QStringView target) const;

    // The member list (members.cpp).
    void loadNamesReply(const irc::Message& message);
    void endOfNames();
    void removeMember(const QString& nick);
    void renameMember(const irc::Message& message);
    void kickMember(const irc::Message& message);
    void markAway(const irc::Message& message);
    void changeMemberModes(const irc::Message& message);
    /*!
        A JOIN, PART, QUIT, NICK or KICK of a playback: shown (unless \a shownRaw), with the member list, the
        user's nick and the channel left as they are now; true when taken.
    */
    bool showReplayed(const irc::Message& message, irc::LineKind kind, bool shownRaw);

    ConnectionState& m_conn;
    MemberList& m_members;
    const QString& m_channel;
    std::function<double()> m_clock;
    DispatchSink& m_sink;
    double m_lastCtcpReply = -std::numeric_limits<double>::infinity();
    IgnoreList* m_ignored = nullptr;
    // The time in front of what the line in hand shows; empty for a live line.
    QString m_stamp;
    // The references of the playback batch open, the outermost first, then the batches opened inside it; and
    // whether its start was shown.
    QStringList m_playback;
    bool m_playbackShown = false;
};
