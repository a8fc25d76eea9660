#include "ident/pause.h"

#include <QEventLoop>
#include <QList>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr double kSecondsPerDay = 86400.0;

// The nested loops of the default waits now running, innermost last. Everything runs on the UI thread.
QList<QEventLoop*>& runningWaits()
{
    static QList<QEventLoop*> loops;
    return loops;
}
} // namespace

Pause::Pause()
    : Pause(&Pause::secondsSinceMidnight, Wait(&Pause::runEvents))
{
}

Pause::Pause(Clock clock, Wait wait)
    : m_clock(std::move(clock))
    , m_wait(std::move(wait))
{
}

bool Pause::operator()(const Proceed& proceed) const
{
    const auto wanted = [&proceed] { return !proceed || proceed(); };
    const double start = m_clock();
    const double target = std::round(start) + 2.0;
    for (;;) {
        if (!wanted())
            return false;
        double now = m_clock();
        if (now < start)
            now += kSecondsPerDay; // the clock passed midnight
        if (now >= target)
            return true;
        if (!m_wait(std::max(1, int(std::ceil((target - now) * 1000.0)))))
            return false;
    }
}

double Pause::secondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

bool Pause::runEvents(int milliseconds)
{
    // A nested event loop that sleeps between events, instead of spinning on processEvents().
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    runningWaits().append(&loop);
    // exec() refuses to run (-1) once the application has been told to quit.
    const int result = loop.exec();
    runningWaits().removeOne(&loop);
    return result != -1;
}

void Pause::interruptWaits()
{
    for (QEventLoop* loop : std::as_const(runningWaits()))
        loop->quit();
}
