#pragma once

#include "ident/pause.h"

#include <QList>

#include <functional>
#include <memory>

/*!
    Pauses that take no wall-clock time: every reading of the clock is ten seconds on and the timer waits
    nothing, so a pause ends when its timer first fires, at the event loop's next turn.
*/
inline Pause instantPause()
{
    auto now = std::make_shared<double>(0.0);
    return Pause([now] { return *now += 10.0; }, [](int) { return 0; });
}

/*!
    A Pause for tests that takes no wall-clock time of its own, and counts the pauses in \a calls. Each pause
    asks its delay once, at its start, and its timer waits nothing; when the timer fires, the clock's reading
    runs the test's hook (which gets the number of the pause, from 1) from the event loop while the pause is
    still in progress, and then jumps past the pause's end.
*/
struct TestPause {
    int calls = 0;
    std::function<void(int call)> hook;

    Pause make()
    {
        auto clock = std::make_shared<double>(1000.0);
        // The pauses whose hook is still to run, in the order they started.
        auto due = std::make_shared<QList<int>>();
        return Pause(
            [this, clock, due] {
                if (!due->isEmpty()) {
                    const int call = due->takeFirst();
                    if (const auto run = hook) // a copy: the hook may replace itself
                        run(call);
                    *clock += 5.0;
                }
                return *clock;
            },
            [this, due](int) {
                due->append(++calls);
                return 0;
            });
    }
};
