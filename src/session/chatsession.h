#pragma once

#include "ident/alarm.h"
#include "ident/pause.h"
#include "irc/typedline.h"
#include "net/tlscheck.h"
#include "session/chatevent.h"
#include "session/connectionstate.h"
#include "session/dispatch.h"
#include "session/ignorelist.h"
#include "session/login.h"
#include "session/memberlist.h"
#include "session/recentspeakers.h"
#include "session/reconnect.h"
#include "session/sendpacing.h"
#include "session/sendqueue.h"
#include "session/servertable.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>

class ChatView;
class IdentResponder;
class SocketControl;

struct SessionOptions {
    ServerTable servers = ServerTable::standard();
    int identPort = 113;
    Pause pause;
    /*! How the certificate of an encrypted server row is checked. */
    TlsPolicy tls;
    /*! The account, the password and server password files, the SASL mechanism. */
    LoginOptions login;
    /*!
        Which hosts are this machine, to which the password may go in clear text. Tests, whose servers are
        all on 127.0.0.1, count theirs as another machine's to see a password held back.
    */
    bool (*isLoopback)(QStringView host) = &isLoopbackHost;
    /*!
        The pace of the lines the user starts, and the steady clock (seconds) it is measured on; the clock
        also spaces the CTCP replies.
    */
    SendPacing pacing;
    std::function<double()> clock = &steadySeconds;

    /*!
        After a loss that the user did not ask for, the session tries again by itself, on this schedule
        (--no-reconnect turns it off). The dead-link check finds a connection that carries nothing any more.
        Both are timed on the clock above; tests give them shorter times.
    */
    bool reconnect = true;
    ReconnectSchedule reconnectSchedule;
    DeadLinkCheck deadLinkCheck;
    /*! How long the timers of those waits really wait for a span of the clock: by default that long. */
    Alarm::Delay delay = [](int milliseconds) { return milliseconds; };

    static double steadySeconds();
};

/*! What the user filled in when pressing Connect. */
struct ConnectForm {
    QString nick;
    QString name;
    QString login;  // the e-mail address
    QString server; // the server picker's label
};

/*!
    ChatSession is the IRC session of the chat window, from Connect to Close: it owns the connection to the
    chat server (Winsock1), the ident responder and the member list, and keeps the state of one connection.

    The window hands it what the user did, with what the user gave (connectClicked(), enterPressed(), ...),
    and the session tells the window what to show through ChatView; it never reads a widget. Its parts:
    ConnectionState (the state of one connection), Registration, IncomingDispatch (what the server says), the
    member list (MemberList) and the send queue (SendQueue) for what the user types (outgoing.cpp).

    Its handlers run on the UI thread, one at a time: the registration's pauses run on a timer, so no handler
    waits in one and none is entered again while another runs.
*/
class ChatSession : public QObject, private DispatchSink {
    Q_OBJECT
public:
    explicit ChatSession(ChatView& view, SessionOptions options = {}, QObject* parent = nullptr);
    ~ChatSession() override;

    const ServerTable& servers() const { return m_options.servers; }
    /*! The channel's members, for the window's list to show. */
    MemberList& members() { return m_members; }
    const MemberList& members() const { return m_members; }

    // What the user did in the window.
    void connectClicked(const ConnectForm& form);
    void closeClicked();
    /*! The channel picker shows \a channel: the channel typed lines go to, and the one a join takes. */
    void setPickedChannel(const QString& channel);
    /*! The user picked the channel the picker shows: the old channel is left and that one joined. */
    void channelPicked();
    /*!
        Enter in the outgoing box, which holds \a typed: each of its lines (irc::typedLines()) is sent as if
        typed on its own. The box is emptied when any of them was taken.
    */
    void enterPressed(const QString& typed);
    /*!
        The window is closing: both connections end at once, nothing more is sent (no QUIT), and the
        registration's pause in progress is dropped.
    */
    void windowClosing();

    // What the system tells (the application watches it).
    /*! The system's network is back: a session waiting to try again tries at once. */
    void networkOnline();
    /*!
        The machine woke from a suspend: a standing connection gets a PING at once, and counts as lost when
        nothing answers within kWakeAnswer seconds.
    */
    void wokeFromSleep();
    static constexpr double kWakeAnswer = 15;

    /*! The connection to the chat server stands. */
    bool isConnected() const;

    IdentResponder& identResponder() { return *m_ident; }

    // The session's state, for the window's tests and the session's own.
    const QString& localPort() const { return m_conn.strLocalPort; }
    const QString& remoteHost() const { return m_conn.strRemoteHost; }
    const QString& remotePort() const { return m_conn.strRemotePort; }
    const QString& identQuery() const { return m_conn.strIdentQuery; }
    const QString& channel() const { return m_strChannel; }
    bool registered() const { return m_conn.blnRegistered; }
    bool namesDone() const { return m_conn.blnNamesDone; }
    int memberIndex() const { return m_conn.intMemberIndex; }
    /*!
        The nick the server knows the user by: the one its 001 confirmed, then any NICK of the user's own.
        Empty until the connection's 001.
    */
    const QString& nickInUse() const { return m_conn.nickInUse; }
    /*! How the server compares nicks (its CASEMAPPING). */
    irc::CaseMapping caseMapping() const { return m_conn.isupport.caseMapping; }
    /*! Who spoke in the channel lately, the latest first, for nick completion. */
    QStringList recentSpeakers() const { return m_speakers.latestFirst(m_conn.isupport.caseMapping); }
    /*! The connection's capabilities: what the server offered and what it enabled. */
    const irc::CapNegotiation& capabilities() const { return m_conn.login->capabilities(); }
    /*!
        False from a kick of the user, or the server's refusal of the channel's join, until the user picks a
        channel again; and before the registration has ended. Typed lines go to the channel only while true.
    */
    bool inChannel() const { return m_conn.blnRegistered && !m_conn.channelLost; }
    /*!
        True from the moment the picker shows another channel than the one joined, through the pick's JOIN,
        until the server has answered it. Lines typed for the channel meanwhile wait, and go to it after the
        join; when the server refuses it, they are not sent and the transcript lists them.
    */
    bool joinPending() const { return m_conn.blnRegistered && (m_conn.joinAwaited || m_pickedChannel != m_strChannel); }

