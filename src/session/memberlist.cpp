#include "session/memberlist.h"

#include "irc/irctext.h"

#include <algorithm>

namespace {

// The view lays out all its rows each time it is told of a change (QListView does, whatever the change): during
// a long burst it is told no more often than every 25 ms, and 2 ms more per thousand rows, so that its layouts
// take about the same share of the time in a large channel as in a small one. The first change after a quiet
// moment goes at once.
constexpr qint64 kSettleGapMs = 25;
constexpr qint64 kRowsPerGapMs = 500;
// The members who left that are kept for those who join.
constexpr size_t kSpareMembers = 8192;

// Writes \a text into \a to's own storage when it has room, so that a string kept long is not one of the line's.
void copyInto(QString& to, QStringView text)
{
    to.resize(text.size());
    std::copy(text.begin(), text.end(), to.data());
}

} // namespace

MemberList::MemberList(QObject* parent)
    : QAbstractListModel(parent)
{
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &MemberList::settle);
}

MemberList::~MemberList() = default;

int MemberList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shownRows;
}

QVariant MemberList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shownRows)
        return {};
    const Member& member = *m_slots[size_t(index.row())];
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

MemberList::Member* MemberList::memberAt(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    if (m_dead == 0)
        return m_slots[size_t(row)].get();
    return m_slots[size_t(slotOfRow(row))].get();
}

void MemberList::buildRows() const
{
    // Each node holds the count of its range of slots, summed upwards in one pass.
    const size_t n = m_slots.size();
    m_rows.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        m_rows[i] += m_slots[i - 1]->gone ? 0 : 1;
        const size_t up = i + (i & (~i + 1));
        if (up <= n)
            m_rows[up] += m_rows[i];
    }
    m_rowsBuilt = true;
}

void MemberList::addRow()
{
    // The new node's range ends at the new slot: the members who stay in the part of it before that slot.
    const size_t i = m_slots.size();
    const size_t low = i & (~i + 1);
    int count = 1;
    for (size_t j = i - 1; j > i - low; j -= j & (~j + 1)) {
        count += m_rows[j];
        ++m_visited;
    }
    m_rows.push_back(count);
}

int MemberList::rowOfSlot(int slot) const
{
    if (!m_rowsBuilt)
        buildRows();
    int row = 0;
    for (size_t i = size_t(slot); i > 0; i -= i & (~i + 1)) {
        row += m_rows[i];
        ++m_visited;
    }
    return row;
}

int MemberList::slotOfRow(int row) const
{
    if (!m_rowsBuilt)
        buildRows();
    // Down the tree: the slot before which \a row members stay, the member there being the next to stay.
    size_t at = 0;
    int left = row;
    size_t step = 1;
    while (step * 2 <= m_slots.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        ++m_visited;
        if (at + step <= m_slots.size() && m_rows[at + step] <= left) {
            at += step;
            left -= m_rows[at];
        }
    }
    return int(at);
}

QString MemberList::entryAt(int row) const
{
    const Member* member = memberAt(row);
    return member ? member->entry : QString();
}

QStringList MemberList::entries() const
{
    QStringList all;
    all.reserve(count());
    for (const auto& member : m_slots) {
        if (!member->gone)
            all << member->entry;
    }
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

MemberList::Member* MemberList::member(QStringView nick) const
{
    irc::foldCaseInto(nick, m_mapping, m_lookup);
    const std::size_t found = m_index.find(m_lookup);
    return found == m_index.npos ? nullptr : m_index.at(found);
}

int MemberList::find(QStringView nick) const
{
    const Member* found = member(nick);
    if (!found)
        return -1;
    if (m_dead == 0)
        return found->slot;
    return rowOfSlot(found->slot);
}

QString MemberList::nickAt(int row) const
{
    return irc::entryNick(entryAt(row), m_prefixes).toString();
}

void MemberList::addToIndex(Member& member)
{
    irc::foldCaseInto(irc::entryNick(member.entry, m_prefixes), m_mapping, member.key);
    const std::size_t found = m_index.find(member.key);
    if (found == m_index.npos) {
        m_index.insert(&member);
        member.previousSame = &member;
        member.nextSame = nullptr;
        return;
    }
    if (member.previousSame)
        return; // in the chain already
    // A server's duplicate: into the chain in the order of the slots, looked for from its end, where joins go.
    Member* first = m_index.at(found);
    Member* last = first->previousSame;
    Member* after = last;
    while (after != first && after->slot > member.slot) {
        after = after->previousSame;
        ++m_visited;
    }
    if (after->slot > member.slot) {
        // The first entry stands for the nick.
        member.previousSame = last;
        member.nextSame = first;
        first->previousSame = &member;
        m_index.set(found, &member);
        return;
    }
    member.previousSame = after;
    member.nextSame = after->nextSame;
    if (after->nextSame)
        after->nextSame->previousSame = &member;
    else
        first->previousSame = &member;
    after->nextSame = &member;
}

void MemberList::dropFromIndex(Member& member)
{
    const std::size_t found = m_index.find(member.key);
    if (found == m_index.npos || !member.previousSame)
        return;
    Member* first = m_index.at(found);
    if (first == &member) {
        unindex(found);
        return;
    }
    // A later duplicate of the indexed entry goes.
    Member* before = member.previousSame;
    before->nextSame = member.nextSame;
    if (member.nextSame)
        member.nextSame->previousSame = before;
    else
        first->previousSame = before;
    member.previousSame = member.nextSame = nullptr;
}

void MemberList::unindex(std::size_t found)
{
    Member& member = *m_index.at(found);
    Member* next = member.nextSame;
    if (next) {
        // The duplicate next in the chain now stands for the nick.
        next->previousSame = member.previousSame;
        m_index.set(found, next);
    } else {
        m_index.erase(found);
    }
    member.previousSame = member.nextSame = nullptr;
}

void MemberList::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(std::size_t(count()));
    for (const auto& member : m_slots)
        member->previousSame = member->nextSame = nullptr;
    for (const auto& member : m_slots) {
        if (!member->gone)
            addToIndex(*member);
    }
}

