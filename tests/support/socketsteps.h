#pragma once

#include "eventwait.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTcpSocket>
#include <QThread>

/*! The steps the socket tests share: where an event is delivered, and the end of what is queued. */
namespace socketsteps {

inline bool onUiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

/*! Returns once every call queued on \a object so far has been delivered (queued calls run in order). */
inline bool drainQueued(QObject* object, int timeoutMs = 10000)
{
    bool reached = false;
    QMetaObject::invokeMethod(
        object, [&reached] { reached = true; }, Qt::QueuedConnection);
    return waitFor([&reached] { return reached; }, timeoutMs);
}

inline void writeNow(QTcpSocket* socket, const QByteArray& bytes)
{
    socket->write(bytes);
    socket->flush();
}

} // namespace socketsteps
