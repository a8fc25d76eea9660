#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class Pause;

/*!
    Alarm rings once at a time of a clock: start() returns at once, and the call it was given runs from the
    event loop once the clock has reached that time. Nothing waits in a nested event loop. It times the
    session's waits (the try again, the dead-link check, the wanted nick) on a steady clock, and the pauses
    of the registration and of the ident answers, each on the clock of its Pause.

    Its single-shot timer waits what the clock says is left, as the delay makes it; when the timer fires the
    clock is read again, and the alarm waits for the rest when the time has not come. The clock and the delay
    are passed in, so tests ring an alarm without wall-clock time.

    stop(), a later start() or the alarm's destruction drops the call, which then never runs. The call may
    start or stop the alarm again, or destroy it or its owner; a test's clock or delay may do the same.
*/
class Alarm : public QObject {
    Q_OBJECT
public:
    /*! Seconds. */
    using Clock = std::function<double()>;
    /*! The milliseconds the timer really waits when the clock has \a milliseconds to go. */
    using Delay = std::function<int(int milliseconds)>;

    /*! An alarm on the steady clock, whose timer waits as long as asked. */
    explicit Alarm(QObject* parent = nullptr);
    /*! An alarm on \a clock, a steady one, whose timer's waits \a delay makes (none: as long as asked). */
    Alarm(Clock clock, Delay delay, QObject* parent = nullptr);
    ~Alarm() override;

    /*! Rings \a seconds from now on the alarm's clock, dropping the call that waited: \a ring runs then. */
    void start(double seconds, std::function<void()> ring);
    /*!
        Rings at the end of a pause timed by \a pause (its clock and its delay, in place of the alarm's own),
        dropping the call that waited: \a ring runs then.
    */
    void start(const Pause& pause, std::function<void()> ring);
    void stop();
    bool isActive() const { return m_run != nullptr; }

private:
    struct Run;
    std::shared_ptr<Run> begin(std::function<void()> ring);
    void arm(const std::shared_ptr<Run>& run, double now);
    void onTimeout();

    Clock m_clock;
    Delay m_delay;
    QTimer m_timer;
    std::shared_ptr<Run> m_run; // the call that waits; none when idle
};
