/*
 * Reads the standard server table and pins down its rows, labels, ports and lookups. Each test
 * takes its own table from ServerTable::standard(), so no test depends on what another did, and
 * the one that adds a row changes only its local table. Row numbers in the test data count from 1,
 * while the lists count from 0, hence the conversions by one.
 */
#include "session/servertable.h"

#include <QSet>
#include <QtTest>

// Nothing here resolves or connects to the table's hosts: the rows are only read.
class TstServerTable : public QObject {
    Q_OBJECT

private slots:
    void hasTheRowsInPickerOrder();
    void portsByNetwork();
    void hostsAreDifferent();
    void ircnetRowsAreLabelledByHost();
    void lookup_data();
    void lookup();
    void prependedRowComesFirstAndIsFound();
};

void TstServerTable::hasTheRowsInPickerOrder()
{
    const ServerTable table = ServerTable::standard();
    QCOMPARE(table.rows().size(), 21);
    QCOMPARE(table.labels().size(), 21);
    QCOMPARE(table.labels().first(), QStringLiteral("DAL NET"));
    QCOMPARE(table.rows().first().port, 7000);

    // Compared by position and character for character, blanks included: "US, OHIO" has a blank
    // after its comma, "US,OHIO, CINCINNATI" has none after its first.
    const QStringList fixed = {
        "DAL NET",
        "EU DAL NET",
        QString(), // rows 3 to 5 are labelled by their hosts
        QString(),
        QString(),
        "SWEDEN, LUND",
        "SWEDEN, STOCKHOLM",
        "US, FLORIDA",
        "US, OHIO",
        "US, CA",
        "CANADA, BC, VANCOUVER",
        "EUROPE,UK, LONDON",
        "US,ARIZONA, PHOENIX",
        "US,GEORGIA, ATLANTA",
        "US,KANAS, MANHATTAN",
        "BRAZIL,BA, SALVADOR",
        "BRAZIL,PE, CURUARA",
        "US,OHIO, CINCINNATI",
        "US,COLUMBIA, ASPEN",
        "US,MICHIGAN, ROCHESTER",
        "US, ATLANTA",
    };
    for (qsizetype i = 0; i < fixed.size(); ++i) {
        // Only a null string skips a row; an empty literal would still be compared.
        if (!fixed.at(i).isNull())
            QCOMPARE(table.labels().at(i), fixed.at(i));
    }
    // labels() and rows() must run in parallel, so that an index into one names the same server in
    // the other.
    for (qsizetype i = 0; i < table.rows().size(); ++i)
        QCOMPARE(table.labels().at(i), table.rows().at(i).label);
}

void TstServerTable::portsByNetwork()
{
    const QList<ServerRow> rows = ServerTable::standard().rows();
    // Numbers from 1: index 5 is row 6 and expects 7000, index 9 is row 10 and expects 6667.
    const QSet<int> dalnetRows = {1, 2, 6, 7, 8, 9};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int row = int(i) + 1;
        QCOMPARE(rows.at(i).port, dalnetRows.contains(row) ? 7000 : 6667);
        if (dalnetRows.contains(row))
            QVERIFY2(rows.at(i).host.endsWith(QStringLiteral(".dal.net")), qPrintable(rows.at(i).host));
    }
}

void TstServerTable::hostsAreDifferent()
{
    const ServerTable table = ServerTable::standard();
    QSet<QString> hosts;
    for (const ServerRow& row : table.rows()) {
        QVERIFY(!row.host.isEmpty());
        QVERIFY(!row.host.contains(u' '));
        // Host names ignore case, so lower case makes two spellings of one host a single entry,
        // and the set then falls short of 21.
        hosts.insert(row.host.toLower());
    }
    QCOMPARE(hosts.size(), 21);
}

void TstServerTable::ircnetRowsAreLabelledByHost()
{
    const QList<ServerRow> rows = ServerTable::standard().rows();
    // Indexes 2 to 4 are rows 3 to 5, the ones left null in the list of fixed labels.
    for (qsizetype i = 2; i <= 4; ++i) {
        const ServerRow& row = rows.at(i);
        QVERIFY2(row.host.contains(QStringLiteral("ircnet")), qPrintable(row.host));
        // The label is worked out from the host: "irc.ircnet.test" would give "IRC IRCNET TEST".
        QString label = row.host.toUpper();
        label.replace(u'.', u' ');
        QCOMPARE(row.label, label);
        QVERIFY(!row.label.contains(u'.'));
    }
}

// clang-format off
void TstServerTable::lookup_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("row"); // 1-based

    QTest::newRow("DAL NET") << "DAL NET" << 1;
    QTest::newRow("EU DAL NET") << "EU DAL NET" << 2;
    QTest::newRow("US, OHIO") << "US, OHIO" << 9;
    QTest::newRow("US,OHIO, CINCINNATI") << "US,OHIO, CINCINNATI" << 18;
    QTest::newRow("US,GEORGIA, ATLANTA") << "US,GEORGIA, ATLANTA" << 14;
    QTest::newRow("US,MICHIGAN, ROCHESTER") << "US,MICHIGAN, ROCHESTER" << 20;
    QTest::newRow("US, ATLANTA") << "US, ATLANTA" << 21;
    // From here on no label matches exactly, and the lookup answers with the last row, 21, instead
    // of failing.
    QTest::newRow("unknown label") << "MARS, OLYMPUS" << 21;
    QTest::newRow("empty") << "" << 21;
    QTest::newRow("case counts") << "us, ohio" << 21;
    QTest::newRow("blanks count") << "US,OHIO" << 21;
    QTest::newRow("trailing blank counts") << "US, OHIO " << 21;
}
// clang-format on

void TstServerTable::lookup()
{
    QFETCH(QString, label);
    QFETCH(int, row);
    const ServerTable table = ServerTable::standard();
    QCOMPARE(table.lookup(label), table.rows().at(row - 1));
}

void TstServerTable::prependedRowComesFirstAndIsFound()
{
    ServerTable table = ServerTable::standard();
    // Copied before the table changes, to compare with what the same lookup gives after the
    // prepend.
    const ServerRow ohio = table.lookup(QStringLiteral("US, OHIO"));
    QVERIFY(ohio.host.endsWith(QStringLiteral(".dal.net")));
    QCOMPARE(ohio.port, 7000);
    const ServerRow atlanta = table.lookup(QStringLiteral("US, ATLANTA"));
    QCOMPARE(atlanta.port, 6667);

    const ServerRow local{QStringLiteral("127.0.0.1:16667"), QStringLiteral("127.0.0.1"), 16667};
    table.prepend(local);
    QCOMPARE(table.rows().size(), 22);
    QCOMPARE(table.labels().first(), local.label);
    QCOMPARE(table.lookup(local.label), local);
    // The others are found as before; the default is still the last row.
    QCOMPARE(table.lookup(QStringLiteral("US, OHIO")), ohio);
    QCOMPARE(table.lookup(QStringLiteral("DAL NET")).port, 7000);
    QCOMPARE(table.lookup(QStringLiteral("MARS")), atlanta);
}

QTEST_GUILESS_MAIN(TstServerTable)
#include "tst_servertable.moc"
