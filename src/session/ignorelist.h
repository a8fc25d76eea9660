#pragma once

#include "irc/isupport.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    The nicks and masks the user ignores (/ignore), for as long as the program runs: their messages, notices,
    CTCP requests and invitations are neither shown nor answered. An entry is a nick ("bob") or a mask of a
    source, "nick!user@host" with '*' and '?' (irc::maskMatches): a mask with '!' or '@' is matched against
    the whole source, one without against the nick alone. Nicks and masks compare as the server compares
    nicks (its CASEMAPPING), so the mapping is given with each question: it is the connection's, and a later
    connection may have another.

    An ignored sender who changes nick stays ignored: the new nick is added beside the old (follow()). The
    nicks are kept folded in a hash, so that a sender's many changes cost a lookup each.
*/
class IgnoreList {
public:
    /*! Adds \a entry, a nick or a mask; false when it is ignored already. */
    bool add(const QString& entry, irc::CaseMapping mapping);
    /*! Removes \a entry; false when it was not ignored. */
    bool remove(QStringView entry, irc::CaseMapping mapping);
    /*! True when the sender \a nick, whose line came from \a source ("nick!user@host"), is ignored. */
    bool ignores(QStringView nick, QStringView source, irc::CaseMapping mapping) const;
    /*! The sender \a nick of \a source is known by \a newNick now: when it is ignored, so is \a newNick. */
    void follow(QStringView nick, QStringView source, const QString& newNick, irc::CaseMapping mapping);
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    qsizetype indexOf(QStringView entry, irc::CaseMapping mapping) const;
    void foldBy(irc::CaseMapping mapping) const;

    QStringList m_entries; // as the user typed them, and the nicks followed
    QStringList m_masks;   // the masks among them
    // The nicks among them, folded by m_foldedBy.
    mutable QSet<QString> m_nicks;
    mutable irc::CaseMapping m_foldedBy = irc::CaseMapping::Rfc1459;
};
