#pragma once

#include "irc/isupport.h"
#include "session/keyindex.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>

#include <memory>
#include <vector>

/*!
    MemberList is the channel's member list, owned by the session and shown by the window's list view: one
    row per member, its entry as the server names it, mode prefixes included ("@opper"; the highest only of
    several that a names reply gives), in the order the list is kept (the names reply's order, joins at the
    end).

    A member is found by its nick through an index keyed by the nick with its case folded by the server's
    case mapping, so the prefixes in front of an entry and the case of a nick do not matter. A join, a
    departure, a rename or a mode change of a member found by nick costs the same in a channel of fifty
    thousand as in one of ten: a member who goes leaves a gap that is closed with the others in one pass.
    Until then a row is found through a tree of counts of the members who stay (a Fenwick tree, built when
    it is first needed after a departure), and a nick that the server lists twice keeps its entries in a chain
    in their order, the first in the index: a lookup by row or by nick reads a few entries, not the list.

    The view is told in batches: the changes of a burst of lines are kept and shown together once the event
    loop runs again (settle()), and during a long burst no more often than the view's layout of all its rows
    allows (every 25 ms, 2 ms more per thousand rows), as one insertion at the end, one range of changed rows, or one change of the
    layout that takes away the rows of the members who left and keeps the view's current row on its member,
    followed by one insertion of those who joined. Until then the view sees the rows as it was last told. count(), entries() and the reads by row or nick always tell the list as it stands.

    A member who left is kept for the next one to join (up to a few thousand of them), its strings' storage
    written over: the joins and departures of a busy channel then leave the heap as it was.

    Beside its entry a member keeps the prefixes it holds beyond the highest one its entry shows, as MODE
    changes tell them (a member who is both operator and voiced shows as "@bob", and stays voiced when the
    operator mode goes), and whether it is away: an away member's row has a tooltip that says so.
*/
class MemberList : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MemberList(QObject* parent = nullptr);
    ~MemberList() override;

    /*! The rows the view has been told of. */
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int count() const { return int(m_slots.size()) - m_dead; }
    QString entryAt(int row) const;
    QStringList entries() const;

    /*! How entries are read: the member prefixes that may stand before a nick, and how case is folded. */
    void setNaming(const QString& prefixes, irc::CaseMapping mapping);
    const QString& prefixes() const { return m_prefixes; }

    /*! The row of \a nick's entry; -1 when it is not listed. */
    int find(QStringView nick) const;
    /*! The nick of the entry at \a row, without its prefixes. */
    QString nickAt(int row) const;

    // Changes by nick: the member is found through the index; false when it is not listed.
    /*! The member leaves the list. */
    bool remove(QStringView nick);
    /*! The member is known by \a newNick now: it keeps its place, its prefixes and what it holds. */
    bool rename(QStringView nick, const QString& newNick);
    /*! A MODE gives (\a give) or takes the member prefix \a prefix; the entry shows the highest held of \a ranked. */
    bool changeHeld(QStringView nick, QChar prefix, bool give, QStringView ranked);

    // Changes by row, as the names reply writes the list.
    /*! Replaces the entry at \a row; at or past the end, adds \a entry as the last one. */
    void setEntryAt(int row, const QString& entry);
    /*! The member at \a row is known by another entry now (a new nick): it keeps what it holds. */
    void renameAt(int row, const QString& entry);
    void append(const QString& entry);
    void removeAt(int row);
    /*! Keeps the first \a count entries. */
    void truncate(int count);
    void clear();

    /*! The prefixes the member at \a row holds: those MODE changes told, else those its entry shows. */
    QString heldAt(int row) const;
    void setHeldAt(int row, const QString& held);
    /*! Forgets what MODE changes told: a new names reply says anew who holds what. */
    void forgetHeld();

    /*! The member at \a row is away, with \a reason (which may be empty); or back, when \a away is false. */
    void setAwayAt(int row, bool away, const QString& reason = {});
    /*! The same for the member \a nick; false when it is not listed. */
    bool setAway(QStringView nick, bool away, const QString& reason = {});
    bool awayAt(int row) const;

    /*! Tells the view what changed since it was last told, at once; the event loop does it after a burst. */
    void settle();

    /*! The entries, and the nodes of the row tree, that finding members by row or by nick has read (not the
        passes over the whole list that settle() and a names reply's end make), for the tests of their work. */
    qint64 visited() const { return m_visited; }

private:
    struct Member {
        QString entry;
        QString key; // the entry's nick, folded: its key in the index
        QString held;
        bool heldKnown = false;
        bool away = false;
        QString awayReason;
        bool gone = false; // left the list; its slot is closed at the next settle()
        int slot = 0;      // its place in m_slots
        // The other entries with the same key, in the order of their slots; the first is in the index. The
        // first's previous is the last (itself when alone); null for a member in no chain.
        Member* previousSame = nullptr;
        Member* nextSame = nullptr;
    };

    QString keyOf(QStringView entry) const;
    Member* member(QStringView nick) const;
    Member* memberAt(int row) const;
    QString heldOf(const Member& member) const;
    void replaceEntry(Member& member, const QString& entry);
    void drop(Member& member);
    void addToIndex(Member& member);
    void dropFromIndex(Member& member);
    void unindex(std::size_t found);
    void markGone(Member& member);
    // The tree of the members who stay, by slot: built when a row is looked up with members gone.
    void buildRows() const;
    void addRow();
    int rowOfSlot(int slot) const;
    int slotOfRow(int row) const;
    void rebuildIndex();
    void changed(int slot);
    void keepSpare(std::unique_ptr<Member> member);

    // The members in their order; those gone stay in their slots, as the view last saw them, until settle().
    std::vector<std::unique_ptr<Member>> m_slots;
    std::vector<std::unique_ptr<Member>> m_spare; // members who left, for those who join
    KeyIndex<Member> m_index;                     // folded nick -> its first entry's member
    mutable std::vector<int> m_rows;              // the Fenwick tree (from 1) of the members who stay, when m_rowsBuilt
    mutable bool m_rowsBuilt = false;
    mutable qint64 m_visited = 0;
    int m_dead = 0;          // members gone whose slots are not closed yet
    int m_shownRows = 0;     // the rows the view has been told of
    int m_changedFirst = -1; // the range of slots whose entries changed since the view was told
    int m_changedLast = -1;
    QTimer m_settle;
    QElapsedTimer m_lastSettle;
    mutable QString m_lookup; // a nick folded for a lookup, its storage used again
    QString m_prefixes = QStringLiteral("~&@%+");
    irc::CaseMapping m_mapping = irc::CaseMapping::Rfc1459;
};
