#pragma once

#include "eventwait.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

/*!
    Port 113 for one test function. Every Brevlo test run on this machine takes the same lock
    (kIdentPortLock, flock) before it binds the port, so two runs (two worktrees, the normal and the sanitizer
    build) never fight over it; the lock goes with the object, or with the process. Declare it before the
    window, so that the window's responder has closed the port when the lock is let go:

        IdentPortClaim identPort;
        REQUIRE_OR_SKIP(identPort.unavailableReason());
*/
class IdentPortClaim {
public:
    static constexpr const char* kIdentPortLock = "/tmp/brevlo-ident-port.lock";

    explicit IdentPortClaim(int waitMs = 150000)
    {
        m_fd = openLock();
        if (m_fd < 0) {
            m_reason = QStringLiteral("cannot open %1: %2").arg(QLatin1String(kIdentPortLock), qt_error_string());
            return;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && !waitForLock(waitMs)) {
            m_reason = QStringLiteral("another test run held %1 (port 113) for %2 s")
                           .arg(QLatin1String(kIdentPortLock))
                           .arg(waitMs / 1000);
            return;
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 113))
            m_reason = QStringLiteral("port 113 cannot be had (%1): the ident cases need root and a free port 113")
                           .arg(probe.errorString());
    }
    ~IdentPortClaim()
    {
        if (m_fd >= 0)
            ::close(m_fd); // lets the lock go
    }
    Q_DISABLE_COPY_MOVE(IdentPortClaim)

    /*! Why the port cannot be had; empty when the test may bind it. */
    const QString& unavailableReason() const { return m_reason; }

private:
    static int openLock()
    {
        const int fd = ::open(kIdentPortLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        return fd >= 0 ? fd : ::open(kIdentPortLock, O_RDONLY | O_CLOEXEC);
    }

    /*!
        Another run holds the lock: a thread waits for it in a blocking flock() on a descriptor of its own and
        wakes the event loop once it has it, which the test's events go on meanwhile. Should the time run out
        first, the thread lets the lock go as soon as it gets it.
    */
    bool waitForLock(int waitMs)
    {
        struct Wait {
            std::mutex mutex;
            std::atomic<bool> over{false};
            bool abandoned = false;
            int fd = -1;
        };
        auto wait = std::make_shared<Wait>();
        QObject* wakes = QCoreApplication::instance();
        std::thread([wait, wakes] {
            int fd = openLock();
            while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    ::close(fd);
                    fd = -1;
                }
            }
            const std::lock_guard<std::mutex> hold(wait->mutex);
            if (wait->abandoned) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            wait->fd = fd;
            wait->over = true;
            QMetaObject::invokeMethod(
                wakes, [] {}, Qt::QueuedConnection);
        }).detach();
        waitFor([&] { return wait->over.load(); }, waitMs);
        const std::lock_guard<std::mutex> hold(wait->mutex);
        if (!wait->over) {
            wait->abandoned = true;
            return false;
        }
        ::close(m_fd);
        m_fd = wait->fd;
        return m_fd >= 0;
    }

    int m_fd = -1;
    QString m_reason;
};
