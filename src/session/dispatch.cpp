#include "session/dispatch.h"

#include "brevlo/version.h"
#include "irc/irctext.h"
#include "irc/message.h"
#include "irc/outline.h"
#include "irc/servertime.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace {

// Ends a line that the framing cut at its length limit, so the cut shows and the next line starts afresh.
const QString kCutMark = QStringLiteral("\u2026 [cut]\r\n");

// A CTCP flood must not make the client flood the server in turn, which would get the user disconnected.
constexpr double kCtcpReplyIntervalSeconds = 2.0;

const QString kVersion = QStringLiteral("Brevlo ") + QLatin1String(brevlo::kVersion);

// The refusals of a JOIN: the user is in no channel after them.
bool refusesJoin(QStringView command)
{
    static constexpr QStringView kRefusals[] = {u"403", u"405", u"471", u"473", u"474", u"475", u"477", u"489"};
    return std::find(std::begin(kRefusals), std::end(kRefusals), command) != std::end(kRefusals);
}

// The text of a PRIVMSG or NOTICE: its last parameter, when it has one beside the target.
QString messageText(const irc::Message& message)
{
    return message.params.size() >= 2 ? message.last() : QString();
}

} // namespace

IncomingDispatch::IncomingDispatch(ConnectionState& connection, MemberList& members, const QString& channel,
                                   std::function<double()> clock, DispatchSink& sink)
    : m_conn(connection)
    , m_members(members)
    , m_channel(channel)
    , m_clock(std::move(clock))
    , m_sink(sink)
{
}

void IncomingDispatch::show(const ChatEvent& event)
{
    // What a line makes the window show carries the time the line was said, when it was said well before.
    if (m_stamp.isEmpty() || event.is<event::ServerText>()) {
        m_sink.show(event);
        return;
    }
    ChatEvent stamped = event;
    stamped.stamp = m_stamp;
    m_sink.show(stamped);
}

void IncomingDispatch::handleArrival(QByteArrayView bytes)
{
    const QList<QByteArray> raw = m_conn.framer.push(bytes);
    if (raw.isEmpty())
        return;
    m_stamp.clear();
    if (m_conn.blnRegistered) {
        // Once registered no line is shown raw and none depends on the others in its chunk: each is taken
        // apart and handled before the next is read, so a flood's lines reuse the same few allocations while
        // they are still in the cache.
        for (const QByteArray& bytes : raw) {
            QString line = irc::decodeLine(bytes);
            if (LineFramer::isCut(bytes))
                line += kCutMark;
            const irc::Message message = irc::Message::parse(irc::withoutLineEnd(line));
            if (m_sink.loginHears(message))
                continue;
            handleMessage(message, false);
        }
        return;
    }
    QStringList lines;
    lines.reserve(raw.size());
    for (const QByteArray& bytes : raw) {
        lines << irc::decodeLine(bytes);
        if (LineFramer::isCut(bytes))
            lines.last() += kCutMark;
    }
    // Each line is read once; everything below works on what it holds.
    QList<irc::Message> messages;
    messages.reserve(lines.size());
    for (const QString& line : std::as_const(lines))
        messages << irc::Message::parse(irc::withoutLineEnd(line));
    // The lines of the capability negotiation and of the login are theirs alone, and never shown raw.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (m_sink.loginHears(messages[i]))
            continue;
        messages.swapItemsAt(kept, i);
        lines.swapItemsAt(kept, i);
        ++kept;
    }
    messages.resize(kept);
    lines.resize(kept);

    // The lines after the end of the message of the day belong to the conversation, also in the chunk that
    // ends the registration: a bouncer sends its playback in the same write as its welcome.
    qsizetype conversationFrom = messages.size();
    const auto motdEnd = std::find_if(messages.cbegin(), messages.cend(), [](const irc::Message& message) {
        return Registration::endsMotd(message.command);
    });
    if (motdEnd != messages.cend()) {
        conversationFrom = motdEnd - messages.cbegin() + 1;
        lines.resize(conversationFrom);
    }
    // Shown as the server sent them, but for the tags in front (server-time puts one on every line).
    for (QString& line : lines) {
        if (line.startsWith(u'@')) {
            qsizetype rest = line.indexOf(u' ');
            while (rest >= 0 && rest < line.size() && line.at(rest) == u' ')
                ++rest;
            line.remove(0, rest < 0 ? 0 : rest);
        }
    }
    const QString chunk = lines.join(QString());
    // Registration starts once per connection, as a rule when the connection stands; a server's report of
    // the ident answer starts it when it has not started yet.
    if (irc::contains(chunk, u"got ident") && !m_conn.registration.started())
        m_sink.registerUser();
    const auto any = [&messages](bool (*test)(QStringView command)) {
        return std::any_of(messages.cbegin(), messages.cend(),
                           [test](const irc::Message& message) { return test(message.command); });
    };
    // A "/MOTD" in a notice before the welcome is no end of the registration.
    const bool welcomed = !m_conn.nickInUse.isEmpty() || any(&Registration::isWelcome);
    if ((welcomed && irc::contains(chunk, u"/MOTD")) || any(&Registration::endsMotd)) {
        m_sink.joinChannel();
        m_conn.blnRegistered = true;
    }
    if (!chunk.isEmpty())
        show(event::ServerText{.lines = chunk});

    for (qsizetype i = 0; i < messages.size(); ++i)
        handleMessage(messages.at(i), i < conversationFrom);
}

