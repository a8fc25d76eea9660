#pragma once

#include "session/chatsession.h"

#include <memory>

/*!
    A steady clock for the session's waits of seconds and minutes (the try again, the dead-link check) that
    moves only when the test moves it: the session's timers look at it again every millisecond of real time
    and ring once the test has moved it past their time, so a test of a ten-minute wait takes none.

        FakeTime time;
        time.drive(options);     // before the session is made
        ...
        time.advance(10);        // the first try again is due
*/
class FakeTime {
public:
    double now() const { return *m_now; }
    void advance(double seconds) { *m_now += seconds; }

    /*! Times \a options' waits by this clock; the schedule of tries again has no jitter, so its waits are
        10, 20, 40, ... seconds. The pace of typed lines is measured on this clock too. */
    void drive(SessionOptions& options) const
    {
        options.clock = [now = m_now] { return *now; };
        options.delay = [](int) { return 1; };
        options.reconnectSchedule = ReconnectSchedule([] { return 0.0; });
    }

private:
    std::shared_ptr<double> m_now = std::make_shared<double>(1000.0);
};
