#include "ident/bindhelperclient.h"
#include "net/socketlistener.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

/*!
    The client's side of the bind helper's hand-over, against stand-ins that misbehave: only a socket that
    listens on the port asked for is kept, and every other outcome comes back as a reason, with nothing left
    open and no helper left running. The hand-over never blocks: start() returns at once and the outcome
    comes from the event loop.
*/
class TestBindHelper : public QObject {
    Q_OBJECT

private slots:
    void misbehavingHelpers_data();
    void misbehavingHelpers();
    void hangingHelperIsKilled();
    void droppedHandOverKillsTheHelper_data();
    void droppedHandOverKillsTheHelper();
    void continuationMayDestroyTheClient();
    void listeningPortOfSockets();
    void listenerListensOnAHandedSocket();
    void listenerRefusesAnUnusableSocket();

private:
    static int openDescriptors();
    static bool noChildLeft();
};

namespace {

const QString kHangs = QStringLiteral(BREVLO_FAKE_DIR "/fake_hangs");

// Asks \a helper for port 113 and waits for the outcome; none when the helper could not even be started
// (\a startError then says why).
std::optional<HandedListener> receive(const QString& helper, QString* startError, int timeoutMs = 5000)
{
    BindHelperClient client;
    std::optional<HandedListener> handed;
    if (!client.start(
            helper, 113, [&](const HandedListener& h) { handed = h; }, timeoutMs)) {
        *startError = client.startError();
        return std::nullopt;
    }
    if (handed) // start() returns before the helper has answered
        return HandedListener{-1, QStringLiteral("answered inside start()")};
    if (!QTest::qWaitFor([&] { return handed.has_value(); }, timeoutMs + 10000))
        return HandedListener{-1, QStringLiteral("no outcome came")};
    return handed;
}

} // namespace

int TestBindHelper::openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            ++count;
    }
    return count;
}

// Every helper started has been reaped: no child of this process is left, running or a zombie.
bool TestBindHelper::noChildLeft()
{
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// clang-format off
void TestBindHelper::misbehavingHelpers_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("atOnce"); // known when start() returns: the helper cannot be started
    QTest::addColumn<int>("errorNumber");
    QTest::newRow("wrong port") << BREVLO_FAKE_DIR "/fake_wrongport"
                                << "the helper handed over a socket that does not listen on port 113" << false << 0;
    QTest::newRow("not listening") << BREVLO_FAKE_DIR "/fake_notlistening"
                                   << "the helper handed over a socket that does not listen on port 113" << false << 0;
    QTest::newRow("two sockets") << BREVLO_FAKE_DIR "/fake_twosockets"
                                 << "the helper handed over a socket that does not listen on port 113" << false << 0;
    QTest::newRow("refuses") << BREVLO_FAKE_DIR "/fake_refuses" << "Address already in use" << false << EADDRINUSE;
    QTest::newRow("denied") << BREVLO_FAKE_DIR "/fake_denied" << "Permission denied" << false << EACCES;
    QTest::newRow("silent") << BREVLO_FAKE_DIR "/fake_silent" << "the helper exited with status 1 and handed nothing over"
                            << false << 0;
    QTest::newRow("missing") << BREVLO_FAKE_DIR "/no_such_helper" << "cannot start the helper: No such file or directory"
                             << true << 0;
}
// clang-format on

void TestBindHelper::misbehavingHelpers()
{
    QFETCH(QString, helper);
    QFETCH(QString, error);
    QFETCH(bool, atOnce);
    QFETCH(int, errorNumber);
    QCoreApplication::processEvents(); // the event loop's own descriptors are open before counting
    const int before = openDescriptors();
    QString startError;
    const std::optional<HandedListener> handed = receive(helper, &startError);
    QCOMPARE(handed.has_value(), !atOnce);
    if (handed) {
        QCOMPARE(handed->descriptor, -1);
        QCOMPARE(handed->error, error);
        QCOMPARE(handed->errorNumber, errorNumber);
    } else {
        QCOMPARE(startError, error);
    }
    QCOMPARE(openDescriptors(), before); // the pair and whatever came over it are closed
    QVERIFY(noChildLeft());
}