void IncomingDispatch::handleMessage(const irc::Message& message, bool shownRaw)
{
    m_sink.heardFromServer(message);
    if (message.command.isEmpty())
        return;
    // Most lines carry no time of their own; the clock (and the local time zone behind it) is asked only for
    // those that do.
    const auto said = message.tag(u"time");
    m_stamp = said.isEmpty() ? QString() : irc::timePrefix(irc::serverTime(said), QDateTime::currentDateTimeUtc());
    if (handleIrcv3(message, shownRaw) || handleOwnEcho(message, shownRaw))
        return;
    // The answer to the session's own ISON is the session's alone: heardFromServer() has read it.
    if (message.command == u"303" && !m_conn.isonAsked.isEmpty() && m_conn.isonAsked.takeFirst())
        return;
    irc::LineKind kind = irc::classify(message.command);
    if (isPlayback(message) && showReplayed(message, kind, shownRaw))
        return;
    switch (kind) {
    // The member list is the current channel's: another channel's names, joins, parts and kicks (a late line
    // of the channel left behind) leave it as it is.
    case irc::LineKind::Names:
        if (m_conn.namesAsked)
            showCommandReply(message);
        // The channel stands before the names: "353 nick = #chan :names", or "353 nick #chan :names" (RFC 1459).
        if (isCurrentChannel(message.params.value(message.params.size() - 2)))
            loadNamesReply(message);
        return;
    case irc::LineKind::EndOfNames:
        if (std::exchange(m_conn.namesAsked, false))
            showCommandReply(message);
        if (isCurrentChannel(message.param(1)))
            endOfNames();
        return;
    case irc::LineKind::Ping:
        // Servers that check the token drop a client whose PONG does not carry it back.
        m_sink.sendLine(irc::out::pong(message.param(0)).text());
        return;
    case irc::LineKind::Banned: {
        const bool current = isCurrentChannel(message.param(1));
        if (current)
            m_conn.channelLost = true;
        show(event::Banned{});
        if (current)
            m_sink.joinAnswered(false);
        return;
    }
    case irc::LineKind::ISupport:
        m_conn.isupport.apply(message);
        m_members.setNaming(m_conn.isupport.memberPrefixes, m_conn.isupport.caseMapping);
        return;
    case irc::LineKind::Error:
        m_conn.serverError = message.last();
        return;
    case irc::LineKind::Welcome:
        m_conn.nickInUse = message.param(0);
        m_sink.welcomed();
        return;
    case irc::LineKind::Nick:
        renameMember(message);
        return;
    case irc::LineKind::NickRefused:
        if (m_conn.nickInUse.isEmpty()) {
            tryAnotherNick(message);
            return;
        }
        kind = irc::LineKind::ErrorReply; // a later /nick of the user's: reported as any other refusal
        break;
    case irc::LineKind::Privmsg:
        handlePrivmsg(message, shownRaw);
        return;
    case irc::LineKind::Join:
        if (!m_conn.nickInUse.isEmpty() && m_conn.isupport.same(message.nick(), m_conn.nickInUse)) {
            handleOwnJoin(message);
            return;
        }
        break;
    default:
        break;
    }

    // What the registration phase has shown already is not shown a second time.
    if (!shownRaw) {
        switch (kind) {
        case irc::LineKind::Notice:
            showNotice(message);
            return;
        case irc::LineKind::ErrorReply:
            showErrorReply(message);
            return;
        case irc::LineKind::TopicReply:
        case irc::LineKind::TopicWhoTime:
        case irc::LineKind::Topic:
            showTopic(message, kind);
            return;
        case irc::LineKind::Kick:
            kickMember(message);
            return;
        case irc::LineKind::Mode:
            if (!showOwnModes(message))
                changeMemberModes(message);
            return;
        case irc::LineKind::Other:
            if (showCommandReply(message))
                return;
            break;
        default:
            break;
        }
    }

    // The conversation is followed once the first names reply of the connection is complete.
    if (!m_conn.blnNamesDone)
        return;
    switch (kind) {
    case irc::LineKind::Join:
        if (!isCurrentChannel(message.param(0)))
            break;
        m_members.append(message.nick());
        show(event::Joined{.nick = message.nick()});
        break;
    case irc::LineKind::Part:
        if (isCurrentChannel(message.param(0)) && isOwnNick(message.nick()))
            leaveOwnChannel(message);
        else if (isCurrentChannel(message.param(0)))
            removeMember(message.nick());
        break;
    case irc::LineKind::Quit: // a quit leaves every channel
        removeMember(message.nick());
        break;
    default:
        break;
    }
}

