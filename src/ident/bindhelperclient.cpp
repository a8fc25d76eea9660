/*
 * Runs one hand-over at a time across passes of the event loop. start() spawns the helper,
 * onReadable() collects its message, awaitExit() and tryReap() wait for its exit without blocking,
 * and complete() judges the outcome and calls the continuation. One deadline spans all of it, so a
 * helper that never answers and one that answers but does not exit both end in onDeadline(). A
 * positive m_child means a process still to be reaped, and release() puts the state of a run back
 * for the next.
 */
#include "ident/bindhelperclient.h"

#include "handover.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <locale.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How soon to look again for the exit of a helper that has closed its end of the socket pair.
constexpr int kReapRetryMs = 2;

QString systemError(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// The error number whose words the helper gave. It runs with an empty environment and never sets a locale,
// so its words are the C locale's.
int errorNumberOf(const QByteArray& words)
{
    // A locale object of its own keeps the comparison independent of the locale this program runs
    // in, where the same error may read differently.
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (c == locale_t(nullptr))
        return 0;
    int found = 0;
    for (const int error : {EADDRINUSE, EACCES, EPERM}) {
        if (words == ::strerror_l(error, c))
            found = error;
    }
    ::freelocale(c);
    return found;
}

// Takes the descriptor by reference and leaves -1 in it, so closing twice does nothing and cannot
// hit a number that has been reused.
void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

int listeningPort(int descriptor)
{
    int listening = 0;
    int type = 0;
    socklen_t length = sizeof listening;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
        return -1;
    // getsockopt() overwrites the length with what it wrote, so it is set afresh before each call.
    length = sizeof type;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return -1;
    sockaddr_storage address{};
    length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    // The port is in network byte order: 113 is stored as the bytes 0 and 113, which a
    // little-endian machine would read as 28928 without ntohs().
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    // A listening stream socket of another family, such as a Unix-domain one, gets this far but
    // has no port.
    return -1;
}

BindHelperClient::BindHelperClient(QObject* parent)
    : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &BindHelperClient::onDeadline);
    m_reapRetry.setSingleShot(true);
    connect(&m_reapRetry, &QTimer::timeout, this, &BindHelperClient::tryReap);
}

BindHelperClient::~BindHelperClient()
{
    release();
}

