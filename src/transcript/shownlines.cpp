/*
 * Turns a chat event into the text the transcript shows for it. eventLine() visits the event's
 * body and lands in the lineOf() overload for its kind, which builds the line through saidLine()
 * for what people say or statusLine() for what is reported, with a few kinds joined by hand. Names
 * and texts from outside pass name() or outside() piece by piece before they are joined, because
 * once they are inside a line their borders can no longer be told. Replies take a detour through
 * replyLine(), which comes back to statusLine() and reasonSuffix() here.
 */
#include "transcript/shownlines.h"

#include "irc/identprotocol.h"
#include "irc/irctext.h"
#include "irc/typedline.h"
#include "session/inputhistory.h"
#include "session/reconnect.h"
#include "transcript/replylines.h"

#include <QDateTime>

#include <variant>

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
    // Plain ASCII holds no right-to-left letters, so it needs no isolation and is appended without
    // a temporary string.
    if (irc::isPlainAscii(text))
        line += text;
    else
        line += outside(text);
}

// The parameter is called text because one called name would hide the function name() that is
// called below.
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
    // An empty channel drops the colon too: "bob" alone, against "bob:#other".
    if (!channel.isEmpty()) {
        line += u':';
        appendName(line, channel);
    }
}

// A line said by someone: OPEN who CLOSE text, and the line end. Many flood by, so it is made in one piece.
QString saidLine(QStringView open, QStringView nick, QStringView channel, QStringView close, QStringView text)
{
    QString line;
    // Of the 8 spare places, 3 go to the colon and the CR LF, and 5 are left for what isolation
    // adds. It is a hint for speed: a longer line still grows by itself.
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
    // The loop below splits at CR and LF, so they must still be in the text that this call
    // returns.
    const QString shown = shownText(text, true);
    const auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    QString lines;
    lines.reserve(shown.size());
    qsizetype from = 0;
    while (from < shown.size()) {
        qsizetype end = from;
        while (end < shown.size() && !isLineEnd(shown[end]))
            ++end;
        // Isolating line by line keeps one line's direction from reaching into the next. For
        // "a\r\n\r\nb" the pieces are "a" and "b", with the whole run of line ends copied between
        // them. Each round takes at least one character, a line end if nothing else, so the loop
        // comes to its end.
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
    // Covers every other numeric as well, so a new kind of refusal reads as "in use" until it gets
    // a case above.
    return QStringLiteral("is already in use");
}

QString typedLineProblem(irc::TypedLine::Kind kind, const QString& command)
{
    // irc::typedLineProblem() takes a whole TypedLine, so one is made up with just the two fields
    // set here; the others keep their defaults.
    irc::TypedLine typed;
    typed.kind = kind;
    typed.command = command;
    return irc::typedLineProblem(typed) + kLineEnd;
}

// The line, or lines, of each kind of event.

QString lineOf(const event::Connecting& event)
{
    return QStringLiteral("*** Connecting to ") + event.host + kLineEnd;
}

QString lineOf(const event::IdentUnavailable& event)
{
    return irc::identListenFailure(event.port, shownText(event.why)) + kLineEnd;
}

QString lineOf(const event::IdentElsewhere& event)
{
    return irc::identServiceElsewhere(event.port) + kLineEnd;
}

QString lineOf(const event::Encrypted& event)
{
    return QStringLiteral("*** Encrypted with ") + event.cipher + kLineEnd;
}

QString lineOf(const event::TlsNotice& event)
{
    return QStringLiteral("*** ") + event.text + kLineEnd;
}

QString lineOf(const event::Disconnected& event)
{
    return QStringLiteral("*** Disconnected: ") + outside(event.reason) + kLineEnd;
}

QString lineOf(const event::ReconnectWait& event)
{
    // The first arg() fills %1 and the second %2, so the order of the calls matters: 30 seconds
    // and attempt 2 give "Reconnecting in 30 s (try 2)".
    return QStringLiteral("*** Reconnecting in %1 s (try %2)").arg(event.seconds).arg(event.attempt) + kLineEnd;
}

// Why the client waits for the user after the connection ended, and what the user can do.
QString lineOf(const event::NotReconnecting& event)
{
    QString why;
    // There is no default label, so that a compiler can warn when Ending gains a value without a
    // case here; such a value would leave why empty.
    switch (event.why) {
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
    // These two endings give an empty string, without even a line end.
    case Ending::Lost:
    case Ending::UserClosed:
        return QString();
    }
    return statusLine(QStringLiteral("Not reconnecting: ") + why +
                      QStringLiteral(". Press Close, then Connect to connect again"));
}

QString lineOf(const event::ServerText& event)
{
    return serverText(event.lines);
}

QString lineOf(const event::NickRefused& event)
{
    const QString what = QStringLiteral("Nickname ") + name(event.nick) + u' ' + nickRefusal(event.numeric);
    // An empty next means that there is no further nick to try, so the line tells the user what to
    // do instead of naming the next attempt.
    if (event.next.isEmpty())
        return statusLine(what + QStringLiteral("; no other nick worked. Press Close, change the Nick and press "
                                                "Connect again"));
    return statusLine(what + QStringLiteral("; trying ") + name(event.next));
}

QString lineOf(const event::Message& event)
{
    return channelMessageLine(event.nick, event.text, event.otherChannel);
}

QString lineOf(const event::PrivateMessage& event)
{
    // The user's own are shown so that they cannot be taken for channel chat; a password to a service is not.
    if (event.own)
        return QStringLiteral("-> ") +
               privateMessageLine(event.to, InputHistory::withPasswordHidden(event.to, event.text));
    return privateMessageLine(event.nick, event.text);
}

QString lineOf(const event::Notice& event)
{
    // The user's own notice shows whom it went to, not its sender, and withPasswordHidden() gets
    // that recipient along with the text. The arrow stands before the usual form: "-> -bob- text".
    if (event.own)
        return QStringLiteral("-> ") + noticeLine(event.to, InputHistory::withPasswordHidden(event.to, event.text));
    return noticeLine(event.sender, event.text, event.otherChannel);
}

QString lineOf(const event::Action& event)
{
    return actionLine(event.nick, event.text, event.otherChannel);
}

QString lineOf(const event::Joined& event)
{
    // The whole phrase travels as the closing part and the text stays empty, so the client's words
    // skip the check for outside text and only the nick goes through it.
    return saidLine(u"*** ", event.nick, {}, u" has joined conversation.", {});
}

QString lineOf(const event::Left& event)
{
    // The channel and the reason appear only when it is the user who left; for others the line
    // says just that the nick has left.
    if (event.own)
        return statusLine(QStringLiteral("You have left ") + name(event.channel) + reasonSuffix(outside(event.reason)));
    return saidLine(u"*** ", event.nick, {}, u" has left.", {});
}

QString lineOf(const event::NowTalking& event)
{
    return statusLine(QStringLiteral("Now talking in ") + name(event.channel));
}

QString lineOf(const event::NickChanged& event)
{
    if (event.own)
        return statusLine(QStringLiteral("You are now known as ") + name(event.newNick));
    return statusLine(name(event.nick) + QStringLiteral(" is now known as ") + name(event.newNick));
}

QString lineOf(const event::Kicked& event)
{
    // reasonSuffix() tests the text after outside() has run, so leaving out the parentheses
    // depends on an empty reason still being empty then.
    const QString reason = reasonSuffix(outside(event.reason));
    if (event.own)
        return statusLine(QStringLiteral("You were kicked from ") + name(event.channel) + QStringLiteral(" by ") +
                          name(event.by) + reason);
    return statusLine(name(event.nick) + QStringLiteral(" was kicked by ") + name(event.by) + reason);
}

QString lineOf(const event::ModeSet& event)
{
    return statusLine(name(event.by) + QStringLiteral(" sets mode ") + outside(event.modes));
}

QString lineOf(const event::TopicChanged& event)
{
    return statusLine(name(event.by) + QStringLiteral(" changes the topic to: ") + outside(event.topic));
}

QString lineOf(const event::Topic& event)
{
    return statusLine(QStringLiteral("Topic for ") + name(event.channel) + QStringLiteral(": ") + outside(event.topic));
}

QString lineOf(const event::TopicSetBy& event)
{
    // The setter as a nick or as nick!user@host.
    QString shown = QStringLiteral("Topic set by ") + name(QStringView(event.setter).left(event.setter.indexOf(u'!')));
    // A time of 0 or below counts as unknown and leaves the date out; otherwise it is shown in the
    // local time zone.
    if (event.when > 0)
        shown += QStringLiteral(" on ") +
                 QDateTime::fromSecsSinceEpoch(event.when).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    return statusLine(shown);
}

QString lineOf(const event::Banned&)
{
    // Made by hand, since statusLine() would put its own "*** " in front. The notice is two equal
    // lines, each with its own line end.
    const QString ban = QStringLiteral("**** You Are Banned.****") + kLineEnd;
    return ban + ban;
}

QString lineOf(const event::ServerError& event)
{
    return statusLine(event.about.isEmpty() ? outside(event.text)
                                            : outside(event.about) + QStringLiteral(": ") + outside(event.text));
}

QString lineOf(const event::Reply& event)
{
    // The result is complete: replyLine() ends in statusLine(), which adds the stars and the line
    // end, so nothing may be added here.
    return replyLine(event);
}

QString lineOf(const event::NoChannel&)
{
    return statusLine(QStringLiteral("You are in no channel: pick a channel to join one"));
}

QString lineOf(const event::NoChannelYet&)
{
    return statusLine(QStringLiteral("You are in no channel yet: the server has not finished the registration"));
}

QString lineOf(const event::UnknownCommand& event)
{
    return typedLineProblem(irc::TypedLine::Kind::Unknown, event.command);
}

QString lineOf(const event::MissingArgument& event)
{
    return typedLineProblem(irc::TypedLine::Kind::MissingArgument, event.command);
}

QString lineOf(const event::NotConnected&)
{
    return statusLine(QStringLiteral("Not connected: nothing was sent"));
}

QString lineOf(const event::Ignoring& event)
{
    if (!event.added)
        return statusLine(name(event.nick) + QStringLiteral(" is ignored already"));
    return statusLine(QStringLiteral("Ignoring ") + name(event.nick) +
                      QStringLiteral(": their messages, notices and CTCP are neither shown nor answered"));
}

QString lineOf(const event::NotIgnoring& event)
{
    if (!event.removed)
        return statusLine(name(event.nick) + QStringLiteral(" was not ignored"));
    return statusLine(QStringLiteral("No longer ignoring ") + name(event.nick));
}

QString lineOf(const event::NotSent& event)
{
    // The typed text is the user's own and is not isolated; statusLine() still passes it through
    // irc::shownText.
    return statusLine(QStringLiteral("Not sent: ") + event.typed);
}

QString lineOf(const event::LoggedIn& event)
{
    return statusLine(QStringLiteral("Logged in as ") + name(event.account));
}

QString lineOf(const event::LoggedOut&)
{
    return statusLine(QStringLiteral("Logged out of the account"));
}

QString lineOf(const event::LoginFailed& event)
{
    // event.why goes in as it is, while the server's own words are isolated and stand in
    // parentheses, or are left out when there are none.
    return statusLine(QStringLiteral("Login failed: ") + event.why + reasonSuffix(outside(event.serverText)) +
                      QStringLiteral(". Going on without an account"));
}

QString lineOf(const event::LoginUnproven&)
{
    return statusLine(QStringLiteral("The server could not prove that it knows the password: not logged in, "
                                     "and the connection is closed"));
}

QString lineOf(const event::NotLoggingIn& event)
{
    QString why;
    // As in the switch over Ending, a new value without a case would end the line right after "Not
    // logging in: ".
    switch (event.why) {
    case event::NotLoggingIn::Why::NotEncrypted:
        why = QStringLiteral("the connection is not encrypted (use ircs://)");
        break;
    case event::NotLoggingIn::Why::NoSasl:
        why = QStringLiteral("the server offers no SASL");
        break;
    case event::NotLoggingIn::Why::MechanismNotOffered:
        why = QStringLiteral("the server does not offer ") + event.mechanism;
        break;
    }
    return statusLine(QStringLiteral("Not logging in: ") + why);
}

QString lineOf(const event::SecretUnread& event)
{
    return statusLine(QStringLiteral("Cannot read the ") + event.option + QStringLiteral(": ") + event.why);
}

QString lineOf(const event::StandardReply& event)
{
    return statusLine(event.type + u' ' + outside(event.command) + QStringLiteral(": ") + outside(event.text));
}

QString lineOf(const event::Invited& event)
{
    return statusLine(name(event.by) + QStringLiteral(" invites ") + name(event.nick) + QStringLiteral(" to ") +
                      name(event.channel));
}

QString lineOf(const event::PlaybackStart& event)
{
    // With a channel the line reads "*** Playback of #chat", without one just "*** Playback".
    return statusLine(event.channel.isEmpty() ? QStringLiteral("Playback")
                                              : QStringLiteral("Playback of ") + name(event.channel));
}

QString lineOf(const event::PlaybackEnd&)
{
    return statusLine(QStringLiteral("End of playback"));
}

} // namespace

