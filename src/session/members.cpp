#include "session/chatsession.h"

#include "session/chatview.h"
#include "irc/irctext.h"
#include "irc/shownlines.h"

void ChatSession::loadNamesReply(const QString& line)
{
    if (!m_namesReplyOpen)
        m_heldPrefixes.clear(); // a new reply says anew who holds what
    m_namesReplyOpen = true;
    for (const QString& name : irc::namesOf(line)) {
        // Written from intMemberIndex on; past the end of the list a name is added at the end.
        const int position = std::min(m_intMemberIndex, m_view.memberCount());
        m_view.setMemberAt(position, name);
        m_intMemberIndex = position + 1;
    }
}

void ChatSession::endOfNames()
{
    // The reply just ended lists the whole channel: what stands below its last name is stale.
    if (m_namesReplyOpen) {
        for (int count = m_view.memberCount(); count > m_intMemberIndex; --count)
            m_view.removeMemberAt(count - 1);
    }
    m_namesReplyOpen = false;
    m_intMemberIndex = 0;
    m_blnNamesDone = true;
}

int ChatSession::findMember(QStringView nick) const
{
    // The list shows names as the server sends them ("@opper"), so mode prefixes may stand before the nick.
    const int count = m_view.memberCount();
    for (int i = 0; i < count; ++i) {
        if (irc::entryNick(m_view.memberAt(i), m_memberPrefixes) == nick)
            return i;
    }
    return -1;
}

void ChatSession::removeMember(const QString& nick)
{
    const int i = findMember(nick);
    if (i < 0)
        return;
    m_view.removeMemberAt(i);
    m_heldPrefixes.remove(nick);
    // A names reply in progress goes on where its last name now stands.
    if (i < m_intMemberIndex)
        --m_intMemberIndex;
    m_view.appendTranscript(QStringLiteral("*** ") + irc::shownName(nick) + QStringLiteral(" has left.\r\n"));
}

void ChatSession::clearMembers()
{
    m_view.clearMembers();
    m_heldPrefixes.clear();
    m_intMemberIndex = 0;
}

void ChatSession::renameMember(const QString& line)
{
    const QString nick = nickFromPrefix(line);
    const QString newNick = irc::firstParameter(line).toString();
    if (nick.isEmpty() || newNick.isEmpty())
        return;
    const bool own = !m_nickInUse.isEmpty() && irc::sameNick(nick, m_nickInUse);
    // A rename of the user's own, by the user or by services: the server knows the user by the new nick.
    if (own)
        m_nickInUse = newNick;
    const int i = findMember(nick);
    if (i >= 0) {
        const QString entry = m_view.memberAt(i);
        m_view.setMemberAt(i, irc::entryPrefixes(entry, m_memberPrefixes).toString() + newNick);
        if (const auto held = m_heldPrefixes.constFind(nick); held != m_heldPrefixes.cend()) {
            const QString prefixes = *held;
            m_heldPrefixes.remove(nick);
            m_heldPrefixes.insert(newNick, prefixes);
        }
    }
    if (own)
        m_view.appendTranscript(irc::statusLine(QStringLiteral("You are now known as ") + newNick));
    else if (i >= 0)
        m_view.appendTranscript(irc::statusLine(nick + QStringLiteral(" is now known as ") + newNick));
}

void ChatSession::kickMember(const QString& line)
{
    const QList<QStringView> params = irc::parameters(line);
    if (params.size() < 2 || !isCurrentChannel(params[0]))
        return; // a late kick from a channel left behind changes nothing here
    const QString channel = params[0].toString();
    const QString victim = params[1].toString();
    const QString reason = irc::reasonSuffix(params.value(2));
    const QString kicker = irc::senderOf(line);
    if (!m_nickInUse.isEmpty() && irc::sameNick(victim, m_nickInUse)) {
        clearMembers();
        m_channelLost = true;
        m_view.appendTranscript(irc::statusLine(QStringLiteral("You were kicked from ") + channel +
                                                QStringLiteral(" by ") + kicker + reason));
        return;
    }
    if (const int i = findMember(victim); i >= 0) {
        m_view.removeMemberAt(i);
        m_heldPrefixes.remove(victim);
        if (i < m_intMemberIndex)
            --m_intMemberIndex;
    }
    m_view.appendTranscript(irc::statusLine(victim + QStringLiteral(" was kicked by ") + kicker + reason));
}

void ChatSession::changeMemberModes(const QString& line)
{
    const QList<QStringView> params = irc::parameters(line);
    if (params.size() < 2 || !isCurrentChannel(params[0]))
        return; // the user's own modes, or another channel's
    for (const irc::ModeChange& change : irc::modeChangesOf(params.mid(1), m_memberModes, m_channelModes)) {
        const qsizetype which = m_memberModes.indexOf(change.mode);
        if (which < 0 || which >= m_memberPrefixes.size())
            continue;
        const int i = findMember(change.argument);
        if (i < 0)
            continue;
        const QChar prefix = m_memberPrefixes[which];
        const QString entry = m_view.memberAt(i);
        QString held = m_heldPrefixes.value(change.argument, irc::entryPrefixes(entry, m_memberPrefixes).toString());
        held.remove(prefix);
        if (change.give)
            held += prefix;
        m_heldPrefixes.insert(change.argument, held);
        m_view.setMemberAt(i, irc::memberEntry(change.argument, held, m_memberPrefixes));
    }
    QStringList modes;
    for (const QStringView param : params.mid(1))
        modes << param.toString();
    m_view.appendTranscript(irc::statusLine(irc::senderOf(line) + QStringLiteral(" sets mode ") + modes.join(u' ')));
}
