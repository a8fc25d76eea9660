#include "ident/pause.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr double kDay = 86400.0;

struct TooManyWaits {};

// Time as the test sees it, running on past midnight; the pause sees the clock, which starts again from 0.
struct FakeTime {
    double time = 0;
    double share = 1.0; // how much of each asked wait passes before the wait returns
    QList<int> asked;
    QList<double> remaining; // what was left of the pause when each wait was asked, in milliseconds
    double target = 0;

    Pause pause()
    {
        return Pause([this] { return std::fmod(time, kDay); },
                     [this](int milliseconds) {
                         if (asked.size() > 10000)
                             throw TooManyWaits{};
                         asked << milliseconds;
                         remaining << (target - time) * 1000.0;
                         time += milliseconds * share / 1000.0;
                     });
    }
};

} // namespace

class TstPause : public QObject {
    Q_OBJECT

private slots:
    void endsAtRoundedStartPlusTwo_data();
    void endsAtRoundedStartPlusTwo();
    void endsEarly_data();
    void endsEarly();
    void interruptEndsTheWaitNow();
};

void TstPause::endsAtRoundedStartPlusTwo_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("share");

    const struct {
        const char* name;
        double start;
        double end;
    } rows[] = {
        {"start 100.4", 100.4, 102.0},
        {"start 100.6", 100.6, 103.0},
        {"whole second", 100.0, 102.0},
        {"just below half", 100.49, 102.0},
        {"just above half", 100.51, 103.0},
        {"midnight, rounded up", 86399.7, 86402.0},
        {"midnight, rounded down", 86399.2, 86401.0},
        {"midnight, a second before", 86398.9, 86401.0},
        {"just after midnight", 0.2, 2.0},
        {"last second of the day rounds to 86400", 86399.5, 86402.0},
    };
    for (const auto& row : rows) {
        QTest::addRow("%s, waits last as asked", row.name) << row.start << row.end << 1.0;
        QTest::addRow("%s, waits end early", row.name) << row.start << row.end << 0.3;
    }
}

void TstPause::endsAtRoundedStartPlusTwo()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, share);

    FakeTime fake;
    fake.time = start;
    fake.share = share;
    fake.target = end;
    try {
        fake.pause()();
    } catch (const TooManyWaits&) {
        QFAIL("the pause never ended");
    }

    QVERIFY(!fake.asked.isEmpty());
    // It ends once the clock has reached the end, not before and not noticeably after.
    QVERIFY2(fake.time >= end - 1e-9, qPrintable(QString::number(fake.time, 'f', 4)));
    QVERIFY2(fake.time <= end + 0.002, qPrintable(QString::number(fake.time, 'f', 4)));
    const double lasted = fake.time - start;
    QVERIFY(lasted >= 1.49 && lasted <= 2.502);
    // Each wait asks for no more than what is left of the pause (to the millisecond).
    for (qsizetype i = 0; i < fake.asked.size(); ++i) {
        QVERIFY(fake.asked.at(i) >= 1);
        QVERIFY2(fake.asked.at(i) <= std::ceil(fake.remaining.at(i)) + 1,
                 qPrintable(QStringLiteral("asked %1 ms with %2 ms left")
                                .arg(fake.asked.at(i))
                                .arg(fake.remaining.at(i))));
    }
    if (share == 1.0)
        QVERIFY(fake.asked.size() <= 2);
}

void TstPause::endsEarly_data()
{
    QTest::addColumn<int>("proceedFor"); // how many times the caller's test holds; -1: always
    QTest::addColumn<int>("waitsFor");   // how many waits can run events; -1: always
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("waits");

    QTest::newRow("nothing ends it") << -1 << -1 << true << 4;
    QTest::newRow("the caller gives up before the first wait") << 0 << -1 << false << 0;
    QTest::newRow("the caller gives up after a wait") << 2 << -1 << false << 2;
    QTest::newRow("the event loops end") << -1 << 1 << false << 2;
    QTest::newRow("the caller gives up as the pause ends") << 4 << -1 << false << 4;
}

void TstPause::endsEarly()
{
    QFETCH(int, proceedFor);
    QFETCH(int, waitsFor);
    QFETCH(bool, whole);
    QFETCH(int, waits);

    // Each wait lets half a second pass: from 100.0 the pause ends at 102.0, after four waits.
    double time = 100.0;
    int waited = 0;
    int asked = 0;
    const Pause pause([&] { return time; },
                      [&](int) {
                          if (waited > 100)
                              throw TooManyWaits{};
                          ++waited;
                          time += 0.5;
                          return waitsFor < 0 || waited <= waitsFor;
                      });
    bool result = false;
    try {
        result = pause([&] { return proceedFor < 0 || asked++ < proceedFor; });
    } catch (const TooManyWaits&) {
        QFAIL("the pause never ended");
    }
    QCOMPARE(result, whole);
    QCOMPARE(waited, waits);
}

void TstPause::interruptEndsTheWaitNow()
{
    bool late = false;
    QTimer::singleShot(0, [] { Pause::interruptWaits(); });
    QTimer::singleShot(1000, [&] { late = true; });
    QVERIFY(Pause::runEvents(5000));
    QVERIFY(!late);
}

QTEST_GUILESS_MAIN(TstPause)
#include "tst_pause.moc"
