#pragma once

#include "eventwait.h"
#include "identportclaim.h"
#include "ircdserver.h"
#include "ircprobe.h"
#include "testneeds.h"

#include "document/docchat.h"
#include "ident/identresponder.h"
#include "session/chatsession.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

/*!
    What the integration tests share: the chat window pointed at a real server on 127.0.0.1, a few waits on
    what it shows, and RealSession, which sets all of that up for one test function.
*/
namespace realclient {

inline constexpr int kIdentPort = 113;

using ::IdentPortClaim;

/*! A window whose server picker shows ircs://127.0.0.1 at \a port first, selected, its certificate checked by
    \a policy. */
inline std::unique_ptr<DocChat> makeTlsWindow(quint16 port, const TlsPolicy& policy, int identPort)
{
    SessionOptions options;
    options.servers.prepend({QStringLiteral("ircs://127.0.0.1:%1").arg(port), QStringLiteral("127.0.0.1"), port, true});
    options.identPort = identPort;
    options.tls = policy;
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    return window;
}

/*! A window whose server picker shows \a host (an address) at \a port first, selected, as --server HOST:PORT
    makes it ([::1]:PORT for an IPv6 address). */
inline std::unique_ptr<DocChat> makeWindow(quint16 port, int identPort,
                                           const QString& host = QStringLiteral("127.0.0.1"))
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    SessionOptions options;
    options.servers.prepend({QStringLiteral("%1:%2").arg(shownHost).arg(port), host, port});
    options.identPort = identPort;
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    return window;
}

inline QString transcript(const DocChat& window)
{
    return window.rtxtInput()->toPlainText();
}

/*! Waits until the transcript shows \a text (a line without its line end) as often as \a times. */
inline bool waitForTranscript(const DocChat& window, const QString& text, int times = 1, int timeoutMs = 20000)
{
    return waitFor([&] { return transcript(window).count(text) >= times; }, timeoutMs);
}

inline QStringList members(const DocChat& window)
{
    QStringList names;
    const QAbstractItemModel* shown = window.lstNames()->model();
    for (int i = 0; i < shown->rowCount(); ++i)
        names << shown->index(i, 0).data().toString();
    return names;
}

inline bool waitForMembers(const DocChat& window, QStringList expected, int timeoutMs = 20000)
{
    expected.sort();
    return waitFor(
        [&] {
            QStringList names = members(window);
            names.sort();
            return names == expected;
        },
        timeoutMs);
}

/*!
    Lets everything already posted to the event loop run, and what that posts in turn (\a rounds deep): a
    queued call posted now runs after them. Once the sockets that could bring more are gone, what is still to
    come is among them, so this is how a test knows that nothing more comes.
*/
inline bool runPosted(int rounds = 2)
{
    for (int round = 0; round < rounds; ++round) {
        bool ran = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
        if (!waitFor([&] { return ran; }, 5000))
            return false;
    }
    return true;
}

/*! A nick as the server lists it in a names reply, with the channel operator's "@" where it has one. */
inline QString listed(const QString& nick, bool op)
{
    return op ? QStringLiteral("@") + nick : nick;
}

/*! A line the client sent, as another member sees it: \a rest is what follows the client's prefix. */
inline QRegularExpression fromClient(const QString& rest)
{
    return QRegularExpression(QStringLiteral("^:tester!\\S+ ") + rest);
}

/*! Types \a text in the outgoing box and presses Enter, as the user does. */
inline void type(DocChat& window, const QString& text)
{
    window.txtOutgoing()->setFocus();
    window.txtOutgoing()->setText(text);
    QTest::keyClick(window.txtOutgoing(), Qt::Key_Return);
}

/*! The client's own JOIN of #Pakistan, as another member of the channel sees it. */
inline const QRegularExpression kClientJoined(QStringLiteral("^:tester!(\\S+)@\\S+ JOIN :?#Pakistan$"));

/*! Fills the three boxes as a user would have them and presses Connect. */
inline void fillAndConnect(DocChat& window)
{
    window.txtNick()->setText(QStringLiteral("tester"));
    window.txtName()->setText(QStringLiteral("Real Name"));
    window.txtLogin()->setText(QStringLiteral("john@example.org"));
    window.cmdConnect()->click();
}

/*! Connects \a probe to the server at \a port, registers it as \a nick and joins \a channels. */
inline bool ready(IrcProbe& probe, quint16 port, const QString& nick, const QStringList& channels)
{
    if (!probe.connectTo(port) || !probe.registerAs(nick))
        return false;
    for (const QString& channel : channels) {
        if (!probe.join(channel))
            return false;
    }
    return true;
}

