#include "ident/pause.h"

#include <QTime>

#include <algorithm>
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

double Pause::secondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

/*!
    One pause. It holds its own copy of the timing and says whether it has been dropped, so that after a call
    into its clock or delay (which may drop it or destroy the timer) only the run itself is looked at.
*/
struct PauseTimer::Run {
    Pause pause;
    std::function<void()> then;
    double start = 0;
    double target = 0;
    bool dropped = false;
};

PauseTimer::PauseTimer(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PauseTimer::onTimeout);
}

PauseTimer::~PauseTimer()
{
    cancel();
}

void PauseTimer::start(const Pause& pause, std::function<void()> then)
{
    cancel();
    auto run = std::make_shared<Run>(Run{pause, std::move(then)});
    m_run = run;
    const double start = run->pause.now();
    if (run->dropped)
        return;
    run->start = start;
    run->target = std::round(start) + 2.0;
    arm(run, start);
}

void PauseTimer::cancel()
{
    m_timer.stop();
    if (m_run)
        m_run->dropped = true;
    m_run.reset();
}

void PauseTimer::arm(const std::shared_ptr<Run>& run, double now)
{
    const int wanted = std::max(1, int(std::ceil((run->target - now) * 1000.0)));
    const int delay = run->pause.delay(wanted);
    if (run->dropped)
        return;
    m_timer.start(std::max(0, delay));
}

void PauseTimer::onTimeout()
{
    const std::shared_ptr<Run> run = m_run;
    if (!run)
        return;
    double now = run->pause.now();
    if (run->dropped)
        return;
    if (now < run->start)
        now += kSecondsPerDay; // the clock passed midnight
    if (now < run->target) {
        arm(run, now);
        return;
    }
    m_run.reset(); // ended, not dropped
    // Nothing of this timer is touched after the continuation: it may have started another pause or
    // destroyed the timer.
    const std::function<void()> then = std::move(run->then);
    if (then)
        then();
}
