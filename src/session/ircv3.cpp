#include "session/dispatch.h"

#include "irc/ctcp.h"
#include "irc/irctext.h"

#include <utility>

namespace {

// How deep batches are followed inside a playback; one opened deeper is not, so a server cannot make the list
// of open references, which every line of the playback is looked up in, as long as it likes.
constexpr qsizetype kMaxPlaybackBatches = 16;

} // namespace

bool IncomingDispatch::handleIrcv3(const irc::Message& message, bool shownRaw)
{
    // FAIL, WARN and NOTE: the command they are about, then a code and context, the text last.
    if (message.is(u"FAIL") || message.is(u"WARN") || message.is(u"NOTE")) {
        if (!shownRaw)
            show(event::StandardReply{.type = message.command.toUpper(),
                                      .command = message.param(0),
                                      .text = message.params.size() >= 3 ? message.last() : QString()});
        return true;
    }
    if (message.is(u"AWAY")) {
        markAway(message);
        return true;
    }
    // A member's account, user and host, or real name changed: nothing the window shows names them.
    if (message.is(u"ACCOUNT") || message.is(u"CHGHOST") || message.is(u"SETNAME"))
        return true;
    if (message.is(u"INVITE")) {
        if (ignores(message) || shownRaw)
            return true;
        show(event::Invited{.by = message.nick(), .nick = message.param(0), .channel = message.param(1)});
        return true;
    }
    if (message.is(u"BATCH")) {
        const QString reference = message.param(0);
        if (reference.size() < 2)
            return true; // no reference: nothing to open or close
        if (reference.startsWith(u'+')) {
            // A batch opened inside another starts no block of its own. Inside an open playback it is part of
            // it, whatever its type: its lines are the playback's, and the block ends with the outermost batch.
            const QString outer = message.tag(u"batch");
            if (!outer.isEmpty()) {
                if (m_playback.contains(outer) && m_playback.size() < kMaxPlaybackBatches)
                    m_playback << reference.mid(1);
                return true;
            }
            // A server's history of a channel, or a bouncer's playback, is one block.
            const QString type = message.param(1);
            if (type == u"chathistory" || type.endsWith(u"/playback")) {
                // Another playback while one was never closed: the one before ends where the next begins.
                endPlayback();
                m_playback << reference.mid(1);
                m_playbackShown = !shownRaw;
                if (m_playbackShown)
                    show(event::PlaybackStart{.channel = message.param(2)});
            }
        } else if (reference.startsWith(u'-')) {
            // The end of a batch closes those opened inside it that never closed; one never opened is ignored.
            const qsizetype at = m_playback.indexOf(reference.mid(1));
            if (at == 0)
                endPlayback();
            else if (at > 0)
                m_playback.resize(at);
        }
        return true;
    }
    return false;
}

bool IncomingDispatch::isPlayback(const irc::Message& message) const
{
    return !m_stamp.isEmpty() || (!m_playback.isEmpty() && m_playback.contains(message.tag(u"batch")));
}

void IncomingDispatch::connectionEnded()
{
    m_stamp.clear(); // what is shown now is no line's
    endPlayback();
}

void IncomingDispatch::endPlayback()
{
    if (m_playback.isEmpty())
        return;
    m_playback.clear();
    if (std::exchange(m_playbackShown, false))
        show(event::PlaybackEnd{});
}

bool IncomingDispatch::handleOwnEcho(const irc::Message& message, bool shownRaw)
{
    const QString lastToSelf = std::exchange(m_conn.lastToSelf, QString());
    if (!message.is(u"PRIVMSG") && !message.is(u"NOTICE"))
        return false;
    if (m_conn.nickInUse.isEmpty() || !m_conn.isupport.same(message.nick(), m_conn.nickInUse) ||
        !m_conn.login->capabilities().enabled(u"echo-message"))
        return false;
    // The server's echo of what the user said: shown as the session shows the user's own line without
    // echo-message, where the server took it.
    if (shownRaw)
        return true;
    const QString target = message.param(0);
    const QString text = message.params.size() >= 2 ? message.last() : QString();
    // A line of the user's to the user's own nick comes twice from some servers, the echo and the line
    // delivered, one right after the other: the same line, with the same msgid when it has one.
    if (m_conn.isupport.same(target, m_conn.nickInUse)) {
        const QString line = message.tag(u"msgid") + u' ' + message.command.toUpper() + u' ' + text;
        if (line == lastToSelf)
            return true;
        m_conn.lastToSelf = line;
    }
    const std::optional<irc::Ctcp> ctcp = irc::ctcpOf(text);
    if (ctcp && ctcp->command != u"ACTION")
        return true; // the session's answers to CTCP requests are not shown
    const QString& nick = m_conn.nickInUse;
    if (message.is(u"NOTICE")) {
        show(event::Notice{.sender = nick, .to = target, .text = text, .own = true});
        return true;
    }
    const irc::ISupport& names = m_conn.isupport;
    const QStringView channel = irc::targetChannel(target, names.memberPrefixes, names.channelTypes);
    if (!irc::isChannelName(channel, names.channelTypes)) {
        show(event::PrivateMessage{.nick = nick, .to = target, .text = text, .own = true});
        return true;
    }
    const QString other = isCurrentChannel(channel) ? QString() : channel.toString();
    if (ctcp)
        show(event::Action{.nick = nick, .otherChannel = other, .text = ctcp->argument, .own = true});
    else
        show(event::Message{.nick = nick, .otherChannel = other, .text = text, .own = true});
    return true;
}
