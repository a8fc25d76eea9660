#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

/*! The time a server says a line was said (the "time" tag of server-time, in UTC: 2024-05-01T12:30:00.000Z). */
namespace irc {

/*! The instant of a "time" tag; invalid when \a tag is not such a time. */
QDateTime serverTime(QStringView tag);

/*!
    What stands in front of a line said at \a said, which arrives at \a now: nothing for a live line (said 60 s
    before its arrival or later, or an invalid time), "[HH:MM] " when it was said today, "[YYYY-MM-DD HH:MM] "
    on an earlier day, in local time.
*/
QString timePrefix(const QDateTime& said, const QDateTime& now);

} // namespace irc
