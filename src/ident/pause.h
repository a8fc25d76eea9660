#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

/*!
    Pause is how a pause is timed: the clock it reads and the delay its timer waits.

    A pause takes the clock (seconds since midnight), rounds it to the nearest whole second and lasts until
    the clock reaches that second plus 2: between about 1.5 and 2.5 seconds. A clock that passes midnight
    within the pause counts on from 86400, so the pause still ends about two seconds after it began.

    The clock and the delay are passed in, so tests run a pause without wall-clock time: a test's delay
    returns 0 and moves its clock on.
*/
class Pause {
public:
    using Clock = std::function<double()>;
    /*! The delay the timer really waits when the pause wants \a milliseconds more; by default that long. */
    using Delay = std::function<int(int milliseconds)>;

    /*! The wall clock (secondsSinceMidnight()) and real delays. */
    Pause();
    Pause(Clock clock, Delay delay);

    double now() const;
    int delay(int milliseconds) const;

    static double secondsSinceMidnight();

private:
    Clock m_clock;
    Delay m_delay;
};

/*!
    PauseTimer runs one pause at a time without blocking: start() returns at once, and the continuation runs
    from the event loop once the pause has run its length.

    When its single-shot timer fires it reads the clock again and goes on only when the pause's end has come;
    otherwise it waits for the rest. A later start(), cancel() or the timer's destruction drops the pause in
    progress, whose continuation then never runs. The continuation may itself start or cancel a pause, or
    destroy the timer's owner. A test's clock or delay may run code that does the same.
*/
class PauseTimer : public QObject {
    Q_OBJECT
public:
    explicit PauseTimer(QObject* parent = nullptr);
    ~PauseTimer() override;

    /*! Starts a pause timed by \a pause, dropping the one in progress; \a then runs once it has ended. */
    void start(const Pause& pause, std::function<void()> then);
    /*! Drops the pause in progress: its continuation never runs. */
    void cancel();
    bool isActive() const { return m_run != nullptr; }

private:
    struct Run;
    void arm(const std::shared_ptr<Run>& run, double now);
    void onTimeout();

    QTimer m_timer;
    std::shared_ptr<Run> m_run; // the pause in progress; none when idle
};