void MemberList::markGone(Member& member)
{
    member.gone = true;
    ++m_dead;
    if (m_rowsBuilt) {
        for (size_t i = size_t(member.slot) + 1; i < m_rows.size(); i += i & (~i + 1)) {
            --m_rows[i];
            ++m_visited;
        }
    }
    changed(member.slot);
}

void MemberList::changed(int slot)
{
    if (slot < m_shownRows) {
        m_changedFirst = m_changedFirst < 0 ? slot : std::min(m_changedFirst, slot);
        m_changedLast = std::max(m_changedLast, slot);
    }
    if (m_settle.isActive())
        return;
    const qint64 gap = kSettleGapMs + m_shownRows / kRowsPerGapMs;
    const qint64 since = m_lastSettle.isValid() ? m_lastSettle.elapsed() : gap;
    m_settle.start(int(std::max<qint64>(0, gap - since)));
}

void MemberList::replaceEntry(Member& member, const QString& entry)
{
    // A new entry for the same nick (a names reply that lists it again, a mode change) keeps its place in
    // the index, and among the entries that share its key.
    irc::foldCaseInto(irc::entryNick(entry, m_prefixes), m_mapping, m_lookup);
    if (member.previousSame && m_lookup == member.key) {
        member.entry = entry;
    } else {
        dropFromIndex(member);
        member.entry = entry;
        addToIndex(member);
    }
    changed(member.slot);
}

void MemberList::drop(Member& member)
{
    dropFromIndex(member);
    markGone(member);
}

bool MemberList::remove(QStringView nick)
{
    // Found and dropped from the index in one lookup.
    irc::foldCaseInto(nick, m_mapping, m_lookup);
    const std::size_t found = m_index.find(m_lookup);
    if (found == m_index.npos)
        return false;
    Member& member = *m_index.at(found);
    unindex(found);
    markGone(member);
    return true;
}

bool MemberList::rename(QStringView nick, const QString& newNick)
{
    Member* found = member(nick);
    if (found)
        replaceEntry(*found, irc::entryPrefixes(found->entry, m_prefixes).toString() + newNick);
    return found != nullptr;
}

bool MemberList::changeHeld(QStringView nick, QChar prefix, bool give, QStringView ranked)
{
    Member* found = member(nick);
    if (!found)
        return false;
    QString held = heldOf(*found);
    held.remove(prefix);
    if (give)
        held += prefix;
    found->held = held;
    found->heldKnown = true;
    replaceEntry(*found, irc::memberEntry(irc::entryNick(found->entry, m_prefixes), held, ranked));
    return true;
}

void MemberList::setEntryAt(int row, const QString& entry)
{
    if (row < 0)
        return;
    if (row >= count()) {
        append(entry);
        return;
    }
    if (m_dead > 0)
        settle(); // rows are slots again
    // Another member in this row holds nothing the earlier one held, and is not away for being there.
    Member& member = *m_slots[size_t(row)];
    if (member.key != keyOf(entry)) {
        member.held.clear();
        member.heldKnown = false;
        member.away = false;
        member.awayReason.clear();
    }
    replaceEntry(member, entry);
}

void MemberList::renameAt(int row, const QString& entry)
{
    if (Member* member = memberAt(row))
        replaceEntry(*member, entry);
}

void MemberList::append(const QString& entry)
{
    std::unique_ptr<Member> member;
    if (m_spare.empty()) {
        member = std::make_unique<Member>();
        member->entry = entry;
    } else {
        member = std::move(m_spare.back());
        m_spare.pop_back();
        copyInto(member->entry, entry);
    }
    member->slot = int(m_slots.size());
    m_slots.push_back(std::move(member));
    if (m_rowsBuilt)
        addRow();
    addToIndex(*m_slots.back());
    changed(m_slots.back()->slot);
}

