#pragma once

#include <QString>

#include <unistd.h>

/*! The machine's host name as the system gives it (gethostname), for what the client should have sent. */
inline QString systemHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}
