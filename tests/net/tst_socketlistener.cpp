/*
 * Passes loopback connections from SocketListener to SocketControl and checks both ends. The
 * listeners take port 0 and the tests read back the port actually given; a plain QTcpSocket plays
 * the caller. The connectionRequest signal carries a request id, and its handler takes the socket
 * with takePending and gives it to accept, rejects it, or does nothing. Handlers run while the
 * test waits, so they store what they see in locals, which the test body checks afterwards.
 */
#include "eventwait.h"
#include "net/socketcontrol.h"
#include "net/socketlistener.h"
#include "socketsteps.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

// Every caller here comes from 127.0.0.1 to a port chosen by the system; nothing leaves this machine.
namespace {

constexpr int kTimeoutMs = 10000;

// The listener takes IPv4 callers on a dual-stack socket, which may name them in IPv4-mapped form.
bool isLoopback(const QHostAddress& address)
{
    return address.isEqual(QHostAddress(QHostAddress::LocalHost), QHostAddress::TolerantConversion);
}

} // namespace

using namespace socketsteps;

class TstSocketListener : public QObject {
    Q_OBJECT

private slots:
    void acceptCarriesWaitingConnection();
    void acceptDeliversWhatCameBefore();
    void listenFailsOnTakenPort();
    void unansweredRequestIsClosed();
    void rejectClosesRequest();
};

// The handler closes the listener before it takes the socket, so the waiting connection has to
// outlive close(). It only records values, because QVERIFY and QCOMPARE would return from the
// lambda alone and let the test run on.
void TstSocketListener::acceptCarriesWaitingConnection()
{
    SocketListener listener;
    QVERIFY(listener.listen(0));
    QVERIFY(listener.isListening());
    const quint16 port = quint16(listener.localPort());
    QVERIFY(port != 0);

    SocketControl control;
    int requests = 0;
    // These start at values the checks below refuse, so a handler that was never called cannot
    // pass. uiThread is the exception: it is and-ed over the calls and has to start true.
    bool listeningInRequest = false;
    bool listeningAfterClose = true;
    int stateBeforeAccept = -1;
    bool accepted = false;
    QHostAddress pendingPeer;
    bool uiThread = true;
    QByteArray taken;
    connect(&listener, &SocketListener::connectionRequest, this, [&](int requestId) {
        ++requests;
        uiThread = uiThread && onUiThread();
        listeningInRequest = listener.isListening();
        pendingPeer = listener.pendingPeerAddress(requestId);
        listener.close();
        listeningAfterClose = listener.isListening();
        stateBeforeAccept = control.state();
        accepted = control.accept(listener.takePending(requestId));
    });
    connect(&control, &SocketControl::dataArrival, this, [&] { taken += control.getData(); });

    QTcpSocket client;
    QByteArray clientGot;
    connect(&client, &QIODevice::readyRead, this, [&] { clientGot += client.readAll(); });
    QSignalSpy clientConnected(&client, &QAbstractSocket::connected);
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(clientConnected.wait(kTimeoutMs));
    // The system can complete the handshake from the listen backlog, so the client may be
    // connected before connectionRequest is emitted; the request gets a wait of its own.
    BREVLO_WAIT((requests) == (1), kTimeoutMs);
    QCOMPARE(requests, 1);
    QVERIFY(uiThread);
    QVERIFY(listeningInRequest);
    QVERIFY(!listeningAfterClose);
    QCOMPARE(stateBeforeAccept, 0);
    QVERIFY(accepted);
    QVERIFY2(isLoopback(pendingPeer), qPrintable(pendingPeer.toString()));
    QCOMPARE(control.state(), 7);
    QVERIFY2(isLoopback(control.remoteAddress()), qPrintable(control.remoteAddress().toString()));
    // The two ends mirror each other: the control's remote port is the client's local one, and its
    // local port is the one listened on.
    QCOMPARE(control.remotePort(), int(client.localPort()));
    QCOMPARE(control.localPort(), int(port));

    // Both ways over the adopted connection.
    writeNow(&client, "53024 , 16767\r\n");
    BREVLO_WAIT((taken) == (QByteArray("53024 , 16767\r\n")), kTimeoutMs);
    QCOMPARE(taken, QByteArray("53024 , 16767\r\n"));
    QVERIFY(control.sendData("53024,16767:USERID:UNIX:john\r\n"));
    BREVLO_WAIT((clientGot) == (QByteArray("53024,16767:USERID:UNIX:john\r\n")), kTimeoutMs);
    QCOMPARE(clientGot, QByteArray("53024,16767:USERID:UNIX:john\r\n"));
    // clientGot only grows, so it is emptied to let the second message be compared exactly.
    clientGot.clear();

    // It no longer listens: a second caller is refused, or at least never handed over.
    QTcpSocket second;
    QSignalSpy secondError(&second, &QAbstractSocket::errorOccurred);
    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(secondError.wait(kTimeoutMs));
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);
    QVERIFY(drainQueued(&listener));
    QVERIFY(drainQueued(&control));
    QCOMPARE(requests, 1);
    QVERIFY(!listener.isListening());
    QCOMPARE(control.state(), 7);
    QVERIFY(control.sendData("still here\r\n"));
    BREVLO_WAIT((clientGot) == (QByteArray("still here\r\n")), kTimeoutMs);
    QCOMPARE(clientGot, QByteArray("still here\r\n"));
}