void TestBindHelper::hangingHelperIsKilled()
{
    QElapsedTimer clock;
    clock.start();
    QString startError;
    const std::optional<HandedListener> handed = receive(kHangs, &startError, 300);
    QVERIFY2(handed, qPrintable(startError));
    QCOMPARE(handed->descriptor, -1);
    QCOMPARE(handed->error, QStringLiteral("the helper did not answer within 300 ms"));
    // The helper sleeps a minute: it was killed and reaped, not waited for.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(noChildLeft());
}

// clang-format off
void TestBindHelper::droppedHandOverKillsTheHelper_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("client destroyed") << "destroy";
    QTest::newRow("started again") << "restart";
}
// clang-format on

void TestBindHelper::droppedHandOverKillsTheHelper()
{
    QFETCH(QString, how);
    QCoreApplication::processEvents();
    const int before = openDescriptors();
    auto client = std::make_unique<BindHelperClient>();
    int firstCame = 0;
    std::optional<HandedListener> secondCame;
    QVERIFY(client->start(kHangs, 113, [&](const HandedListener&) { ++firstCame; }));
    QVERIFY(client->isActive());
    if (how == QLatin1String("cancel")) {
        client->cancel();
        QVERIFY(!client->isActive());
    } else if (how == QLatin1String("destroy")) {
        client.reset();
    } else {
        QVERIFY(client->start(QStringLiteral(BREVLO_FAKE_DIR "/fake_refuses"), 113,
                              [&](const HandedListener& handed) { secondCame = handed; }));
        QTRY_VERIFY(secondCame.has_value());
        QCOMPARE(secondCame->error, QStringLiteral("Address already in use"));
    }
    // The hanging helper is gone at once, and nothing of its hand-over is left to come.
    QCOMPARE(firstCame, 0);
    QVERIFY(noChildLeft());
    QCOMPARE(openDescriptors(), before);
}

void TestBindHelper::continuationMayDestroyTheClient()
{
    auto client = std::make_unique<BindHelperClient>();
    QString error;
    QVERIFY(client->start(QStringLiteral(BREVLO_FAKE_DIR "/fake_refuses"), 113, [&](const HandedListener& handed) {
        error = handed.error;
        client.reset();
    }));
    QTRY_VERIFY(!client);
    QCOMPARE(error, QStringLiteral("Address already in use"));
    QVERIFY(noChildLeft());
}

void TestBindHelper::listeningPortOfSockets()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QCOMPARE(listeningPort(int(server.socketDescriptor())), int(server.serverPort()));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(5000));
    QCOMPARE(listeningPort(int(client.socketDescriptor())), -1); // connected, not listening

    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    QCOMPARE(listeningPort(pair[0]), -1);
    ::close(pair[0]);
    ::close(pair[1]);
    QCOMPARE(listeningPort(-1), -1);
}

void TestBindHelper::listenerListensOnAHandedSocket()
{
    // A listening socket made elsewhere, as the helper makes it, carries connections like one of our own.
    QTcpServer elsewhere;
    QVERIFY(elsewhere.listen(QHostAddress::Any));
    const quint16 port = elsewhere.serverPort();
    const int descriptor = ::dup(int(elsewhere.socketDescriptor()));
    elsewhere.close();

    SocketListener listener;
    QVERIFY2(listener.listenOn(descriptor), qPrintable(listener.listenError()));
    QVERIFY(listener.isListening());
    QCOMPARE(listener.localPort(), int(port));

    QSignalSpy requests(&listener, &SocketListener::connectionRequest);
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(5000));
    QVERIFY(requests.wait(5000));
    listener.close();
    QVERIFY(!listener.isListening());
    QCOMPARE(::fcntl(descriptor, F_GETFD), -1); // closed with the listener
}

void TestBindHelper::listenerRefusesAnUnusableSocket()
{
    SocketListener listener;
    QVERIFY(!listener.listenOn(-1));
    QVERIFY(!listener.listenError().isEmpty());
    QVERIFY(!listener.isListening());
}

QTEST_GUILESS_MAIN(TestBindHelper)
#include "tst_bindhelper.moc"
