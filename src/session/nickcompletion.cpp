#include "session/nickcompletion.h"

#include <QHash>

#include <algorithm>

namespace {

// Words are parted by blanks; a nick holds none.
bool isBlank(QChar c)
{
    return c.isSpace();
}

} // namespace

QStringList NickCompletion::matches(QStringView prefix, const QStringList& nicks, const QStringList& recent,
                                    irc::CaseMapping mapping)
{
    if (prefix.isEmpty())
        return {};
    const QString folded = irc::foldCase(prefix, mapping);
    // The latest speakers' ranks, by folded nick: the latest is 0.
    QHash<QString, qsizetype> rank;
    for (qsizetype i = 0; i < recent.size(); ++i)
        rank.insert(irc::foldCase(recent[i], mapping), i);

    struct Match {
        QString nick;
        QString folded;
        qsizetype rank;
    };
    QList<Match> found;
    for (const QString& nick : nicks) {
        QString key = irc::foldCase(nick, mapping);
        if (!key.startsWith(folded))
            continue;
        const qsizetype r = rank.value(key, recent.size());
        found.append({nick, std::move(key), r});
    }
    std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.folded != b.folded ? a.folded < b.folded : a.nick < b.nick;
    });
    QStringList ordered;
    ordered.reserve(found.size());
    for (const Match& match : found) {
        // A nick the list holds twice (a server's duplicate) is offered once.
        if (ordered.isEmpty() || !irc::sameNick(ordered.constLast(), match.nick, mapping))
            ordered << match.nick;
    }
    return ordered;
}

std::optional<NickCompletion::Line> NickCompletion::tab(const Line& line, const QStringList& nicks,
                                                        const QStringList& recent, irc::CaseMapping mapping)
{
    // Tab again on the line as the last Tab left it: the next match.
    if (!m_matches.isEmpty() && line == m_left)
        return place((m_current + 1) % m_matches.size());

    reset();
    const qsizetype cursor = std::clamp<qsizetype>(line.cursor, 0, line.text.size());
    qsizetype start = cursor;
    while (start > 0 && !isBlank(line.text[start - 1]))
        --start;
    const QStringView word = QStringView(line.text).mid(start, cursor - start);
    m_matches = matches(word, nicks, recent, mapping);
    if (m_matches.isEmpty())
        return std::nullopt;
    m_before = line.text.left(start);
    m_after = line.text.mid(cursor);
    m_lineStart = start == 0;
    return place(0);
}

NickCompletion::Line NickCompletion::place(qsizetype match)
{
    m_current = match;
    QString completed = m_before + m_matches[match];
    qsizetype cursor = completed.size();
    if (m_lineStart) {
        // The ": " that addresses the member; a blank behind the cursor already stands for its blank, and
        // the cursor goes past it.
        completed += u':';
        const bool blankBehind = !m_after.isEmpty() && isBlank(m_after.front());
        if (!blankBehind)
            completed += u' ';
        cursor = completed.size() + (blankBehind ? 1 : 0);
    }
    m_left = {completed + m_after, cursor};
    return m_left;
}

void NickCompletion::reset()
{
    m_matches.clear();
    m_current = 0;
    m_before.clear();
    m_after.clear();
    m_lineStart = false;
    m_left = {};
}
