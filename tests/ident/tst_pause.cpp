#include "faketime.h"

#include "ident/alarm.h"
#include "ident/pause.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

namespace {

constexpr double kDay = 86400.0;
constexpr int kMaxWaits = 10000;

// Time as the test sees it, running on past midnight; the pause sees the clock, which starts again from 0.
// Each delay lets its share of the asked wait pass at once and has the timer wait nothing.
struct DayTime {
    double time = 0;
    double share = 1.0; // how much of each asked wait passes
    QList<int> asked;
    QList<double> remaining; // what was left of the pause when each wait was asked, in milliseconds
    double target = 0;
    std::function<void()> onWait;

    Pause pause()
    {
        return Pause([this] { return std::fmod(time, kDay); },
                     [this](int milliseconds) {
                         if (onWait)
                             onWait();
                         asked << milliseconds;
                         remaining << (target - time) * 1000.0;
                         time += milliseconds * share / 1000.0;
                         return 0;
                     });
    }
};

// A pause that ends at its timer's first firing, and reads its clock and asks its delay through hooks.
struct HookedPause {
    int reads = 0;
    int delays = 0;
    std::function<void(int read)> onRead;
    std::function<void()> onDelay;

    Pause pause()
    {
        return Pause(
            [this] {
                ++reads;
                if (onRead)
                    onRead(reads);
                return reads == 1 ? 100.0 : 110.0;
            },
            [this](int) {
                ++delays;
                if (onDelay)
                    onDelay();
                return 0;
            });
    }
};

} // namespace

class TstPause : public QObject {
    Q_OBJECT

private slots:
    void endsAtRoundedStartPlusTwo_data();
    void endsAtRoundedStartPlusTwo();
    void defaultTiming();
    void droppedPause_data();
    void droppedPause();
    void continuationRunsOnce_data();
    void continuationRunsOnce();
};

// clang-format off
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
// clang-format on

void TstPause::endsAtRoundedStartPlusTwo()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, share);

    DayTime fake;
    fake.time = start;
    fake.share = share;
    fake.target = end;
    Alarm timer;
    QEventLoop loop;
    std::optional<double> endedAt;
    fake.onWait = [&] {
        if (fake.asked.size() > kMaxWaits) {
            timer.stop();
            loop.quit();
        }
    };
    timer.start(fake.pause(), [&] {
        endedAt = fake.time;
        loop.quit();
    });
    // It returns at once: the pause runs from the event loop.
    QVERIFY(!endedAt);
    QVERIFY(timer.isActive());
    loop.exec();
    QVERIFY2(endedAt, "the pause never ended");
    QVERIFY(!timer.isActive());

    // It ends once the clock has reached the end, not before and not noticeably after.
    QVERIFY2(*endedAt >= end - 1e-9, qPrintable(QString::number(*endedAt, 'f', 4)));
    QVERIFY2(*endedAt <= end + 0.002, qPrintable(QString::number(*endedAt, 'f', 4)));
    const double lasted = *endedAt - start;
    QVERIFY(lasted >= 1.49 && lasted <= 2.502);
    // Each wait asks for no more than what is left of the pause (to the millisecond).
    QVERIFY(!fake.asked.isEmpty());
    for (qsizetype i = 0; i < fake.asked.size(); ++i) {
        QVERIFY(fake.asked.at(i) >= 1);
        QVERIFY2(
            fake.asked.at(i) <= std::ceil(fake.remaining.at(i)) + 1,
            qPrintable(QStringLiteral("asked %1 ms with %2 ms left").arg(fake.asked.at(i)).arg(fake.remaining.at(i))));
    }
    if (share == 1.0)
        QVERIFY(fake.asked.size() <= 2);
}

void TstPause::defaultTiming()
{
    // The wall clock, and a timer that waits as long as the pause wants.
    const Pause pause;
    QCOMPARE(pause.delay(1), 1);
    QCOMPARE(pause.delay(1734), 1734);
    const double now = pause.now();
    QVERIFY(now >= 0 && now < kDay);
    QCOMPARE(Pause(&Pause::secondsSinceMidnight, {}).delay(2000), 2000);
}

