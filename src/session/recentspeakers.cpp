/*
 * Each spoken line writes at most one ring entry, and reading walks backwards from m_next, the
 * slot after the newest entry, skipping nicks already seen.
 */
#include "session/recentspeakers.h"

#include <QSet>

void RecentSpeakers::spoke(const QString& nick)
{
    if (nick.isEmpty())
        return;
    // One speaker's run of lines takes one entry.
    if (!m_ring.isEmpty() && m_ring[(m_next + kRemembered - 1) % kRemembered] == nick)
        return;
    if (m_ring.size() < kRemembered) {
        m_ring.append(nick);
        m_next = m_ring.size() % kRemembered;
        return;
    }
    m_ring[m_next] = nick;
    m_next = (m_next + 1) % kRemembered;
}

void RecentSpeakers::renamed(QStringView from, const QString& to, irc::CaseMapping mapping)
{
    if (to.isEmpty())
        return;
    // One speaker can hold several entries, so the whole ring is renamed in place.
    for (QString& nick : m_ring) {
        if (irc::sameNick(nick, from, mapping))
            nick = to;
    }
}

QStringList RecentSpeakers::latestFirst(irc::CaseMapping mapping) const
{
    QStringList nicks;
    QSet<QString> seen;
    const qsizetype count = m_ring.size();
    for (qsizetype i = 0; i < count && nicks.size() < kKept; ++i) {
        // Adding 2 * count keeps the dividend positive, as % would keep a minus sign: with 3
        // entries and m_next 3, i = 0 gives 8 % 3 = 2, the newest.
        const QString& nick = m_ring[(m_next - 1 - i + 2 * count) % count];
        const QString key = irc::foldCase(nick, mapping);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        nicks << nick;
    }
    return nicks;
}

void RecentSpeakers::clear()
{
    m_ring.clear();
    m_next = 0;
}
