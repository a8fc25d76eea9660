#include "realclient.h"
#include "sessionsocket.h"

#include "net/socketcontrol.h"

#include <QPushButton>
#include <QtTest>

using namespace realclient;

namespace {

// The lines of the transcript that report the end of a connection.
QStringList reports(const DocChat& window)
{
    QStringList found;
    for (const QString& line : transcript(window).split(u'\n')) {
        if (line.startsWith(QStringLiteral("*** Disconnected")))
            found << line;
    }
    return found;
}

// Nothing more can come to \a window's connection: its socket is gone (or never came), and what it had posted
// has run.
bool settled(DocChat& window)
{
    const int state = winsockOf(window.session()).state();
    const bool ended =
        state == SocketControl::Closed || state == SocketControl::PeerClosing || state == SocketControl::Error;
    return ended && runPosted();
}

} // namespace

/*!
    Faults that the real servers can show: the server going away under a joined client, and a stranger on the
    ident port while the server's query comes.
*/
class TestRealFaults : public QObject {
    Q_OBJECT
private slots:
    void serverGoesAway_data();
    void serverGoesAway();
    void identStrangerComesFirst_data();
    void identStrangerComesFirst();
};

// clang-format off
void TestRealFaults::serverGoesAway_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealFaults::serverGoesAway()
{
    QFETCH(QString, kind);

    RealSession session(kind);
    START_SESSION(session);
    DocChat& window = *session.window;
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));
    session.opper.send(QStringLiteral("PRIVMSG #Pakistan :last words"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<opper>last words")));

    // The server is stopped (TERM, then KILL): the client reports it once and keeps the conversation. (ngIRCd
    // first tells of its other users' QUIT, so opper leaves the list before the end.)
    QVERIFY2(session.server.stop(), qPrintable(session.server.errorString()));
    QVERIFY(waitFor([&] { return !reports(window).isEmpty(); }, 30000));
    QVERIFY(settled(window)); // a second report would have come by now
    const QStringList first = reports(window);
    QCOMPARE(first.size(), 1);
    qInfo("%s: %s", qPrintable(kind), qPrintable(first.first()));
    QVERIFY(transcript(window).contains(QStringLiteral("<opper>last words\n")));
    QVERIFY(window.cmdClose()->isEnabled());
    // The next try is announced, and Connect may make it at once.
    QVERIFY(transcript(window).endsWith(QStringLiteral(" s (try 2)\n")));
    QVERIFY(window.cmdConnect()->isEnabled());

    // Close restores the window and says nothing; Connect again finds no server, and says so once.
    const QString before = transcript(window);
    window.cmdClose()->click();
    QVERIFY(window.cmdConnect()->isEnabled());
    QCOMPARE(transcript(window), before);
    window.cmdConnect()->click();
    QVERIFY(waitFor([&] { return reports(window).size() == 2; }, 30000));
    QVERIFY(settled(window));
    QCOMPARE(reports(window), first + QStringList{QStringLiteral("*** Disconnected: Connection refused")});
    QVERIFY(transcript(window).contains(QStringLiteral("*** Connecting to 127.0.0.1\n"
                                                       "*** Disconnected: Connection refused\n"
                                                       "*** Reconnecting in ")));
    QVERIFY(transcript(window).endsWith(QStringLiteral(" s (try 2)\n")));
    window.cmdClose()->click();
    QVERIFY(window.cmdConnect()->isEnabled());
}

// clang-format off
void TestRealFaults::identStrangerComesFirst_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("says");
    for (const QString& kind : IrcdServer::kinds()) {
        QTest::addRow("%s, silent stranger", qPrintable(kind)) << kind << QByteArray();
        QTest::addRow("%s, flooding stranger", qPrintable(kind)) << kind << QByteArray("1 , 6667\r\n").repeated(20000);
    }
}
// clang-format on

void TestRealFaults::identStrangerComesFirst()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, says);

    RealSession session(kind, {.serverOptions = {}, .ident = true});
    PREPARE_SESSION(session);
    session.connectWindow();
    // Another machine reaches the ident port before the chat server's query can.
    QTcpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    stranger.connectToHost(QHostAddress::LocalHost, kIdentPort);
    QVERIFY(stranger.waitForConnected(5000));
    if (!says.isEmpty())
        stranger.write(says);

    SESSION_STEP(session.waitForJoin());
    QCOMPARE(session.answered->count(), 1);
    IrcProbe& opper = session.opper;
    opper.send(QStringLiteral("WHOIS tester"));
    const QString whois = opper.waitForLine(QRegularExpression(QStringLiteral(" 311 \\S+ tester ")));
    // :server 311 opper tester john localhost.localdomain * :Real Name: the server took the answer.
    QCOMPARE(whois.split(u' ').value(4), QStringLiteral("john"));
    BREVLO_WAIT(stranger.state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(stranger.readAll(), QByteArray());
    session.window->cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealFaults)
#include "tst_realfaults.moc"