bool IncomingDispatch::isCurrentChannel(QStringView name) const
{
    if (m_channel.isEmpty() || name.size() != m_channel.size() + 1 || !name.startsWith(u'#'))
        return false;
    const QStringView rest = name.mid(1);
    return rest == m_channel || m_conn.isupport.same(rest, m_channel);
}

QString IncomingDispatch::otherChannelOf(QStringView target) const
{
    const irc::ISupport& names = m_conn.isupport;
    const QStringView channel = irc::targetChannel(target, names.memberPrefixes, names.channelTypes);
    if (!irc::isChannelName(channel, names.channelTypes) || isCurrentChannel(channel))
        return QString();
    return channel.toString();
}

void IncomingDispatch::handlePrivmsg(const irc::Message& message, bool shownRaw)
{
    // The target is the first parameter, the text the last when there are two or more.
    const QString target = message.param(0);
    const QString text = messageText(message);
    const irc::ISupport& names = m_conn.isupport;
    const QStringView channel = irc::targetChannel(target, names.memberPrefixes, names.channelTypes);
    const bool toChannel = irc::isChannelName(channel, names.channelTypes);
    const QString nick = message.nick();
    if (ignores(message))
        return;
    const std::optional<irc::Ctcp> ctcp = irc::ctcpOf(text);

    // Requests to the user are answered whatever the phase; those to a channel never are.
    if (ctcp && !toChannel && ctcp->command != u"ACTION") {
        answerCtcp(nick, *ctcp);
        return;
    }
    if (ctcp && ctcp->command != u"ACTION")
        return; // DCC, and any other request: neither answered nor shown
    if (shownRaw)
        return;

    if (!toChannel) {
        const QString sender = message.sender();
        if (ctcp)
            show(event::Action{.nick = sender, .text = ctcp->argument});
        else
            show(event::PrivateMessage{.nick = sender, .text = text});
        return;
    }
    // The conversation is followed once the first names reply of the connection is complete; what was said
    // before it (a bouncer's playback, a server's history) shows whenever it comes.
    if (!m_conn.blnNamesDone && !isPlayback(message))
        return;
    const QString other = isCurrentChannel(channel) ? QString() : channel.toString();
    if (ctcp)
        show(event::Action{.nick = nick, .otherChannel = other, .text = ctcp->argument});
    else
        show(event::Message{.nick = nick, .otherChannel = other, .text = text});
}