bool BindHelperClient::start(const QString& helperPath, int expectedPort, Done done, int timeoutMs)
{
    cancel();
    m_startError.clear();
    int ends[2] = {-1, -1};
    // SOCK_SEQPACKET keeps message boundaries, so one receive takes one whole message and never a
    // part of it.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        m_startError = systemError("no socket pair", errno);
        return false;
    }

    // The helper's end becomes its standard input (dup2 leaves the copy open across exec); it gets nothing
    // else from us: no arguments, no environment.
    const QByteArray path = QFile::encodeName(helperPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    char* const arguments[] = {const_cast<char*>(path.constData()), nullptr};
    char* const environment[] = {nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path.constData(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    // While our copy of the helper's end stayed open, the helper's exit would not show as end of
    // file on ends[0].
    closeDescriptor(ends[1]);
    // posix_spawn() returns the error number itself, so errno is not consulted here.
    if (spawned != 0) {
        closeDescriptor(ends[0]);
        m_startError = systemError("cannot start the helper", spawned);
        return false;
    }

    m_child = child;
    m_channel = ends[0];
    m_done = std::move(done);
    m_expectedPort = expectedPort;
    m_timeoutMs = timeoutMs;
    m_notifier = new QSocketNotifier(qintptr(m_channel), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BindHelperClient::onReadable);
    m_deadline.start(timeoutMs);
    return true;
}

void BindHelperClient::cancel()
{
    // release() leaves m_done alone because complete() calls it before running the continuation;
    // dropping the continuation is what cancel() adds.
    release();
    m_done = nullptr;
}

void BindHelperClient::release()
{
    m_deadline.stop();
    m_reapRetry.stop();
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    delete std::exchange(m_notifier, nullptr);
    closeDescriptor(m_channel);
    closeDescriptor(m_descriptor);
    m_gotMessage = false;
    m_text.clear();
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_child = -1;
    }
}

void BindHelperClient::onReadable()
{
    for (;;) {
        char text[kHandoverTextMax];
        int fds[kHandoverFdsMax];
        int count = 0;
        const ssize_t got = receiveHandover(m_channel, text, sizeof text, fds, &count);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest comes later
        // No bytes but a descriptor attached is still a message; only neither of them counts as
        // the end.
        if (got < 0 || (got == 0 && count == 0)) {
            awaitExit(); // the helper's end is gone: it has exited or is about to
            return;
        }
        for (int i = 0; i < count; ++i) {
            // Received descriptors are ours as soon as they arrive, so those not kept must be
            // closed or they leak.
            if (!m_gotMessage && i == 0)
                m_descriptor = fds[i];
            else
                ::close(fds[i]); // only one socket, in the one message, is expected
        }
        if (!m_gotMessage)
            m_text = QByteArray(text, qsizetype(got));
        m_gotMessage = true;
    }
}

void BindHelperClient::awaitExit()
{
    // A socket whose peer has closed stays readable, so the notifier would fire without pause
    // until the helper is reaped.
    m_notifier->setEnabled(false);
    tryReap();
}

void BindHelperClient::tryReap()
{
    int status = 0;
    pid_t reaped = -1;
    do
        reaped = ::waitpid(m_child, &status, WNOHANG);
    while (reaped < 0 && errno == EINTR);
    if (reaped == 0) {
        m_reapRetry.start(kReapRetryMs); // until it exits, or its time is up
        return;
    }
    m_child = -1; // reaped, or not ours to reap any more
    // When waitpid() fails, status says nothing, so the helper does not count as exited by itself.
    complete(reaped > 0 && WIFEXITED(status), status, false);
}

// What has already been read still counts: a helper that sent its socket and then hung is killed,
// but complete() checks and hands on that socket.
void BindHelperClient::onDeadline()
{
    ::kill(m_child, SIGKILL);
    while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
    complete(false, 0, true);
}

void BindHelperClient::complete(bool exited, int status, bool timedOut)
{
    HandedListener result;
    const QByteArray text = m_text;
    const bool gotMessage = m_gotMessage;
    // Taken out of the member before release(), which would otherwise close the socket about to be
    // handed on.
    result.descriptor = std::exchange(m_descriptor, -1);
    release();

    if (result.descriptor >= 0 && text == "L") {
        if (listeningPort(result.descriptor) != m_expectedPort) {
            closeDescriptor(result.descriptor);
            result.error =
                QStringLiteral("the helper handed over a socket that does not listen on port %1").arg(m_expectedPort);
        }
    } else {
        closeDescriptor(result.descriptor);
        // After the letter E come the helper's words: "EAddress already in use" gives the error
        // "Address already in use" and, where the C locale words it so, EADDRINUSE.
        if (text.startsWith('E')) {
            result.error = QString::fromLocal8Bit(text.mid(1));
            result.errorNumber = errorNumberOf(text.mid(1));
        } else if (timedOut && !gotMessage)
            result.error = QStringLiteral("the helper did not answer within %1 ms").arg(m_timeoutMs);
        else if (!gotMessage && exited)
            result.error =
                QStringLiteral("the helper exited with status %1 and handed nothing over").arg(WEXITSTATUS(status));
        else
            result.error = QStringLiteral("the helper handed nothing over");
    }
    // Last: the continuation may start another hand-over or destroy this client.
    const Done done = std::exchange(m_done, nullptr);
    // With no continuation nobody takes over the socket, so it is closed here.
    if (done)
        done(result);
    else
        closeDescriptor(result.descriptor);
}
