#include "session/chatsession.h"

#include "net/socketcontrol.h"
#include "session/chatview.h"
#include "irc/irctext.h"
#include "irc/shownlines.h"

#include <QDateTime>

namespace {

constexpr qint64 kArrivalSliceBytes = 64 * 1024;

// Ends a line that the framing cut at its length limit, so the cut shows and the next line starts afresh.
const QString kCutMark = QStringLiteral("\u2026 [cut]\r\n");

// A CTCP flood must not make the client flood the server in turn, which would get the user disconnected.
constexpr double kCtcpReplyIntervalSeconds = 2.0;

// Nicks tried in turn when the server refuses the one registered with.
constexpr int kNickAttempts = 5;

const QString kVersion = QStringLiteral("Brevlo " BREVLO_VERSION);

// The end of the message of the day, or the server's word that it has none: registration is complete.
bool endsMotd(QStringView line)
{
    const QStringView command = irc::commandOf(irc::withoutLineEnd(line));
    return command == u"376" || command == u"422";
}

bool isWelcome(QStringView line)
{
    return irc::commandOf(irc::withoutLineEnd(line)) == u"001";
}

// The refusals of a JOIN: the user is in no channel after them.
bool refusesJoin(QStringView command)
{
    static constexpr QStringView kRefusals[] = {u"403", u"405", u"471", u"473", u"474", u"475", u"477", u"489"};
    return std::find(std::begin(kRefusals), std::end(kRefusals), command) != std::end(kRefusals);
}

// What a refusal of the nick says of it.
QString nickRefusal(QStringView command)
{
    if (command == u"432")
        return QStringLiteral("is not accepted by the server");
    if (command == u"437")
        return QStringLiteral("is unavailable for now");
    return QStringLiteral("is already in use");
}

} // namespace

void ChatSession::onDataArrival()
{
    // A flood is taken in slices, so the window repaints and takes keys between them.
    handleArrival(m_winsock->getData(kArrivalSliceBytes));
}