// clang-format off
void TstPause::droppedPause_data()
{
    QTest::addColumn<QString>("what");  // cancel, restart, destroy
    QTest::addColumn<QString>("when");  // after start, in the delay, in the clock as the timer fires
    for (const char* what : {"cancel", "restart", "destroy"}) {
        for (const char* when : {"after start", "in the delay", "in the clock as the timer fires"})
            QTest::addRow("%s %s", what, when) << QString::fromLatin1(what) << QString::fromLatin1(when);
    }
}
// clang-format on

void TstPause::droppedPause()
{
    QFETCH(QString, what);
    QFETCH(QString, when);

    HookedPause hooked;
    auto timer = std::make_unique<Alarm>();
    QPointer<Alarm> alive(timer.get());
    int firstRan = 0;
    int secondRan = 0;
    const auto drop = [&] {
        if (what == QLatin1String("cancel"))
            timer->stop();
        else if (what == QLatin1String("restart"))
            timer->start(instantPause(), [&] { ++secondRan; });
        else
            timer.reset();
    };
    if (when == QLatin1String("in the delay"))
        hooked.onDelay = [&] { drop(); };
    if (when == QLatin1String("in the clock as the timer fires"))
        hooked.onRead = [&](int read) {
            if (read == 2)
                drop();
        };

    timer->start(hooked.pause(), [&] { ++firstRan; });
    if (when == QLatin1String("after start"))
        drop();
    if (when != QLatin1String("in the clock as the timer fires")) {
        QCOMPARE(bool(alive), what != QLatin1String("destroy"));
        if (alive)
            QCOMPARE(timer->isActive(), what == QLatin1String("restart"));
    }

    // A pause started after the drop ends at the same turn of the event loop as the dropped one would have,
    // or later.
    Alarm later;
    bool laterRan = false;
    later.start(instantPause(), [&] { laterRan = true; });
    QTRY_VERIFY(laterRan);
    if (what == QLatin1String("restart"))
        QTRY_COMPARE(secondRan, 1);
    QCOMPARE(firstRan, 0);
    const int reads = hooked.reads;
    QCOMPARE(reads, when == QLatin1String("in the clock as the timer fires") ? 2 : 1);
    QCOMPARE(hooked.delays, 1);
    QCOMPARE(bool(alive), what != QLatin1String("destroy"));
    if (alive)
        QVERIFY(!timer->isActive());
}

// clang-format off
void TstPause::continuationRunsOnce_data()
{
    QTest::addColumn<QString>("then"); // what the continuation does with its timer
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("starts the next pause") << "restart";
    QTest::newRow("cancels") << "cancel";
    QTest::newRow("destroys the timer") << "destroy";
}
// clang-format on

void TstPause::continuationRunsOnce()
{
    QFETCH(QString, then);

    auto timer = std::make_unique<Alarm>();
    QPointer<Alarm> alive(timer.get());
    int firstRan = 0;
    int secondRan = 0;
    bool activeInside = true;
    bool activeAfterRestart = false;
    timer->start(instantPause(), [&] {
        ++firstRan;
        activeInside = timer->isActive();
        if (then == QLatin1String("restart")) {
            timer->start(instantPause(), [&] { ++secondRan; });
            activeAfterRestart = timer->isActive();
        } else if (then == QLatin1String("cancel")) {
            timer->stop();
        } else if (then == QLatin1String("destroy")) {
            timer.reset();
        }
    });
    QTRY_COMPARE(firstRan, 1);
    QVERIFY(!activeInside); // the pause had ended when its continuation ran
    if (then == QLatin1String("restart")) {
        QVERIFY(activeAfterRestart);
        QTRY_COMPARE(secondRan, 1);
    }

    // Two more turns of the event loop: nothing runs again.
    Alarm later;
    int laterRan = 0;
    later.start(instantPause(), [&] {
        if (++laterRan == 1)
            later.start(instantPause(), [&] { ++laterRan; });
    });
    QTRY_COMPARE(laterRan, 2);
    QCOMPARE(firstRan, 1);
    QCOMPARE(secondRan, then == QLatin1String("restart") ? 1 : 0);
    QCOMPARE(bool(alive), then != QLatin1String("destroy"));
    if (alive)
        QVERIFY(!timer->isActive());
}

QTEST_GUILESS_MAIN(TstPause)
#include "tst_pause.moc"
