/*
 * Keeps the ignore entries in stores that change together: a list in order of entry, the masks to
 * try one by one, and a hash of folded nicks for quick lookup. Adding or removing an entry updates
 * the list and whichever of the other two fits it. The hash is valid for one case mapping at a
 * time, so it is refolded before use when the mapping differs.
 */
#include "session/ignorelist.h"

#include "irc/irctext.h"

bool IgnoreList::add(const QString& entry, irc::CaseMapping mapping)
{
    if (entry.isEmpty())
        return false;
    if (irc::isMask(entry)) {
        if (indexOf(entry, mapping) >= 0)
            return false;
        m_masks << entry;
    } else {
        // Refolding comes before the insert, or the hash would mix keys of two mappings: "Bob[1]"
        // and "bob{1}" are one nick under RFC 1459 but two under ASCII.
        foldBy(mapping);
        const QString folded = irc::foldCase(entry, mapping);
        if (m_nicks.contains(folded))
            return false;
        m_nicks.insert(folded);
    }
    m_entries << entry;
    return true;
}

bool IgnoreList::remove(QStringView entry, irc::CaseMapping mapping)
{
    const qsizetype i = indexOf(entry, mapping);
    if (i < 0)
        return false;
    if (irc::isMask(entry)) {
        for (qsizetype m = 0; m < m_masks.size(); ++m) {
            if (irc::sameNick(m_masks[m], entry, mapping)) {
                m_masks.removeAt(m);
                break;
            }
        }
    } else {
        foldBy(mapping);
        m_nicks.remove(irc::foldCase(entry, mapping));
    }
    m_entries.removeAt(i);
    return true;
}

bool IgnoreList::ignores(QStringView nick, QStringView source, irc::CaseMapping mapping) const
{
    if (nick.isEmpty() || m_entries.isEmpty())
        return false; // the usual case: nothing folded for each line of a flood
    foldBy(mapping);
    if (m_nicks.contains(irc::foldCase(nick, mapping)))
        return true;
    for (const QString& mask : m_masks) {
        const bool whole = mask.contains(u'!') || mask.contains(u'@');
        if (irc::maskMatches(mask, whole ? source : nick, mapping))
            return true;
    }
    return false;
}

void IgnoreList::follow(QStringView nick, QStringView source, const QString& newNick, irc::CaseMapping mapping)
{
    // A new nick that reads as a mask is left out, because add() would store it as a pattern.
    if (!newNick.isEmpty() && !irc::isMask(newNick) && ignores(nick, source, mapping))
        add(newNick, mapping);
}

qsizetype IgnoreList::indexOf(QStringView entry, irc::CaseMapping mapping) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (irc::sameNick(m_entries[i], entry, mapping))
            return i;
    }
    return -1;
}

// Const because ignores() needs it: the hash is a cache, rebuilt from m_entries.
void IgnoreList::foldBy(irc::CaseMapping mapping) const
{
    if (mapping == m_foldedBy)
        return;
    m_foldedBy = mapping;
    m_nicks.clear();
    for (const QString& entry : m_entries) {
        if (!irc::isMask(entry))
            m_nicks.insert(irc::foldCase(entry, mapping));
    }
}