void ChatSession::handleArrival(QByteArrayView bytes)
{
    const QList<QByteArray> raw = m_framer.push(bytes);
    if (raw.isEmpty())
        return;
    QStringList lines;
    lines.reserve(raw.size());
    for (const QByteArray& bytes : raw) {
        lines << irc::decodeLine(bytes);
        if (LineFramer::isCut(bytes))
            lines.last() += kCutMark;
    }

    const bool shownRaw = !m_blnRegistered;
    if (!m_blnRegistered) {
        const QString chunk = lines.join(QString());
        // Registration starts once per connection, as a rule when the connection stands; a server's report of
        // the ident answer starts it when it has not started yet.
        if (irc::contains(chunk, u"got ident") && !m_registerStarted)
            registerUser();
        // A "/MOTD" in a notice before the welcome is no end of the registration.
        const bool welcomed = !m_nickInUse.isEmpty() || std::any_of(lines.cbegin(), lines.cend(), isWelcome);
        if ((welcomed && irc::contains(chunk, u"/MOTD")) || std::any_of(lines.cbegin(), lines.cend(), endsMotd)) {
            joinChannel();
            m_blnRegistered = true;
        }
        m_view.appendTranscript(irc::shownText(chunk, true));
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
            m_channelLost = true;
        showBanned();
        return;
    case irc::LineKind::ISupport:
        if (const QString prefixes = irc::memberPrefixesOf(line); !prefixes.isNull()) {
            m_memberPrefixes = prefixes;
            m_memberModes = irc::memberModesOf(line);
        }
        if (const QString modes = irc::channelModesOf(line); !modes.isNull())
            m_channelModes = modes;
        if (const QString types = irc::channelTypesOf(line); !types.isNull())
            m_channelTypes = types;
        return;
    case irc::LineKind::Error:
        m_serverError = irc::lastParameter(line).toString();
        return;
    case irc::LineKind::Welcome:
        m_nickInUse = irc::firstParameter(line).toString();
        return;
    case irc::LineKind::Nick:
        renameMember(line);
        return;
    case irc::LineKind::NickRefused:
        if (m_nickInUse.isEmpty()) {
            tryAnotherNick(line);
            return;
        }
        kind = irc::LineKind::ErrorReply; // a later /nick of the user's: reported as any other refusal
        break;
    case irc::LineKind::Privmsg:
        handleMessage(line, shownRaw);
        return;
    case irc::LineKind::Join:
        if (irc::sameNick(nickFromPrefix(line), m_nickInUse) && !m_nickInUse.isEmpty()) {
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
    if (!m_blnNamesDone)
        return;
    const QString nick = nickFromPrefix(line);
    switch (kind) {
    case irc::LineKind::Join:
        m_view.addMember(nick);
        m_view.appendTranscript(QStringLiteral("*** ") + irc::shownName(nick) +
                                QStringLiteral(" has joined conversation.\r\n"));
        break;
    case irc::LineKind::Part:
    case irc::LineKind::Quit:
        removeMember(nick);
        break;
    default:
        break;
    }
}

QString ChatSession::nickFromPrefix(const QString& line) const
{
    return irc::nickFromPrefix(line);
}

bool ChatSession::isCurrentChannel(QStringView name) const
{
    if (m_strChannel.isEmpty() || name.size() != m_strChannel.size() + 1 || !name.startsWith(u'#'))
        return false;
    const QStringView rest = name.mid(1);
    return rest == m_strChannel || irc::sameNick(rest, m_strChannel);
}

QString ChatSession::otherChannelOf(QStringView target) const
{
    const QStringView channel = irc::targetChannel(target, m_memberPrefixes, m_channelTypes);
    if (!irc::isChannelName(channel, m_channelTypes) || isCurrentChannel(channel))
        return QString();
    return channel.toString();
}

void ChatSession::handleMessage(const QString& line, bool shownRaw)
{
    // The text is the last parameter, with or without its ":".
    const irc::MessageParts parts = irc::messagePartsOf(line);
    const QStringView text = parts.text;
    const QStringView channel = irc::targetChannel(parts.target, m_memberPrefixes, m_channelTypes);
    const bool toChannel = irc::isChannelName(channel, m_channelTypes);
    const QString nick = nickFromPrefix(line);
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
        m_view.appendTranscript(ctcp ? irc::actionLine(sender, ctcp->argument) : irc::privateMessageLine(sender, text));
        return;
    }
    // The conversation is followed once the first names reply of the connection is complete.
    if (!m_blnNamesDone)
        return;
    const QStringView other = isCurrentChannel(channel) ? QStringView() : channel;
    if (ctcp)
        m_view.appendTranscript(irc::actionLine(nick, ctcp->argument, other));
    else if (!other.isEmpty())
        m_view.appendTranscript(irc::channelMessageLine(nick, text, other));
    else
        showChannelMessage(nick, text);
}

void ChatSession::answerCtcp(const QString& nick, const irc::Ctcp& request)
{
    if (!irc::isReplyTarget(nick, m_channelTypes))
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

void ChatSession::showChannelMessage(const QString& nick, QStringView text)
{
    m_view.appendTranscript(irc::channelMessageLine(nick, text));
}

void ChatSession::showNotice(const QString& line)
{
    const irc::MessageParts parts = irc::messagePartsOf(line);
    QString sender = irc::senderOf(line);
    if (sender.isEmpty())
        sender = m_strServerHost; // "NOTICE AUTH :...": the server the user is connected to
    m_view.appendTranscript(irc::noticeLine(sender, parts.text, otherChannelOf(parts.target)));
}

void ChatSession::handleOwnJoin(const QString& line)
{
    const QStringView channel = irc::firstParameter(line);
    if (!isCurrentChannel(channel))
        return; // a join the user did not pick (a late answer to an earlier pick): not followed
    m_channelLost = false;
    m_view.appendTranscript(irc::statusLine(QStringLiteral("Now talking in ") + channel.toString()));
}

void ChatSession::tryAnotherNick(const QString& line)
{
    const QList<QStringView> params = irc::parameters(line);
    const QString refused = params.size() >= 3 ? params[1].toString() : m_registeredNick;
    const QString what = QStringLiteral("Nickname ") + refused + u' ' + nickRefusal(irc::commandOf(line));
    if (m_nickAttempts >= kNickAttempts) {
        if (m_nickAttempts++ == kNickAttempts)
            m_view.appendTranscript(
                irc::statusLine(what + QStringLiteral("; no other nick worked. Press Close, change the Nick "
                                                      "and press Connect again")));
        return;
    }
    // The server took the nick's first word only.
    const QString base = m_registeredNick.section(u' ', 0, 0, QString::SectionSkipEmpty);
    const QString next = irc::alternativeNicks(base, kNickAttempts).value(m_nickAttempts++);
    m_view.appendTranscript(irc::statusLine(what + QStringLiteral("; trying ") + next));
    sendLine(QStringLiteral("NICK ") + next);
}

void ChatSession::showErrorReply(const QString& line)
{
    const QList<QStringView> params = irc::parameters(line);
    // The first parameter is the user's nick; what the reply is about stands between it and the text.
    QStringList about;
    for (qsizetype i = 1; i + 1 < params.size(); ++i)
        about << params[i].toString();
    const QString text = params.size() >= 2 ? params.last().toString() : QString();
    m_view.appendTranscript(irc::statusLine(about.isEmpty() ? text : about.join(u' ') + QStringLiteral(": ") + text));
    if (refusesJoin(irc::commandOf(line)) && isCurrentChannel(params.value(1)))
        m_channelLost = true;
}

void ChatSession::showTopic(const QString& line, irc::LineKind kind)
{
    const QList<QStringView> params = irc::parameters(line);
    if (kind == irc::LineKind::Topic) {
        if (isCurrentChannel(params.value(0)))
            m_view.appendTranscript(irc::statusLine(irc::senderOf(line) + QStringLiteral(" changes the topic to: ") +
                                                    params.value(1).toString()));
        return;
    }
    if (!isCurrentChannel(params.value(1)))
        return;
    if (kind == irc::LineKind::TopicReply) {
        m_view.appendTranscript(irc::statusLine(QStringLiteral("Topic for ") + params.value(1).toString() +
                                                QStringLiteral(": ") + params.value(2).toString()));
        return;
    }
    // 333: the setter as a nick or as nick!user@host, then the time in seconds since 1970.
    const QStringView setter = params.value(2);
    QString shown = QStringLiteral("Topic set by ") + setter.left(setter.indexOf(u'!')).toString();
    bool ok = false;
    const qint64 seconds = params.value(3).toLongLong(&ok);
    if (ok && seconds > 0)
        shown += QStringLiteral(" on ") + QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    m_view.appendTranscript(irc::statusLine(shown));
}

void ChatSession::showBanned()
{
    const QString ban = QStringLiteral("****") + QStringLiteral(" You Are Banned.****\r\n");
    m_view.appendTranscript(ban + ban);
}
