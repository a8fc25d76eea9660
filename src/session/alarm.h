#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

/*!
    Alarm rings once at a time of a steady clock (seconds): start() returns at once, and the call it was given
    runs from the event loop once the clock has reached that time. Nothing waits in a nested event loop.

    Its single-shot timer waits what the clock says is left, as the delay makes it; when the timer fires the
    clock is read again, and the alarm waits for the rest when the time has not come. The clock and the delay
    are passed in, so tests ring an alarm without wall-clock time: a test's delay returns a millisecond and its
    clock moves only when the test moves it.

    stop(), a later start() or the alarm's destruction drops the call. The call may start the alarm again.
*/
class Alarm : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<double()>;
    /*! The milliseconds the timer really waits when the clock has \a milliseconds to go. */
    using Delay = std::function<int(int milliseconds)>;

    Alarm(Clock clock, Delay delay, QObject* parent = nullptr);

    /*! Rings \a seconds from now on the clock, dropping the call that waited: \a ring runs then. */
    void start(double seconds, std::function<void()> ring);
    void stop();
    bool isActive() const { return bool(m_ring); }

private:
    void arm(double now);
    void onTimeout();

    Clock m_clock;
    Delay m_delay;
    QTimer m_timer;
    double m_due = 0;
    std::function<void()> m_ring;
};
