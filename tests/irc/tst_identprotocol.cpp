/*
 * Checks the text side of an ident server: finding port pairs in a request and writing the answer.
 * asksFor() tells whether a request contains one given pair, identQueries() lists the valid pairs
 * it holds, and identAnswer() builds the reply for a pair and a user name. The functions work on
 * strings alone, without a socket. The rows deal mainly with the spellings to accept and the near
 * misses that must not count as a match.
 */
#include "irc/identprotocol.h"

#include <QtTest>

// Needed for the test column of type Queries: Qt can store a QList as a column value once its
// element type is declared.
Q_DECLARE_METATYPE(irc::IdentPorts)

using Queries = QList<irc::IdentPorts>;

namespace QTest {
// QCOMPARE calls this to print the ports when two lists differ, for example "53024,16767"; without
// it the failure message could not show the values.
template <> char* toString(const irc::IdentPorts& ports)
{
    // The test library frees the text with delete[], so it has to come from qstrdup() and not
    // point into the temporary QByteArray.
    return qstrdup(QByteArray::number(ports.local) + ',' + QByteArray::number(ports.remote));
}
} // namespace QTest

class TstIdentQuery : public QObject {
    Q_OBJECT

private slots:
    void asksFor_data();
    void asksFor();
    void identQueries_data();
    void identQueries();
    void identAnswer_data();
    void identAnswer();
};

// clang-format off
void TstIdentQuery::asksFor_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("localPort");
    QTest::addColumn<int>("remotePort");
    QTest::addColumn<bool>("asked");

    // The forms the servers send (ngIRCd, InspIRCd, Ergo, ircd-hybrid, ircu, irc2).
    QTest::newRow("ngircd") << "53024 , 16767\r\n" << 53024 << 16767 << true;
    QTest::newRow("inspircd") << "55598,16768\r\n" << 55598 << 16768 << true;
    QTest::newRow("ergo") << "40188, 16769\r\n" << 40188 << 16769 << true;
    QTest::newRow("hybrid") << "35406, 16770\r\n" << 35406 << 16770 << true;
    QTest::newRow("ircu") << "41346 , 16901\r\n" << 41346 << 16901 << true;
    QTest::newRow("bare LF") << "53024 , 16767\n" << 53024 << 16767 << true;
    // The line end is not required, so a query can match before its CR LF has arrived.
    QTest::newRow("no line end") << "53024 , 16767" << 53024 << 16767 << true;
    QTest::newRow("blank before the comma only") << "53024 ,16767\r\n" << 53024 << 16767 << true;
    QTest::newRow("tabs around the comma") << "53024\t,\t16767\r\n" << 53024 << 16767 << true;
    QTest::newRow("text before") << "hello 53024 , 16767\r\n" << 53024 << 16767 << true;
    QTest::newRow("text after") << "53024 , 16767 : USERID\r\n" << 53024 << 16767 << true;
    // The pair is searched for anywhere in the text. Letters may touch it, but a further digit may
    // not, since that would make it another number.
    QTest::newRow("text right against it") << "x53024,16767y" << 53024 << 16767 << true;
    // A first query for another connection must not end the search.
    QTest::newRow("second of two queries") << "1234 , 6667\r\n53024 , 16767\r\n" << 53024 << 16767 << true;
    QTest::newRow("first of two queries") << "53024 , 16767\r\n1234 , 6667\r\n" << 53024 << 16767 << true;
    QTest::newRow("lowest and highest ports") << "1,65535\r\n" << 1 << 65535 << true;

    // The order carries meaning: the port on the answering side comes first. The same two numbers
    // reversed describe a different connection.
    QTest::newRow("swapped ports") << "16767 , 53024\r\n" << 53024 << 16767 << false;
    QTest::newRow("longer local port") << "153024 , 16767\r\n" << 53024 << 16767 << false;
    // The digits are compared as written, not by value: "053024" equals 53024 as a number but is
    // still no match.
    QTest::newRow("longer local port, leading zero") << "053024 , 16767\r\n" << 53024 << 16767 << false;
    QTest::newRow("longer remote port, leading zero") << "53024 , 016767\r\n" << 53024 << 16767 << false;
    // Here the port looked for is 3024, which is the tail of 53024. A plain substring search would
    // wrongly find it.
    QTest::newRow("local port that contains ours") << "53024 , 16767\r\n" << 3024 << 16767 << false;
    QTest::newRow("local port that starts with ours") << "53024 , 16767\r\n" << 5302 << 16767 << false;
    QTest::newRow("longer remote port") << "53024 , 167670\r\n" << 53024 << 16767 << false;
    QTest::newRow("remote port that contains ours") << "53024 , 16767\r\n" << 53024 << 6767 << false;
    // The same at the other end: 1676 is the beginning of 16767, so the digit after the match has
    // to be looked at as well.
    QTest::newRow("remote port that starts with ours") << "53024 , 16767\r\n" << 53024 << 1676 << false;
    QTest::newRow("other connection") << "53025 , 16767\r\n" << 53024 << 16767 << false;
    QTest::newRow("no comma") << "53024 16767\r\n" << 53024 << 16767 << false;
    QTest::newRow("other separator") << "53024 ; 16767\r\n" << 53024 << 16767 << false;
    QTest::newRow("only one port") << "53024\r\n" << 53024 << 16767 << false;
    QTest::newRow("garbage") << "GET / HTTP/1.0\r\n" << 53024 << 16767 << false;
    QTest::newRow("empty") << "" << 53024 << 16767 << false;
    // Half a query must not match on the strength of its first port; the text has to hold the
    // second one in full.
    QTest::newRow("split query, first half") << "53024 , 16" << 53024 << 16767 << false;
}
// clang-format on

