#pragma once

#include "irc/isupport.h"

#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    The nicks the user ignores (/ignore), for as long as the program runs: their messages, notices and CTCP
    requests are neither shown nor answered. Nicks match as the server compares them (its CASEMAPPING), so
    the mapping is given with each question: it is the connection's, and a later connection may have another.
*/
class IgnoreList {
public:
    /*! Adds \a nick; false when it is ignored already. */
    bool add(const QString& nick, irc::CaseMapping mapping);
    /*! Removes \a nick; false when it was not ignored. */
    bool remove(QStringView nick, irc::CaseMapping mapping);
    bool contains(QStringView nick, irc::CaseMapping mapping) const;
    bool isEmpty() const { return m_nicks.isEmpty(); }

private:
    qsizetype indexOf(QStringView nick, irc::CaseMapping mapping) const;

    QStringList m_nicks; // as the user typed them
};
