#include "session/memberlist.h"

#include "irc/irctext.h"

#include <algorithm>

MemberList::MemberList(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MemberList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MemberList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Member& member = m_members[index.row()];
    if (role == Qt::DisplayRole)
        return member.entry;
    if (role == Qt::ToolTipRole && member.away) {
        // A tooltip reads markup: the reason, the server's text, is escaped inside a paragraph of its own.
        const QString reason = irc::shownName(member.awayReason);
        const QString text = reason.isEmpty() ? QStringLiteral("Away") : QStringLiteral("Away: ") + reason;
        return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
    }
    return {};
}

QString MemberList::entryAt(int row) const
{
    return row >= 0 && row < count() ? m_members[row].entry : QString();
}

QStringList MemberList::entries() const
{
    QStringList all;
    all.reserve(m_members.size());
    for (const Member& member : m_members)
        all << member.entry;
    return all;
}

void MemberList::setNaming(const QString& prefixes, irc::CaseMapping mapping)
{
    if (prefixes == m_prefixes && mapping == m_mapping)
        return;
    m_prefixes = prefixes;
    m_mapping = mapping;
    rebuildIndex();
}

QString MemberList::keyOf(QStringView entry) const
{
    return irc::foldCase(irc::entryNick(entry, m_prefixes), m_mapping);
}

int MemberList::find(QStringView nick) const
{
    return m_rows.value(irc::foldCase(nick, m_mapping), -1);
}

QString MemberList::nickAt(int row) const
{
    return irc::entryNick(entryAt(row), m_prefixes).toString();
}

void MemberList::addToIndex(int row)
{
    const QString key = keyOf(m_members[row].entry);
    const auto found = m_rows.find(key);
    if (found == m_rows.end()) {
        m_rows.insert(key, row);
        return;
    }
    if (*found == row)
        return;
    ++m_sharedKeys;
    *found = std::min(*found, row); // the first entry stands for the nick
}

void MemberList::dropFromIndex(int row)
{
    const QString key = keyOf(m_members[row].entry);
    const auto found = m_rows.find(key);
    if (found == m_rows.end() || *found != row) {
        if (found != m_rows.end())
            --m_sharedKeys; // a later duplicate of the indexed entry goes
        return;
    }
    m_rows.erase(found);
    if (m_sharedKeys == 0)
        return;
    // A duplicate further down now stands for the nick.
    for (int later = row + 1; later < count(); ++later) {
        if (keyOf(m_members[later].entry) == key) {
            m_rows.insert(key, later);
            --m_sharedKeys;
            return;
        }
    }
}

void MemberList::rebuildIndex()
{
    m_rows.clear();
    m_sharedKeys = 0;
    m_rows.reserve(m_members.size());
    for (int i = 0; i < count(); ++i)
        addToIndex(i);
}

void MemberList::setEntryAt(int row, const QString& entry)
{
    if (row < 0)
        return;
    if (row >= count()) {
        append(entry);
        return;
    }
    // Another member in this row holds nothing the earlier one held, and is not away for being there.
    Member& member = m_members[row];
    if (keyOf(member.entry) != keyOf(entry)) {
        member.held.clear();
        member.heldKnown = false;
        member.away = false;
        member.awayReason.clear();
    }
    replaceEntry(row, entry);
}

void MemberList::renameAt(int row, const QString& entry)
{
    if (row >= 0 && row < count())
        replaceEntry(row, entry);
}

void MemberList::replaceEntry(int row, const QString& entry)
{
    dropFromIndex(row);
    m_members[row].entry = entry;
    addToIndex(row);
    const QModelIndex changed = createIndex(row, 0);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void MemberList::append(const QString& entry)
{
    const int row = count();
    beginInsertRows({}, row, row);
    m_members.append({entry, QString(), false, false, QString()});
    addToIndex(row);
    endInsertRows();
}

void MemberList::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    dropFromIndex(row);
    m_members.removeAt(row);
    // The rows below move up by one.
    for (int i = row; i < count(); ++i) {
        const auto found = m_rows.find(keyOf(m_members[i].entry));
        if (found != m_rows.end() && *found == i + 1)
            *found = i;
    }
    endRemoveRows();
}

void MemberList::truncate(int keep)
{
    if (keep < 0 || keep >= count())
        return;
    beginRemoveRows({}, keep, count() - 1);
    m_members.resize(keep);
    rebuildIndex();
    endRemoveRows();
}

void MemberList::clear()
{
    if (m_members.isEmpty())
        return;
    beginResetModel();
    m_members.clear();
    m_rows.clear();
    m_sharedKeys = 0;
    endResetModel();
}

QString MemberList::heldAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Member& member = m_members[row];
    return member.heldKnown ? member.held : irc::entryPrefixes(member.entry, m_prefixes).toString();
}

void MemberList::setHeldAt(int row, const QString& held)
{
    if (row < 0 || row >= count())
        return;
    m_members[row].held = held;
    m_members[row].heldKnown = true;
}

void MemberList::forgetHeld()
{
    for (Member& member : m_members) {
        member.held.clear();
        member.heldKnown = false;
    }
}

void MemberList::setAwayAt(int row, bool away, const QString& reason)
{
    if (row < 0 || row >= count())
        return;
    Member& member = m_members[row];
    member.away = away;
    member.awayReason = away ? reason : QString();
    const QModelIndex changed = createIndex(row, 0);
    emit dataChanged(changed, changed, {Qt::ToolTipRole});
}

bool MemberList::awayAt(int row) const
{
    return row >= 0 && row < count() && m_members[row].away;
}
