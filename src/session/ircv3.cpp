#include "session/dispatch.h"

bool IncomingDispatch::handleIrcv3(const irc::Message& message, bool shownRaw)
{
    // FAIL, WARN and NOTE: the command they are about, then a code and context, the text last.
    if (message.is(u"FAIL") || message.is(u"WARN") || message.is(u"NOTE")) {
        if (!shownRaw)
            m_sink.show({ChatEvent::Kind::StandardReply,
                         message.command.toUpper(),
                         {},
                         message.param(0),
                         message.params.size() >= 3 ? message.last() : QString()});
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
        m_sink.show({ChatEvent::Kind::Invited, message.nick(), message.param(1), message.param(0)});
        return true;
    }
    if (message.is(u"BATCH")) {
        const QString reference = message.param(0);
        // A server's history of a channel, or a bouncer's playback, is one block.
        if (reference.startsWith(u'+')) {
            const QString type = message.param(1);
            if (type == u"chathistory" || type.endsWith(u"/playback")) {
                m_playback = reference.mid(1);
                m_sink.show({ChatEvent::Kind::PlaybackStart, {}, message.param(2)});
            }
        } else if (reference.startsWith(u'-') && !m_playback.isEmpty() && reference.mid(1) == m_playback) {
            m_playback.clear();
            m_sink.show({ChatEvent::Kind::PlaybackEnd});
        }
        return true;
    }
    return false;
}
