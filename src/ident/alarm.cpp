#include "ident/alarm.h"

#include "ident/pause.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {
// A QTimer takes an int of milliseconds: a longer wait is waited in parts.
constexpr double kLongestTimerMs = 24.0 * 3600 * 1000;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

/*!
    One call that waits for its time. It holds its own clock and delay and says whether it has been dropped,
    so that after a call into them (which may drop it or destroy the alarm) only the run itself is looked at.
*/
struct Alarm::Run {
    Clock clock;
    Delay delay;
    std::function<void()> ring;
    double due = 0;
    bool dropped = false;
};

Alarm::Alarm(QObject* parent)
    : Alarm(&steadySeconds, {}, parent)
{
}

Alarm::Alarm(Clock clock, Delay delay, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_delay(std::move(delay))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Alarm::onTimeout);
}

Alarm::~Alarm()
{
    stop();
}

void Alarm::start(double seconds, std::function<void()> ring)
{
    const std::shared_ptr<Run> run = begin(std::move(ring));
    run->clock = m_clock;
    run->delay = m_delay;
    const double now = run->clock();
    if (run->dropped)
        return;
    run->due = now + std::max(0.0, seconds);
    arm(run, now);
}

void Alarm::start(const Pause& pause, std::function<void()> ring)
{
    const Pause timing = pause; // the caller's may go within a call into its clock
    const std::shared_ptr<Run> run = begin(std::move(ring));
    const double start = timing.now();
    if (run->dropped)
        return;
    run->clock = timing.clockFrom(start);
    run->delay = [timing](int milliseconds) { return timing.delay(milliseconds); };
    run->due = Pause::end(start);
    arm(run, start);
}

void Alarm::stop()
{
    m_timer.stop();
    if (m_run)
        m_run->dropped = true;
    m_run.reset();
}

std::shared_ptr<Alarm::Run> Alarm::begin(std::function<void()> ring)
{
    stop();
    m_run = std::make_shared<Run>();
    m_run->ring = std::move(ring);
    return m_run;
}

void Alarm::arm(const std::shared_ptr<Run>& run, double now)
{
    const int wanted = int(std::clamp(std::ceil((run->due - now) * 1000.0), 0.0, kLongestTimerMs));
    const int delay = run->delay ? run->delay(wanted) : wanted;
    if (run->dropped)
        return;
    m_timer.start(std::max(0, delay));
}

void Alarm::onTimeout()
{
    const std::shared_ptr<Run> run = m_run;
    if (!run)
        return;
    const double now = run->clock();
    if (run->dropped)
        return;
    if (now < run->due) {
        arm(run, now);
        return;
    }
    m_run.reset(); // rung, not dropped
    // Nothing of this alarm is touched after the call: it may have started the alarm again or destroyed it.
    const std::function<void()> ring = std::move(run->ring);
    if (ring)
        ring();
}
