#pragma once

#include "session/reconnect.h"

#include <QString>

#include <type_traits>
#include <utility>
#include <variant>

/*!
    The kinds of thing the session has to show, each with the fields it needs: who did what, where, to whom,
    with what text. The session says what happened and nothing of how it looks; the transcript makes its line
    from the event (transcript/shownlines.h), so every line form lives in one place.

    Texts are as the server or the user gave them; the transcript filters them for display.
*/
namespace event {

// The connection.
struct Connecting {
    QString host;
};
struct IdentUnavailable {
    int port = 0;
    /*! Why the responder cannot listen. */
    QString why;
};
/*! The machine's own ident service holds the port. */
struct IdentElsewhere {
    int port = 0;
};
struct Encrypted {
    /*! The protocol and the cipher. */
    QString cipher;
};
struct TlsNotice {
    /*! What the user should know of the certificate accepted. */
    QString text;
};
struct Disconnected {
    QString reason;
};
struct ReconnectWait {
    /*! The wait before the next try, in whole seconds. */
    int seconds = 0;
    /*! That try's number. */
    int attempt = 0;
};
struct NotReconnecting {
    Ending why = Ending::Lost;
};
/*! Lines as they came, line ends included (the registration phase). */
struct ServerText {
    QString lines;
};
struct NickRefused {
    QString nick;
    /*! The refusal's numeric. */
    QString numeric;
    /*! The nick tried next, empty when no other is left. */
    QString next;
};

// The conversation. A channel that is not the user's stands in otherChannel; it is empty for the user's own.
struct Message {
    QString nick;
    QString otherChannel;
    QString text;
    /*! The user's own. */
    bool own = false;
};
struct PrivateMessage {
    QString nick;
    /*! The one the user's own went to. */
    QString to;
    QString text;
    bool own = false;
};
struct Notice {
    /*! A nick or a server. */
    QString sender;
    QString otherChannel;
    /*! What the user's own went to. */
    QString to;
    QString text;
    bool own = false;
};
struct Action {
    QString nick;
    QString otherChannel;
    QString text;
    bool own = false;
};
struct Joined {
    QString nick;
};
struct Left {
    QString nick;
    /*! The channel the user left, and why: for the user's own only. */
    QString channel;
    QString reason;
    bool own = false;
};
/*! The channel joined. */
struct NowTalking {
    QString channel;
};
struct NickChanged {
    QString nick;
    QString newNick;
    bool own = false;
};
struct Kicked {
    QString by;
    QString nick;
    QString channel;
    QString reason;
    /*! The user was kicked. */
    bool own = false;
};
struct ModeSet {
    QString by;
    /*! The modes and their arguments. */
    QString modes;
};
struct TopicChanged {
    QString by;
    QString topic;
};
struct Topic {
    QString channel;
    QString topic;
};
struct TopicSetBy {
    /*! A nick, or nick!user@host. */
    QString setter;
    /*! When, in seconds since 1970; 0 when not given. */
    qint64 when = 0;
};
/*! The server refused the channel: the user is banned. */
struct Banned {};
struct ServerError {
    /*! What the refusal is about, empty for nothing. */
    QString about;
    /*! The server's words. */
    QString text;
};
/*! A numeric reply to one of the user's commands (transcript/replylines.h). */
struct Reply {
    int numeric = 0;
    /*! The parameters between the user's nick and the last, empty for nothing. */
    QString about;
    /*! The last parameter. */
    QString text;
};

// What the user typed.
/*! A message typed while the user is in no channel. */
struct NoChannel {};
/*! The same before the registration has ended. */
struct NoChannelYet {};
struct UnknownCommand {
    /*! As typed. */
    QString command;
};
struct MissingArgument {
    /*! In lower case. */
    QString command;
};
/*! Enter while the connection does not stand: nothing was sent. */
struct NotConnected {};
struct Ignoring {
    QString nick;
    /*! It was not ignored before. */
    bool added = false;
};
struct NotIgnoring {
    QString nick;
    /*! It was ignored before. */
    bool removed = false;
};
/*! A line typed that did not leave: its channel's join was refused (or the user left it), or the connection
    went while it waited. */
struct NotSent {
    QString typed;
};

// Logging in.
struct LoggedIn {
    QString account;
};
/*! The server ended the login. */
struct LoggedOut {};
struct LoginFailed {
    /*! Why, said plainly. */
    QString why;
    /*! The server's own words. */
    QString serverText;
};
/*! The server could not prove that it knows the password: the connection is closed. */
struct LoginUnproven {};
/*! A login was asked for and is not tried. */
struct NotLoggingIn {
    enum class Why {
        NotEncrypted,       // the password would go out in clear text
        NoSasl,             // the server offers no SASL
        MechanismNotOffered // none of the mechanisms that could log in is offered
    };
    Why why;
    /*! MechanismNotOffered: the mechanism (or mechanisms) that could. */
    QString mechanism;
};
struct SecretUnread {
    /*! The option that names the file. */
    QString option;
    /*! Why its file could not be read. */
    QString why;
};

// IRCv3.
struct StandardReply {
    /*! FAIL, WARN or NOTE. */
    QString type;
    QString command;
    /*! The server's words. */
    QString text;
};
struct Invited {
    QString by;
    QString nick;
    QString channel;
};
struct PlaybackStart {
    /*! The channel, or empty. */
    QString channel;
};
struct PlaybackEnd {};

} // namespace event

using EventBody =
    std::variant<event::Connecting, event::IdentUnavailable, event::IdentElsewhere, event::Encrypted, event::TlsNotice,
                 event::Disconnected, event::ReconnectWait, event::NotReconnecting, event::ServerText,
                 event::NickRefused, event::Message, event::PrivateMessage, event::Notice, event::Action, event::Joined,
                 event::Left, event::NowTalking, event::NickChanged, event::Kicked, event::ModeSet, event::TopicChanged,
                 event::Topic, event::TopicSetBy, event::Banned, event::ServerError, event::Reply, event::NoChannel,
                 event::NoChannelYet, event::UnknownCommand, event::MissingArgument, event::NotConnected,
                 event::Ignoring, event::NotIgnoring, event::NotSent, event::LoggedIn, event::LoggedOut,
                 event::LoginFailed, event::LoginUnproven, event::NotLoggingIn, event::SecretUnread,
                 event::StandardReply, event::Invited, event::PlaybackStart, event::PlaybackEnd>;

/*!
    ChatEvent is one thing the session has to show: one of the kinds above, made from it as it stands
    (show(event::Joined{.nick = nick})), and the stamp in front of its line.
*/
struct ChatEvent {
    ChatEvent() = default;
    template <class Kind, class = std::enable_if_t<std::is_constructible_v<EventBody, Kind&&>>>
    ChatEvent(Kind&& kind)
        : body(std::forward<Kind>(kind))
    {
    }

    /*! The kind's fields, or null when the event is of another kind. */
    template <class Kind> const Kind* as() const { return std::get_if<Kind>(&body); }
    template <class Kind> bool is() const { return std::holds_alternative<Kind>(body); }

    EventBody body;
    /*! What stands in front of the line: the time it was said, when that was well before it arrived. */
    QString stamp = {};
};
