// brevlo_floodbench: a scripted IRC server on 127.0.0.1 that floods the real client and measures it.
//
// It starts the client (a real window under the current DISPLAY), lets it register and join, answers the
// JOIN with a names reply of M members, waits until the member list has painted them all, then sends N
// channel lines as fast as the socket takes them (the last one a marker message), followed by "PING :done".
// The clock runs from the first flood byte to the paint that shows the marker line in the transcript. The
// client reports its paints on stderr (BREVLO_PAINT_TRACE=1, src/app/painttrace.h) with the time of its
// monotonic clock, the one this program reads. While the flood runs, a second thread types short texts into
// the client's window with xdotool every ~100 ms and the server times how long each takes to come back as a
// PRIVMSG; every key counts, one that never comes back with the time it was waited for.
//
// With --tls CERTS the client connects over TLS (ircs://, its authority given with --tls-ca) to a relay on a
// thread of its own that decrypts and hands the bytes to the same server; the relay's work stands for the TLS
// work of a real server.
//
// One result line goes to stdout per run; progress and the client's own stderr go to stderr.

#include "floodtext.h"
#include "procstatus.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

double msBetween(TimePoint from, TimePoint to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void note(const QString& text)
{
    std::fprintf(stderr, "floodbench: %s\n", qPrintable(text));
    std::fflush(stderr);
}

const QByteArray kServerName = "irc.bench.invalid";

QByteArray userHost(const QByteArray& nick)
{
    return nick + "!~" + nick.left(8).toLower() + "@user-" + QByteArray::number(qHash(nick) % 997) + ".bench.invalid";
}

// The names reply as real servers cut it: each 353 line at most 400 bytes, CR LF included.
QList<QByteArray> namesReply(const Channel& ch, const QByteArray& ownNick)
{
    constexpr qsizetype kMaxLine = 400;
    const QByteArray head = ':' + kServerName + " 353 " + ownNick + " = " + ch.name + " :";
    QList<QByteArray> lines;
    QByteArray line;
    for (const QByteArray& name : ch.listed) {
        if (!line.isEmpty() && line.size() + 1 + name.size() + 2 > kMaxLine) {
            lines << line + "\r\n";
            line.clear();
        }
        line += line.isEmpty() ? head + name : ' ' + name;
    }
    if (!line.isEmpty())
        lines << line + "\r\n";
    return lines;
}

// The flood's last line, and how the transcript shows it: its paint stops the clock.
const QByteArray kEndNick = "floodend";
const QByteArray kEndText = "end of the flood";
const QString kEndShown = QStringLiteral("<floodend>end of the flood");

// \a count flood lines of the profile: `privmsg` channel messages only; `mixed` 80 % messages, 10 % JOIN,
// 5 % PART, 5 % QUIT; `churn` 20 % messages, 30 % JOIN, 10 % PART, 40 % QUIT.
QByteArray floodBody(Lines& gen, Channel& ch, const QString& profile, int count)
{
    QByteArray out;
    out.reserve(qsizetype(count) * 140);
    const bool mixed = profile == QLatin1String("mixed");
    const bool churn = profile == QLatin1String("churn");
    // The rolls below which a line is a message, a JOIN, a PART; the rest are QUITs.
    const int messages = churn ? 20 : mixed ? 80 : 100;
    const int joins = messages + (churn ? 30 : mixed ? 10 : 0);
    const int parts = joins + (churn ? 10 : mixed ? 5 : 0);
    for (int i = 0; i < count; ++i) {
        const int roll = messages < 100 ? gen.below(100) : 0;
        if (ch.present.empty() || (roll >= messages && roll < joins)) {
            QByteArray nick = gen.nick(ch.nextNick++);
            out += ':' + userHost(nick) + " JOIN :" + ch.name + "\r\n";
            ch.present.push_back(nick);
            ch.joined.push_back(nick);
            continue;
        }
        const int who = gen.below(int(ch.present.size()));
        const QByteArray nick = ch.present[who];
        if (roll < messages) {
            out += ':' + userHost(nick) + " PRIVMSG " + ch.name + " :" + gen.text() + "\r\n";
            continue;
        }
        ch.present[who] = ch.present.back();
        ch.present.pop_back();
        if (roll < parts)
            out += ':' + userHost(nick) + " PART " + ch.name + " :see you later\r\n";
        else
            out += ':' + userHost(nick) + " QUIT :Quit: Connection closed\r\n";
    }
    return out;
}

// A netsplit: half the members (\a count of them, or all there are) quit in one burst, as a server that loses
// its link to the rest of the network says it, and come back in the same burst once the link stands again.
QByteArray netsplitBody(Lines& gen, Channel& ch, int count)
{
    count = std::min(count, int(ch.present.size()));
    std::vector<QByteArray> split;
    split.reserve(size_t(count));
    QByteArray out;
    out.reserve(qsizetype(count) * 2 * 110);
    for (int i = 0; i < count; ++i) {
        const int who = gen.below(int(ch.present.size()));
        split.push_back(ch.present[who]);
        ch.present[who] = ch.present.back();
        ch.present.pop_back();
        out += ':' + userHost(split.back()) + " QUIT :*.net *.split\r\n";
    }
    for (const QByteArray& nick : split) {
        out += ':' + userHost(nick) + " JOIN :" + ch.name + "\r\n";
        ch.present.push_back(nick);
        ch.joined.push_back(nick);
    }
    return out;
}

// The member list's last entry once the flood is over: the last member who joined and stayed, else the last
// of the names reply who stayed (the client itself always does).
QByteArray lastListed(const Channel& ch, const QByteArray& ownNick)
{
    const QSet<QByteArray> present(ch.present.begin(), ch.present.end());
    for (auto it = ch.joined.rbegin(); it != ch.joined.rend(); ++it)
        if (present.contains(*it))
            return *it;
    for (auto it = ch.listed.rbegin(); it != ch.listed.rend(); ++it) {
        const QByteArray nick = it->startsWith('@') || it->startsWith('+') ? it->mid(1) : *it;
        if (nick == ownNick || present.contains(nick))
            return *it;
    }
    return ownNick;
}

// The flood's last line, the end marker.
QByteArray floodEnd(const Channel& ch)
{
    return ':' + userHost(kEndNick) + " PRIVMSG " + ch.name + " :" + kEndText + "\r\n";
}

// A flood longer than this is made while it is sent, a chunk at a time, so the bench needs no gigabytes.
constexpr int kStreamedLines = 2000000;
constexpr int kStreamChunk = 10000;
constexpr qint64 kFloodAhead = 32 * 1024 * 1024;

// The N flood lines, made before the clock starts; the last is the end marker.
QByteArray floodLines(Lines& gen, Channel& ch, const QString& profile, int count)
{
    if (profile == QLatin1String("netsplit"))
        return netsplitBody(gen, ch, (count - 1) / 2) + floodEnd(ch);
    return floodBody(gen, ch, profile, count - 1) + floodEnd(ch);
}

// ---------------------------------------------------------------------------------------------------------
// One client connection over a non-blocking socket. Everything handed to send() goes out in order; the
// write notifier keeps the kernel's buffer full. A mark fires once the bytes up to it are in the kernel.

class Wire : public QObject {
public:
    explicit Wire(int fd, QObject* parent = nullptr)
        : QObject(parent)
        , m_fd(fd)
        , m_read(fd, QSocketNotifier::Read)
        , m_write(fd, QSocketNotifier::Write)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_write.setEnabled(false);
        connect(&m_read, &QSocketNotifier::activated, this, [this] { readSome(); });
        connect(&m_write, &QSocketNotifier::activated, this, [this] { writeSome(); });
    }
    ~Wire() override { close(); }

    std::function<void(const QByteArray&, TimePoint)> onLine;
    std::function<void()> onClosed;

    void send(const QByteArray& bytes)
    {
        if (m_fd < 0 || bytes.isEmpty())
            return;
        m_queue.push_back(bytes);
        m_queued += bytes.size();
        writeSome();
    }
    /*! Calls \a done with the time at which every byte handed to send() so far has reached the kernel. */
    void mark(std::function<void(TimePoint)> done)
    {
        m_marks.push_back({m_queued, std::move(done)});
        checkMarks();
    }

    qint64 pendingBytes() const { return m_queued - m_sent; }

    void close()
    {
        if (m_fd < 0)
            return;
        m_read.setEnabled(false);
        m_write.setEnabled(false);
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    void writeSome()
    {
        while (m_fd >= 0 && !m_queue.empty()) {
            const QByteArray& front = m_queue.front();
            const ssize_t n = ::send(m_fd, front.constData() + m_offset, size_t(front.size() - m_offset), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                lost();
                return;
            }
            m_sent += n;
            m_offset += n;
            if (m_offset == front.size()) {
                m_queue.pop_front();
                m_offset = 0;
            }
        }
        checkMarks();
        if (m_fd >= 0)
            m_write.setEnabled(!m_queue.empty());
    }

    void checkMarks()
    {
        if (m_marks.empty() || m_marks.front().offset > m_sent)
            return;
        const TimePoint now = Clock::now();
        while (!m_marks.empty() && m_marks.front().offset <= m_sent) {
            auto done = std::move(m_marks.front().done);
            m_marks.pop_front();
            done(now);
        }
    }

    void readSome()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                lost();
                return;
            }
            const TimePoint now = Clock::now();
            m_inbox.append(buffer, n);
            qsizetype lf;
            while ((lf = m_inbox.indexOf('\n')) >= 0) {
                QByteArray line = m_inbox.left(lf);
                m_inbox.remove(0, lf + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                if (onLine)
                    onLine(line, now);
                if (m_fd < 0)
                    return;
            }
        }
    }

    void lost()
    {
        close();
        if (onClosed)
            onClosed();
    }

    struct Mark {
        qint64 offset;
        std::function<void(TimePoint)> done;
    };

    int m_fd;
    QSocketNotifier m_read;
    QSocketNotifier m_write;
    std::deque<QByteArray> m_queue;
    qsizetype m_offset = 0;
    qint64 m_queued = 0;
    qint64 m_sent = 0;
    std::deque<Mark> m_marks;
    QByteArray m_inbox;
};