void MemberList::removeAt(int row)
{
    if (Member* member = memberAt(row))
        drop(*member);
}

void MemberList::truncate(int keep)
{
    if (keep < 0 || keep >= count())
        return;
    for (const auto& member : m_slots) {
        if (member->gone)
            continue;
        if (keep > 0) {
            --keep;
            continue;
        }
        member->gone = true;
        ++m_dead;
        changed(member->slot);
    }
    m_rowsBuilt = false;
    rebuildIndex();
}

void MemberList::clear()
{
    if (m_slots.empty())
        return;
    m_settle.stop();
    beginResetModel();
    m_slots.clear();
    m_spare.clear();
    m_index.clear();
    m_rowsBuilt = false;
    m_dead = 0;
    m_shownRows = 0;
    m_changedFirst = m_changedLast = -1;
    endResetModel();
}

QString MemberList::heldOf(const Member& member) const
{
    return member.heldKnown ? member.held : irc::entryPrefixes(member.entry, m_prefixes).toString();
}

QString MemberList::heldAt(int row) const
{
    const Member* member = memberAt(row);
    return member ? heldOf(*member) : QString();
}

void MemberList::setHeldAt(int row, const QString& held)
{
    if (Member* member = memberAt(row)) {
        member->held = held;
        member->heldKnown = true;
    }
}

void MemberList::forgetHeld()
{
    for (const auto& member : m_slots) {
        member->held.clear();
        member->heldKnown = false;
    }
}

void MemberList::settle()
{
    m_settle.stop();
    m_lastSettle.start();
    const int shown = m_shownRows;
    const int first = m_changedFirst;
    const int last = m_changedLast;
    m_changedFirst = m_changedLast = -1;
    if (m_dead == 0) {
        // Entries changed in place, and members joined at the end: a range each.
        if (first >= 0)
            emit dataChanged(createIndex(first, 0), createIndex(last, 0), {Qt::DisplayRole, Qt::ToolTipRole});
        if (int(m_slots.size()) > shown) {
            beginInsertRows({}, shown, int(m_slots.size()) - 1);
            m_shownRows = int(m_slots.size());
            endInsertRows();
        }
        return;
    }

    // Members left: their slots are closed in one pass, and the view told once. A row the view holds on to
    // (its current row) follows its member, or goes to the member below when its own left. The layout change
    // only takes rows away; members who joined since are told as inserted rows after it.
    emit layoutAboutToBeChanged();
    std::vector<int> rowOf(size_t(shown), 0); // the new row of each row shown; -1 - the next row when gone
    int to = 0;
    int kept = 0; // the rows shown that stay
    for (size_t from = 0; from < m_slots.size(); ++from) {
        const bool gone = m_slots[from]->gone;
        if (from < size_t(shown))
            rowOf[from] = gone ? -1 - to : to;
        if (gone) {
            keepSpare(std::move(m_slots[from]));
            continue;
        }
        if (size_t(to) != from)
            m_slots[size_t(to)] = std::move(m_slots[from]);
        m_slots[size_t(to)]->slot = to;
        ++to;
        if (from < size_t(shown))
            kept = to;
    }
    m_slots.resize(size_t(to));
    m_dead = 0;
    m_rowsBuilt = false;
    m_shownRows = kept;
    const QModelIndexList held = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(held.size());
    for (const QModelIndex& index : held) {
        int row = index.row() < shown ? rowOf[size_t(index.row())] : -1;
        if (row < 0)
            row = std::min(-1 - row, kept - 1);
        moved << (row >= 0 ? createIndex(row, 0) : QModelIndex());
    }
    changePersistentIndexList(held, moved);
    emit layoutChanged();
    if (to > kept) {
        beginInsertRows({}, kept, to - 1);
        m_shownRows = to;
        endInsertRows();
    }
}

void MemberList::keepSpare(std::unique_ptr<Member> member)
{
    if (m_spare.size() >= kSpareMembers)
        return;
    // Its entry's and its key's storage stay, to be written over by the next member's.
    member->held.clear();
    member->heldKnown = false;
    member->away = false;
    member->awayReason.clear();
    member->gone = false;
    member->previousSame = member->nextSame = nullptr;
    m_spare.push_back(std::move(member));
}

void MemberList::setAwayAt(int row, bool away, const QString& reason)
{
    Member* member = memberAt(row);
    if (!member)
        return;
    member->away = away;
    member->awayReason = away ? reason : QString();
    changed(member->slot);
}

bool MemberList::setAway(QStringView nick, bool away, const QString& reason)
{
    Member* found = member(nick);
    if (!found)
        return false;
    found->away = away;
    found->awayReason = away ? reason : QString();
    changed(found->slot);
    return true;
}

bool MemberList::awayAt(int row) const
{
    const Member* member = memberAt(row);
    return member && member->away;
}
