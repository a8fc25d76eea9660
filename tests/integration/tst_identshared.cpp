#include "realclient.h"

#include "net/socketcontrol.h"
#include "net/socketlistener.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

using namespace realclient;

/*!
    Port 113 shared on one machine, on every real server with ident lookups on:
    \list
    \li two local users' clients on one server: the first holds port 113 and answers the query about the
        second's connection with NO-USER at once, so the second registers with "~" and never with the first's
        name; once the first is registered it lets the port go, and a client that connects after that answers
        for itself;
    \li the machine's own ident service (Debian's oidentd) holds port 113: the client says so and goes on.
    \endlist
    The clients are windows of this process, run as root, so each binds port 113 itself when it is free. What
    the test cannot have (root, a free port 113, the servers, oidentd) fails it, naming why.
*/
class TestIdentShared : public QObject {
    Q_OBJECT
private slots:
    void twoUsersOnOneServer_data() { IrcdServer::addKindRows(); }
    void twoUsersOnOneServer();
    void machinesIdentServiceHoldsThePort_data() { IrcdServer::addKindRows(); }
    void machinesIdentServiceHoldsThePort();
};

namespace {

const QString kElsewhere = QStringLiteral("*** Ident: the machine's ident service answers on port 113");

// Fills the window's boxes for the user \a user (nick and e-mail name alike) and presses Connect.
void connectAs(DocChat& window, const QString& user)
{
    window.txtNick()->setText(user);
    window.txtName()->setText(QStringLiteral("Real Name"));
    window.txtLogin()->setText(user + QStringLiteral("@example.org"));
    window.cmdConnect()->click();
}

// Waits until something listens on 127.0.0.1:113.
bool identPortAnswers(int timeoutMs = 10000)
{
    return waitFor(
        [] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, kIdentPort);
            return probe.waitForConnected(200);
        },
        timeoutMs);
}

} // namespace

void TestIdentShared::twoUsersOnOneServer()
{
    QFETCH(QString, kind);
    RealSession session(kind, {.serverOptions = {}, .ident = true});
    SESSION_STEP(session.setUp());
    IrcProbe& opper = session.opper;

    // The first user's window listens on port 113; the second user's connects to the same server right after.
    DocChat& first = session.connectWindow();
    IdentResponder& firstIdent = first.session().identResponder();
    QVERIFY(firstIdent.listener().isListening());
    QSignalSpy refused(&firstIdent, &IdentResponder::refusedOther);
    std::unique_ptr<DocChat> second = makeWindow(session.port(), kIdentPort);
    connectAs(*second, QStringLiteral("bob"));
    QVERIFY2(waitForTranscript(*second, kElsewhere, 1, 5000), qPrintable(transcript(*second)));

    // The server's query about the second connection reaches the first window's responder: NO-USER.
    BREVLO_WAIT(!second->session().localPort().isEmpty()); // the connection stands and its ports are known
    const QString noUser =
        QStringLiteral("%1 , %2 : ERROR : NO-USER").arg(second->session().localPort(), second->session().remotePort());
    BREVLO_WAIT(!refused.isEmpty(), 15000);
    QCOMPARE(refused.first().value(0).toString(), noUser);

    SESSION_STEP(session.waitForJoin());
    SESSION_STEP(session.waitForJoin(QStringLiteral("bob")));
    QCOMPARE(whois(opper, QStringLiteral("tester")).user, QStringLiteral("john"));
    const Whois bob = whois(opper, QStringLiteral("bob"));
    QCOMPARE(bob.user, QStringLiteral("~bob")); // no ident answer for it, and never the first user's name
    QCOMPARE(session.answered->count(), 1);
    QVERIFY(session.answered->first().value(0).toString().endsWith(QStringLiteral(":USERID:UNIX:john")));
    QCOMPARE(refused.size(), 1);

    // The first window is registered: it has let port 113 go, and a third user's client answers for itself.
    QVERIFY(!firstIdent.listener().isListening());
    std::unique_ptr<DocChat> third = makeWindow(session.port(), kIdentPort);
    QSignalSpy thirdAnswered(&third->session().identResponder(), &IdentResponder::answered);
    connectAs(*third, QStringLiteral("carol"));
    QVERIFY(third->session().identResponder().listener().isListening());
    SESSION_STEP(session.waitForJoin(QStringLiteral("carol")));
    QCOMPARE(whois(opper, QStringLiteral("carol")).user, QStringLiteral("carol"));
    QCOMPARE(thirdAnswered.count(), 1);
    QVERIFY2(!transcript(*third).contains(QStringLiteral("*** Ident:")), qPrintable(transcript(*third)));
    QCOMPARE(refused.size(), 1);

    third->cmdClose()->click();
    second->cmdClose()->click();
    first.cmdClose()->click();
}

void TestIdentShared::machinesIdentServiceHoldsThePort()
{
    QFETCH(QString, kind);
    const QString oidentd = QStandardPaths::findExecutable(QStringLiteral("oidentd"), {QStringLiteral("/usr/sbin")});
    QVERIFY2(!oidentd.isEmpty(), "oidentd is not installed (scripts/install-ircds.sh installs it)");
    RealSession session(kind);
    SESSION_STEP(session.setUp());
    session.identPort.emplace(); // port 113 is free and this test's, to hand to oidentd
    QVERIFY2(session.identPort->unavailableReason().isEmpty(), qPrintable(session.identPort->unavailableReason()));

    // oidentd in the foreground on 127.0.0.1:113, as the package's service runs it; stopped by its PID.
    QProcess identd;
    identd.setProcessChannelMode(QProcess::MergedChannels);
    identd.start(oidentd,
                 {QStringLiteral("-i"), QStringLiteral("-S"), QStringLiteral("-a"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("-p"), QString::number(kIdentPort), QStringLiteral("-u"), QStringLiteral("nobody"),
                  QStringLiteral("-g"), QStringLiteral("nogroup")});
    QVERIFY2(identd.waitForStarted(10000), qPrintable(identd.errorString()));
    const auto stop = qScopeGuard([&] {
        identd.terminate();
        if (!identd.waitForFinished(5000)) {
            identd.kill();
            identd.waitForFinished(5000);
        }
    });
    QVERIFY2(identPortAnswers(), qPrintable(QStringLiteral("oidentd never listened: ") + identd.readAll()));

    session.window = makeWindow(session.port(), kIdentPort);
    DocChat& window = session.connectWindow();
    QVERIFY2(waitForTranscript(window, kElsewhere, 1, 5000), qPrintable(transcript(window)));
    QVERIFY2(!transcript(window).contains(QStringLiteral("the server will see no ident answer")),
             qPrintable(transcript(window)));
    // The client goes on and registers; oidentd, not the window, had the server's query.
    SESSION_STEP(session.waitForJoin());
    QCOMPARE(session.answered->count(), 0);
    QByteArray said;
    BREVLO_WAIT((said += identd.readAll()).contains(" : "), 10000); // it logs each query it answers
    QCOMPARE(identd.state(), QProcess::Running);
    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestIdentShared)
#include "tst_identshared.moc"
