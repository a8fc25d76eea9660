#pragma once

#include "ident/pause.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

/*!
    Pauses that end at once: every reading of the clock is ten seconds on, so the one wait a pause makes
    does nothing, or, with PauseEvents::Run, lets the events that are already pending run.
*/
enum class PauseEvents { Skip, Run };

inline Pause instantPause(PauseEvents events = PauseEvents::Skip)
{
    auto now = std::make_shared<double>(0.0);
    if (events == PauseEvents::Run)
        return Pause([now] { return *now += 10.0; }, [](int) { QCoreApplication::processEvents(); });
    return Pause([now] { return *now += 10.0; }, [](int) {});
}

/*!
    A Pause for tests that takes no wall-clock time of its own: its clock jumps past the pause's end after one
    wait, and that one wait lets events run for a few milliseconds, or runs the test's hook instead (which
    gets the number of the pause, from 1).
*/
struct TestPause {
    int calls = 0;
    std::function<void(int call)> hook;

    Pause make()
    {
        auto clock = std::make_shared<double>(1000.0);
        return Pause([clock] { return *clock; },
                     [this, clock](int) {
                         ++calls;
                         if (hook)
                             hook(calls);
                         else
                             Pause::runEvents(20);
                         *clock += 5.0;
                     });
    }
};