// Bytes that arrive before accept have already used up their readyRead, and the client sends only
// once. SocketControl therefore has to announce them itself, or taken stays empty and the wait
// runs out.
void TstSocketListener::acceptDeliversWhatCameBefore()
{
    SocketListener listener;
    QVERIFY(listener.listen(0));
    SocketControl control;
    QByteArray taken;
    bool waited = false;
    connect(&listener, &SocketListener::connectionRequest, this, [&](int requestId) {
        // The query is already here when the request is handled, as servers send it at once.
        if (auto* waiting = listener.findChild<QTcpSocket*>())
            waited = waiting->bytesAvailable() > 0 || waiting->waitForReadyRead(kTimeoutMs);
        listener.close();
        control.accept(listener.takePending(requestId));
    });
    connect(&control, &SocketControl::dataArrival, this, [&] { taken += control.getData(); });

    QTcpSocket client;
    connect(&client, &QAbstractSocket::connected, this, [&] { writeNow(&client, "55598,16768\r\n"); });
    client.connectToHost(QHostAddress::LocalHost, quint16(listener.localPort()));
    BREVLO_WAIT((taken) == (QByteArray("55598,16768\r\n")), kTimeoutMs);
    QCOMPARE(taken, QByteArray("55598,16768\r\n"));
    QVERIFY(waited);
    QCOMPARE(control.state(), 7);
}

void TstSocketListener::listenFailsOnTakenPort()
{
    SocketListener first;
    QVERIFY(first.listen(0));

    SocketListener second;
    QVERIFY(!second.listen(first.localPort()));
    QVERIFY(!second.isListening());
    QVERIFY(!second.listenError().isEmpty());
    QVERIFY(!second.listenDenied()); // taken, not privileged
    QVERIFY(first.isListening());
}

// Nothing answers the request here, since the spy only records it; the disconnect seen by the
// client is the listener's own doing.
void TstSocketListener::unansweredRequestIsClosed()
{
    SocketListener listener;
    QVERIFY(listener.listen(0));
    QSignalSpy requests(&listener, &SocketListener::connectionRequest);

    for (int round = 1; round <= 2; ++round) {
        QTcpSocket client;
        QSignalSpy clientGone(&client, &QAbstractSocket::disconnected);
        client.connectToHost(QHostAddress::LocalHost, quint16(listener.localPort()));
        QVERIFY(requests.wait(kTimeoutMs));
        // The disconnect may have come during the wait for the request, and wait() sees only later
        // signals, so the count is looked at first.
        QVERIFY(clientGone.count() > 0 || clientGone.wait(kTimeoutMs));
        // Still listening for the next caller.
        QVERIFY(listener.isListening());
        // The spy outlives the rounds, so its count is the round number: 1, then 2.
        QCOMPARE(requests.count(), round);
    }
}

// reject() uses up the id: the peer address becomes null, takePending has nothing to give, and
// accept must refuse that and leave the control in state 0.
void TstSocketListener::rejectClosesRequest()
{
    SocketListener listener;
    QVERIFY(listener.listen(0));
    SocketControl control;

    QHostAddress before;
    QHostAddress after;
    bool acceptedAfterReject = true;
    connect(&listener, &SocketListener::connectionRequest, this, [&](int requestId) {
        before = listener.pendingPeerAddress(requestId);
        listener.reject(requestId);
        after = listener.pendingPeerAddress(requestId);
        acceptedAfterReject = control.accept(listener.takePending(requestId));
    });
    // Slots run in the order they were connected, so the lambda has filled its variables by the
    // time this spy sees the signal.
    QSignalSpy requests(&listener, &SocketListener::connectionRequest);

    QTcpSocket client;
    QSignalSpy clientGone(&client, &QAbstractSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, quint16(listener.localPort()));
    QVERIFY(requests.wait(kTimeoutMs));
    QVERIFY2(isLoopback(before), qPrintable(before.toString()));
    QVERIFY(after.isNull());
    QVERIFY(!acceptedAfterReject);
    QCOMPARE(control.state(), 0);
    QVERIFY(clientGone.count() > 0 || clientGone.wait(kTimeoutMs));
    QVERIFY(listener.isListening());
    QVERIFY(listener.pendingPeerAddress(12345).isNull());
    QVERIFY(!listener.takePending(12345));
}

QTEST_GUILESS_MAIN(TstSocketListener)
#include "tst_socketlistener.moc"
