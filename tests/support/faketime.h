#pragma once

#include "ident/alarm.h"
#include "ident/pause.h"
#include "session/chatsession.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

/*!
    Time for the alarms (Alarm) that takes no wall-clock time: a clock and the delay of the alarms' timers. It
    moves in one of two ways.

    Moved by the test: its clock moves only when the test moves it, and the alarms look at it again every
    millisecond of real time and ring once the test has moved it past their time, so a test of the session's
    ten-minute wait takes none:

        FakeTime time;
        time.drive(options);     // before the session is made
        ...
        time.advance(10);        // the first try again is due

    Passing by itself, as the pauses of the registration and of the ident answers do: each wait an alarm asks
    for is counted in calls(), and its timer waits nothing. When the timer fires, the clock's reading runs the
    test's hook (which gets the number of the wait, from 1) from the event loop while the alarm still waits,
    and then jumps past the end of every wait asked so far, so the alarm rings at that turn of the loop.

        FakeTime pause(FakeTime::Passing);
        options.pause = pause.pause();
        pause.setHook([&](int call) { ... });
*/
class FakeTime {
public:
    enum Moves { MovedByTest, Passing };

    explicit FakeTime(Moves moves = MovedByTest)
        : m_moves(moves)
    {
    }

    double now() const { return m_state->now; }
    void advance(double seconds) { m_state->now += seconds; }

    /*! The clock and the delay of an alarm on this time. */
    Alarm::Clock clock() const
    {
        if (m_moves == MovedByTest)
            return [state = m_state] { return state->now; };
        return [state = m_state] { return state->read(); };
    }
    Alarm::Delay delay() const
    {
        if (m_moves == MovedByTest)
            return [](int) { return 1; };
        return [state = m_state](int milliseconds) { return state->wait(milliseconds); };
    }
    /*! A pause timed on this time. */
    Pause pause() const { return Pause(clock(), delay()); }

    /*! Times \a options' waits by this clock; the schedule of tries again has no jitter, so its waits are
        10, 20, 40, ... seconds. The pace of typed lines is measured on this clock too. */
    void drive(SessionOptions& options) const
    {
        options.clock = clock();
        options.delay = delay();
        options.reconnectSchedule = ReconnectSchedule([] { return 0.0; });
    }

    /*! Passing by itself: the waits asked for so far. */
    int calls() const { return m_state->calls; }
    /*! Passing by itself: what runs inside each wait, as its timer fires; \a hook may replace itself. */
    void setHook(std::function<void(int call)> hook) { m_state->hook = std::move(hook); }

private:
    struct State {
        double now = 1000.0;
        int calls = 0;
        std::function<void(int call)> hook;
        // The waits whose hook is still to run, in the order they were asked, and the end of the latest.
        QList<int> due;
        double end = 0;

        double read()
        {
            if (!due.isEmpty()) {
                const int call = due.takeFirst();
                if (const auto run = hook) // a copy: the hook may replace itself
                    run(call);
                now = std::max(now, end);
            }
            return now;
        }
        int wait(int milliseconds)
        {
            due.append(++calls);
            // A millisecond over: the alarm's time is within the wait it asked for, to the millisecond.
            end = std::max(end, now + (milliseconds + 1) / 1000.0);
            return 0;
        }
    };

    Moves m_moves;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

/*!
    A pause that takes no wall-clock time and ends when its timer first fires, at the event loop's next
    turn: on a time of its own, passing by itself.
*/
inline Pause instantPause()
{
    return FakeTime(FakeTime::Passing).pause();
}
