#include "realclient.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include <signal.h>

using namespace realclient;

namespace {

const QString kBack = QStringLiteral("*** Now talking in #Pakistan");

/*!
    A window on the session's server that tries again after 1 s, then 2 s (no jitter), and finds a dead link
    after \a quiet seconds of silence and \a answer more without a PONG.
*/
std::unique_ptr<DocChat> quickWindow(quint16 port, double quiet = DeadLinkCheck::kQuiet,
                                     double answer = DeadLinkCheck::kAnswer)
{
    SessionOptions options;
    options.servers.prepend({QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("127.0.0.1"), port});
    options.identPort = 0;
    options.reconnectSchedule = ReconnectSchedule([] { return 0.0; }, 1, 2);
    options.deadLinkCheck = DeadLinkCheck(quiet, answer);
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    return window;
}

void pressEnter(DocChat& window, const QString& text)
{
    window.txtOutgoing()->setText(text);
    QTest::keyClick(window.txtOutgoing(), Qt::Key_Return);
}

} // namespace

/*!
    The client stays connected to the real servers: a server stopped and started again on the same port, and
    one that stops answering (SIGSTOP), are both left behind and come back with the user in the channel, no
    key pressed. The time from the server's return to the rejoin is printed for each server.
*/
class TestRealReconnect : public QObject {
    Q_OBJECT
private slots:
    void serverRestarts_data();
    void serverRestarts();
    void stoppedServerIsFoundDead_data();
    void stoppedServerIsFoundDead();
};

// clang-format off
void TestRealReconnect::serverRestarts_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealReconnect::serverRestarts()
{
    QFETCH(QString, kind);

    RealSession session(kind);
    PREPARE_SESSION(session);
    session.window = quickWindow(session.port());
    JOIN_SESSION(session);
    DocChat& window = *session.window;
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    session.opper.send(QStringLiteral("PRIVMSG #Pakistan :before the drop"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<opper>before the drop")));
    // The user takes another nick: the connection after the drop registers with it.
    pressEnter(window, QStringLiteral("/nick dana"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** You are now known as dana")));

    const quint16 port = session.server.port();
    QVERIFY2(session.server.stop(), qPrintable(session.server.errorString()));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** Reconnecting in 1 s (try 2)")));
    // A line typed while the server is down stays in the box.
    QVERIFY(waitForTranscript(window, QStringLiteral("*** Disconnected: Connection refused")));
    pressEnter(window, QStringLiteral("typed while down"));
    QCOMPARE(window.txtOutgoing()->text(), QStringLiteral("typed while down"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** Not connected: nothing was sent")));

    QVERIFY2(session.server.start(60000, port), qPrintable(session.server.errorString()));
    QVERIFY2(session.server.port() == port, "the port was taken meanwhile: the server came back on another one");
    QElapsedTimer back;
    back.start();
    QVERIFY(waitForTranscript(window, kBack, 2, 60000));
    const qint64 rejoinMs = back.elapsed();
    qInfo("%s: from the server's return to the rejoin: %lld ms", qPrintable(kind), rejoinMs);

    // Someone else in the channel sees the user and the line that waited in the box.
    IrcProbe other(QStringLiteral("other"));
    QVERIFY2(session.ready(other, QStringLiteral("other"), {QStringLiteral("#Pakistan")}),
             qPrintable(other.errorString()));
    QVERIFY(waitForMembers(window, {QStringLiteral("dana"), QStringLiteral("other")}) ||
            waitForMembers(window, {QStringLiteral("@dana"), QStringLiteral("other")}));
    QCOMPARE(window.txtNick()->text(), QStringLiteral("dana"));
    pressEnter(window, window.txtOutgoing()->text());
    QVERIFY(!other.waitForLine(QRegularExpression(QStringLiteral("^:dana!\\S+ PRIVMSG #Pakistan :typed while down$")))
                 .isEmpty());
    QVERIFY(transcript(window).contains(QStringLiteral("<opper>before the drop\n")));
    QCOMPARE(transcript(window).count(QStringLiteral("*** Disconnected")),
             transcript(window).count(QStringLiteral("*** Reconnecting in")));
    window.cmdClose()->click();
}

// clang-format off
void TestRealReconnect::stoppedServerIsFoundDead_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealReconnect::stoppedServerIsFoundDead()
{
    QFETCH(QString, kind);

    RealSession session(kind);
    PREPARE_SESSION(session);
    // Pinged after 2 s of silence, lost 2 s later.
    session.window = quickWindow(session.port(), 2, 2);
    JOIN_SESSION(session);
    DocChat& window = *session.window;

    // The server stops answering: the connection stands, and nothing comes through it.
    const pid_t server = pid_t(session.server.pid());
    QVERIFY(::kill(server, SIGSTOP) == 0);
    const bool found =
        waitForTranscript(window, QStringLiteral("*** Disconnected: no answer from the server for 4 s"), 1, 30000);
    const bool tried = found && waitForTranscript(window, QStringLiteral("*** Reconnecting in 1 s (try 2)"), 1, 5000);
    QVERIFY(::kill(server, SIGCONT) == 0);
    QVERIFY(found);
    QVERIFY(tried);

    QElapsedTimer back;
    back.start();
    QVERIFY(waitForTranscript(window, kBack, 2, 60000));
    qInfo("%s: from the server's SIGCONT to the rejoin: %lld ms", qPrintable(kind), qint64(back.elapsed()));
    IrcProbe other(QStringLiteral("other"));
    QVERIFY2(session.ready(other, QStringLiteral("other"), {QStringLiteral("#Pakistan")}),
             qPrintable(other.errorString()));
    other.send(QStringLiteral("PRIVMSG #Pakistan :hello again"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<other>hello again")));
    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealReconnect)
#include "tst_realreconnect.moc"
