/*
 * Waits by comparing a clock with a fixed target and letting events run in between, looping
 * because a wait may end early.
 */
#include "net/pause.h"

#include <QEventLoop>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr double kSecondsPerDay = 86400.0;
}

Pause::Pause()
    : Pause(&Pause::secondsSinceMidnight, &Pause::runEvents)
{
}

Pause::Pause(Clock clock, Wait wait)
    : m_clock(std::move(clock))
    , m_wait(std::move(wait))
{
}

void Pause::operator()() const
{
    const double start = m_clock();
    // A start of 100.4 gives target 102, a start of 100.6 gives 103.
    const double target = std::round(start) + 2.0;
    for (;;) {
        double now = m_clock();
        // With start 86399.2 the target is 86401; a reading of 0.5 becomes 86400.5, leaving 500
        // ms.
        if (now < start)
            now += kSecondsPerDay; // the clock passed midnight
        if (now >= target)
            return;
        m_wait(std::max(1, int(std::ceil((target - now) * 1000.0))));
    }
}

double Pause::secondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

void Pause::runEvents(int milliseconds)
{
    // A nested event loop that sleeps between events, instead of spinning on processEvents().
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
