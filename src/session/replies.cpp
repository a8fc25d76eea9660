#include "session/dispatch.h"

#include "irc/message.h"

#include <algorithm>

namespace {

// Once the registration is over, the numeric replies are the server's answers to the user's commands (/whois,
// /away, /mode, /invite, /topic, /raw and the like): those from 200 to 399 and from 600 on (671 of /whois) are
// shown, as 400 to 599 are as refusals. The names reply (353, 366) is shown only when /names asked for it,
// since every join brings one; the topic's (332, 333) has lines of its own.
bool isCommandReply(QStringView command)
{
    if (command.size() != 3 || !std::all_of(command.begin(), command.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    const int numeric = command.toInt();
    return (numeric >= 200 && numeric < 400) || numeric >= 600;
}

} // namespace

bool IncomingDispatch::isOwnNick(QStringView nick) const
{
    return !nick.isEmpty() && !m_conn.nickInUse.isEmpty() && m_conn.isupport.same(nick, m_conn.nickInUse);
}

bool IncomingDispatch::ignores(const irc::Message& message) const
{
    return m_ignored && m_ignored->ignores(message.nick(), message.prefix, m_conn.isupport.caseMapping);
}

bool IncomingDispatch::showCommandReply(const irc::Message& message)
{
    if (!isCommandReply(message.command))
        return false;
    const QStringList& params = message.params;
    // The first parameter is the user's nick; what the reply is about stands between it and the last.
    show(event::Reply{.numeric = message.command.toInt(),
                      .about = params.size() > 2 ? params.mid(1, params.size() - 2).join(u' ') : QString(),
                      .text = params.size() >= 2 ? params.last() : QString()});
    return true;
}

bool IncomingDispatch::showOwnModes(const irc::Message& message)
{
    if (!m_conn.userModeAsked || !isOwnNick(message.param(0)))
        return false;
    m_conn.userModeAsked = false;
    show(event::ModeSet{.by = message.sender(), .modes = message.params.mid(1).join(u' ')});
    return true;
}

void IncomingDispatch::leaveOwnChannel(const irc::Message& message)
{
    // Parted by /part (or by the server): the user is in no channel until the next pick or /join.
    clearMembers();
    m_conn.channelLost = true;
    show(event::Left{.nick = message.nick(), .channel = message.param(0), .reason = message.param(1), .own = true});
}
