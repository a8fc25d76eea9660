/*
 * Add, remove and contains all rest on one linear search that compares nicks under the caller's
 * case mapping, so an entry can match differently when the mapping changes.
 */
#include "session/ignorelist.h"

bool IgnoreList::add(const QString& nick, irc::CaseMapping mapping)
{
    if (indexOf(nick, mapping) >= 0)
        return false;
    m_nicks << nick;
    return true;
}

bool IgnoreList::remove(QStringView nick, irc::CaseMapping mapping)
{
    const qsizetype i = indexOf(nick, mapping);
    if (i < 0)
        return false;
    m_nicks.removeAt(i);
    return true;
}

bool IgnoreList::contains(QStringView nick, irc::CaseMapping mapping) const
{
    // An empty nick is never ignored, whatever the list holds.
    return !nick.isEmpty() && indexOf(nick, mapping) >= 0;
}

qsizetype IgnoreList::indexOf(QStringView nick, irc::CaseMapping mapping) const
{
    for (qsizetype i = 0; i < m_nicks.size(); ++i) {
        if (irc::sameNick(m_nicks[i], nick, mapping))
            return i;
    }
    return -1;
}
