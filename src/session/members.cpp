#include "session/chatsession.h"

#include "session/chatview.h"
#include "session/irctext.h"

void ChatSession::loadNamesReply(const QString& line)
{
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

void ChatSession::removeMember(const QString& nick)
{
    // The list shows names as the server sends them ("@opper"), so one mode prefix may stand before the nick.
    const int count = m_view.memberCount();
    for (int i = 0; i < count; ++i) {
        const QString entry = m_view.memberAt(i);
        const bool equal = entry == nick || (entry.size() == nick.size() + 1 && m_memberPrefixes.contains(entry[0]) &&
                                             QStringView(entry).mid(1) == nick);
        if (!equal)
            continue;
        m_view.removeMemberAt(i);
        // A names reply in progress goes on where its last name now stands.
        if (i < m_intMemberIndex)
            --m_intMemberIndex;
        m_view.appendTranscript(QStringLiteral("*** ") + irc::shownText(nick) + QStringLiteral(" has left.\r\n"));
        return;
    }
}

void ChatSession::clearMembers()
{
    m_view.clearMembers();
    m_intMemberIndex = 0;
}