class Listener : public QTcpServer {
public:
    std::function<void(int)> onSocket;

protected:
    void incomingConnection(qintptr fd) override
    {
        if (onSocket)
            onSocket(int(fd));
        else
            ::close(int(fd));
    }
};

// ---------------------------------------------------------------------------------------------------------
// The TLS relay: takes the client's TLS connection on its own port and relays the plain bytes to and from the
// server's port, in its own thread (the certificates from tests/support/make-test-certs.sh).

class TlsRelay : public QTcpServer {
public:
    TlsRelay(const QString& certificates, quint16 serverPort)
        : m_certificates(certificates)
        , m_serverPort(serverPort)
    {
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* outer = new QSslSocket(this);
        auto* inner = new QTcpSocket(this);
        outer->setSocketDescriptor(fd);
        QSslConfiguration configuration = outer->sslConfiguration();
        configuration.setLocalCertificate(
            QSslCertificate::fromPath(m_certificates + QStringLiteral("/server.pem")).value(0));
        QFile key(m_certificates + QStringLiteral("/server.key"));
        if (key.open(QIODevice::ReadOnly))
            configuration.setPrivateKey(QSslKey(&key, QSsl::Rsa));
        outer->setSslConfiguration(configuration);
        const auto pump = [](QTcpSocket* from, QTcpSocket* to) {
            if (to->state() == QAbstractSocket::ConnectedState)
                to->write(from->readAll());
        };
        connect(outer, &QIODevice::readyRead, inner, [=] { pump(outer, inner); });
        connect(inner, &QIODevice::readyRead, outer, [=] { pump(inner, outer); });
        connect(inner, &QAbstractSocket::connected, outer, [=] { pump(outer, inner); });
        connect(outer, &QSslSocket::encrypted, inner, [=] { pump(inner, outer); });
        connect(outer, &QAbstractSocket::disconnected, inner, &QAbstractSocket::disconnectFromHost);
        connect(inner, &QAbstractSocket::disconnected, outer, &QAbstractSocket::disconnectFromHost);
        // No Nagle on either leg, as the server itself sends (TCP_NODELAY): a held-back PONG would be timed.
        outer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(inner, &QAbstractSocket::connected, inner,
                [inner] { inner->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        inner->connectToHost(QHostAddress::LocalHost, m_serverPort);
        outer->startServerEncryption();
    }

private:
    QString m_certificates;
    quint16 m_serverPort;
};

// ---------------------------------------------------------------------------------------------------------
// Key probes: xdotool types into the client's window from a thread of its own, so a busy server loop never
// delays a key and a busy client never delays the server.

struct Probe {
    QByteArray text;
    TimePoint typed{};   // xdotool has sent the Return and exited
    TimePoint arrived{}; // the PRIVMSG came back
    bool hasTyped = false;
    bool hasArrived = false;
    bool duringFlood = false;
};

// Runs argv, waits at most timeoutMs; returns the exit code (-1 on timeout or failure) and the exit time.
int runProgram(const std::vector<std::string>& argv, int timeoutMs, TimePoint* exited = nullptr,
               std::string* output = nullptr)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFd[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output && ::pipe2(pipeFd, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFd[1] >= 0)
        ::close(pipeFd[1]);
    if (rc != 0) {
        if (pipeFd[0] >= 0)
            ::close(pipeFd[0]);
        return -1;
    }
    if (pipeFd[0] >= 0)
        ::fcntl(pipeFd[0], F_SETFL, O_NONBLOCK);

    const TimePoint deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        if (pipeFd[0] >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
                output->append(buf, size_t(n));
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (exited)
                *exited = Clock::now();
            break;
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            if (pipeFd[0] >= 0)
                ::close(pipeFd[0]);
            return -1;
        }
        ::usleep(200);
    }
    if (pipeFd[0] >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
            output->append(buf, size_t(n));
        ::close(pipeFd[0]);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One xdotool that reads its commands from stdin and runs each line as it comes. After each command it is
// asked for the mouse location, and its answer says the command is done; so a key's time is known to a
// fraction of a millisecond, without the tens of milliseconds that starting an xdotool takes.
class XdoScript {
public:
    ~XdoScript() { close(); }

    bool start()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("xdotool"), const_cast<char*>("-"), nullptr};
        const int rc = posix_spawnp(&m_pid, "xdotool", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            close();
            return false;
        }
        return run("getmouselocation", 5000);
    }

    /*! Runs \a command and waits up to \a timeoutMs for it to be done. */
    bool run(const std::string& command, int timeoutMs)
    {
        const std::string text = command + "\ngetmouselocation\n";
        if (m_in < 0 || ::write(m_in, text.data(), text.size()) != ssize_t(text.size()))
            return false;
        const TimePoint deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                m_pending.erase(0, end + 1);
                return true;
            }
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0)
                return false;
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, left) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_pending.append(buffer, size_t(n));
        }
    }

    void close()
    {
        if (m_in >= 0)
            ::close(m_in); // xdotool ends at the end of its input
        m_in = -1;
        if (m_pid > 0) {
            int status = 0;
            const TimePoint deadline = Clock::now() + std::chrono::seconds(2);
            while (::waitpid(m_pid, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                ::usleep(1000);
            }
        }
        m_pid = -1;
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
};

class KeyProber {
public:
    KeyProber(pid_t clientPid, int intervalMs)
        : m_pid(clientPid)
        , m_intervalMs(intervalMs)
    {
    }
    ~KeyProber() { stop(); }

    /*! Finds the client's window and gives it the keyboard focus; false with a reason when it cannot. */
    bool prepare(QString* reason)
    {
        std::string out;
        if (runProgram({"xdotool", "version"}, 3000) != 0) {
            *reason = QStringLiteral("xdotool not found");
            return false;
        }
        for (int attempt = 0; attempt < 50 && m_window.empty(); ++attempt) {
            out.clear();
            runProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(m_pid)}, 3000, nullptr, &out);
            if (out.empty())
                runProgram({"xdotool", "search", "--onlyvisible", "--name", "^Brevlo$"}, 3000, nullptr, &out);
            if (!out.empty())
                m_window = out.substr(0, out.find('\n'));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (m_window.empty()) {
            *reason = QStringLiteral("no visible window of the client found");
            return false;
        }
        // No window manager runs on the bench's display: the input focus is set on the window directly.
        runProgram({"xdotool", "windowraise", m_window}, 3000);
        if (runProgram({"xdotool", "windowfocus", "--sync", m_window}, 5000) != 0) {
            *reason = QStringLiteral("xdotool windowfocus failed");
            return false;
        }
        out.clear();
        runProgram({"xdotool", "getwindowfocus"}, 3000, nullptr, &out);
        if (out.substr(0, out.find('\n')) != m_window) {
            *reason = QStringLiteral("the client's window does not take the input focus");
            return false;
        }
        if (!m_xdo.start()) {
            *reason = QStringLiteral("xdotool does not run commands from its input");
            return false;
        }
        return true;
    }

    /*! Types \a text and Return now, from the calling thread. */
    void typeOnce(const QByteArray& text, bool duringFlood)
    {
        {
            std::lock_guard lock(m_mutex);
            Probe& p = m_probes[text];
            p.text = text;
            p.duringFlood = duringFlood;
        }
        // The text first, then Return on its own: the Return is what makes the client send, so the latency
        // counts from the moment the Return is handed to xdotool (it leaves at most `keySendMs` later).
        bool ok = m_xdo.run("type --delay 0 " + text.toStdString(), 5000);
        const TimePoint sent = Clock::now();
        ok = ok && m_xdo.run("key --delay 0 Return", 5000);
        const TimePoint done = Clock::now();
        std::lock_guard lock(m_mutex);
        Probe& p = m_probes[text];
        if (ok) {
            p.typed = sent;
            p.hasTyped = true;
            m_keySendMs = std::max(m_keySendMs, msBetween(sent, done));
        } else {
            m_failed = true;
        }
    }

    /*! The longest time xdotool took to confirm a Return. */
    double keySendMs() const
    {
        std::lock_guard lock(m_mutex);
        return m_keySendMs;
    }

    /*! Types a new text every interval until stop(). */
    void start()
    {
        m_running = true;
        int typedBefore = 0; // the idle window's key took a place in the burst
        {
            std::lock_guard lock(m_mutex);
            for (const auto& entry : m_probes)
                typedBefore += entry.second.hasTyped ? 1 : 0;
        }
        m_thread = std::thread([this, burst = kPacedBurst - typedBefore] {
            int index = 0;
            TimePoint next = Clock::now();
            while (m_running && !m_failed) {
                typeOnce("flood" + QByteArray::number(++index) + "key", true);
                // The client sends what the user types paced, as servers want it: a burst of five lines, then
                // one every 2.2 s. Keys typed faster than that would time the queue, not the window, so after
                // the burst (less the keys typed before the flood) they come no faster than the pacing lets
                // them leave at once.
                const int interval = index < burst ? m_intervalMs : std::max(m_intervalMs, kPacedIntervalMs);
                next += std::chrono::milliseconds(interval);
                std::unique_lock lock(m_wakeMutex);
                m_wake.wait_until(lock, next, [this] { return !m_running; });
            }
        });
    }

    void stop()
    {
        {
            std::lock_guard lock(m_wakeMutex);
            m_running = false;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    /*! The client sent \a text to the channel at \a when; true when it was one of the probes. */
    bool arrived(const QByteArray& text, TimePoint when)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_probes.find(text);
        if (it == m_probes.end() || it->second.hasArrived)
            return false;
        it->second.arrived = when;
        it->second.hasArrived = true;
        return true;
    }

    std::vector<Probe> probes() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Probe> all;
        for (const auto& [text, p] : m_probes)
            all.push_back(p);
        return all;
    }

    bool allArrived(bool duringFlood) const
    {
        std::lock_guard lock(m_mutex);
        return std::all_of(m_probes.begin(), m_probes.end(), [&](const auto& entry) {
            return entry.second.duringFlood != duringFlood || entry.second.hasArrived || !entry.second.hasTyped;
        });
    }

private:
    pid_t m_pid;
    static constexpr int kPacedBurst = 5;
    static constexpr int kPacedIntervalMs = 2300;
    int m_intervalMs;
    std::string m_window;
    XdoScript m_xdo;
    std::atomic<bool> m_failed{false};
    double m_keySendMs = 0;
    mutable std::mutex m_mutex;
    std::map<QByteArray, Probe> m_probes;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};

