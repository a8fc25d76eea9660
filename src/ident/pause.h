#pragma once

#include <functional>
#include <type_traits>
#include <utility>

/*!
    Pause lets the platform deliver pending events for a short while, so socket and user events run (and
    handlers nest) while the caller waits.

    It takes the clock (seconds since midnight), rounds it to the nearest whole second and waits until the
    clock reaches that second plus 2: between about 1.5 and 2.5 seconds. A clock that passes midnight within
    the pause counts on from 86400, so the pause still ends about two seconds after it began.

    A caller whose reason to wait can go away meanwhile (its connection closed, its window gone) passes a
    Proceed test: the pause ends as soon as it fails. interruptWaits() cuts the waits in progress short so
    that their pauses ask again at once. A pause also ends when the event loops are being left (the
    application quits): waiting on would only spin.

    The clock and the waiting are passed in, so tests run a pause without wall-clock time.
*/
class Pause {
public:
    using Clock = std::function<double()>;
    /*! Lets events run for at most the given number of milliseconds; false when no events can run any more
        because the application is leaving its event loops. */
    using Wait = std::function<bool(int milliseconds)>;
    /*! Whether the caller still wants the pause to go on; asked after each wait. */
    using Proceed = std::function<bool()>;

    Pause();
    Pause(Clock clock, Wait wait);
    /*! A wait that returns nothing never reports the event loops' end. */
    template <typename W>
        requires std::is_void_v<std::invoke_result_t<W&, int>>
    Pause(Clock clock, W wait)
        : Pause(std::move(clock), Wait([wait = std::move(wait)](int milliseconds) mutable {
                    wait(milliseconds);
                    return true;
                }))
    {
    }

    /*! Waits; true when the pause ran its whole length and \a proceed (when given) still holds. */
    bool operator()(const Proceed& proceed = {}) const;

    static double secondsSinceMidnight();
    /*! The default wait: a nested event loop, ended early by interruptWaits(). */
    static bool runEvents(int milliseconds);
    /*! Ends the default waits in progress now, so each of their pauses asks its Proceed test again. */
    static void interruptWaits();

private:
    Clock m_clock;
    Wait m_wait;
};
