#pragma once

#include "eventwait.h"
#include "faketime.h"
#include "fakeview.h"
#include "scriptedserver.h"
#include "sessionsocket.h"

#include "net/socketcontrol.h"
#include "session/chatsession.h"

#include <QByteArray>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

/*!
    The lines a server sends, kept in support/fixtures/NAME (one line a line, without CR LF), with CR LF
    after each as the server sends them. A file that cannot be read ends the test program, naming it.
*/
inline QByteArray serverLines(const QString& name)
{
    QFile file(QStringLiteral(BREVLO_TEST_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the fixture %s cannot be read: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
    QByteArray lines;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines += line + "\r\n";
    }
    return lines;
}

/*!
    What the integration tests' real servers (tests/integration/ircd) send to the nick tester, user john, from
    127.0.0.1 with an ident answer: recorded, in support/fixtures/.
*/
namespace serverspeak {
enum class Ircd { Ngircd, Inspircd, Hybrid };

/*! Everything \a kind sent from the connection through the end of its message of the day, or, with
    \a motd false, through its 422 (a server without one): its notices, 001 to 005, the counts, the MOTD. */
inline QByteArray welcome(Ircd kind = Ircd::Ngircd, bool motd = true)
{
    const char* const names[] = {"ngircd", "inspircd", "hybrid"};
    return serverLines(QStringLiteral("welcome-%1%2.txt")
                           .arg(QLatin1String(names[int(kind)]), motd ? QString() : QStringLiteral("-nomotd")));
}

/*! The lines of \a lines before the first 001: what a server says while it looks the client up. */
inline QByteArray before001(const QByteArray& lines)
{
    const qsizetype at = lines.indexOf(" 001 ");
    return at < 0 ? lines : lines.left(lines.lastIndexOf('\n', at) + 1);
}
/*! The lines of \a lines from the first 001 on. */
inline QByteArray from001(const QByteArray& lines)
{
    return lines.mid(before001(lines).size());
}

/*! \a lines without those of the command (or numeric) \a command: a welcome without its 005, say, from a
    server that says nothing of itself. */
inline QByteArray without(const QByteArray& lines, const QByteArray& command)
{
    QByteArray kept;
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (!line.isEmpty() && words.value(line.startsWith(':') ? 1 : 0) != command)
            kept += line + '\n';
    }
    return kept;
}

/*! ngIRCd's answer to the join of #Pakistan: the JOIN, the topic with who set it and when, the names. */
inline QByteArray ngircdJoin()
{
    return serverLines(QStringLiteral("join-ngircd.txt"));
}

/*!
    A join answer as ngIRCd words it: \a nick's JOIN of #\a channel, its topic \a topic (none when empty) and
    the names \a names.
*/
inline QByteArray joinAnswer(const QByteArray& channel, const QByteArray& names = "tester @opper",
                             const QByteArray& nick = "tester", const QByteArray& topic = {})
{
    QByteArray lines = ":" + nick + "!~john@localhost JOIN :#" + channel + "\r\n";
    if (!topic.isEmpty())
        lines += ":ngircd.test 332 " + nick + " #" + channel + " :" + topic + "\r\n";
    return lines + ":ngircd.test 353 " + nick + " = #" + channel + " :" + names + "\r\n" + ":ngircd.test 366 " + nick +
           " #" + channel + " :End of NAMES list\r\n";
}
} // namespace serverspeak

/*! A port on 127.0.0.1 that nothing listens on: one that was free a moment ago. */
inline quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

/*! How a Harness makes its session. Every field has the value most tests want. */
struct ScriptedSessionSetup {
    /*! Where the session connects: -1 is the harness's scripted server. */
    int port = -1;
    /*! The label of the server row and the picker's entry; empty: "127.0.0.1:PORT". */
    QString label;
    /*! Rows put before the harness's own in the server table (each before the last). */
    QList<ServerRow> extraRows;
    /*! Where the ident responder listens: 0 is any free port (the responder's own tests cover the choice). */
    int identPort = 0;
    /*! The row is an encrypted one, its certificate checked as \a tlsPolicy says. */
    bool tls = false;
    TlsPolicy tlsPolicy;

