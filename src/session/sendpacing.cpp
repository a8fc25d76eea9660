#include "session/sendpacing.h"

#include <algorithm>

SendPacing::SendPacing(int burst, double interval)
    : m_burst(std::max(1, burst))
    , m_interval(std::max(0.0, interval))
{
}

double SendPacing::wait(double now) const
{
    if (m_idle)
        return 0;
    // A line may leave while what is owed, this line not counted, fits in the burst.
    // (A microsecond of rounding is no wait.)
    const double owed = std::max(m_timer, now) - now;
    const double wait = owed - (m_burst - 1) * m_interval;
    return wait < 1e-6 ? 0.0 : wait;
}

void SendPacing::sent(double now)
{
    m_timer = (m_idle ? now : std::max(m_timer, now)) + m_interval;
    m_idle = false;
}

void SendPacing::reset()
{
    m_idle = true;
    m_timer = 0;
}
