/*
 * Parses a server's time tag and makes the local-time stamp for lines that arrive late.
 */
#include "irc/servertime.h"

namespace irc {

namespace {
constexpr qint64 kLiveSeconds = 60;
}

QDateTime serverTime(QStringView tag)
{
    if (tag.isEmpty())
        return QDateTime();
    QDateTime time = QDateTime::fromString(tag.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(tag.toString(), Qt::ISODate);
    return time;
}

QString timePrefix(const QDateTime& said, const QDateTime& now)
{
    // Exactly 60 seconds still counts as live and 61 does not. A time ahead of now gives a
    // negative difference and so no stamp.
    if (!said.isValid() || !now.isValid() || said.secsTo(now) <= kLiveSeconds)
        return QString();
    const QDateTime local = said.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return u'[' + local.toString(u"HH:mm") + QStringLiteral("] ");
    return u'[' + local.toString(u"yyyy-MM-dd HH:mm") + QStringLiteral("] ");
}

} // namespace irc
