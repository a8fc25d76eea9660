#pragma once

#include "irc/linecodec.h"
#include "ident/pause.h"
#include "net/tlscheck.h"
#include "irc/irctext.h"
#include "session/sendpacing.h"
#include "session/servertable.h"

#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <limits>

class ChatView;
class IdentResponder;
class SocketControl;

struct SessionOptions {
    ServerTable servers = ServerTable::standard();
    int identPort = 113;
    Pause pause;
    /*! How the certificate of an encrypted server row is checked. */
    TlsPolicy tls;
    /*!
        The pace of the lines the user starts, and the steady clock (seconds) it is measured on; the clock
        also spaces the CTCP replies.
    */
    SendPacing pacing;
    std::function<double()> clock = &steadySeconds;

    static double steadySeconds();
};

/*!
    ChatSession is the IRC session of the chat window, from Connect to Close: it owns the connection to the
    chat server (Winsock1) and the ident responder, and holds every member the session's steps share.

    It reads and writes the window only through ChatView. Its handlers run on the UI thread, one at a time:
    the registration's pauses run on a timer, so no handler waits for them.
*/
class ChatSession : public QObject {
    Q_OBJECT
public:
    explicit ChatSession(ChatView& view, SessionOptions options = {}, QObject* parent = nullptr);
    ~ChatSession() override;

    const ServerTable& servers() const { return m_options.servers; }

    // The window's events.
    void connectClicked();
    void closeClicked();
    void channelPicked();
    /*! A key went down in the outgoing box; 13 is Enter, with or without Shift, Ctrl or Alt. */
    void outgoingKeyDown(int keyCode);
    /*!
        The window is closing: both connections end at once, nothing more is sent (no QUIT), and the
        registration's pause in progress is dropped.
    */
    void windowClosing();

    SocketControl& winsock() { return *m_winsock; }
    IdentResponder& identResponder() { return *m_ident; }

    // The session's members, for the window's tests and the session's own.
    const QString& serverHost() const { return m_strServerHost; }
    int serverPort() const { return m_intServerPort; }
    const QString& userName() const { return m_strUserName; }
    const QString& localHostName() const { return m_strLocalHostName; }
    const QString& localPort() const { return m_strLocalPort; }
    const QString& remoteHost() const { return m_strRemoteHost; }
    const QString& remotePort() const { return m_strRemotePort; }
    const QString& identQuery() const { return m_strIdentQuery; }
    const QString& realName() const { return m_strRealName; }
    const QString& channel() const { return m_strChannel; }
    bool registered() const { return m_blnRegistered; }
    bool namesDone() const { return m_blnNamesDone; }
    int memberIndex() const { return m_intMemberIndex; }
    /*!
        The nick the server knows the user by: the one its 001 confirmed, then any NICK of the user's own.
        Empty until the connection's 001.
    */
    const QString& nickInUse() const { return m_nickInUse; }
    /*!
        False from a kick of the user, or the server's refusal of the channel's join, until the user picks a
        channel again; and before the registration has ended. Typed lines go to the channel only while true.
    */
    bool inChannel() const { return m_blnRegistered && !m_channelLost; }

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
    // Connecting and registration.
    void onConnected();
    /*! Sends NICK, and USER after a pause; returns at once. */
    void registerUser();
    void joinChannel();
    bool sendLine(const QString& line);

    // Incoming data.
    void onDataArrival();
    /*! One whole line; \a shownRaw when the registration phase has shown it already. */
    void handleLine(const QString& line, bool shownRaw);
    QString nickFromPrefix(const QString& line) const;
    void showChannelMessage(const QString& nick, QStringView text);
    void handleMessage(const QString& line, bool shownRaw);
    void answerCtcp(const QString& nick, const irc::Ctcp& request);
    void showNotice(const QString& line);
    void handleOwnJoin(const QString& line);
    void tryAnotherNick(const QString& line);
    void showErrorReply(const QString& line);
    void showTopic(const QString& line, irc::LineKind kind);
    void showBanned();
    void onConnectionLost(const QString& reason);
    bool isCurrentChannel(QStringView name) const;
    /*! The channel that a message's target names, when it is another than the user's; empty otherwise. */
    QString otherChannelOf(QStringView target) const;

    // The member list.
    void loadNamesReply(const QString& line);
    void endOfNames();
    void removeMember(const QString& nick);
    void clearMembers();
    /*! The position of \a nick's entry, whatever prefixes stand before it; -1 when it is not listed. */
    int findMember(QStringView nick) const;
    void renameMember(const QString& line);
    void kickMember(const QString& line);
    void changeMemberModes(const QString& line);

    // Outgoing. The lines the user starts wait in the send queue for their turn; lines that answer the
    // server (registration, PONG) and the QUIT of Close go out at once.
    struct QueuedLine {
        QString line;
        QString echo; // shown in the transcript when the line leaves; empty for none
    };
    QString ownNick() const;
    /*! Queues \a text in as many lines head + piece + tail as its length needs, each shown as echo(piece). */
    void queueText(const QString& head, const QString& text, const QString& tail,
                   const std::function<QString(const QString& piece)>& echo);
    void queueLine(const QString& line, const QString& echo = {});
    void sendQueued();
    void dropSendQueue();
    void closeConnection(const QString& quitText);
    void sendQuit(const QString& quitText);

    ChatView& m_view;
    SessionOptions m_options;
    SocketControl* m_winsock = nullptr;
    IdentResponder* m_ident = nullptr;

    QString m_strServerHost;
    int m_intServerPort = 0;
    QString m_strUserName;
    QString m_strLocalHostName;
    QString m_strLocalPort;
    QString m_strRemoteHost;
    QString m_strRemotePort;
    QString m_strIdentQuery;
    QString m_strRealName;
    QString m_strChannel;
    bool m_blnRegistered = false;
    bool m_blnNamesDone = false;
    int m_intMemberIndex = 0;

    // The registration's pauses; the end of a connection (Connect, Close, the window closing) drops the one
    // in progress, and the step after it.
    PauseTimer* m_registrationPause = nullptr;

    QList<QueuedLine> m_sendQueue;
    SendPacing m_pacing;
    QTimer m_sendTimer;

    // What a connection keeps beyond the members above.
    LineFramer m_framer;
    bool m_registerStarted = false;
    bool m_namesReplyOpen = false;
    bool m_lossReported = false;
    QString m_memberPrefixes;
    QString m_serverError;
    QString m_nickInUse;

    // What the server said of itself (005).
    QString m_memberModes;
    QString m_channelModes;
    QString m_channelTypes;
    // The prefixes a member holds beyond the one its entry shows, learnt from MODE; only listed members.
    QHash<QString, QString> m_heldPrefixes;

    QString m_registeredNick;
    int m_nickAttempts = 0;
    bool m_channelLost = false;
    double m_lastCtcpReply = -std::numeric_limits<double>::infinity();
};
