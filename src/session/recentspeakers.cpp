#include "session/recentspeakers.h"

#include <algorithm>

void RecentSpeakers::spoke(QStringView nick, irc::CaseMapping mapping)
{
    if (nick.isEmpty())
        return;
    m_speakers.insert(irc::foldCase(nick, mapping), {nick.toString(), ++m_clock});
    // Pruned in batches, so that a flood of many speakers costs no more than one insert a line.
    if (m_speakers.size() > 2 * kKept)
        forgetOldest();
}

void RecentSpeakers::renamed(QStringView from, QStringView to, irc::CaseMapping mapping)
{
    const auto found = m_speakers.constFind(irc::foldCase(from, mapping));
    if (found == m_speakers.cend() || to.isEmpty())
        return;
    const quint64 when = found->when;
    m_speakers.erase(found);
    m_speakers.insert(irc::foldCase(to, mapping), {to.toString(), when});
}

void RecentSpeakers::forgetOldest()
{
    const quint64 oldestKept = m_clock > quint64(kKept) ? m_clock - quint64(kKept) + 1 : 0;
    m_speakers.removeIf([oldestKept](const auto& entry) { return entry.value().when < oldestKept; });
}

QStringList RecentSpeakers::latestFirst() const
{
    QList<Speaker> speakers = m_speakers.values();
    std::sort(speakers.begin(), speakers.end(), [](const Speaker& a, const Speaker& b) { return a.when > b.when; });
    if (speakers.size() > kKept)
        speakers.resize(kKept);
    QStringList nicks;
    nicks.reserve(speakers.size());
    for (const Speaker& speaker : speakers)
        nicks << speaker.nick;
    return nicks;
}

void RecentSpeakers::clear()
{
    m_speakers.clear();
    m_clock = 0;
}
