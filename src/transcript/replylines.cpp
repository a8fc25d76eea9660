#include "transcript/replylines.h"

#include "irc/irctext.h"
#include "transcript/shownlines.h"

#include <QDateTime>

namespace transcript {

namespace {

QString name(QStringView name)
{
    return irc::isolated(irc::shownName(name));
}

QString outside(QStringView text)
{
    return irc::isolated(irc::shownText(text));
}

// A time in seconds since 1970, as the transcript shows it; empty for what is no such time.
QString shownTime(QStringView seconds)
{
    bool ok = false;
    const qint64 value = seconds.toLongLong(&ok);
    if (!ok || value <= 0)
        return QString();
    return QDateTime::fromSecsSinceEpoch(value).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// The replies that go on from the nick they are about: "bob is an IRC operator".
bool readsOnFromTheNick(qint64 numeric)
{
    switch (numeric) {
    case 276: // has a client certificate
    case 307: // is a registered nick
    case 313: // is an IRC operator
    case 320: // what else the server says of the nick
    case 335: // is a bot
    case 338: // is actually user@host
    case 378: // is connecting from
    case 379: // is using modes
    case 671: // is using a secure connection
        return true;
    default:
        return false;
    }
}

QString plainReply(const event::Reply& event)
{
    if (event.about.isEmpty())
        return statusLine(outside(event.text));
    if (event.text.isEmpty())
        return statusLine(outside(event.about));
    if (readsOnFromTheNick(event.numeric))
        return statusLine(outside(event.about) + u' ' + outside(event.text));
    return statusLine(outside(event.about) + QStringLiteral(": ") + outside(event.text));
}

} // namespace

QString replyLine(const event::Reply& event)
{
    const QStringList about = event.about.split(u' ', Qt::SkipEmptyParts);
    const QString nick = about.value(0);
    switch (event.numeric) {
    case 311: // nick user host *
    case 314: // of /whowas
        if (about.size() >= 3)
            return statusLine(name(nick) + QStringLiteral(" is ") + name(about[1]) + u'@' + name(about[2]) +
                              reasonSuffix(outside(event.text)));
        break;
    case 312: // nick server
        if (about.size() >= 2)
            return statusLine(name(nick) + QStringLiteral(" is on ") + name(about[1]) +
                              reasonSuffix(outside(event.text)));
        break;
    case 317: { // nick seconds [signon]
        bool ok = false;
        const qint64 idle = about.value(1).toLongLong(&ok);
        if (!ok)
            break;
        QString shown = name(nick) + QStringLiteral(" has been idle %1 s").arg(idle);
        const QString signOn = shownTime(about.value(2));
        if (!signOn.isEmpty())
            shown += QStringLiteral(", signed on ") + signOn;
        return statusLine(shown);
    }
    case 319:
        if (about.size() == 1)
            return statusLine(name(nick) + QStringLiteral(" is on ") + outside(event.text));
        break;
    case 330: // nick account :is logged in as
        if (about.size() >= 2)
            return statusLine(name(nick) + u' ' + outside(event.text) + u' ' + name(about[1]));
        break;
    case 301:
        if (about.size() == 1)
            return statusLine(name(nick) + QStringLiteral(" is away: ") + outside(event.text));
        break;
    case 341: // nick channel, the channel the last parameter on some servers
        if (about.size() == 1 && !event.text.isEmpty())
            return statusLine(name(nick) + QStringLiteral(" has been invited to ") + name(event.text));
        if (about.size() >= 2)
            return statusLine(name(nick) + QStringLiteral(" has been invited to ") + name(about[1]));
        break;
    case 324: { // channel modes [arguments]
        if (about.isEmpty())
            break;
        QStringList modes = about.mid(1);
        modes << event.text;
        return statusLine(QStringLiteral("Modes of ") + name(nick) + QStringLiteral(": ") +
                          outside(modes.join(u' ').trimmed()));
    }
    case 329: {
        const QString created = shownTime(event.text);
        if (about.size() == 1 && !created.isEmpty())
            return statusLine(name(nick) + QStringLiteral(" was created on ") + created);
        break;
    }
    case 221:
        return statusLine(QStringLiteral("Your modes: ") +
                          outside(QStringList(about + QStringList{event.text}).join(u' ').trimmed()));
    case 353: // [=*@] channel :names
        if (!about.isEmpty())
            return statusLine(QStringLiteral("Names in ") + name(about.last()) + QStringLiteral(": ") +
                              outside(event.text));
        break;
    default:
        break;
    }
    return plainReply(event);
}

} // namespace transcript
