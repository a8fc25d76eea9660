/*
 * Turns chat events into the text of the transcript. shownLine() puts the event's stamp before the
 * result of eventLine(), which chooses the wording by the event's kind and leaves the longer cases
 * to helpers. Most names and texts from outside are made showable and isolated piece by piece
 * before they are joined to the fixed words. statusLine() and saidLine() add the CR LF themselves,
 * so their callers must pass text without one. No state is kept between calls.
 */
#include "transcript/shownlines.h"

#include "irc/identprotocol.h"
#include "irc/irctext.h"
#include "irc/typedline.h"
#include "session/reconnect.h"
#include "transcript/replylines.h"

#include <QDateTime>

using irc::shownName;
using irc::shownText;

namespace transcript {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// What came from outside, isolated so that right-to-left text in it moves nothing of the line around it:
// a text, and a name (a nick, a channel, a server).
QString outside(QStringView text)
{
    return irc::isolated(shownText(text));
}

QString name(QStringView name)
{
    return irc::isolated(shownName(name));
}

// What came from outside, appended to a line being made: most texts and names show as they came, and are
// copied once. appendWho() appends "nick" or "nick:channel".
void appendOutside(QString& line, QStringView text)
{
    if (irc::isPlainAscii(text))
        line += text;
    else
        line += outside(text);
}

void appendName(QString& line, QStringView text)
{
    if (irc::isPlainAscii(text))
        line += text;
    else
        line += name(text);
}

void appendWho(QString& line, QStringView nick, QStringView channel)
{
    appendName(line, nick);
    if (!channel.isEmpty()) {
        line += u':';
        appendName(line, channel);
    }
}

// A line said by someone: OPEN who CLOSE text, and the line end. Many flood by, so it is made in one piece.
QString saidLine(QStringView open, QStringView nick, QStringView channel, QStringView close, QStringView text)
{
    QString line;
    // The 8 spare characters cover the colon before a channel and the CR LF. It is only a first
    // guess: the string still grows if isolating a name or text makes it longer.
    line.reserve(open.size() + nick.size() + channel.size() + close.size() + text.size() + 8);
    line += open;
    appendWho(line, nick, channel);
    line += close;
    appendOutside(line, text);
    line += kLineEnd;
    return line;
}

// The server's lines as they came, each isolated on its own; the line ends stay as they are.
QString serverText(QStringView text)
{
    const QString shown = shownText(text, true);
    const auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    QString lines;
    lines.reserve(shown.size());
    // Each round copies one run of text and then all the line ends behind it. "a\r\n\r\nb" gives
    // "a", the four line end characters untouched, and then "b", so blank lines survive and
    // isolation never spans two lines.
    qsizetype from = 0;
    while (from < shown.size()) {
        qsizetype end = from;
        while (end < shown.size() && !isLineEnd(shown[end]))
            ++end;
        lines += irc::isolated(QStringView(shown).mid(from, end - from));
        from = end;
        while (from < shown.size() && isLineEnd(shown[from]))
            lines += shown[from++];
    }
    return lines;
}

// What a refusal of the nick says of it, by its numeric.
QString nickRefusal(QStringView numeric)
{
    if (numeric == u"432")
        return QStringLiteral("is not accepted by the server");
    if (numeric == u"437")
        return QStringLiteral("is unavailable for now");
    // Also the answer for any numeric not tested above.
    return QStringLiteral("is already in use");
}

QString nickRefusedLine(const ChatEvent& event)
{
    const QString what = QStringLiteral("Nickname ") + name(event.target) + u' ' + nickRefusal(event.text);
    // An empty who means that there is no further nick to try, so the line tells the user what to
    // do; otherwise who is the nick being tried next.
    if (event.who.isEmpty())
        return statusLine(what + QStringLiteral("; no other nick worked. Press Close, change the Nick and press "
                                                "Connect again"));
    return statusLine(what + QStringLiteral("; trying ") + name(event.who));
}

// Why the client waits for the user after the connection ended, and what the user can do.
QString notReconnectingLine(const ChatEvent& event)
{
    QString why;
    // The event carries its Ending as a plain number, so whoever makes the event must store a
    // value of that enum in it.
    switch (Ending(event.number)) {
    case Ending::Killed:
        why = QStringLiteral("a server operator killed the connection");
        break;
    case Ending::Banned:
        why = QStringLiteral("the server has banned you");
        break;
    case Ending::CertificateRefused:
        why = QStringLiteral("the server's certificate was refused");
        break;
    case Ending::LoginUnproven:
        why = QStringLiteral("the server could not prove that it knows the password");
        break;
    // These endings have no explanation to show, so the result is empty, without even a line end.
    case Ending::Lost:
    case Ending::UserClosed:
        return QString();
    }
    return statusLine(QStringLiteral("Not reconnecting: ") + why +
                      QStringLiteral(". Press Close, then Connect to connect again"));
}

// Without a "!" indexOf() gives -1, and left() of a QStringView returns the whole view for a
// negative length. So "bob!u@host" is cut at 3 to "bob", and a bare "bob" stays as it is.
QString topicSetByLine(const ChatEvent& event)
{
    // The setter as a nick or as nick!user@host.
    QString shown = QStringLiteral("Topic set by ") + name(QStringView(event.who).left(event.who.indexOf(u'!')));
    // A number of 0 or less stands for no known time, and the date is left out. The time is shown
    // in the local time zone.
    if (event.number > 0)
        shown += QStringLiteral(" on ") +
                 QDateTime::fromSecsSinceEpoch(event.number).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    return statusLine(shown);
}

QString kickedLine(const ChatEvent& event)
{
    const QString reason = reasonSuffix(outside(event.text));
    // When the user is the one kicked, the line names the channel; for anyone else it names the
    // nick and leaves the channel out.
    if (event.own)
        return statusLine(QStringLiteral("You were kicked from ") + name(event.where) + QStringLiteral(" by ") +
                          name(event.who) + reason);
    return statusLine(name(event.target) + QStringLiteral(" was kicked by ") + name(event.who) + reason);
}

// Fills in just the kind and the command of a TypedLine, so that the wording comes from
// irc::typedLineProblem() and is not repeated here.
QString typedLineProblem(irc::TypedLine::Kind kind, const QString& command)
{
    irc::TypedLine typed;
    typed.kind = kind;
    typed.command = command;
    return irc::typedLineProblem(typed) + kLineEnd;
}

} // namespace

