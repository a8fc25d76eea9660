/*
 * Reads a CTCP request out of a message text and composes its answer: ctcpOf() upper-cases the
 * command, which ctcpReplyText() relies on because it compares exactly, while isReplyTarget()
 * judges on its own whether a nick can be written to.
 */
#include "irc/ctcp.h"

#include "irc/irctext.h"

#include <algorithm>

namespace irc {

std::optional<Ctcp> ctcpOf(QStringView text)
{
    if (!text.startsWith(u'\x01'))
        return std::nullopt;
    QStringView body = text.mid(1);
    if (const qsizetype end = body.indexOf(u'\x01'); end >= 0)
        body = body.left(end);
    // Only the first blank divides: "PING 12 34" gives the command PING and the argument "12 34".
    const qsizetype blank = body.indexOf(u' ');
    Ctcp ctcp;
    ctcp.command = (blank < 0 ? body : body.left(blank)).toString().toUpper();
    if (blank >= 0)
        ctcp.argument = body.mid(blank + 1).toString();
    return ctcp;
}

QString ctcpReplyText(const Ctcp& request, QStringView version, QStringView time)
{
    QString reply;
    if (request.command == u"VERSION")
        reply = QStringLiteral("VERSION ") + version.toString();
    else if (request.command == u"PING")
        reply = request.command + u' ' + shownName(request.argument).left(64);
    else if (request.command == u"TIME")
        reply = QStringLiteral("TIME ") + time.toString();
    else if (request.command == u"CLIENTINFO")
        reply = QStringLiteral("CLIENTINFO ACTION CLIENTINFO PING TIME VERSION");
    else
        return QString();
    // Trimming drops the blank that a PING without an argument leaves, so its reply is PING
    // between two 0x01.
    return u'\x01' + reply.trimmed() + u'\x01';
}

bool isReplyTarget(QStringView nick, QStringView channelTypes)
{
    if (nick.isEmpty() || nick[0] == u':' || isChannelName(nick, channelTypes))
        return false;
    return std::none_of(nick.begin(), nick.end(), [](QChar c) {
        return isControl(c) || c == u' ' || c == u',' || c == u'*' || c == u'?' || c == u'!' || c == u'@';
    });
}

} // namespace irc
