#include "session/chatsession.h"

#include "net/socketcontrol.h"
#include "session/chatview.h"
#include "session/irctext.h"

namespace {

constexpr qint64 kArrivalSliceBytes = 64 * 1024;

// The end of the message of the day, or the server's word that it has none: registration is complete.
bool endsMotd(QStringView line)
{
    const QStringView command = irc::commandOf(irc::withoutLineEnd(line));
    return command == u"376" || command == u"422";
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
    for (const QByteArray& bytes : raw)
        lines << irc::decodeLine(bytes);

    if (!m_blnRegistered) {
        const QString chunk = lines.join(QString());
        // After the pauses of registration the rest of the chunk is handled only for the same connection.
        if (irc::contains(chunk, u"got ident") && !m_registerStarted && !registerUser())
            return;
        if (irc::contains(chunk, u"/MOTD") || std::any_of(lines.cbegin(), lines.cend(), endsMotd)) {
            joinChannel();
            m_blnRegistered = true;
        }
        m_view.appendTranscript(irc::shownText(chunk, true));
    }

    for (const QString& line : lines)
        handleLine(irc::withoutLineEnd(line).toString());
}

void ChatSession::handleLine(const QString& line)
{
    if (line.isEmpty())
        return;
    const irc::LineKind kind = irc::classify(irc::commandOf(line));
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
        showBanned();
        return;
    case irc::LineKind::ISupport:
        if (const QString prefixes = irc::memberPrefixesOf(line); !prefixes.isNull())
            m_memberPrefixes = prefixes;
        return;
    case irc::LineKind::Error:
        m_serverError = irc::lastParameter(line).toString();
        return;
    case irc::LineKind::Welcome:
        m_nickInUse = irc::firstParameter(line).toString();
        return;
    case irc::LineKind::Nick:
        // A rename of the user's own, by the user or by services: the server knows the user by the new nick.
        if (!m_nickInUse.isEmpty() && irc::sameNick(nickFromPrefix(line), m_nickInUse))
            m_nickInUse = irc::firstParameter(line).toString();
        return;
    case irc::LineKind::Other:
        return;
    case irc::LineKind::Privmsg:
    case irc::LineKind::Join:
    case irc::LineKind::Part:
    case irc::LineKind::Quit:
        break;
    }

    // The conversation is followed once the first names reply of the connection is complete.
    if (!m_blnNamesDone)
        return;
    const QString nick = nickFromPrefix(line);
    switch (kind) {
    case irc::LineKind::Privmsg:
        showChannelMessage(nick, line);
        break;
    case irc::LineKind::Join:
        m_view.addMember(nick);
        m_view.appendTranscript(QStringLiteral("*** ") + irc::shownText(nick) +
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

void ChatSession::showChannelMessage(const QString& nick, const QString& line)
{
    m_view.appendTranscript(u'<' + irc::shownText(nick) + u'>' + irc::shownText(irc::trailingParameter(line)) +
                            QStringLiteral("\r\n"));
}

void ChatSession::showBanned()
{
    const QString ban = QStringLiteral("****") + QStringLiteral(" You Are Banned.****\r\n");
    m_view.appendTranscript(ban + ban);
}