    /*!
        Handles bytes from the chat server as the incoming-data handler does with what it takes from
        Winsock1: framing, the registration phase, then each whole line. The handler itself calls it; the
        fuzz targets and benchmarks feed it directly.
    */
    void handleArrival(QByteArrayView bytes);

signals:
    /*! A line left for the chat server (without its CR LF), for the window's tests and the benchmark. */
    void lineSent(const QString& line);

private:
    // The chat connection is the session's own: the tests look at it through SessionSocket
    // (tests/support/sessionsocket.h).
    friend struct SessionSocket;

    void show(const ChatEvent& event) override;

    // Connecting and registration (chatsession.cpp).
    void onConnected();
    /*! Sends NICK, and USER after a pause; returns at once. */
    void registerUser() override;
    void joinChannel() override;
    void welcomed() override;
    bool sendLine(const QString& line) override;
    /*! Hands \a message to the login flow; true when the line is the flow's alone. */
    bool loginHears(const irc::Message& message) override;
    /*! Shows and sends what the login flow says; false when the connection could not go on. */
    bool applyLogin(LoginFlow::Step step);
    /*! Opens the connection for the form of the last Connect; \a triedAgain when it is a try after a loss. */
    void startConnection(bool triedAgain);

    // Staying connected (reconnecting.cpp): the loss, the wait and the try after it, the dead-link check and
    // the wanted nick.
    void onConnectionLost(const QString& reason);
    /*! The responder cannot listen, for \a reason; or the machine's own ident service answers. */
    void showIdentFailure(const QString& reason);
    void listNotSent();
    void waitToReconnect();
    void tryAgainNow();
    /*! Stops every wait of the session's own: the try again, the dead-link check, the nick's, the registration's
        limit. */
    void stopWaits();
    void watchDeadLink();
    void checkDeadLink();
    void heardFromServer(const irc::Message& message) override;
    void askForWantedNick();
    QString wantedNick() const;

    // Incoming data: the dispatch's.
    void onDataArrival();

    // Outgoing (outgoing.cpp). The lines the user starts wait in the send queue for their turn; lines that
    // answer the server (registration, PONG) and the QUIT of Close go out at once.
    QString ownNick() const;
    /*! One line of what the user entered; false when nothing of it was taken (it stays in the box). */
    bool takeTypedLine(const QString& line);
    /*! One of the everyday commands (commands.cpp); false when it was refused (it stays in the box). */
    bool takeCommand(const irc::TypedLine& typed);
    void joinTyped(const irc::TypedLine& typed);
    void ignoreTyped(const irc::TypedLine& typed);
    /*! The JOIN of \a channel, with the key that /join gave for it. */
    QString joinLine(const QString& channel) const;
    /*! Queues a message or an action for \a channel. */
    void queueChannelLine(const irc::TypedLine& typed, const QString& channel);
    /*! The server answered the pick's JOIN: the lines typed for that channel go, or are listed as not sent. */
    void joinAnswered(bool joined) override;
    /*! Lists as not sent the lines held for another channel than \a channel, and forgets them. */
    void dropHeldLinesBut(const QString& channel);
    /*! Queues \a text in as many lines lineOf(piece) as its length needs, each shown as echo(piece). */
    void queueText(const std::function<QString(const QString& piece)>& lineOf, const QString& text,
                   const std::function<ChatEvent(const QString& piece)>& echo);
    void closeConnection(const QString& quitText);
    void sendQuit(const QString& quitText);

    ChatView& m_view;
    SessionOptions m_options;
    SocketControl* m_winsock = nullptr;
    IdentResponder* m_ident = nullptr;
    MemberList m_members;
    RecentSpeakers m_speakers;
    SendQueue m_sendQueue;
    ConnectionState m_conn;
    // Outlive a connection: the channel last joined, the picker's channel.
    QString m_strChannel;
    QString m_pickedChannel;
    // Lines typed for a channel while its join is pending, in order.
    struct HeldLine {
        QString channel;
        QString typed;
        irc::TypedLine line;
    };
    QList<HeldLine> m_held;
    // The key that /join gave, and the channel it is for; the nicks ignored.
    QString m_keyChannel;
    QString m_key;
    IgnoreList m_ignored;
    IncomingDispatch m_dispatch;

    // The registration's pauses; the end of a connection (Connect, Close, the window closing) drops the one
    // in progress, and the step after it.
    Alarm* m_registrationPause = nullptr;

    // Staying connected: what the last Connect was given (its nick replaced by one the user took with /nick),
    // the schedule of its tries again, and the waits.
    ConnectForm m_form;
    ReconnectSchedule m_schedule;
    DeadLinkCheck m_deadLink;
    QByteArray m_slice; // the buffer the arrivals are read into
    bool m_waiting = false;
    Alarm* m_reconnectAlarm = nullptr;
    Alarm* m_deadLinkAlarm = nullptr;
    Alarm* m_nickAlarm = nullptr;
    // A server that never welcomes the user would hold the connection for ever: the try ends at this alarm.
    Alarm* m_registrationLimit = nullptr;
};
