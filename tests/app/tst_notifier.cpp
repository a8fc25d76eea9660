/*
 * Checks which chat lines turn into desktop notifications, with what text and at what pace, by
 * running a chat window between a scripted IRC server and a private D-Bus daemon. A line sent by
 * the server goes through the window's session to the notifier, which calls over its client
 * connection to a StandIn object registered on a second connection. Both connections belong to
 * this process and one thread, so a call arrives only while the event loop runs, hence the waits
 * before each count. A test that expects calls starts the bus and registers the service before it
 * builds its Scene. Time is faked: the pace moves on only through scene.time.advance().
 */
#include "eventwait.h"
#include "faketime.h"
#include "scriptedwindow.h"

#include "app/desktopnotifier.h"
#include "app/hostwindow.h"
#include "document/docchat.h"
#include "document/transcriptview.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

namespace {

// The window answers the end of the MOTD with its JOIN, which Scene::start() waits for.
const QByteArray kWelcome = ":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n";
const QByteArray kJoined = ":tester!~me@localhost JOIN :#Pakistan\r\n"
                           ":x.test 353 tester = #Pakistan :tester bob\r\n"
                           ":x.test 366 tester #Pakistan :End of NAMES list\r\n";

// A session bus of the test's own: a dbus-daemon it starts, and ends by its PID when done.
class PrivateBus {
public:
    // A failure throws nothing: it leaves a reason in error and returns early, and the destructor
    // copes with a daemon that never ran.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            error = QStringLiteral("dbus-daemon is not installed (Debian: dbus-daemon; scripts/deps.sh test installs "
                                   "it): no session bus for the notifications");
            return;
        }
        // The session bus's configuration without its service folders: no desktop service is started on it.
        if (!m_config.open()) {
            error = QStringLiteral("no file for the bus's configuration: ") + m_config.errorString();
            return;
        }
        // The daemon makes its own socket name under /tmp, so the address is known only once it
        // prints it. The policy lets a connection own any name, which the tests need to claim
        // org.freedesktop.Notifications.
        m_config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // Closing flushes the text to disk for the daemon to read; the file itself stays until
        // m_config is destroyed.
        m_config.close();
        m_daemon.setProgram(daemon);
        // With --nofork the daemon remains the direct child of m_daemon, so terminate() reaches
        // it; --print-address=1 writes the address to standard output, which is read below.
        m_daemon.setArguments({QStringLiteral("--config-file=") + m_config.fileName(), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000)) {
            error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
            return;
        }
        // Output may come in pieces, so this waits for a whole line. It gives up when five seconds
        // bring nothing or the daemon exits, and an empty address then becomes the error.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (address.isEmpty())
            error =
                QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_daemon.readAllStandardError());
    }
    // Connection names are global to the process, and connectToBus() hands back an existing
    // connection for a name in use. Dropping them here lets the next test use "service" and
    // "client" again on its own bus.
    ~PrivateBus()
    {
        for (const QString& name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    /*! A connection of its own to the bus, named \a name in this process. */
    QDBusConnection connect(const QString& name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;
    QString error; // why there is no bus, when there is none

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QStringList m_connections;
};

// What stands in for the desktop's notification service: it notes each Notify call.
class StandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The parts of a Notify call that the tests compare; the other arguments are ignored.
    struct Call {
        QString application;
        QString summary;
        QString body;
    };
    QList<Call> calls;
    QStringList capabilities{QStringLiteral("body")};

public slots:
    // Qt finds the slot by its name and argument types, so the unnamed parameters must stay, in
    // this order, for the call to arrive.
    uint Notify(const QString& application, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        calls.append({application, summary, body});
        // The size after appending gives ids 1, 2, 3 and so on, never 0, which the notification
        // interface reserves.
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return capabilities; }
    // Does nothing but cause an empty reply, which is all flushed() needs.
    void GetServerInformation() {}
};

// A chat window with a notifier on the private bus, connected to a scripted server and in the channel, in the
// background behind another window.
struct Scene {
    explicit Scene(QDBusConnection bus)
        : notifier(std::move(bus), time.clock(), time.delay())
        , window(scriptedServerOptions(server))
    {
        window.setNotifier(&notifier);
    }

    // Stops with false at the first step that fails. The other window is activated last, since an
    // active chat window gets no notifications. Nothing waits for kJoined to be handled: a later
    // say() sends its PING behind it on the same connection.
    bool start()
    {
        window.show();
        if (!connectAndRegister(window.docChat(), server))
            return false;
        server.send(kWelcome);
        if (!server.waitForLine(QStringLiteral("JOIN #Pakistan")))
            return false;
        server.send(kJoined);
        other.show();
        other.activateWindow();
        return QTest::qWaitForWindowActive(&other) && !window.isActiveWindow();
    }

    /*! Sends \a lines and waits until the window has handled them: a PING after them is answered. */
    bool say(const QByteArray& lines)
    {
        // Counts on across scenes, p1, p2, p3, so each call waits for a PONG of its own.
        static int ping = 0;
        const QString cookie = QStringLiteral("p%1").arg(++ping);
        server.send(lines + "PING :" + cookie.toLatin1() + "\r\n");
        return server.waitForLine(QStringLiteral("PONG :") + cookie);
    }

    // The order of these members matters: notifier takes its clock and delay from time, and window
    // its options from server. Destroyed in reverse, window goes before the notifier it points to.
    ScriptedServer server;
    FakeTime time;
    DesktopNotifier notifier;
    HostWindow window;
    QWidget other;
};

// Waits until what \a bus sent before now has reached the stand-in: a call of its own after it is answered.
bool flushed(QDBusConnection& bus)
{
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    QDBusPendingCallWatcher watcher(bus.asyncCall(ask));
    // An error reply, as when nobody owns the service name, counts as not flushed.
    return waitFor([&] { return watcher.isFinished(); }) && !watcher.isError();
}

} // namespace