// ---------------------------------------------------------------------------------------------------------

struct Settings {
    QString client;
    QStringList wrapper;
    QString attach;
    int attachDelayMs = 1000;
    int settleMs = 2600;
    QString profile = QStringLiteral("privmsg");
    int lines = 100000;
    int members = 1000;
    int keyIntervalMs = 100;
    int timeoutSeconds = 300;
    quint32 seed = 1;
    bool offscreen = false;
    bool keys = true;
    bool verbose = false;
    QString tlsCertificates; // a folder made by make-test-certs.sh: the client connects over TLS
    bool hexchat = false;    // the client is HexChat: started with a throw-away config, timed by its PONGs
    bool nullClient = false; // the client is brevlo_nullclient: no window, timed by its PONGs
};

// A free TCP port on 127.0.0.1 at the time of asking.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The client's own process: the started one, or (under a wrapper such as heaptrack) its descendant that
// runs the client's executable.
pid_t clientProcess(pid_t started, const QString& executable)
{
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    std::vector<pid_t> family{started};
    for (int round = 0; round < 8; ++round) {
        for (pid_t p : family) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(p)).canonicalFilePath() == wanted)
                return p;
        }
        std::vector<pid_t> children;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool ok = false;
            const pid_t pid = entry.toInt(&ok);
            if (!ok)
                continue;
            const qint64 parent = statusField(pid, "PPid");
            if (std::find(family.begin(), family.end(), pid_t(parent)) != family.end() &&
                std::find(family.begin(), family.end(), pid) == family.end())
                children.push_back(pid);
        }
        if (children.empty())
            break;
        family.insert(family.end(), children.begin(), children.end());
    }
    return started;
}

