#pragma once

#include "session/pause.h"

#include <functional>
#include <memory>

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
