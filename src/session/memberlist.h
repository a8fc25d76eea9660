#pragma once

#include "irc/isupport.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

/*!
    MemberList is the channel's member list, owned by the session and shown by the window's list view: one
    row per member, its entry as the server names it, mode prefixes included ("@opper"; the highest only of
    several that a names reply gives), in the order the list is kept (the names reply's order, joins at the
    end).

    A member is found by its nick through an index keyed by the nick with its case folded by the server's
    case mapping, so the prefixes in front of an entry and the case of a nick do not matter.

    Beside its entry a member keeps the prefixes it holds beyond the highest one its entry shows, as MODE
    changes tell them (a member who is both operator and voiced shows as "@bob", and stays voiced when the
    operator mode goes), and whether it is away: an away member's row has a tooltip that says so.
*/
class MemberList : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MemberList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int count() const { return int(m_members.size()); }
    QString entryAt(int row) const;
    QStringList entries() const;

    /*! How entries are read: the member prefixes that may stand before a nick, and how case is folded. */
    void setNaming(const QString& prefixes, irc::CaseMapping mapping);
    const QString& prefixes() const { return m_prefixes; }

    /*! The row of \a nick's entry; -1 when it is not listed. */
    int find(QStringView nick) const;
    /*! The nick of the entry at \a row, without its prefixes. */
    QString nickAt(int row) const;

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
    bool awayAt(int row) const;

private:
    struct Member {
        QString entry;
        QString held;
        bool heldKnown = false;
        bool away = false;
        QString awayReason;
    };

    QString keyOf(QStringView entry) const;
    void replaceEntry(int row, const QString& entry);
    void addToIndex(int row);
    void dropFromIndex(int row);
    void rebuildIndex();

    QList<Member> m_members;
    QHash<QString, int> m_rows; // folded nick -> its first row
    int m_sharedKeys = 0;       // entries whose key an earlier entry holds already (a server's duplicate)
    QString m_prefixes = QStringLiteral("~&@%+");
    irc::CaseMapping m_mapping = irc::CaseMapping::Rfc1459;
};
