#include "ident/bindhelperclient.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kMessageMax = 256;

QString systemError(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

/*! The socket pair's two ends, closed when it goes. */
struct SocketPair {
    int ends[2] = {-1, -1};
    ~SocketPair()
    {
        for (int fd : ends) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

/*! Reads the helper's one message: the payload into \a text, an attached descriptor into \a descriptor. */
bool readMessage(int channel, QByteArray* text, int* descriptor)
{
    char payload[kMessageMax];
    iovec part{payload, sizeof payload};
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        cmsghdr align;
    } control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    ssize_t got = 0;
    do
        got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    *text = QByteArray(payload, qsizetype(got));
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (*descriptor < 0)
                *descriptor = fd;
            else
                ::close(fd); // only one is expected
        }
    }
    return true;
}

} // namespace

int listeningPort(int descriptor)
{
    int listening = 0;
    int type = 0;
    socklen_t length = sizeof listening;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
        return -1;
    length = sizeof type;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return -1;
    sockaddr_storage address{};
    length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return -1;
}

HandedListener receiveListenerFrom(const QString& helperPath, int expectedPort, int timeoutMs)
{
    HandedListener result;
    SocketPair pair;
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.ends) != 0) {
        result.error = systemError("no socket pair", errno);
        return result;
    }

    // The helper's end becomes its standard input (dup2 leaves the copy open across exec); it gets nothing
    // else from us: no arguments, no environment.
    const QByteArray path = QFile::encodeName(helperPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair.ends[1], STDIN_FILENO);
    char* const arguments[] = {const_cast<char*>(path.constData()), nullptr};
    char* const environment[] = {nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path.constData(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.error = systemError("cannot start the helper", spawned);
        return result;
    }
    ::close(pair.ends[1]);
    pair.ends[1] = -1;

    pollfd wait{pair.ends[0], POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&wait, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    QByteArray text;
    const bool got = ready > 0 && readMessage(pair.ends[0], &text, &result.descriptor);
    if (ready == 0)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (result.descriptor >= 0 && text == "L") {
        const int port = listeningPort(result.descriptor);
        if (port == expectedPort)
            return result;
        ::close(result.descriptor);
        result.descriptor = -1;
        result.error = QStringLiteral("the helper handed over a socket that does not listen on port %1")
                           .arg(expectedPort);
        return result;
    }
    if (result.descriptor >= 0) {
        ::close(result.descriptor);
        result.descriptor = -1;
    }
    if (text.startsWith('E'))
        result.error = QString::fromLocal8Bit(text.mid(1));
    else if (ready == 0)
        result.error = QStringLiteral("the helper did not answer within %1 ms").arg(timeoutMs);
    else if (!got && WIFEXITED(status))
        result.error = QStringLiteral("the helper exited with status %1 and handed nothing over")
                           .arg(WEXITSTATUS(status));
    else
        result.error = QStringLiteral("the helper handed nothing over");
    return result;
}
