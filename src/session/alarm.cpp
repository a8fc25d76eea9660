#include "session/alarm.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// A QTimer takes an int of milliseconds: a longer wait is waited in parts.
constexpr double kLongestTimerMs = 24.0 * 3600 * 1000;
} // namespace

Alarm::Alarm(Clock clock, Delay delay, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_delay(std::move(delay))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Alarm::onTimeout);
}

void Alarm::start(double seconds, std::function<void()> ring)
{
    const double now = m_clock();
    m_due = now + std::max(0.0, seconds);
    m_ring = std::move(ring);
    arm(now);
}

void Alarm::stop()
{
    m_timer.stop();
    m_ring = nullptr;
}

void Alarm::arm(double now)
{
    const int wanted = int(std::clamp(std::ceil((m_due - now) * 1000.0), 0.0, kLongestTimerMs));
    m_timer.start(std::max(0, m_delay ? m_delay(wanted) : wanted));
}

void Alarm::onTimeout()
{
    if (!m_ring)
        return;
    const double now = m_clock();
    if (now < m_due) {
        arm(now);
        return;
    }
    // The call may start this alarm again: it is taken out first.
    const std::function<void()> ring = std::exchange(m_ring, nullptr);
    ring();
}