void TstIdentQuery::asksFor()
{
    QFETCH(QString, request);
    QFETCH(int, localPort);
    QFETCH(int, remotePort);
    QFETCH(bool, asked);
    QCOMPARE(irc::asksFor(request, localPort, remotePort), asked);
}

// clang-format off
void TstIdentQuery::identQueries_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<Queries>("queries");

    QTest::newRow("one") << "53024 , 16767\r\n" << Queries{{53024, 16767}};
    // The pairs come out in the order of the request, and the list comparison depends on that
    // order.
    QTest::newRow("two in one request") << "53024 , 16767\r\n55598,16768\r\n"
                                        << Queries{{53024, 16767}, {55598, 16768}};
    // Valid ports run from 1 to 65535. A pair with either number outside that range is dropped
    // whole, not corrected.
    QTest::newRow("port 0 local") << "0 , 16767\r\n" << Queries{};
    QTest::newRow("port 0 remote") << "53024 , 0\r\n" << Queries{};
    QTest::newRow("local above 65535") << "65536 , 16767\r\n" << Queries{};
    QTest::newRow("remote above 65535") << "53024 , 70000\r\n" << Queries{};
    // The last five digits would make the valid port 53024, so the number has to be read whole and
    // then refused.
    QTest::newRow("six digits") << "153024 , 16767\r\n" << Queries{};
    // Twenty nines do not fit into 64 bits. The conversion has to fail here and not wrap round to
    // some valid port.
    QTest::newRow("very long number") << "99999999999999999999 , 16767\r\n" << Queries{};
    QTest::newRow("garbage") << "hello, world\r\n" << Queries{};
    // Commas without numbers give an empty list, the same result as an empty request.
    QTest::newRow("commas only") << ",,,\r\n" << Queries{};
    QTest::newRow("empty") << "" << Queries{};
}
// clang-format on

void TstIdentQuery::identQueries()
{
    QFETCH(QString, request);
    QFETCH(Queries, queries);
    QCOMPARE(irc::identQueries(request), queries);
}

// clang-format off
void TstIdentQuery::identAnswer_data()
{
    QTest::addColumn<int>("localPort");
    QTest::addColumn<int>("remotePort");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("answer");

    // The ports are written without blanks, whatever the query looked like. The text has no line
    // end, so the caller has to add it when sending.
    QTest::newRow("ngircd's query") << 53024 << 16767 << "john" << "53024,16767:USERID:UNIX:john";
    QTest::newRow("short ports") << 1 << 6667 << "ali.khan" << "1,6667:USERID:UNIX:ali.khan";
}
// clang-format on

void TstIdentQuery::identAnswer()
{
    QFETCH(int, localPort);
    QFETCH(int, remotePort);
    QFETCH(QString, userName);
    QFETCH(QString, answer);
    QCOMPARE(irc::identAnswer(localPort, remotePort, userName), answer);
}

QTEST_GUILESS_MAIN(TstIdentQuery)
#include "tst_identprotocol.moc"