void IncomingDispatch::answerCtcp(const QString& nick, const irc::Ctcp& request)
{
    if (!irc::isReplyTarget(nick, m_conn.isupport.channelTypes))
        return;
    const QString time = QDateTime::currentDateTime().toString(Qt::RFC2822Date);
    const QString reply = irc::ctcpReplyText(request, kVersion, time);
    if (reply.isNull())
        return;
    const double now = m_clock();
    if (now - m_lastCtcpReply < kCtcpReplyIntervalSeconds)
        return;
    m_lastCtcpReply = now;
    m_sink.sendLine(irc::out::notice(nick, reply).text());
}

void IncomingDispatch::showNotice(const irc::Message& message)
{
    if (ignores(message))
        return;
    QString sender = message.sender();
    if (sender.isEmpty())
        sender = m_conn.strServerHost; // "NOTICE AUTH :...": the server the user is connected to
    const QString text = messageText(message);
    show(event::Notice{.sender = sender, .otherChannel = otherChannelOf(message.param(0)), .text = text});
}

void IncomingDispatch::handleOwnJoin(const irc::Message& message)
{
    const QString channel = message.param(0);
    if (!isCurrentChannel(channel))
        return; // a join the user did not pick (a late answer to an earlier pick): not followed
    m_conn.channelLost = false;
    show(event::NowTalking{.channel = channel});
    m_sink.joinAnswered(true);
}

void IncomingDispatch::tryAnotherNick(const irc::Message& message)
{
    const Registration::Retry retry = m_conn.registration.refused(message.command, message.params);
    if (retry.shown)
        show(*retry.shown);
    if (!retry.nickLine.isEmpty())
        m_sink.sendLine(retry.nickLine);
}

void IncomingDispatch::showErrorReply(const irc::Message& message)
{
    const QStringList& params = message.params;
    // The first parameter is the user's nick; what the reply is about stands between it and the text.
    const QString about = params.size() > 2 ? params.mid(1, params.size() - 2).join(u' ') : QString();
    const QString text = params.size() >= 2 ? params.last() : QString();
    show(event::ServerError{.about = about, .text = text});
    if (refusesJoin(message.command) && isCurrentChannel(message.param(1))) {
        m_conn.channelLost = true;
        m_sink.joinAnswered(false);
    }
}

void IncomingDispatch::showTopic(const irc::Message& message, irc::LineKind kind)
{
    if (kind == irc::LineKind::Topic) {
        if (isCurrentChannel(message.param(0)))
            show(event::TopicChanged{.by = message.sender(), .topic = message.param(1)});
        return;
    }
    if (!isCurrentChannel(message.param(1)))
        return;
    if (kind == irc::LineKind::TopicReply) {
        show(event::Topic{.channel = message.param(1), .topic = message.param(2)});
        return;
    }
    // 333: the setter as a nick or as nick!user@host, then the time in seconds since 1970.
    bool ok = false;
    const qint64 seconds = message.param(3).toLongLong(&ok);
    show(event::TopicSetBy{.setter = message.param(2), .when = ok && seconds > 0 ? seconds : 0});
}