    bool reconnect = true;
    SendPacing pacing;
    /*! The registration's pauses: counted by the harness's passing FakeTime, or instantPause(). */
    enum class Pauses { Counted, Instant } pauses = Pauses::Counted;
    /*! The session's steady clock; empty: the system's, unless fakeTime. */
    std::function<double()> clock;
    /*! The waits of seconds and minutes (and the clock) are the harness's FakeTime's. */
    bool fakeTime = false;
    /*! The session is made at the first connectAndRegister() (or makeSession()), so that the test can fill
        in options (the login, say) first. */
    bool lateSession = false;
    /*! How long sync() waits for its PONG. */
    int syncTimeoutMs = 5000;
};

/*!
    A session in a FakeView, pointed at a ScriptedServer that the test plays, with the steps most tests take:
    connect and register, the server's welcome and the channel's join, a sync with the server (a PING whose
    PONG says everything before it was handled), and a line typed with the lines it sent.

        Harness h;
        QVERIFY(h.joinChannel());
        QCOMPARE(h.type(QStringLiteral("/whois bob")), QStringList{QStringLiteral("WHOIS bob")});

    The reconnect schedule waits 10, 20, 40, ... seconds, without jitter.
*/
struct Harness {
    FakeView view;
    ScriptedServer server;
    FakeTime pause{FakeTime::Passing};
    FakeTime time;
    /*! What the session is made with: the constructor fills it in; with lateSession the test may change it
        until makeSession(). */
    SessionOptions options;
    std::unique_ptr<ChatSession> session;
    QString label;
    QStringList told; // what the session says it sent (lineSent)

    explicit Harness(const ScriptedSessionSetup& setup = {})
        : m_syncTimeoutMs(setup.syncTimeoutMs)
    {
        const int port = setup.port < 0 ? int(server.port()) : setup.port;
        label = setup.label.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(port) : setup.label;
        options.servers.prepend({label, QStringLiteral("127.0.0.1"), port, setup.tls});
        for (const ServerRow& row : setup.extraRows)
            options.servers.prepend(row);
        options.identPort = setup.identPort;
        options.pause = setup.pauses == ScriptedSessionSetup::Pauses::Counted ? pause.pause() : instantPause();
        options.tls = setup.tlsPolicy;
        options.pacing = setup.pacing;
        if (setup.clock)
            options.clock = setup.clock;
        options.reconnectSchedule = ReconnectSchedule([] { return 0.0; });
        if (setup.fakeTime)
            time.drive(options);
        options.reconnect = setup.reconnect;
        view.server = label;
        if (!setup.lateSession)
            makeSession();
    }

    void makeSession()
    {
        session = std::make_unique<ChatSession>(view, std::move(options));
        view.session = session.get();
        QObject::connect(session.get(), &ChatSession::lineSent, [this](const QString& line) { told << line; });
    }

    /*! How many times the client has sent \a line. */
    int lineCount(const QString& line) const { return int(server.lines.count(line)); }

    /*! Connect; true once this connection's NICK and USER have come. */
    bool connectAndRegister()
    {
        if (!session)
            makeSession();
        const qsizetype users = usersSent();
        view.connectClicked();
        if (!server.waitForClient())
            return false;
        noteConnection();
        return waitFor([&] { return usersSent() > users; }, 5000);
    }

    /*! Waits for the next connection the session makes by itself (a try again) and for its USER line; the
        lines of the connections before are forgotten. */
    bool nextConnectionRegisters()
    {
        const int before = m_connections;
        server.lines.clear();
        return waitFor(
                   [&] {
                       noteConnection();
                       return m_connections > before;
                   },
                   5000) &&
               server.waitForLineStartingWith(QStringLiteral("USER "));
    }

    /*! No new connection comes within a moment: the session's timers, which look every millisecond, would
        have made it. */
    bool noNewConnection()
    {
        return !waitFor([&] { return server.hasClient() && server.client() != m_last; }, 150);
    }

