#include "session/chatsession.h"

#include "irc/commandtable.h"
#include "irc/outline.h"
#include "session/chatview.h"

bool ChatSession::takeCommand(const irc::TypedLine& typed)
{
    using Kind = irc::TypedLine::Kind;
    switch (typed.kind) {
    case Kind::Join:
        joinTyped(typed);
        return true;
    case Kind::Ignore:
    case Kind::Unignore:
        ignoreTyped(typed);
        return true;
    default:
        break;
    }
    // What is about the user's channel waits for the user to be in one.
    if (irc::needsChannel(typed) && !inChannel()) {
        if (m_conn.blnRegistered)
            show(event::NoChannel{});
        else
            show(event::NoChannelYet{});
        return false;
    }
    switch (typed.kind) {
    case Kind::Part:
        // Lines typed from now on have no channel to go to.
        m_conn.channelLost = true;
        m_conn.leftByPart = true;
        break;
    case Kind::Names:
        m_conn.namesAsked = true;
        break;
    case Kind::Mode:
        if (!irc::needsChannel(typed) && m_conn.isupport.same(typed.text.section(u' ', 0, 0), ownNick()))
            m_conn.userModeAsked = true;
        break;
    default:
        break;
    }
    // The server answers each; the dispatch shows what it says.
    const QString line = irc::commandWireLine(typed, m_strChannel);
    if (!line.isEmpty())
        m_sendQueue.enqueue(line);
    // The server took the nick's first word only.
    if (const std::optional<QString> asked = irc::nickAskedFor(line))
        m_conn.nickAsked = asked->section(u' ', 0, 0, QString::SectionSkipEmpty);
    return true;
}

void ChatSession::joinTyped(const irc::TypedLine& typed)
{
    // The picker shows the channel (and tells the session so), and the session moves there as for a pick.
    m_view.showChannelPick(typed.target);
    if (!typed.text.isEmpty()) {
        m_keyChannel = m_pickedChannel;
        m_key = typed.text;
    }
    channelPicked();
}

void ChatSession::ignoreTyped(const irc::TypedLine& typed)
{
    const irc::CaseMapping mapping = m_conn.isupport.caseMapping;
    if (typed.kind == irc::TypedLine::Kind::Ignore) {
        const bool added = m_ignored.add(typed.target, mapping);
        show(event::Ignoring{.nick = typed.target, .added = added});
        return;
    }
    const bool removed = m_ignored.remove(typed.target, mapping);
    show(event::NotIgnoring{.nick = typed.target, .removed = removed});
}

QString ChatSession::joinLine(const QString& channel) const
{
    const bool keyed = !m_key.isEmpty() && m_conn.isupport.same(channel, m_keyChannel);
    return irc::out::join(u'#' + channel, keyed ? m_key : QString()).text();
}
