#include "session/chatsession.h"

#include "brevlo/version.h"
#include "irc/irctext.h"
#include "irc/message.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr qint64 kArrivalSliceBytes = 64 * 1024;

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

} // namespace

void ChatSession::onDataArrival()
{
    // A flood is taken in slices, so the window repaints and takes keys between them.
    handleArrival(m_winsock->getData(kArrivalSliceBytes));
}

void ChatSession::handleArrival(QByteArrayView bytes)
{
    const QList<QByteArray> raw = m_conn.framer.push(bytes);
    if (raw.isEmpty())
        return;
    QStringList lines;
    lines.reserve(raw.size());
    for (const QByteArray& bytes : raw) {
        lines << irc::decodeLine(bytes);
        if (LineFramer::isCut(bytes))
            lines.last() += kCutMark;
    }

    const bool shownRaw = !m_conn.blnRegistered;
    if (!m_conn.blnRegistered) {
        const QString chunk = lines.join(QString());
        // After the pauses of registration the rest of the chunk is handled only for the same connection.
        if (irc::contains(chunk, u"got ident") && !m_conn.registration.started() && !registerUser())
            return;
        const auto any = [&lines](bool (*test)(QStringView command)) {
            return std::any_of(lines.cbegin(), lines.cend(),
                               [test](const QString& line) { return test(irc::commandOf(irc::withoutLineEnd(line))); });
        };
        // A "/MOTD" in a notice before the welcome is no end of the registration.
        const bool welcomed = !m_conn.nickInUse.isEmpty() || any(&Registration::isWelcome);
        if ((welcomed && irc::contains(chunk, u"/MOTD")) || any(&Registration::endsMotd)) {
            joinChannel();
            m_conn.blnRegistered = true;
        }
        ChatEvent raw{ChatEvent::Kind::ServerText};
        raw.text = chunk;
        show(raw);
    }

    for (const QString& line : lines)
        handleLine(irc::withoutLineEnd(line).toString(), shownRaw);
}

void ChatSession::handleLine(const QString& line, bool shownRaw)
{
    if (line.isEmpty())
        return;
    irc::LineKind kind = irc::classify(irc::commandOf(line));
    switch (kind) {
    case irc::LineKind::Names:
        loadNamesReply(line);
        return;
    case irc::LineKind::EndOfNames:
        endOfNames();
        return;
    case irc::LineKind::Ping:
        // Servers that check the token drop a client whose PONG does not carry it back.
        sendLine(QStringLiteral("PONG :") + irc::firstParameter(line).toString());
        return;
    case irc::LineKind::Banned:
        if (isCurrentChannel(irc::parameters(line).value(1)))
            m_conn.channelLost = true;
        show({ChatEvent::Kind::Banned});
        return;
    case irc::LineKind::ISupport:
        m_conn.isupport.apply(irc::Message::parse(line));
        m_members.setNaming(m_conn.isupport.memberPrefixes, m_conn.isupport.caseMapping);
        return;
    case irc::LineKind::Error:
        m_conn.serverError = irc::lastParameter(line).toString();
        return;
    case irc::LineKind::Welcome:
        m_conn.nickInUse = irc::firstParameter(line).toString();
        return;
    case irc::LineKind::Nick:
        renameMember(line);
        return;
    case irc::LineKind::NickRefused:
        if (m_conn.nickInUse.isEmpty()) {
            tryAnotherNick(line);
            return;
        }
        kind = irc::LineKind::ErrorReply; // a later /nick of the user's: reported as any other refusal
        break;
    case irc::LineKind::Privmsg:
        handleMessage(line, shownRaw);
        return;
    case irc::LineKind::Join:
        if (m_conn.isupport.same(irc::nickFromPrefix(line), m_conn.nickInUse) && !m_conn.nickInUse.isEmpty()) {
            handleOwnJoin(line);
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
            showNotice(line);
            return;
        case irc::LineKind::ErrorReply:
            showErrorReply(line);
            return;
        case irc::LineKind::TopicReply:
        case irc::LineKind::TopicWhoTime:
        case irc::LineKind::Topic:
            showTopic(line, kind);
            return;
        case irc::LineKind::Kick:
            kickMember(line);
            return;
        case irc::LineKind::Mode:
            changeMemberModes(line);
            return;
        default:
            break;
        }
    }

    // The conversation is followed once the first names reply of the connection is complete.
    if (!m_conn.blnNamesDone)
        return;
    const QString nick = irc::nickFromPrefix(line);
    switch (kind) {
    case irc::LineKind::Join:
        m_members.append(nick);
        show({ChatEvent::Kind::Joined, nick});
        break;
    case irc::LineKind::Part:
    case irc::LineKind::Quit:
        removeMember(nick);
        break;
    default:
        break;
    }
}

bool ChatSession::isCurrentChannel(QStringView name) const
{
    if (m_strChannel.isEmpty() || name.size() != m_strChannel.size() + 1 || !name.startsWith(u'#'))
        return false;
    const QStringView rest = name.mid(1);
    return rest == m_strChannel || m_conn.isupport.same(rest, m_strChannel);
}