class TestNotifier : public QObject {
    Q_OBJECT

private slots:
    void mentionNotifies_data();
    void mentionNotifies();
    void notificationsArePaced();
    void activeWindowIsNotNotified();
    void noServiceGoesOnSilently();
    void noBusGoesOnSilently();
};

// A macro, because QFAIL returns from the function it stands in: in a helper it would end the
// helper alone and the test would go on.
#define NEED_BUS(bus)                                                                                                  \
    if (!(bus).error.isEmpty())                                                                                        \
        QFAIL(qPrintable((bus).error));

// clang-format off
void TestNotifier::mentionNotifies_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");

    const QStringList plain{"body"};
    const QStringList markup{"body", "body-markup"};
    QTest::newRow("a mention") << plain << QByteArray(":bob!b@h PRIVMSG #Pakistan :tester: look <here> & now\r\n")
                               << "bob in #Pakistan" << "tester: look <here> & now";
    // The same line as above: only a service that lists body-markup gets &, < and > escaped.
    QTest::newRow("a mention, to a service that takes markup")
        << markup << QByteArray(":bob!b@h PRIVMSG #Pakistan :tester: look <here> & now\r\n")
        << "bob in #Pakistan" << "tester: look &lt;here&gt; &amp; now";
    // The literal is split after \x03 because a hex escape takes in every hex digit that follows,
    // so the colour's 4 would become part of it.
    QTest::newRow("a private message, its formatting left out")
        << plain << QByteArray(":carol!c@h PRIVMSG tester :\x02psst\x02, \x03" "4over here\r\n") << "carol"
        << "psst, over here";
}
// clang-format on

void TestNotifier::mentionNotifies()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QByteArray, line);
    QFETCH(QString, summary);
    QFETCH(QString, body);

    PrivateBus bus;
    NEED_BUS(bus);
    StandIn service;
    service.capabilities = capabilities;
    QDBusConnection serviceBus = bus.connect(QStringLiteral("service"));
    QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    Scene scene(bus.connect(QStringLiteral("client")));
    // The capabilities come in a later reply, and they decide whether the body is escaped, so no
    // line may be sent before.
    BREVLO_WAIT(scene.notifier.capabilitiesKnown());
    QVERIFY(scene.start());
    QVERIFY(scene.say(line));
    BREVLO_WAIT(service.calls.size() == 1);
    QCOMPARE(service.calls.at(0).application, QStringLiteral("Brevlo"));
    QCOMPARE(service.calls.at(0).summary, summary);
    QCOMPARE(service.calls.at(0).body, body);
}

