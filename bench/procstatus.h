#pragma once

// What the benchmarks read of a process's /proc/<pid>/status: its memory (VmRSS, VmHWM) and its parent (PPid).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

/*! The number that field \a field ("VmRSS") of /proc/\a process/status holds (KiB for the memory fields);
    \a process is a pid or "self". -1 when the field cannot be read. */
inline qint64 statusField(const QString& process, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline qint64 statusField(pid_t pid, const char* field)
{
    return statusField(QString::number(pid), field);
}
