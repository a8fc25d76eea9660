#include "session/dispatch.h"

#include "irc/irctext.h"
#include "irc/message.h"

void IncomingDispatch::loadNamesReply(const irc::Message& message)
{
    if (!m_conn.namesReplyOpen)
        m_members.forgetHeld(); // a new reply says anew who holds what
    m_conn.namesReplyOpen = true;
    for (const QStringView name : QStringView(message.last()).split(u' ', Qt::SkipEmptyParts)) {
        // Written from intMemberIndex on; past the end of the list a name is added at the end.
        const int position = std::min(m_conn.intMemberIndex, m_members.count());
        const QStringView held = irc::entryPrefixes(name, m_members.prefixes());
        if (held.size() > 1) {
            // Every prefix the member holds (multi-prefix): the entry shows the highest, as after MODE changes.
            const QStringView nick = name.mid(held.size());
            m_members.setEntryAt(position, irc::memberEntry(nick, held, m_members.prefixes()));
            m_members.setHeldAt(position, held.toString());
        } else {
            m_members.setEntryAt(position, name.toString());
        }
        m_conn.intMemberIndex = position + 1;
    }
}

void IncomingDispatch::endOfNames()
{
    // The reply just ended lists the whole channel: what stands below its last name is stale.
    if (m_conn.namesReplyOpen)
        m_members.truncate(m_conn.intMemberIndex);
    m_conn.namesReplyOpen = false;
    m_conn.intMemberIndex = 0;
    m_conn.blnNamesDone = true;
}

void IncomingDispatch::removeMember(const QString& nick)
{
    // A names reply in progress goes on where its last name now stands.
    const int i = m_conn.intMemberIndex > 0 ? m_members.find(nick) : -1;
    if (!m_members.remove(nick))
        return;
    if (i >= 0 && i < m_conn.intMemberIndex)
        --m_conn.intMemberIndex;
    show(event::Left{.nick = nick});
}

void IncomingDispatch::markAway(const irc::Message& message)
{
    // "AWAY :reason" when a member goes away, a bare "AWAY" when it is back (away-notify); no server takes
    // an empty reason for going away.
    m_members.setAway(message.nick(), !message.param(0).isEmpty(), message.param(0));
}

void IncomingDispatch::clearMembers()
{
    m_members.clear();
    m_conn.intMemberIndex = 0;
}

void IncomingDispatch::renameMember(const irc::Message& message)
{
    const QString nick = message.nick();
    const QString newNick = message.param(0);
    if (nick.isEmpty() || newNick.isEmpty())
        return;
    // An ignored sender stays ignored by its new nick.
    if (m_ignored)
        m_ignored->follow(nick, message.prefix, newNick, m_conn.isupport.caseMapping);
    const bool own = !m_conn.nickInUse.isEmpty() && m_conn.isupport.same(nick, m_conn.nickInUse);
    // A rename of the user's own, by the user or by services: the server knows the user by the new nick.
    if (own)
        m_conn.nickInUse = newNick;
    const bool listed = m_members.rename(nick, newNick);
    if (own || listed)
        show(event::NickChanged{.nick = nick, .newNick = newNick, .own = own});
}

void IncomingDispatch::kickMember(const irc::Message& message)
{
    const QStringList& params = message.params;
    if (params.size() < 2 || !isCurrentChannel(params[0]))
        return; // a late kick from a channel left behind changes nothing here
    event::Kicked kicked{.by = message.sender(), .nick = params[1], .channel = params[0], .reason = params.value(2)};
    if (!m_conn.nickInUse.isEmpty() && m_conn.isupport.same(kicked.nick, m_conn.nickInUse)) {
        clearMembers();
        m_conn.channelLost = true;
        kicked.own = true;
        show(kicked);
        return;
    }
    const int i = m_conn.intMemberIndex > 0 ? m_members.find(kicked.nick) : -1;
    if (m_members.remove(kicked.nick) && i >= 0 && i < m_conn.intMemberIndex)
        --m_conn.intMemberIndex;
    show(kicked);
}

void IncomingDispatch::changeMemberModes(const irc::Message& message)
{
    const QStringList& params = message.params;
    if (params.size() < 2 || !isCurrentChannel(params[0]))
        return; // the user's own modes, or another channel's
    const irc::ISupport& names = m_conn.isupport;
    const QList<QStringView> modeParameters(params.cbegin() + 1, params.cend());
    for (const irc::ModeChange& change : irc::modeChangesOf(modeParameters, names.memberModes, names.channelModes)) {
        const qsizetype which = names.memberModes.indexOf(change.mode);
        if (which < 0 || which >= names.memberPrefixes.size())
            continue;
        m_members.changeHeld(change.argument, names.memberPrefixes[which], change.give, names.memberPrefixes);
    }
    show(event::ModeSet{.by = message.sender(), .modes = params.mid(1).join(u' ')});
}

bool IncomingDispatch::showReplayed(const irc::Message& message, irc::LineKind kind, bool shownRaw)
{
    // What was said well before tells what happened then: the list, and the nick the server knows the user
    // by, are those of now.
    const QString nick = message.nick();
    const bool own = isOwnNick(nick);
    switch (kind) {
    case irc::LineKind::Join:
        if (!shownRaw && isCurrentChannel(message.param(0)))
            show(event::Joined{.nick = nick});
        return true;
    case irc::LineKind::Part:
        if (!shownRaw && isCurrentChannel(message.param(0)))
            show(event::Left{.nick = nick, .channel = message.param(0), .reason = message.param(1), .own = own});
        return true;
    case irc::LineKind::Quit:
        if (!shownRaw && !nick.isEmpty())
            show(event::Left{.nick = nick});
        return true;
    case irc::LineKind::Nick:
        if (!shownRaw && !nick.isEmpty() && !message.param(0).isEmpty())
            show(event::NickChanged{.nick = nick, .newNick = message.param(0), .own = own});
        return true;
    case irc::LineKind::Kick: {
        const QStringList& params = message.params;
        if (!shownRaw && params.size() >= 2 && isCurrentChannel(params[0]))
            show(event::Kicked{.by = message.sender(),
                               .nick = params[1],
                               .channel = params[0],
                               .reason = params.value(2),
                               .own = isOwnNick(params[1])});
        return true;
    }
    default:
        return false;
    }
}
