#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct ServerRow {
    QString label;
    QString host;
    int port = 0;
    /*! Encrypted: the connection is made over TLS (an ircs:// server). */
    bool tls = false;

    friend bool operator==(const ServerRow&, const ServerRow&) = default;
};

/*!
    The fixed list of chat servers the user picks from, in the order the server picker shows them.

    The lookup compares the picked label exactly with every row but the last and takes the first that is
    equal; any other text gets the last row, the default.
*/
class ServerTable {
public:
    /*! The 21 built-in rows; the first, "DAL NET", is the pick shown at start. */
    static ServerTable standard();

    /*! Puts \a row in front of the others (a server named on the command line). */
    void prepend(const ServerRow& row) { m_rows.prepend(row); }

    const QList<ServerRow>& rows() const { return m_rows; }
    QStringList labels() const;
    ServerRow lookup(const QString& label) const;

private:
    QList<ServerRow> m_rows;
};
