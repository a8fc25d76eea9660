#include "session/dispatch.h"

#include "irc/message.h"

#include <algorithm>
#include <iterator>

namespace {

// The numeric replies that the user's commands ask for (/whois, /away, /mode, /invite, /topic and the like),
// shown once the registration is over. The names reply (353, 366) is shown only when asked for with /names:
// every join brings one.
bool isCommandReply(QStringView command)
{
    static constexpr QStringView kReplies[] = {
        u"221", u"276", u"301", u"305", u"306", u"307", u"311", u"312", u"313", u"314", u"317", u"318", u"319", u"320",
        u"324", u"329", u"330", u"331", u"335", u"338", u"341", u"353", u"366", u"369", u"378", u"379", u"671",
    };
    return std::find(std::begin(kReplies), std::end(kReplies), command) != std::end(kReplies);
}

} // namespace

bool IncomingDispatch::isOwnNick(QStringView nick) const
{
    return !nick.isEmpty() && !m_conn.nickInUse.isEmpty() && m_conn.isupport.same(nick, m_conn.nickInUse);
}

bool IncomingDispatch::ignores(QStringView nick) const
{
    return m_ignored && m_ignored->contains(nick, m_conn.isupport.caseMapping);
}

bool IncomingDispatch::showCommandReply(const irc::Message& message)
{
    if (!isCommandReply(message.command))
        return false;
    const QStringList& params = message.params;
    // The first parameter is the user's nick; what the reply is about stands between it and the last.
    ChatEvent reply{ChatEvent::Kind::Reply};
    reply.number = message.command.toInt();
    reply.target = params.size() > 2 ? params.mid(1, params.size() - 2).join(u' ') : QString();
    reply.text = params.size() >= 2 ? params.last() : QString();
    m_sink.show(reply);
    return true;
}

bool IncomingDispatch::showOwnModes(const irc::Message& message)
{
    if (!m_conn.userModeAsked || !isOwnNick(message.param(0)))
        return false;
    m_conn.userModeAsked = false;
    m_sink.show({ChatEvent::Kind::ModeSet, message.sender(), {}, {}, message.params.mid(1).join(u' ')});
    return true;
}

void IncomingDispatch::leaveOwnChannel(const irc::Message& message)
{
    // Parted by /part (or by the server): the user is in no channel until the next pick or /join.
    clearMembers();
    m_conn.channelLost = true;
    m_sink.show({ChatEvent::Kind::Left, message.nick(), message.param(0), {}, message.param(1), 0, true});
}