void TestNotifier::notificationsArePaced()
{
    PrivateBus bus;
    NEED_BUS(bus);
    StandIn service;
    QDBusConnection serviceBus = bus.connect(QStringLiteral("service"));
    QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QDBusConnection client = bus.connect(QStringLiteral("client"));

    Scene scene(client);
    QVERIFY(scene.start());
    // All three arrive at the same fake time: the first is shown at once, the other two are held
    // back.
    QVERIFY(scene.say(":bob!b@h PRIVMSG #Pakistan :tester: one\r\n"
                      ":bob!b@h PRIVMSG #Pakistan :tester: two\r\n"
                      ":carol!c@h PRIVMSG tester :three\r\n"));
    QVERIFY(flushed(client));
    QCOMPARE(service.calls.size(), 1);
    QCOMPARE(service.calls.at(0).body, QStringLiteral("tester: one"));

    // Short of five seconds, still nothing more.
    scene.time.advance(4.9);
    // An empty say() sends just the PING; its round trip runs the event loop, so that a
    // notification sent too early would show up in the count.
    QVERIFY(scene.say(QByteArray()));
    QVERIFY(flushed(client));
    QCOMPARE(service.calls.size(), 1);

    // Then the last one, counting the one before it.
    scene.time.advance(0.1);
    // 4.9 and 0.1 make the five seconds. Of the two held back, "three" is the newer and is shown,
    // and "two" is the 1 in "(and 1 more)".
    BREVLO_WAIT(service.calls.size() == 2);
    QCOMPARE(service.calls.at(1).summary, QStringLiteral("carol"));
    QCOMPARE(service.calls.at(1).body, QStringLiteral("three\n(and 1 more)"));
    QVERIFY(flushed(client));
    QCOMPARE(service.calls.size(), 2);
}

void TestNotifier::activeWindowIsNotNotified()
{
    PrivateBus bus;
    NEED_BUS(bus);
    StandIn service;
    QDBusConnection serviceBus = bus.connect(QStringLiteral("service"));
    QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QDBusConnection client = bus.connect(QStringLiteral("client"));

    Scene scene(client);
    QVERIFY(scene.start());
    // start() left the other window in front, so this one has to be active again before the lines
    // come.
    scene.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&scene.window));
    QVERIFY(scene.say(":bob!b@h PRIVMSG #Pakistan :tester: here?\r\n:carol!c@h PRIVMSG tester :psst\r\n"));
    QVERIFY(flushed(client));
    QCOMPARE(service.calls.size(), 0);
    // The mention is marked all the same.
    const TranscriptView& view = *scene.window.docChat().rtxtInput();
    // The newest message is at lineCount() - 2, here carol's, so bob's mention before it is at -
    // 3.
    QCOMPARE(view.lineText(view.lineCount() - 3), QStringLiteral("<bob>tester: here?"));
    QVERIFY(view.isMarked(view.lineCount() - 3));
}

void TestNotifier::noServiceGoesOnSilently()
{
    // A bus without a notification service: the calls fail, and nothing else changes.
    PrivateBus bus;
    NEED_BUS(bus);
    Scene scene(bus.connect(QStringLiteral("client")));
    QVERIFY(scene.start());
    QVERIFY(scene.say(":bob!b@h PRIVMSG #Pakistan :tester: one\r\n:bob!b@h PRIVMSG #Pakistan :tester: two\r\n"));
    // Takes the clock past the pause, to where the second mention would be due, so that the
    // delayed path meets the absent service too.
    scene.time.advance(5);
    QVERIFY(scene.say(":bob!b@h PRIVMSG #Pakistan :tester: three\r\n"));
    const TranscriptView& view = *scene.window.docChat().rtxtInput();
    QCOMPARE(view.lineText(view.lineCount() - 2), QStringLiteral("<bob>tester: three"));
    QVERIFY(scene.window.docChat().session().registered());
}

void TestNotifier::noBusGoesOnSilently()
{
    // No connection was opened under this name, so Qt gives a disconnected one, and the test needs
    // no daemon.
    Scene scene{QDBusConnection(QStringLiteral("no bus"))};
    QVERIFY(!scene.notifier.capabilitiesKnown());
    QVERIFY(scene.start());
    QVERIFY(scene.say(":carol!c@h PRIVMSG tester :psst\r\n"));
    const TranscriptView& view = *scene.window.docChat().rtxtInput();
    QCOMPARE(view.lineText(view.lineCount() - 2), QStringLiteral("*carol* psst"));
}

// StandIn and TestNotifier declare Q_OBJECT in a .cpp file, so moc's output for them has to be
// included here.
QTEST_MAIN(TestNotifier)
#include "tst_notifier.moc"