// How long a paint report may be waited for before the run goes on without it, and how long keys typed
// during the flood may take to come back after it.
constexpr int kPaintWaitMs = 30000;
constexpr int kLateKeysMs = 30000;

class Bench : public QObject {
public:
    explicit Bench(Settings settings)
        : m_settings(std::move(settings))
        , m_gen(m_settings.seed)
    {
        m_relayHolder.moveToThread(&m_relayThread);
        m_stallWatch.setInterval(kStallTickMs);
        m_stallWatch.setTimerType(Qt::PreciseTimer);
        connect(&m_stallWatch, &QTimer::timeout, this, [this] { watchStalls(); });
    }
    ~Bench() override
    {
        stopMaking();
        if (!m_relayThread.isRunning())
            return;
        QMetaObject::invokeMethod(
            &m_relayHolder, [this] { delete m_relay; }, Qt::BlockingQueuedConnection);
        m_relayThread.quit();
        m_relayThread.wait();
    }

    int run()
    {
        m_listener.onSocket = [this](int fd) { accept(fd); };
        if (!m_listener.listen(QHostAddress::LocalHost, 0)) {
            note(QStringLiteral("error: cannot listen on 127.0.0.1"));
            return 1;
        }
        m_port = m_listener.serverPort();
        if (!m_settings.tlsCertificates.isEmpty() && !startTlsRelay())
            return 1;

        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this,
                [this] { fail(QStringLiteral("timed out at stage %1").arg(m_stage)); });
        m_deadline.start(m_settings.timeoutSeconds * 1000);

        startClient();
        m_stage = QStringLiteral("connect");
        return QCoreApplication::exec();
    }

