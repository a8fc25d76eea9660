#pragma once

#include <functional>

/*!
    Pause lets the platform deliver pending events for a short while, so socket and user events run (and
    handlers nest) while the caller waits.

    It takes the clock (seconds since midnight), rounds it to the nearest whole second and waits until the
    clock reaches that second plus 2: between about 1.5 and 2.5 seconds. A clock that passes midnight within
    the pause counts on from 86400, so the pause still ends about two seconds after it began.

    The clock and the waiting are passed in, so tests run a pause without wall-clock time.
*/
class Pause {
public:
    using Clock = std::function<double()>;
    /*! Lets events run for at most the given number of milliseconds. */
    using Wait = std::function<void(int milliseconds)>;

    Pause();
    Pause(Clock clock, Wait wait);

    void operator()() const;

    static double secondsSinceMidnight();
    static void runEvents(int milliseconds);

private:
    Clock m_clock;
    Wait m_wait;
};
