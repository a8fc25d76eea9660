#pragma once

#include "irc/isupport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    RecentSpeakers keeps who spoke in the channel last, for nick completion to offer them first: the latest
    kKept of them, each once (nicks compared by the server's case mapping), and follows their changes of nick.

    Every channel message passes here, so a message costs one entry in a ring of the latest kRemembered
    speakers and nothing more; the ring is read, and its nicks compared, only when latestFirst() is asked.
*/
class RecentSpeakers {
public:
    static constexpr qsizetype kKept = 100;
    static constexpr qsizetype kRemembered = 512;

    /*! \a nick said something in the channel. */
    void spoke(const QString& nick);
    /*! \a from is known as \a to now; a speaker keeps its place. */
    void renamed(QStringView from, const QString& to, irc::CaseMapping mapping);
    /*! The speakers, the latest first, each once. */
    QStringList latestFirst(irc::CaseMapping mapping) const;
    void clear();

private:
    QList<QString> m_ring; // the latest speakers, at most kRemembered; the next one goes at m_next
    qsizetype m_next = 0;
};
