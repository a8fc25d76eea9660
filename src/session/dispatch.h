#pragma once

#include "irc/ctcp.h"
#include "irc/irctext.h"
#include "irc/message.h"
#include "session/chatevent.h"
#include "session/connectionstate.h"
#include "session/memberlist.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <limits>

/*!
    IncomingDispatch is what the session does with what the chat server says: it frames the arrivals into
    lines, reads each line once (irc::Message), follows the registration phase, and turns each line into the
    connection's state, the member list, the events the window shows and the lines that answer the server
    (PONG, CTCP replies, the next nick to try).

    It works on the session's connection state and member list, and reaches the rest of the session through
    its Sink.
*/
class IncomingDispatch {
public:
    struct Sink {
        /*! Sends an answer to the server at once; false when it could not go. */
        std::function<bool(const QString& line)> send;
        std::function<void(const ChatEvent& event)> show;
        /*! The registration is over: the picked channel is joined. */
        std::function<void()> joinChannel;
        /*! The server reported the ident answer before the connection's own registration began. */
        std::function<void()> registerUser;
        /*! The server welcomed the user (001): the registration is done. */
        std::function<void()> welcomed;
        /*! The server answered the join of the current channel: \a joined, or refused it. */
        std::function<void(bool joined)> joinAnswered;
        /*! Each whole line, before anything else is done with it: the connection still carries lines. */
        std::function<void(const irc::Message& message)> heard;
    };

    /*!
        Works on \a connection and \a members; \a channel is the channel last joined (without its "#"), and
        \a clock the steady clock (seconds) that spaces the CTCP replies.
    */
    IncomingDispatch(ConnectionState& connection, MemberList& members, const QString& channel,
                     std::function<double()> clock, Sink sink);

    /*! Bytes from the chat server: framing, the registration phase, then each whole line. */
    void handleArrival(QByteArrayView bytes);

    /*! Empties the member list; a names reply in progress writes from the top again. */
    void clearMembers();

private:
    /*! One whole line; \a shownRaw when the registration phase has shown it already. */
    void handleMessage(const irc::Message& message, bool shownRaw);
    void handlePrivmsg(const irc::Message& message, bool shownRaw);
    void answerCtcp(const QString& nick, const irc::Ctcp& request);
    void showNotice(const irc::Message& message);
    void handleOwnJoin(const irc::Message& message);
    void tryAnotherNick(const irc::Message& message);
    void showErrorReply(const irc::Message& message);
    void showTopic(const irc::Message& message, irc::LineKind kind);
    bool isCurrentChannel(QStringView name) const;
    /*! The channel that a message's target names, when it is another than the user's; empty otherwise. */
    QString otherChannelOf(QStringView target) const;

    // The member list (members.cpp).
    void loadNamesReply(const irc::Message& message);
    void endOfNames();
    void removeMember(const QString& nick);
    void renameMember(const irc::Message& message);
    void kickMember(const irc::Message& message);
    void changeMemberModes(const irc::Message& message);

    ConnectionState& m_conn;
    MemberList& m_members;
    const QString& m_channel;
    std::function<double()> m_clock;
    Sink m_sink;
    double m_lastCtcpReply = -std::numeric_limits<double>::infinity();
};