QString shownLine(const ChatEvent& event)
{
    // The stamp goes in front once for each event, so where an event makes several lines, such as
    // the server's text or the ban notice, only the first carries it.
    return event.stamp.isEmpty() ? eventLine(event) : event.stamp + eventLine(event);
}

QString eventLine(const ChatEvent& event)
{
    // The overload is chosen at compile time by the type held in the body, so a new kind of event
    // does not build until it has a lineOf(). That overload must be declared above this function
    // to be found.
    return std::visit([](const auto& kind) { return lineOf(kind); }, event.body);
}

QString channelMessageLine(QStringView nick, QStringView text, QStringView channel)
{
    // Without a channel the text follows the bracket directly, "<bob>hello"; with one a space
    // comes between, "<bob:#other> hello".
    return saidLine(u"<", nick, channel, channel.isEmpty() ? QStringView(u">") : QStringView(u"> "), text);
}

QString privateMessageLine(QStringView nick, QStringView text)
{
    return saidLine(u"*", nick, {}, u"* ", text);
}

QString noticeLine(QStringView sender, QStringView text, QStringView channel)
{
    return saidLine(u"-", sender, channel, u"- ", text);
}

QString actionLine(QStringView nick, QStringView text, QStringView channel)
{
    return saidLine(u"* ", nick, channel, u" ", text);
}

QString statusLine(QStringView text)
{
    // Runs over the finished line, so pieces that callers prepared with name() or outside() pass
    // irc::shownText a second time. Nothing is isolated here: a caller has to do that for each
    // outside piece before joining it.
    return QStringLiteral("*** ") + shownText(text) + kLineEnd;
}

QString reasonSuffix(QStringView reason)
{
    // Brings its own leading space, so callers append it directly after the last word. The reason
    // is put in unchanged and must already be isolated if it came from outside.
    return reason.isEmpty() ? QString() : QStringLiteral(" (") + reason.toString() + u')';
}

} // namespace transcript