/*! The client's user name and real name as the server keeps them, from its WHOIS reply (311): the user name
    is "~john" when no ident answer was taken. */
struct Whois {
    QString user;
    QString realName;
};

inline Whois whois(IrcProbe& asker, const QString& nick)
{
    asker.send(QStringLiteral("WHOIS ") + nick);
    const QString line =
        asker.waitForLine(QRegularExpression(QStringLiteral(" 311 \\S+ ") + nick + QStringLiteral(" ")));
    // :server 311 asker tester ~john localhost * :Real Name
    const QStringList words = line.split(u' ');
    const qsizetype colon = line.indexOf(QStringLiteral(" :"));
    return {words.value(4), colon < 0 ? QString() : line.mid(colon + 2)};
}

/*! How a RealSession is set up. */
struct SessionSetup {
    /*! start.sh's options ("--no-motd", "--ipv6", ...). */
    QStringList serverOptions;
    /*! The channels that the opper probe joins, and so holds ops in, before the client comes; the client
        joins the first. None: there is no opper. */
    QStringList opperChannels{QStringLiteral("#Pakistan")};
    /*! Port 113 is held for the test, and the window's responder answers on it; otherwise the window has none
        (its ident port is 0). */
    bool ident = false;
    /*! The probes and the window use the server's TLS listener (the server gets "--tls"), the window trusting
        the authority that issued its certificate. */
    bool tls = false;
    /*! The address that the window's server row names. */
    QString host = QStringLiteral("127.0.0.1");
};

/*!
    One real server with the client's window on it, for one test function: PREPARE_SESSION starts the
    server (with port 113 held first, for an ident session) and readies the opper probe in its channels;
    JOIN_SESSION makes the window, fills it, presses Connect and waits until opper sees the client join the
    first channel. START_SESSION does both. Each step fails the test saying why, and when the test has failed
    the session prints, as it ends, the window's transcript, every probe's transcript and the server's log.

        RealSession session(kind, {.serverOptions = {"--no-motd"}});
        START_SESSION(session);
        session.opper.send("PRIVMSG #Pakistan :hello");
        QVERIFY(waitForTranscript(*session.window, "<opper>hello"));

    A test that does something between the steps calls them itself: openWindow() and connectWindow(), then
    SESSION_STEP(session.waitForJoin()).
*/
class RealSession {
public:
    explicit RealSession(const QString& kind, SessionSetup setup = {})
        : setup(std::move(setup))
        , server(kind, serverOptionsOf(this->setup))
    {
    }
    ~RealSession()
    {
        if (QTest::currentTestFailed())
            qInfo().noquote() << diagnostics();
    }
    Q_DISABLE_COPY_MOVE(RealSession)

    const SessionSetup setup;
    IrcdServer server;
    std::optional<IdentPortClaim> identPort; // before the window: its responder closes the port first
    IrcProbe opper{QStringLiteral("opper")};
    std::unique_ptr<DocChat> window;
    std::unique_ptr<QSignalSpy> sent;     // ChatSession::lineSent, from openWindow()
    std::unique_ptr<QSignalSpy> answered; // IdentResponder::answered, from openWindow()

    /*! The port that the probes and the window use: the TLS listener's in a TLS session. */
    quint16 port() const { return setup.tls ? server.tlsPort() : server.port(); }

    /*! Holds port 113 for an ident session; why it cannot be had, empty when it is held (or not needed). */
    QString claimIdentPort()
    {
        if (!setup.ident)
            return {};
        identPort.emplace();
        return identPort->unavailableReason();
    }

    /*! Starts the server; why it did not come up, empty when it did. */
    QString startServer()
    {
        if (!server.start())
            return server.errorString();
        if (setup.tls && server.tlsPort() == 0)
            return QStringLiteral("no TLS listener: ") + server.describe();
        return {};
    }

    /*! Connects opper, registers it and joins its channels (nothing without channels). */
    QString readyOpper()
    {
        if (setup.opperChannels.isEmpty())
            return {};
        return ready(opper, QStringLiteral("opper"), setup.opperChannels) ? QString() : opper.errorString();
    }

    /*! Connects \a probe as the session's probes connect (over TLS in a TLS session), registers it as \a nick
        and joins \a channels; its transcript is among those shown when the test fails. */
    bool ready(IrcProbe& probe, const QString& nick, const QStringList& channels)
    {
        m_probes.append(&probe);
        if (!setup.tls)
            return realclient::ready(probe, port(), nick, channels);
        if (!probe.connectEncrypted(port(), server.tlsAuthority()) || !probe.registerAs(nick))
            return false;
        for (const QString& channel : channels) {
            if (!probe.join(channel))
                return false;
        }
        return true;
    }

