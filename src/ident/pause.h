#pragma once

#include <functional>

/*!
    Pause is how a pause is timed: the clock it reads and the delay its timer waits.

    A pause takes the clock (seconds since midnight), rounds it to the nearest whole second and lasts until
    the clock reaches that second plus 2: between about 1.5 and 2.5 seconds. A clock that passes midnight
    within the pause counts on from 86400, so the pause still ends about two seconds after it began.

    The clock and the delay are passed in, so tests run a pause without wall-clock time: a test's delay
    returns 0 and moves its clock on. An Alarm runs the pause (Alarm::start(const Pause&, ...)).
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

    /*! The clock as a pause that began at \a start reads it: past midnight, it counts on from 86400. */
    Clock clockFrom(double start) const;
    /*! When a pause that began at \a start ends: that reading rounded to the whole second, plus 2. */
    static double end(double start);

    static double secondsSinceMidnight();

private:
    Clock m_clock;
    Delay m_delay;
};
