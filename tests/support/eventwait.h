#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

/*!
    Waits until \a done holds, at most \a timeoutMs, by running the event loop: it sleeps until the next event
    comes and asks again once that is handled, so it wakes the moment the awaited event has been handled
    (QTest::qWaitFor sleeps 10 ms between its looks instead, which adds up over a flood of small arrivals).
    True when \a done holds at the end.
*/
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    if (done())
        return true;
    QTimer deadline; // its firing wakes the loop when nothing else comes
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    }
    return done();
}

/*! Fails the test when \a condition does not come true within \a timeoutMs (by default 5 s). */
#define BREVLO_WAIT(condition, ...)                                                                                    \
    QVERIFY2(waitFor([&] { return bool(condition); }, ##__VA_ARGS__), "never came true: " #condition)
