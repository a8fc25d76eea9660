/*
 * Times a pause through two functions given at construction, so now(), delay() and clockFrom()
 * follow whatever clock and delay they hold.
 */
#include "ident/pause.h"

#include <QTime>

#include <cmath>
#include <utility>

namespace {
constexpr double kSecondsPerDay = 86400.0;
} // namespace

Pause::Pause()
    : Pause(&Pause::secondsSinceMidnight, [](int milliseconds) { return milliseconds; })
{
}

Pause::Pause(Clock clock, Delay delay)
    : m_clock(std::move(clock))
    , m_delay(std::move(delay))
{
}

double Pause::now() const
{
    return m_clock();
}

int Pause::delay(int milliseconds) const
{
    return m_delay ? m_delay(milliseconds) : milliseconds;
}

Pause::Clock Pause::clockFrom(double start) const
{
    // The lambda copies the clock, so it does not depend on this Pause. With start 86399.2, a
    // reading of 0.5 becomes 86400.5.
    return [clock = m_clock, start] {
        const double now = clock();
        return now < start ? now + kSecondsPerDay : now; // the clock passed midnight
    };
}

double Pause::end(double start)
{
    return std::round(start) + 2.0;
}

double Pause::secondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}
