/*
 * Checks the text put before a message that was said some time before it arrived. serverTime turns
 * the value of a time tag into a date, and timePrefix compares it with the arrival time and gives
 * a local time, a local date and time, or nothing. The expected texts depend on the time zone that
 * initTestCase sets before the rows run.
 */
#include "irc/servertime.h"

#include <QtTest>

#include <ctime>

class TstServerTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void prefix_data();
    void prefix();
};

void TstServerTime::initTestCase()
{
    // Local time two hours ahead of UTC, all year.
    qputenv("TZ", "XYZ-2");
    // Makes the C library read TZ again. In POSIX notation the sign is reversed, so "XYZ-2" lies
    // east of UTC.
    tzset();
}

// clang-format off
void TstServerTime::prefix_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("now"); // UTC
    QTest::addColumn<QString>("prefix");

    QTest::newRow("live") << "2024-05-01T12:30:00.000Z" << "2024-05-01T12:30:02Z" << "";
    QTest::newRow("60 s before: live") << "2024-05-01T12:29:00.000Z" << "2024-05-01T12:30:00Z" << "";
    QTest::newRow("61 s before") << "2024-05-01T12:28:59.000Z" << "2024-05-01T12:30:00Z" << "[14:28] ";
    QTest::newRow("said later than it arrived") << "2024-05-01T13:30:00.000Z" << "2024-05-01T12:30:00Z" << "";
    // The day is compared in local time: 22:30 UTC is already 00:30 on 1 May, so no date is shown.
    // In the next row 21:59 UTC is 23:59 on 30 April, and the date appears.
    QTest::newRow("earlier day in UTC, today in local time") << "2024-04-30T22:30:00.000Z" << "2024-05-01T12:30:00Z" << "[00:30] ";
    QTest::newRow("earlier local day") << "2024-04-30T21:59:00.000Z" << "2024-05-01T12:30:00Z" << "[2024-04-30 23:59] ";
    QTest::newRow("without milliseconds") << "2024-05-01T08:05:00Z" << "2024-05-01T12:30:00Z" << "[10:05] ";
    QTest::newRow("not a time") << "yesterday" << "2024-05-01T12:30:00Z" << "";
    QTest::newRow("no tag") << "" << "2024-05-01T12:30:00Z" << "";
}
// clang-format on

void TstServerTime::prefix()
{
    QFETCH(QString, tag);
    QFETCH(QString, now);
    QFETCH(QString, prefix);
    const QDateTime arrival = QDateTime::fromString(now, Qt::ISODate);
    QVERIFY(arrival.isValid());
    QCOMPARE(irc::timePrefix(irc::serverTime(tag), arrival), prefix);
}

QTEST_GUILESS_MAIN(TstServerTime)
#include "tst_servertime.moc"