private:
    bool startTlsRelay()
    {
        m_relayThread.start();
        bool listening = false;
        QMetaObject::invokeMethod(
            &m_relayHolder,
            [this, &listening] {
                m_relay = new TlsRelay(m_settings.tlsCertificates, m_port);
                m_relay->setParent(&m_relayHolder);
                listening = m_relay->listen(QHostAddress::LocalHost, 0);
                m_clientPort = m_relay->serverPort();
            },
            Qt::BlockingQueuedConnection);
        if (!listening)
            note(QStringLiteral("error: the TLS relay cannot listen on 127.0.0.1"));
        return listening;
    }

    void startClient()
    {
        const int identPort = freePort();
        const bool tls = !m_settings.tlsCertificates.isEmpty();
        const QString server =
            tls ? QStringLiteral("ircs://127.0.0.1:%1").arg(m_clientPort) : QStringLiteral("127.0.0.1:%1").arg(m_port);
        QStringList args{QStringLiteral("--server"),  server,
                         QStringLiteral("--nick"),    QStringLiteral("bench"),
                         QStringLiteral("--name"),    QStringLiteral("Bench"),
                         QStringLiteral("--email"),   QStringLiteral("bench@example.org"),
                         QStringLiteral("--connect"), QStringLiteral("--ident-port"),
                         QString::number(identPort)};
        if (tls)
            args << QStringLiteral("--tls-ca") << m_settings.tlsCertificates + QStringLiteral("/ca.pem");
        if (m_settings.hexchat && !hexchatArguments(&args))
            return;
        QString program = m_hexchatProgram.isEmpty() ? m_settings.client : m_hexchatProgram;
        if (!m_settings.wrapper.isEmpty()) {
            args.prepend(m_settings.client);
            args = m_settings.wrapper.mid(1) + args;
            program = m_settings.wrapper.first();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (m_settings.offscreen)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("BREVLO_PAINT_TRACE"), QStringLiteral("1"));
        for (const auto& [name, value] : m_hexchatEnvironment)
            env.insert(name, value);
        m_client.setProcessEnvironment(env);
        m_client.setProgram(program);
        m_client.setArguments(args);
        m_client.setStandardOutputFile(QProcess::nullDevice());
        m_client.setProcessChannelMode(QProcess::SeparateChannels);
        connect(&m_client, &QProcess::readyReadStandardError, this, [this] { readClientErrors(); });
        connect(&m_client, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
            if (!m_finishing)
                fail(QStringLiteral("the client exited with code %1 at stage %2").arg(code).arg(m_stage));
        });
        connect(&m_client, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                fail(QStringLiteral("cannot start %1").arg(m_client.program()));
        });
        m_client.start();
    }

    // HexChat in a configuration folder of its own: the bench's nick, no network list, no WHO after the join,
    // no logs or plugins, no drop of a link whose answers its own busy loop reads late, and the bench server
    // and channel from the command line.
    bool hexchatArguments(QStringList* args)
    {
        if (!m_hexchatHome.isValid()) {
            fail(QStringLiteral("no folder for HexChat's configuration"));
            return false;
        }
        QFile conf(m_hexchatHome.filePath(QStringLiteral("hexchat.conf")));
        if (!conf.open(QIODevice::WriteOnly)) {
            fail(QStringLiteral("cannot write %1").arg(conf.fileName()));
            return false;
        }
        const QString run = m_hexchatHome.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        conf.write("irc_nick1 = bench\nirc_nick2 = bench_\nirc_nick3 = bench__\nirc_user_name = bench\n"
                   "irc_real_name = Bench\ngui_slist_skip = 1\ngui_join_dialog = 0\nirc_who_join = 0\n"
                   "away_track = 0\ntext_replay = 0\nirc_logging = 0\ngui_tray = 0\nnet_ping_timeout = 0\n");
        conf.close();
        *args = QStringList{QStringLiteral("-d"), m_hexchatHome.path(), QStringLiteral("-n"),
                            QStringLiteral("irc://127.0.0.1:%1/#Pakistan").arg(m_port)};
        // As root HexChat waits for a warning to be dismissed before it connects: it runs as nobody then.
        if (::geteuid() == 0) {
            for (const QString& path : {m_hexchatHome.path(), run, conf.fileName()})
                if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) {
                    fail(QStringLiteral("cannot hand %1 to nobody").arg(path));
                    return false;
                }
            ::chmod(QFile::encodeName(run).constData(), 0700);
            *args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), m_settings.client} +
                    *args;
            m_hexchatProgram = QStringLiteral("setpriv");
        }
        m_hexchatEnvironment = {{QStringLiteral("HOME"), m_hexchatHome.path()},
                                {QStringLiteral("XDG_RUNTIME_DIR"), run}};
        return true;
    }

    void accept(int fd)
    {
        if (m_wire) {
            ::close(fd); // one client only
            return;
        }
        m_wire = new Wire(fd, this);
        m_wire->onLine = [this](const QByteArray& line, TimePoint when) { onLine(line, when); };
        m_wire->onClosed = [this] {
            if (!m_finishing)
                fail(QStringLiteral("the client closed the connection at stage %1").arg(m_stage));
        };
        m_stage = QStringLiteral("registration");
        send(":" + kServerName + " NOTICE * :*** Looking up your hostname...");
        send(":" + kServerName + " NOTICE * :*** Found your hostname");
    }

    void send(const QByteArray& line) { m_wire->send(line + "\r\n"); }

    // The client's stderr: its paint reports, and anything else, which goes on to ours.
    void readClientErrors()
    {
        m_clientErrors += m_client.readAllStandardError();
        qsizetype lf;
        while ((lf = m_clientErrors.indexOf('\n')) >= 0) {
            const QByteArray line = m_clientErrors.left(lf);
            m_clientErrors.remove(0, lf + 1);
            if (!line.startsWith("brevlo-paint ")) {
                std::fprintf(stderr, "%s\n", line.constData());
                continue;
            }
            // brevlo-paint names COUNT T LAST | brevlo-paint transcript LINES T TEXT
            // | brevlo-paint dropped LINES T KEPT
            const QList<QByteArray> words = line.split(' ');
            const TimePoint when{std::chrono::nanoseconds(words.value(3).toLongLong())};
            if (words.value(1) == "dropped") {
                m_droppedLines = words.value(2).toLongLong();
                m_keptLines = words.value(4).toLongLong();
            } else if (words.value(1) == "names")
                namesPainted(words.value(2).toInt(), when, words.value(4));
            else if (words.value(1) == "transcript" && words.size() >= 5)
                transcriptPainted(QString::fromUtf8(words.mid(4).join(' ')), when);
        }
        std::fflush(stderr);
    }

    void namesPainted(int count, TimePoint when, const QByteArray& last)
    {
        // The list as the flood leaves it: as many members, the same one last.
        if (m_listMs < 0 && m_floodStart != TimePoint{} && when >= m_floodStart && m_finalCount > 0 &&
            count == m_finalCount && last == m_finalLast) {
            m_listMs = msBetween(m_floodStart, when);
            m_listEnd = when;
            afterFlood();
        }
        if (m_namesMs >= 0 || m_namesSent == TimePoint{} || when < m_namesSent || count < m_settings.members)
            return;
        m_namesMs = msBetween(m_namesSent, when);
        afterNames();
    }

    void transcriptPainted(const QString& last, TimePoint when)
    {
        if (m_floodPainted || m_floodStart == TimePoint{} || when < m_floodStart || last != kEndShown)
            return;
        m_floodPainted = true;
        m_floodEnd = when;
        afterFlood();
    }

    void onLine(const QByteArray& line, TimePoint when)
    {
        if (m_settings.verbose)
            note(QStringLiteral("client: ") + QString::fromUtf8(line));
        const QList<QByteArray> words = line.split(' ');
        const QByteArray command = words.value(0).toUpper();
        if (command == "NICK") {
            m_nick = words.value(1);
            if (m_nick.startsWith(':'))
                m_nick.remove(0, 1);
        } else if (command == "USER") {
            m_userSeen = true;
            m_userTime = when;
        } else if (command == "JOIN") {
            onJoin(words.value(1));
            return;
        } else if (command == "PONG") {
            const qsizetype colon = line.indexOf(" :");
            onPong(colon >= 0 ? line.mid(colon + 2) : words.last(), when);
            return;
        } else if (command == "PRIVMSG") {
            const qsizetype colon = line.indexOf(" :");
            if (m_prober && colon >= 0 && m_prober->arrived(line.mid(colon + 2), when))
                probeArrived();
            return;
        } else if (command == "QUIT") {
            return;
        } else if (command == "PING") {
            // A client that checks its link (HexChat's lag meter) is answered as a server answers it.
            send(':' + kServerName + " PONG " + kServerName + " :" + line.mid(line.indexOf(' ') + 1).replace(":", ""));
            return;
        }
        if (!m_welcomed && m_userSeen && !m_nick.isEmpty())
            welcome();
    }

    void welcome()
    {
        m_welcomed = true;
        const QByteArray me = m_nick;
        const QByteArray s = ':' + kServerName + ' ';
        send(s + "NOTICE " + me + " :*** You are connected to " + kServerName + " using TLS: no");
        send(s + "001 " + me + " :Welcome to the Bench IRC Network " + me + "!~bench@127.0.0.1");
        send(s + "002 " + me + " :Your host is " + kServerName + ", running version floodbench-1");
        send(s + "003 " + me + " :This server was created today");
        send(s + "004 " + me + ' ' + kServerName + " floodbench-1 iosw biklmnopstv bklov");
        send(s + "005 " + me +
             " PREFIX=(ov)@+ CHANTYPES=# CHANMODES=b,k,l,imnpst NICKLEN=30 CHANNELLEN=50 NETWORK=Bench"
             " :are supported by this server");
        send(s + "251 " + me + " :There are 1000 users and 0 invisible on 1 servers");
        send(s + "375 " + me + " :- " + kServerName + " Message of the Day -");
        send(s + "372 " + me + " :- Welcome to the bench network.");
        send(s + "372 " + me + " :- Please be polite and friendly in the chat rooms.");
        send(s + "372 " + me + " :- This server floods its clients on purpose.");
        send(s + "376 " + me + " :End of /MOTD command.");
        m_stage = QStringLiteral("join");
    }

    void onJoin(QByteArray channel)
    {
        if (channel.startsWith(':'))
            channel.remove(0, 1);
        if (m_joined) {
            return;
        }
        m_joined = true;
        m_channel = makeChannel(m_gen, channel, m_nick, m_settings.members);
        if (m_settings.lines > kStreamedLines) {
            // The first part, made before the clock starts, as much as the wire keeps ahead later.
            const int first = int(kFloodAhead / 140);
            m_flood = floodBody(m_gen, m_channel, m_settings.profile, first);
            m_floodLeft = m_settings.lines - 1 - first;
        } else {
            m_flood = floodLines(m_gen, m_channel, m_settings.profile, m_settings.lines);
            m_flood += "PING :done\r\n";
            m_finalCount = 1 + int(m_channel.present.size());
            m_finalLast = lastListed(m_channel, m_nick);
        }

        const QByteArray s = ':' + kServerName + ' ';
        send(':' + m_nick + "!~bench@127.0.0.1 JOIN :" + channel);
        send(s + "332 " + m_nick + ' ' + channel + " :Welcome to " + channel + ", please be polite and friendly");
        for (const QByteArray& names : namesReply(m_channel, m_nick))
            m_wire->send(names);
        send(s + "366 " + m_nick + ' ' + channel + " :End of /NAMES list.");
        m_wire->mark([this](TimePoint when) { m_namesSent = when; });
        send("PING :names");
        m_stage = QStringLiteral("names");
    }

    void onPong(const QByteArray& token, TimePoint when)
    {
        if (token == "names" && m_stage == QLatin1String("names")) {
            m_namesPongMs = msBetween(m_namesSent, when);
            m_stage = QStringLiteral("warmup");
            send("PING :warmup");
        } else if (token == "warmup" && m_stage == QLatin1String("warmup")) {
            if (m_settings.hexchat || m_settings.nullClient) { // no paint reports: the PONGs stop the clocks
                m_paintReason = m_settings.hexchat ? QStringLiteral("HexChat reports no paints")
                                                   : QStringLiteral("the null client reports no paints");
                prepareKeys();
                return;
            }
            awaitPaint(QStringLiteral("names paint"), QStringLiteral("the member list was not seen painted in full"),
                       [this] { prepareKeys(); });
            afterNames();
        } else if (token == "done" && m_stage == QLatin1String("flood")) {
            m_floodPong = when;
            if (m_settings.hexchat || m_settings.nullClient) {
                floodDone();
                return;
            }
            awaitPaint(QStringLiteral("flood paint"), QStringLiteral("the flood's last line was not seen painted"),
                       [this] { floodDone(); });
            afterFlood();
        }
    }

    // Enters \a stage, which a paint report ends; without one within kPaintWaitMs the run goes on with \a next
    // and says \a reason.
    void awaitPaint(const QString& stage, const QString& reason, std::function<void()> next)
    {
        m_stage = stage;
        QTimer::singleShot(kPaintWaitMs, this, [this, stage, reason, next = std::move(next)] {
            if (m_stage == stage) {
                m_paintReason = reason;
                next();
            }
        });
    }

    // The flood starts once the names reply is answered and the whole member list has been painted.
    void afterNames()
    {
        if (m_stage == QLatin1String("names paint") && m_namesMs >= 0)
            prepareKeys();
    }

    // The flood is over once its PING is answered and its last line has been painted; after a flood that
    // changes the member list, once the list has been painted as the flood leaves it too.
    void afterFlood()
    {
        const bool listWanted = m_finalCount > 0 && m_settings.profile != QLatin1String("privmsg") && m_listMs < 0;
        if (m_stage == QLatin1String("flood paint") && m_floodPainted && !listWanted)
            floodDone();
    }

    // The key probes are set up, and one key typed into the idle window, before the flood.
    void prepareKeys()
    {
        m_stage = QStringLiteral("keys");
        m_clientPid = clientProcess(pid_t(m_client.processId()), m_settings.client);
        if (!m_settings.keys || m_settings.offscreen || m_settings.nullClient) {
            m_keysReason = m_settings.nullClient  ? QStringLiteral("the null client has no window")
                           : m_settings.offscreen ? QStringLiteral("offscreen run")
                                                  : QStringLiteral("turned off");
            startFlood();
            return;
        }
        m_prober = std::make_unique<KeyProber>(m_clientPid, m_settings.keyIntervalMs);
        std::thread([this] {
            QString reason;
            const bool ok = m_prober->prepare(&reason);
            if (ok)
                m_prober->typeOnce("idle0key", false);
            QMetaObject::invokeMethod(
                this, [this, ok, reason] { keysPrepared(ok, reason); }, Qt::QueuedConnection);
        }).detach();
    }

    void keysPrepared(bool ok, const QString& reason)
    {
        if (!ok) {
            m_keysReason = reason;
            m_prober.reset();
            startFlood();
            return;
        }
        m_stage = QStringLiteral("idle key");
        m_idleWait.setSingleShot(true);
        connect(&m_idleWait, &QTimer::timeout, this, [this] {
            m_keysReason = QStringLiteral("a key typed into the idle window did not come back within 5 s");
            m_prober.reset();
            startFlood();
        });
        m_idleWait.start(5000);
        probeArrived();
    }

    void probeArrived()
    {
        if (m_stage == QLatin1String("idle key") && m_prober && m_prober->allArrived(false)) {
            m_idleWait.stop();
            for (const Probe& p : m_prober->probes())
                if (!p.duringFlood && p.hasArrived && p.hasTyped)
                    m_idleKeyMs = std::max(0.0, msBetween(p.typed, p.arrived));
            startFlood();
        } else if (m_stage == QLatin1String("late keys") && m_prober->allArrived(true)) {
            finish();
        }
    }

    void startFlood()
    {
        // The client waits a moment after its USER line, letting events run meanwhile; the flood comes once
        // that wait is over, so it meets the client's main event loop as a later flood would.
        const double sinceUser = msBetween(m_userTime, Clock::now());
        if (sinceUser < m_settings.settleMs) {
            m_stage = QStringLiteral("settle");
            QTimer::singleShot(int(m_settings.settleMs - sinceUser) + 1, this, [this] { startFlood(); });
            return;
        }
        if (!m_settings.attach.isEmpty() && !m_attached) {
            m_attached = true;
            QString command = m_settings.attach;
            command.replace(QLatin1String("{pid}"), QString::number(m_clientPid));
            note(QStringLiteral("attaching: %1").arg(command));
            m_attachProcess.setProcessChannelMode(QProcess::ForwardedChannels);
            m_attachProcess.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec ") + command});
            m_stage = QStringLiteral("attach");
            QTimer::singleShot(m_settings.attachDelayMs, this, [this] { startFlood(); });
            return;
        }
        m_stage = QStringLiteral("flood");
        note(QStringLiteral("flood of %1 lines (%2 MiB)")
                 .arg(m_settings.lines)
                 .arg(m_flood.size() / 1048576.0, 0, 'f', 1));
        m_rssBeforeFlood = statusField(m_clientPid, "VmRSS");
        m_floodStart = Clock::now();
        m_stallSeen = m_floodStart;
        m_stallWatch.start();
        m_wire->send(m_flood);
        sendMoreFlood();
        if (m_prober)
            m_prober->start();
    }

    // A long flood is made while it goes, in a thread of its own, a small chunk at a time whenever less than
    // kFloodAhead bytes wait to be sent; this loop only hands the chunks made to the wire. Made here, the
    // chunks held the loop for as long as a fast client kept the wire short of bytes, and the keys that came
    // back meanwhile were read late.
    void sendMoreFlood()
    {
        if (!m_makerStarted) {
            m_makerStarted = true;
            if (m_floodLeft == 0)
                return;
            m_maker = std::thread([this] { makeFlood(); });
        }
        std::deque<QByteArray> made;
        {
            std::lock_guard lock(m_madeMutex);
            made.swap(m_made);
            m_madeBytes = 0;
        }
        for (const QByteArray& chunk : made) {
            if (m_wire)
                m_wire->send(chunk);
        }
        bool more = true;
        {
            std::lock_guard lock(m_madeMutex);
            m_wireBacklog = m_wire ? m_wire->pendingBytes() : 0;
            more = !m_floodMade || !m_made.empty();
        }
        m_madeWake.notify_all();
        if (more)
            QTimer::singleShot(2, this, [this] { sendMoreFlood(); });
        else
            stopMaking();
    }

    // The maker's thread: m_gen and m_channel are its own until the flood is made.
    void makeFlood()
    {
        while (m_floodLeft > 0) {
            {
                std::unique_lock lock(m_madeMutex);
                m_madeWake.wait(lock, [this] { return m_stopMaking || m_wireBacklog + m_madeBytes < kFloodAhead; });
                if (m_stopMaking)
                    return;
            }
            const int count = std::min(m_floodLeft, kStreamChunk);
            m_floodLeft -= count;
            QByteArray more = floodBody(m_gen, m_channel, m_settings.profile, count);
            if (m_floodLeft == 0)
                more += floodEnd(m_channel) + "PING :done\r\n";
            std::lock_guard lock(m_madeMutex);
            m_madeBytes += more.size();
            m_made.push_back(std::move(more));
            m_floodMade = m_floodLeft == 0;
        }
    }

    void stopMaking()
    {
        {
            std::lock_guard lock(m_madeMutex);
            m_stopMaking = true;
        }
        m_madeWake.notify_all();
        if (m_maker.joinable())
            m_maker.join();
    }

    // How late the server's own event loop runs during the flood: a key's PRIVMSG is timed when the loop reads
    // it, so a loop busy making or sending the flood makes the keys look late.
    void watchStalls()
    {
        const TimePoint now = Clock::now();
        m_maxStallMs = std::max(m_maxStallMs, msBetween(m_stallSeen, now) - kStallTickMs);
        m_stallSeen = now;
    }

    void floodDone()
    {
        m_stallWatch.stop();
        if (m_attachProcess.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_attachProcess.processId()), SIGINT);
            m_attachProcess.waitForFinished(30000);
        }
        if (!m_prober) {
            finish();
            return;
        }
        m_prober->stop();
        m_stage = QStringLiteral("late keys");
        QTimer::singleShot(kLateKeysMs, this, [this] {
            if (m_stage == QLatin1String("late keys"))
                finish();
        });
        probeArrived();
    }

    void finish()
    {
        m_stage = QStringLiteral("finish");
        const TimePoint finished = Clock::now();
        const qint64 hwm = statusField(m_clientPid, "VmHWM");
        const qint64 rss = statusField(m_clientPid, "VmRSS");
        const double pongSeconds = msBetween(m_floodStart, m_floodPong) / 1000.0;
        double seconds = m_floodPainted ? msBetween(m_floodStart, m_floodEnd) / 1000.0 : pongSeconds;
        if (m_settings.profile == QLatin1String("netsplit"))
            seconds = m_listMs >= 0 ? std::max(seconds, m_listMs / 1000.0) : std::max(seconds, pongSeconds);

        // Every key typed during the flood counts; one that never came back with the time it was waited for,
        // a lower bound of its latency.
        QString keys;
        std::vector<double> latencies;
        int typed = 0;
        int back = 0;
        TimePoint floodOver = m_floodPainted ? m_floodEnd : m_floodPong;
        if (m_settings.profile == QLatin1String("netsplit") && m_listMs >= 0)
            floodOver = std::max(floodOver, m_listEnd);
        if (m_prober) {
            for (const Probe& p : m_prober->probes()) {
                // A key whose Return left after the flood was over met an idle client; it does not count.
                if (!p.duringFlood || !p.hasTyped || p.typed > floodOver)
                    continue;
                ++typed;
                if (p.hasArrived)
                    ++back;
                latencies.push_back(std::max(0.0, msBetween(p.typed, p.hasArrived ? p.arrived : finished)));
            }
        }
        if (!latencies.empty()) {
            std::sort(latencies.begin(), latencies.end());
            const size_t n = latencies.size();
            const double median = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
            keys = QStringLiteral("key_ms_max=%1 key_ms_median=%2")
                       .arg(latencies.back(), 0, 'f', 1)
                       .arg(median, 0, 'f', 1);
        } else {
            keys = QStringLiteral("key_ms_max=n/a key_ms_median=n/a");
            if (m_keysReason.isEmpty())
                m_keysReason =
                    m_prober ? QStringLiteral("no key was typed during the flood") : QStringLiteral("no key typed");
        }

        const QString names = m_namesMs >= 0 ? QString::number(m_namesMs, 'f', 1) : QStringLiteral("n/a");
        QString line = QStringLiteral("profile=%1 N=%2 M=%3 seconds=%4 lines_per_s=%5 names_ms=%6 %7 vmhwm_kib=%8")
                           .arg(m_settings.profile)
                           .arg(m_settings.lines)
                           .arg(m_settings.members)
                           .arg(seconds, 0, 'f', 3)
                           .arg(qint64(m_settings.lines / seconds))
                           .arg(names)
                           .arg(keys)
                           .arg(hwm);
        line += QStringLiteral(" keys_lost=%1 pong_seconds=%2 names_pong_ms=%3")
                    .arg(typed - back)
                    .arg(pongSeconds, 0, 'f', 3)
                    .arg(m_namesPongMs, 0, 'f', 1);
        line += QStringLiteral(" client=%1").arg(QFileInfo(m_settings.client).fileName());
        line += QStringLiteral(" server_stall_ms=%1").arg(m_maxStallMs, 0, 'f', 1);
        line += QStringLiteral(" list_ms=%1")
                    .arg(m_listMs >= 0 ? QString::number(m_listMs, 'f', 1) : QStringLiteral("n/a"));
        if (!m_paintReason.isEmpty())
            line += QStringLiteral(" paint_na=\"%1\"").arg(m_paintReason);
        // What the transcript keeps, as its last paint said (clients that do not say it: n/a).
        if (m_droppedLines >= 0)
            line += QStringLiteral(" dropped=%1 kept=%2").arg(m_droppedLines).arg(m_keptLines);
        else
            line += QStringLiteral(" dropped=n/a kept=n/a");
        line += QStringLiteral(" vmrss_kib=%1 vmrss_before_kib=%2 keys_back=%3/%4")
                    .arg(rss)
                    .arg(m_rssBeforeFlood)
                    .arg(back)
                    .arg(typed);
        if (m_idleKeyMs >= 0)
            line += QStringLiteral(" key_idle_ms=%1").arg(m_idleKeyMs, 0, 'f', 1);
        if (m_prober)
            line += QStringLiteral(" key_send_ms=%1").arg(m_prober->keySendMs(), 0, 'f', 1);
        if (!m_keysReason.isEmpty())
            line += QStringLiteral(" keys_na=\"%1\"").arg(m_keysReason);
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);

        stopClient();
        leave(0);
    }

    // Ends the event loop, or the run before the loop starts.
    void leave(int code)
    {
        m_deadline.stop();
        QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
    }

    int fail(const QString& why)
    {
        if (m_failed)
            return 1;
        m_failed = true;
        stopMaking();
        note(QStringLiteral("error: ") + why);
        std::printf("profile=%s N=%d M=%d error=\"%s\"\n", qPrintable(m_settings.profile), m_settings.lines,
                    m_settings.members, qPrintable(why));
        std::fflush(stdout);
        if (m_prober)
            m_prober->stop();
        if (m_attachProcess.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_attachProcess.processId()), SIGINT);
            m_attachProcess.waitForFinished(30000);
        }
        stopClient();
        leave(1);
        return 1;
    }

    // The server says goodbye and closes; the client stays open after a lost connection, so its process
    // (the one started here, and nothing else) is then asked to end, and killed if it will not.
    void stopClient()
    {
        m_finishing = true;
        if (m_wire) {
            send("ERROR :Closing Link: " + m_nick + "[127.0.0.1] (flood over)");
            m_wire->close();
        }
        if (m_client.state() == QProcess::NotRunning)
            return;
        if (m_client.waitForFinished(300))
            return;
        // Under a wrapper the client is the wrapper's child: it is asked first, so the wrapper can finish
        // its own work (heaptrack writes its file) once the client is gone.
        const pid_t started = pid_t(m_client.processId());
        if (m_clientPid == 0)
            m_clientPid = clientProcess(started, m_settings.client);
        const bool wrapped = m_clientPid > 0 && m_clientPid != started;
        if (wrapped)
            ::kill(m_clientPid, SIGTERM);
        else
            m_client.terminate();
        if (m_client.waitForFinished(wrapped ? 60000 : 5000))
            return;
        if (wrapped && ::kill(m_clientPid, 0) == 0)
            ::kill(m_clientPid, SIGKILL);
        m_client.kill();
        m_client.waitForFinished(3000);
    }

    Settings m_settings;
    QTemporaryDir m_hexchatHome;
    QString m_hexchatProgram; // setpriv, when HexChat is started as nobody
    std::vector<std::pair<QString, QString>> m_hexchatEnvironment;
    Lines m_gen;
    Listener m_listener;
    QThread m_relayThread;
    QObject m_relayHolder; // lives in the relay's thread, and the relay with it
    TlsRelay* m_relay = nullptr;
    quint16 m_clientPort = 0;
    quint16 m_port = 0;
    QProcess m_client;
    QProcess m_attachProcess;
    bool m_attached = false;
    pid_t m_clientPid = 0;
    Wire* m_wire = nullptr;
    QString m_stage;
    QTimer m_deadline;
    QTimer m_idleWait;
    static constexpr int kStallTickMs = 5;
    QTimer m_stallWatch; // ticks through the flood: the server loop's longest stall
    TimePoint m_stallSeen{};
    double m_maxStallMs = 0;
    bool m_finishing = false;
    bool m_failed = false;

    QByteArray m_nick = "bench";
    bool m_userSeen = false;
    TimePoint m_userTime{};
    bool m_welcomed = false;
    bool m_joined = false;
    Channel m_channel;
    QByteArray m_flood;
    int m_floodLeft = 0; // lines of a long flood not made yet
    std::thread m_maker; // makes a long flood while it goes
    std::mutex m_madeMutex;
    std::condition_variable m_madeWake;
    std::deque<QByteArray> m_made; // chunks made, not handed to the wire yet
    qint64 m_madeBytes = 0;
    qint64 m_wireBacklog = 0; // the wire's bytes not yet in the kernel, as the loop last saw them
    bool m_stopMaking = false;
    bool m_floodMade = false;
    bool m_makerStarted = false;
    qint64 m_keptLines = -1; // as the client's transcript last said
    qint64 m_droppedLines = -1;

    QByteArray m_clientErrors;
    TimePoint m_namesSent{};
    double m_namesMs = -1;     // the 366 to the paint of the whole member list
    double m_namesPongMs = -1; // the 366 to the PONG of the PING right after it
    int m_finalCount = 0;      // the member list once the flood is over (not known of a streamed flood)
    QByteArray m_finalLast;
    double m_listMs = -1; // the flood's first byte to the paint of the list as the flood leaves it
    TimePoint m_listEnd{};
    QString m_paintReason;
    TimePoint m_floodStart{};
    TimePoint m_floodPong{};
    bool m_floodPainted = false;
    qint64 m_rssBeforeFlood = -1;
    TimePoint m_floodEnd{};
    std::unique_ptr<KeyProber> m_prober;
    QString m_keysReason;
    double m_idleKeyMs = -1;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevlo_floodbench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Floods the real Brevlo client from a scripted server on 127.0.0.1 and prints one result line."));
    parser.addHelpOption();
    const QCommandLineOption client(QStringLiteral("client"), QStringLiteral("The client executable."),
                                    QStringLiteral("path"), QStringLiteral(BREVLO_CLIENT_PATH));
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("privmsg, mixed, churn or netsplit."),
                                     QStringLiteral("name"), QStringLiteral("privmsg"));
    const QCommandLineOption lines(QStringLiteral("lines"), QStringLiteral("N, the flood's lines."),
                                   QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption members(QStringLiteral("members"), QStringLiteral("M, the channel's members."),
                                     QStringLiteral("M"), QStringLiteral("1000"));
    const QCommandLineOption keyInterval(QStringLiteral("key-interval"),
                                         QStringLiteral("Milliseconds between typed keys during the flood."),
                                         QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Show the client's lines on stderr."));
    const QCommandLineOption noKeys(QStringLiteral("no-keys"), QStringLiteral("Type no keys."));
    const QCommandLineOption offscreen(QStringLiteral("offscreen"),
                                       QStringLiteral("Run the client with QT_QPA_PLATFORM=offscreen (no keys)."));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Seconds before the run gives up."),
                                     QStringLiteral("s"), QStringLiteral("300"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the flood's text."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption wrapper(
        QStringLiteral("wrapper"),
        QStringLiteral("A command the client is started under, words split at blanks (e.g. \"heaptrack -o f\")."),
        QStringLiteral("command"));
    const QCommandLineOption attach(
        QStringLiteral("attach"),
        QStringLiteral("A shell command started just before the flood, {pid} standing for the client's PID, and "
                       "stopped with SIGINT at the PONG (e.g. \"perf record -g -p {pid} -o perf.data\")."),
        QStringLiteral("command"));
    const QCommandLineOption settle(
        QStringLiteral("settle"),
        QStringLiteral("Milliseconds after the client's USER line before the flood starts (its registration "
                       "waits up to 2.5 s after USER)."),
        QStringLiteral("ms"), QStringLiteral("2600"));
    const QCommandLineOption tls(QStringLiteral("tls"),
                                 QStringLiteral("Connect the client over TLS, with the certificates in this folder "
                                                "(tests/support/make-test-certs.sh)."),
                                 QStringLiteral("folder"));
    const QCommandLineOption attachDelay(QStringLiteral("attach-delay"),
                                         QStringLiteral("Milliseconds between --attach and the flood."),
                                         QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOptions({client, profile, lines, members, keyInterval, verbose, noKeys, offscreen, timeout, seed, wrapper,
                       attach, attachDelay, settle, tls});
    parser.process(app);

    Settings settings;
    settings.client = parser.value(client);
    settings.profile = parser.value(profile);
    settings.lines = parser.value(lines).toInt();
    settings.members = std::max(1, parser.value(members).toInt());
    settings.keyIntervalMs = std::max(10, parser.value(keyInterval).toInt());
    settings.keys = !parser.isSet(noKeys);
    settings.verbose = parser.isSet(verbose);
    settings.offscreen = parser.isSet(offscreen);
    settings.timeoutSeconds = std::max(1, parser.value(timeout).toInt());
    settings.seed = parser.value(seed).toUInt();
    if (parser.isSet(wrapper))
        settings.wrapper = parser.value(wrapper).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    settings.attach = parser.value(attach);
    settings.attachDelayMs = std::max(0, parser.value(attachDelay).toInt());
    settings.settleMs = std::max(0, parser.value(settle).toInt());
    settings.tlsCertificates = parser.value(tls);
    settings.hexchat = QFileInfo(settings.client).fileName() == QLatin1String("hexchat");
    settings.nullClient = QFileInfo(settings.client).fileName() == QLatin1String("brevlo_nullclient");

    const QStringList profiles{QStringLiteral("privmsg"), QStringLiteral("mixed"), QStringLiteral("churn"),
                               QStringLiteral("netsplit")};
    if (!profiles.contains(settings.profile)) {
        note(QStringLiteral("unknown profile %1 (%2)").arg(settings.profile, profiles.join(QStringLiteral(", "))));
        return 2;
    }
    if (settings.profile == QLatin1String("netsplit") && settings.lines > kStreamedLines) {
        note(QStringLiteral("a netsplit is made before it is sent: at most %1 lines").arg(kStreamedLines));
        return 2;
    }
    if (settings.lines < 1) {
        note(QStringLiteral("--lines must be at least 1"));
        return 2;
    }
    if (!QFileInfo(settings.client).isExecutable()) {
        note(QStringLiteral("no client executable at %1").arg(settings.client));
        return 2;
    }
    if (!settings.offscreen && qEnvironmentVariableIsEmpty("DISPLAY")) {
        note(QStringLiteral("no DISPLAY: run under an X server (scripts/bench.sh starts Xvfb), or pass --offscreen"));
        return 2;
    }

    Bench bench(std::move(settings));
    return bench.run();
}
