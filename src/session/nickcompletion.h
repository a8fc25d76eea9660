#pragma once

#include "irc/isupport.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

/*!
    NickCompletion is what Tab does in the outgoing box. When the word before the cursor is the start of a
    member's nick (compared without regard to case, by the server's case mapping), Tab puts the whole nick in
    its place; a nick that stands at the start of the line gets ": " behind it, to address that member. Each
    further Tab, as long as the line is as the last one left it, puts the next match there instead, round and
    round: those who spoke last come first, the others follow in alphabetical order.

    When nothing matches (an empty box, a blank before the cursor, a word that starts no member's nick), Tab
    completes nothing and is left to move the focus.
*/
class NickCompletion {
public:
    /*! What the box holds, and where its cursor stands. */
    struct Line {
        QString text;
        qsizetype cursor = 0;
        bool operator==(const Line& other) const = default;
    };

    /*!
        The nicks of \a nicks that \a prefix starts, by \a mapping, in the order Tab offers them: those of
        \a recent (the latest speaker first) in that order, then the others sorted by their folded form. An
        empty prefix matches nothing.
    */
    static QStringList matches(QStringView prefix, const QStringList& nicks, const QStringList& recent,
                               irc::CaseMapping mapping);

    /*!
        Tab in \a line, among the members \a nicks, \a recent the latest speakers (the latest first): the line
        with a nick completed, or nothing when there is nothing to complete.
    */
    std::optional<Line> tab(const Line& line, const QStringList& nicks, const QStringList& recent,
                            irc::CaseMapping mapping);

    /*! Forgets the matches of the last Tab: the next Tab completes afresh. */
    void reset();

private:
    Line place(qsizetype match);

    QStringList m_matches;
    qsizetype m_current = 0;
    QString m_before; // what stands before the completed word
    QString m_after;  // what stood behind the cursor
    bool m_lineStart = false;
    Line m_left; // the line as the last completion left it
};