QString ChatSession::otherChannelOf(QStringView target) const
{
    const QStringView channel = irc::targetChannel(target, m_conn.isupport.memberPrefixes, m_conn.isupport.channelTypes);
    if (!irc::isChannelName(channel, m_conn.isupport.channelTypes) || isCurrentChannel(channel))
        return QString();
    return channel.toString();
}

void ChatSession::handleMessage(const QString& line, bool shownRaw)
{
    // The text is the last parameter, with or without its ":".
    const irc::MessageParts parts = irc::messagePartsOf(line);
    const QStringView text = parts.text;
    const QStringView channel = irc::targetChannel(parts.target, m_conn.isupport.memberPrefixes, m_conn.isupport.channelTypes);
    const bool toChannel = irc::isChannelName(channel, m_conn.isupport.channelTypes);
    const QString nick = irc::nickFromPrefix(line);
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
        const QString sender = irc::senderOf(line);
        if (ctcp)
            show({ChatEvent::Kind::Action, sender, {}, {}, ctcp->argument});
        else
            show({ChatEvent::Kind::PrivateMessage, sender, {}, {}, text.toString()});
        return;
    }
    // The conversation is followed once the first names reply of the connection is complete.
    if (!m_conn.blnNamesDone)
        return;
    const QString other = isCurrentChannel(channel) ? QString() : channel.toString();
    if (ctcp)
        show({ChatEvent::Kind::Action, nick, other, {}, ctcp->argument});
    else
        show({ChatEvent::Kind::Message, nick, other, {}, text.toString()});
}

void ChatSession::answerCtcp(const QString& nick, const irc::Ctcp& request)
{
    if (!irc::isReplyTarget(nick, m_conn.isupport.channelTypes))
        return;
    const QString time = QDateTime::currentDateTime().toString(Qt::RFC2822Date);
    const QString reply = irc::ctcpReplyText(request, kVersion, time);
    if (reply.isNull())
        return;
    const double now = m_options.clock();
    if (now - m_lastCtcpReply < kCtcpReplyIntervalSeconds)
        return;
    m_lastCtcpReply = now;
    sendLine(QStringLiteral("NOTICE ") + nick + QStringLiteral(" :") + reply);
}

void ChatSession::showNotice(const QString& line)
{
    const irc::MessageParts parts = irc::messagePartsOf(line);
    QString sender = irc::senderOf(line);
    if (sender.isEmpty())
        sender = m_conn.strServerHost; // "NOTICE AUTH :...": the server the user is connected to
    show({ChatEvent::Kind::Notice, sender, otherChannelOf(parts.target), {}, parts.text.toString()});
}

void ChatSession::handleOwnJoin(const QString& line)
{
    const QStringView channel = irc::firstParameter(line);
    if (!isCurrentChannel(channel))
        return; // a join the user did not pick (a late answer to an earlier pick): not followed
    m_conn.channelLost = false;
    show({ChatEvent::Kind::NowTalking, {}, channel.toString()});
}

void ChatSession::tryAnotherNick(const QString& line)
{
    QStringList params;
    for (const QStringView param : irc::parameters(line))
        params << param.toString();
    const Registration::Retry retry = m_conn.registration.refused(irc::commandOf(line), params);
    if (retry.shown)
        show(*retry.shown);
    if (!retry.nickLine.isEmpty())
        sendLine(retry.nickLine);
}

void ChatSession::showErrorReply(const QString& line)
{
    const QList<QStringView> params = irc::parameters(line);
    // The first parameter is the user's nick; what the reply is about stands between it and the text.
    QStringList about;
    for (qsizetype i = 1; i + 1 < params.size(); ++i)
        about << params[i].toString();
    const QString text = params.size() >= 2 ? params.last().toString() : QString();
    show({ChatEvent::Kind::ServerError, {}, {}, about.join(u' '), text});
    if (refusesJoin(irc::commandOf(line)) && isCurrentChannel(params.value(1)))
        m_conn.channelLost = true;
}

void ChatSession::showTopic(const QString& line, irc::LineKind kind)
{
    const QList<QStringView> params = irc::parameters(line);
    if (kind == irc::LineKind::Topic) {
        if (isCurrentChannel(params.value(0)))
            show({ChatEvent::Kind::TopicChanged, irc::senderOf(line), {}, {}, params.value(1).toString()});
        return;
    }
    if (!isCurrentChannel(params.value(1)))
        return;
    if (kind == irc::LineKind::TopicReply) {
        show({ChatEvent::Kind::Topic, {}, params.value(1).toString(), {}, params.value(2).toString()});
        return;
    }
    // 333: the setter as a nick or as nick!user@host, then the time in seconds since 1970.
    ChatEvent setBy{ChatEvent::Kind::TopicSetBy, params.value(2).toString()};
    bool ok = false;
    const qint64 seconds = params.value(3).toLongLong(&ok);
    setBy.number = ok && seconds > 0 ? seconds : 0;
    show(setBy);
}