// The stamp is joined on without a separator, so any blank after it must be part of the stamp.
QString shownLine(const ChatEvent& event)
{
    return event.stamp.isEmpty() ? eventLine(event) : event.stamp + eventLine(event);
}

// The fields of an event change their meaning with its kind: number is a delay in seconds for
// ReconnectWait, a time for TopicSetBy and a yes or no for Ignoring. A new kind needs a case here,
// or it falls through to the empty string at the end.
QString eventLine(const ChatEvent& event)
{
    using Kind = ChatEvent::Kind;
    switch (event.kind) {
    case Kind::Connecting:
        return QStringLiteral("*** Connecting to ") + event.target + kLineEnd;
    case Kind::IdentUnavailable:
        return irc::identListenFailure(int(event.number), shownText(event.text)) + kLineEnd;
    case Kind::IdentElsewhere:
        return irc::identServiceElsewhere(int(event.number)) + kLineEnd;
    case Kind::Encrypted:
        return QStringLiteral("*** Encrypted with ") + event.text + kLineEnd;
    case Kind::TlsNotice:
        return QStringLiteral("*** ") + event.text + kLineEnd;
    case Kind::Disconnected:
        return QStringLiteral("*** Disconnected: ") + outside(event.text) + kLineEnd;
    case Kind::ReconnectWait:
        // The text goes in last, so a percent sign in it is not taken for a place to fill. With
        // number 5 and text "2" the line reads "Reconnecting in 5 s (try 2)".
        return QStringLiteral("*** Reconnecting in %1 s (try %2)").arg(event.number).arg(event.text) + kLineEnd;
    case Kind::NotReconnecting:
        return notReconnectingLine(event);
    case Kind::ServerText:
        // No line end is added, as the text brings its own.
        return serverText(event.text);
    case Kind::NickRefused:
        return nickRefusedLine(event);
    case Kind::Message:
        return channelMessageLine(event.who, event.text, event.where);
    case Kind::PrivateMessage:
        // The user's own are shown so that they cannot be taken for channel chat.
        if (event.own)
            return QStringLiteral("-> ") + privateMessageLine(event.target, event.text);
        return privateMessageLine(event.who, event.text);
    case Kind::Notice:
        // The user's own notice names the target in place of the sender, as in "-> -bob- hi", and
        // carries no channel.
        if (event.own)
            return QStringLiteral("-> ") + noticeLine(event.target, event.text);
        return noticeLine(event.who, event.text, event.where);
    case Kind::Action:
        return actionLine(event.who, event.text, event.where);
    case Kind::Joined:
        // The closing part holds the fixed words and the text is empty, so a join is made in one
        // piece like a spoken line.
        return saidLine(u"*** ", event.who, {}, u" has joined conversation.", {});
    case Kind::Left:
        // Only the user's own leaving shows the channel and the reason.
        if (event.own)
            return statusLine(QStringLiteral("You have left ") + name(event.where) + reasonSuffix(outside(event.text)));
        return saidLine(u"*** ", event.who, {}, u" has left.", {});
    case Kind::NowTalking:
        return statusLine(QStringLiteral("Now talking in ") + name(event.where));
    case Kind::NickChanged:
        if (event.own)
            return statusLine(QStringLiteral("You are now known as ") + name(event.target));
        return statusLine(name(event.who) + QStringLiteral(" is now known as ") + name(event.target));
    case Kind::Kicked:
        return kickedLine(event);
    case Kind::ModeSet:
        return statusLine(name(event.who) + QStringLiteral(" sets mode ") + outside(event.text));
    case Kind::TopicChanged:
        return statusLine(name(event.who) + QStringLiteral(" changes the topic to: ") + outside(event.text));
    case Kind::Topic:
        return statusLine(QStringLiteral("Topic for ") + name(event.where) + QStringLiteral(": ") +
                          outside(event.text));
    case Kind::TopicSetBy:
        return topicSetByLine(event);
    // One event gives two equal lines in a single string, so a caller must not take the result for
    // one line.
    case Kind::Banned: {
        const QString ban = QStringLiteral("**** You Are Banned.****") + kLineEnd;
        return ban + ban;
    }
    case Kind::ServerError:
        // The target, when there is one, says what the error is about and goes before the text.
        return statusLine(event.target.isEmpty() ? outside(event.text)
                                                 : outside(event.target) + QStringLiteral(": ") + outside(event.text));
    case Kind::Reply:
        return replyLine(event);
    case Kind::Ignoring:
        // The number tells whether the list changed: 0 means that the nick was on it before.
        if (event.number == 0)
            return statusLine(name(event.target) + QStringLiteral(" is ignored already"));
        return statusLine(QStringLiteral("Ignoring ") + name(event.target) +
                          QStringLiteral(": their messages, notices and CTCP are neither shown nor answered"));
    case Kind::NotIgnoring:
        // As with Ignoring, 0 means that nothing changed: the nick was not on the list.
        if (event.number == 0)
            return statusLine(name(event.target) + QStringLiteral(" was not ignored"));
        return statusLine(QStringLiteral("No longer ignoring ") + name(event.target));
    case Kind::NoChannel:
        return statusLine(QStringLiteral("You are in no channel: pick a channel to join one"));
    case Kind::NoChannelYet:
        return statusLine(QStringLiteral("You are in no channel yet: the server has not finished the registration"));
    case Kind::UnknownCommand:
        return typedLineProblem(irc::TypedLine::Kind::Unknown, event.target);
    case Kind::MissingArgument:
        return typedLineProblem(irc::TypedLine::Kind::MissingArgument, event.target);
    case Kind::NotConnected:
        return statusLine(QStringLiteral("Not connected: nothing was sent"));
    case Kind::NotSent:
        return statusLine(QStringLiteral("Not sent: ") + event.text);
    case Kind::LoggedIn:
        return statusLine(QStringLiteral("Logged in as ") + name(event.who));
    case Kind::LoggedOut:
        return statusLine(QStringLiteral("Logged out of the account"));
    case Kind::LoginFailed:
        // The text comes first and the target follows in brackets.
        return statusLine(QStringLiteral("Login failed: ") + event.text + reasonSuffix(outside(event.target)) +
                          QStringLiteral(". Going on without an account"));
    case Kind::LoginUnproven:
        return statusLine(QStringLiteral("The server could not prove that it knows the password: not logged in, "
                                         "and the connection is closed"));
    case Kind::SecretUnread:
        return statusLine(QStringLiteral("Cannot read the ") + event.target + QStringLiteral(": ") + event.text);
    case Kind::StandardReply:
        return statusLine(event.who + u' ' + outside(event.target) + QStringLiteral(": ") + outside(event.text));
    case Kind::Invited:
        return statusLine(name(event.who) + QStringLiteral(" invites ") + name(event.target) + QStringLiteral(" to ") +
                          name(event.where));
    case Kind::PlaybackStart:
        return statusLine(event.where.isEmpty() ? QStringLiteral("Playback")
                                                : QStringLiteral("Playback of ") + name(event.where));
    case Kind::PlaybackEnd:
        return statusLine(QStringLiteral("End of playback"));
    }
    // Reached only by a kind without a case above.
    return QString();
}

