#pragma once

#include "irc/isupport.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    RecentSpeakers keeps who spoke in the channel last, for nick completion to offer them first: the latest
    kKept of them, each once (nicks compared by the server's case mapping), and follows their changes of nick.
*/
class RecentSpeakers {
public:
    static constexpr qsizetype kKept = 100;

    /*! \a nick said something in the channel. */
    void spoke(QStringView nick, irc::CaseMapping mapping);
    /*! \a from is known as \a to now; a speaker keeps its place. */
    void renamed(QStringView from, QStringView to, irc::CaseMapping mapping);
    /*! The speakers, the latest first. */
    QStringList latestFirst() const;
    void clear();

private:
    struct Speaker {
        QString nick;
        quint64 when = 0;
    };
    void forgetOldest();

    QHash<QString, Speaker> m_speakers; // folded nick -> the nick as last seen, and when it spoke
    quint64 m_clock = 0;
};
