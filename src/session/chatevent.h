#pragma once

#include <QString>

#include <utility>

/*!
    ChatEvent is one thing the session has to show: who did what, where, to whom, with what text. The
    session says what happened and nothing of how it looks; the transcript makes its line from the event
    (transcript/shownlines.h), so every line form lives in one place.

    Texts are as the server or the user gave them; the transcript filters them for display.
*/
struct ChatEvent {
    enum class Kind {
        // The connection.
        Connecting,       // target: the host
        IdentUnavailable, // number: the port; text: why the responder cannot listen
        IdentElsewhere,   // number: the port, which the machine's own ident service holds
        Encrypted,        // text: the protocol and the cipher
        TlsNotice,        // text: what the user should know of the certificate accepted
        Disconnected,     // text: the reason
        ReconnectWait,    // number: the wait before the next try, in whole seconds; text: that try's number
        NotReconnecting,  // number: why not, an Ending (session/reconnect.h)
        ServerText,       // text: lines as they came, line ends included (the registration phase)
        NickRefused,      // target: the nick refused; text: the refusal's numeric; who: the nick tried
                          // next, empty when no other is left
        // The conversation.
        Message,        // who, text; where: another channel than the user's, or empty; own: the user's
        PrivateMessage, // who, text; own: the user's, to target
        Notice,         // who (a nick or a server), text, where; own: the user's, to target
        Action,         // who, text, where; own: the user's
        Joined,         // who
        Left,           // who
        NowTalking,     // where: the channel joined
        NickChanged,    // who: the old nick; target: the new one; own: the user's
        Kicked,         // who: the kicker; target: the one kicked; where: the channel; text: the reason;
                        // own: the user was kicked
        ModeSet,        // who; text: the modes and their arguments
        TopicChanged,   // who; text: the new topic
        Topic,          // where; text
        TopicSetBy,     // who: the setter; number: when, in seconds since 1970 (0 when not given)
        Banned,         // the server refused the channel: the user is banned
        ServerError,    // target: what the refusal is about, empty for nothing; text: the server's words
        // What the user typed.
        NoChannel,       // a message typed while the user is in no channel
        NoChannelYet,    // the same before the registration has ended
        UnknownCommand,  // target: the command as typed
        MissingArgument, // target: the command, in lower case
        NotConnected,    // Enter while the connection does not stand: nothing was sent
        NotSent          // text: a line typed that did not leave: its channel's join was refused (or the user left
                         // it), or the connection went while it waited
    };

    ChatEvent(Kind kind = Kind::Message, QString who = {}, QString where = {}, QString target = {}, QString text = {},
              qint64 number = 0, bool own = false)
        : kind(kind)
        , who(std::move(who))
        , where(std::move(where))
        , target(std::move(target))
        , text(std::move(text))
        , number(number)
        , own(own)
    {
    }

    Kind kind;
    QString who;
    QString where;
    QString target;
    QString text;
    qint64 number;
    bool own;
};