    /*! The window for the session's server, made unless the test has put one of its own in \a window; the
        spies start with it. */
    DocChat& openWindow()
    {
        if (!window) {
            const int ident = setup.ident ? kIdentPort : 0;
            if (setup.tls) {
                TlsPolicy policy;
                policy.authorities = QSslCertificate::fromPath(server.tlsAuthority());
                window = makeTlsWindow(port(), policy, ident);
            } else {
                window = makeWindow(port(), ident, setup.host);
            }
        }
        if (!sent) {
            sent = std::make_unique<QSignalSpy>(&window->session(), &ChatSession::lineSent);
            answered = std::make_unique<QSignalSpy>(&window->session().identResponder(), &IdentResponder::answered);
        }
        return *window;
    }

    /*! Opens the window, fills its boxes (tester, Real Name, john@example.org) and presses Connect. */
    DocChat& connectWindow()
    {
        fillAndConnect(openWindow());
        return *window;
    }

    /*! Waits until opper sees \a nick join its first channel; why not, empty when it did. */
    QString waitForJoin(const QString& nick = QStringLiteral("tester"), int timeoutMs = 30000)
    {
        const QString channel = setup.opperChannels.value(0);
        const QRegularExpression joined(
            QStringLiteral("^:%1!\\S+@\\S+ JOIN :?%2$")
                .arg(QRegularExpression::escape(nick), QRegularExpression::escape(channel)));
        if (!opper.waitForLine(joined, timeoutMs).isEmpty())
            return {};
        return QStringLiteral("opper never saw %1 join %2 within %3 ms").arg(nick, channel).arg(timeoutMs);
    }

    /*! How many lines the client sent that start with \a start. */
    qsizetype sentStartingWith(const QString& start) const
    {
        return std::count_if(sent->cbegin(), sent->cend(),
                             [&](const QList<QVariant>& args) { return args.value(0).toString().startsWith(start); });
    }

    /*! PREPARE_SESSION's steps for a test that fails on everything it cannot have: why not, empty when done. */
    QString setUp()
    {
        QString why = IrcdServer::unavailableReason(server.kind());
        if (why.isEmpty())
            why = claimIdentPort();
        if (why.isEmpty())
            why = startServer();
        return why.isEmpty() ? readyOpper() : why;
    }

    /*! The server, the window's transcript, every probe's transcript and the end of the server's log. */
    QString diagnostics() const
    {
        QString text = server.describe() + u'\n';
        if (window)
            text += QStringLiteral("the window's transcript:\n  ") +
                    transcript(*window).replace(u'\n', QStringLiteral("\n  ")) + u'\n';
        if (!setup.opperChannels.isEmpty())
            text += opper.transcript() + u'\n';
        for (const QPointer<IrcProbe>& probe : m_probes) {
            if (probe)
                text += probe->transcript() + u'\n';
        }
        return text + QStringLiteral("server log (end):\n") + server.logTail(40);
    }

private:
    static QStringList serverOptionsOf(const SessionSetup& setup)
    {
        QStringList options = setup.serverOptions;
        if (setup.tls && !options.contains(QStringLiteral("--tls")))
            options << QStringLiteral("--tls");
        return options;
    }

    QList<QPointer<IrcProbe>> m_probes; // those readied besides opper
};

} // namespace realclient

/*! Fails the test with what \a step (a RealSession step) says when it says anything. */
#define SESSION_STEP(step)                                                                                             \
    do {                                                                                                               \
        const QString sessionStepFailure = (step);                                                                     \
        QVERIFY2(sessionStepFailure.isEmpty(), qPrintable(sessionStepFailure));                                        \
    } while (false)

/*!
    Starts \a session's server (port 113 held first for an ident session) and readies its opper. Where servers
    of its kind cannot run here, or port 113 cannot be had, the test skips, or fails in CI (see REQUIRE_OR_SKIP).
*/
#define PREPARE_SESSION(session)                                                                                       \
    REQUIRE_OR_SKIP(IrcdServer::unavailableReason((session).server.kind()));                                           \
    REQUIRE_OR_SKIP((session).claimIdentPort());                                                                       \
    SESSION_STEP((session).startServer());                                                                             \
    SESSION_STEP((session).readyOpper())

/*! Makes \a session's window, connects it and waits until the client has joined opper's first channel. */
#define JOIN_SESSION(session)                                                                                          \
    (session).connectWindow();                                                                                         \
    SESSION_STEP((session).waitForJoin())

/*! PREPARE_SESSION, then JOIN_SESSION. */
#define START_SESSION(session)                                                                                         \
    PREPARE_SESSION(session);                                                                                          \
    JOIN_SESSION(session)