    /*! The server ends the connection; true once the session shows the wait for its next try. */
    bool drop()
    {
        server.closeClient();
        return waitFor([&] { return view.waitingLayout; }, 5000);
    }

    /*! After the registration: the server's \a welcome, the session's JOIN of #\a channel, the server's
        \a answer; true once the session has the channel's names. */
    bool welcomeAndJoin(const QByteArray& welcome = serverspeak::welcome(),
                        const QByteArray& answer = serverspeak::joinAnswer("Pakistan"),
                        const QByteArray& channel = "Pakistan")
    {
        server.send(welcome);
        if (!server.waitForLine(QStringLiteral("JOIN #") + QString::fromUtf8(channel)))
            return false;
        server.send(answer);
        return waitFor([&] { return session->namesDone(); }, 5000);
    }

    /*! Connect, register, and join #Pakistan with the server's \a answer after its \a welcome. */
    bool joinChannel(const QByteArray& answer = serverspeak::joinAnswer("Pakistan"),
                     const QByteArray& welcome = serverspeak::welcome())
    {
        return connectAndRegister() && welcomeAndJoin(welcome, answer);
    }

    /*! Sends \a bytes, then a PING, and waits for its PONG: everything before it was handled, and every line
        the session had queued by then has left. */
    bool sync(const QByteArray& bytes = {})
    {
        static int token = 0;
        const QString marker = QStringLiteral("sync%1").arg(++token);
        server.send(bytes + "PING :" + marker.toUtf8() + "\r\n");
        return server.waitForLine(QStringLiteral("PONG :") + marker, m_syncTimeoutMs);
    }

    /*! Sends \a bytes and waits until the transcript has grown by \a shown. */
    bool feed(const QByteArray& bytes, const QString& shown)
    {
        const QString before = view.transcript;
        server.send(bytes);
        return waitFor([&] { return view.transcript == before + shown; }, 5000);
    }

    /*! Sends \a bytes alone and waits until the session has taken every one of them in arrivals of their own,
        so that what is sent next arrives apart. False when they came together with other bytes. */
    bool sendApart(const QByteArray& bytes)
    {
        QSignalSpy arrivals(&winsockOf(*session), &SocketControl::dataArrival);
        server.send(bytes);
        qint64 taken = 0;
        return waitFor(
                   [&] {
                       for (; !arrivals.isEmpty(); arrivals.removeFirst())
                           taken += arrivals.first().value(0).toLongLong();
                       return taken >= bytes.size() && winsockOf(*session).bytesAvailable() == 0;
                   },
                   5000) &&
               taken == bytes.size();
    }

    /*! Types \a text and presses Enter; returns the lines that left for the server. */
    QStringList type(const QString& text)
    {
        const qsizetype before = server.lines.size();
        view.outgoing = text;
        view.enter();
        if (!sync())
            return {QStringLiteral("(no sync)")};
        QStringList sent = server.lines.mid(before);
        sent.removeLast(); // the PONG
        return sent;
    }

    /*! A file of \a content in the harness's own folder that only its owner may read, as secrets are kept;
        its path, or an empty one when it could not be written. */
    QString secretFile(const QString& name, const QByteArray& content)
    {
        if (!m_dir)
            m_dir.emplace();
        QFile file(m_dir->filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file.fileName();
    }

private:
    void noteConnection()
    {
        if (server.hasClient() && server.client() != m_last) {
            m_last = server.client();
            ++m_connections;
        }
    }
    qsizetype usersSent() const
    {
        return std::count_if(server.lines.cbegin(), server.lines.cend(),
                             [](const QString& l) { return l.startsWith(QStringLiteral("USER ")); });
    }

    int m_syncTimeoutMs;
    int m_connections = 0;        // connections the server has taken, as nextConnectionRegisters() counts them
    QTcpSocket* m_last = nullptr; // the last of them
    std::optional<QTemporaryDir> m_dir;
};