QString channelMessageLine(QStringView nick, QStringView text, QStringView channel)
{
    // With a channel a blank follows the bracket, without one it does not: "<bob:#chat> hi", but
    // "<bob>hi".
    return saidLine(u"<", nick, channel, channel.isEmpty() ? QStringView(u">") : QStringView(u"> "), text);
}

QString privateMessageLine(QStringView nick, QStringView text)
{
    return saidLine(u"*", nick, {}, u"* ", text);
}

// With a channel this gives "-bob:#chat- hi", and with an empty one "-bob- hi".
QString noticeLine(QStringView sender, QStringView text, QStringView channel)
{
    return saidLine(u"-", sender, channel, u"- ", text);
}

QString actionLine(QStringView nick, QStringView text, QStringView channel)
{
    return saidLine(u"* ", nick, channel, u" ", text);
}

// The whole line goes through shownText() here, including parts that a caller has already passed
// through it, so pieces that callers add as they are get it too.
QString statusLine(QStringView text)
{
    return QStringLiteral("*** ") + shownText(text) + kLineEnd;
}

// Brings its own leading blank, so callers append it directly: "lunch" becomes " (lunch)", and an
// empty reason leaves no empty brackets.
QString reasonSuffix(QStringView reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral(" (") + reason.toString() + u')';
}

} // namespace transcript
