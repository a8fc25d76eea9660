#include "realclient.h"

#include "ident/identresponder.h"
#include "net/socketcontrol.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QtTest>

using namespace realclient;

namespace {

QRegularExpression fromClient(const QString& rest)
{
    return QRegularExpression(QStringLiteral("^:tester!\\S+ ") + rest);
}

TlsPolicy trusting(const QString& authorityFile)
{
    TlsPolicy policy;
    policy.authorities = QSslCertificate::fromPath(authorityFile);
    return policy;
}

qsizetype pongsIn(const QSignalSpy& sent)
{
    return std::count_if(sent.cbegin(), sent.cend(), [](const QList<QVariant>& args) {
        return args.value(0).toString().startsWith(QStringLiteral("PONG :"));
    });
}

} // namespace

/*!
    A whole session over TLS on each real server, the other members of the channel on TLS connections of
    their own: registration and the ident answer, the conversation both ways, PING, the channel switch and
    Close with its QUIT text.
*/
class TestRealTls : public QObject {
    Q_OBJECT
private slots:
    void wholeSessionOverTls_data();
    void wholeSessionOverTls();
};

void TestRealTls::wholeSessionOverTls_data()
{
    IrcdServer::addKindRows();
}

void TestRealTls::wholeSessionOverTls()
{
    QFETCH(QString, kind);

    IrcdServer server(kind, {QStringLiteral("--tls")});
    START_SERVER(server);
    QVERIFY2(server.tlsPort() != 0, qPrintable(server.describe()));
    IdentPortClaim identPort;
    REQUIRE_OR_SKIP(identPort.unavailableReason());

    IrcProbe opper(QStringLiteral("opper")), muslim(QStringLiteral("muslim"));
    for (IrcProbe* probe : {&opper, &muslim}) {
        QVERIFY2(probe->connectEncrypted(server.tlsPort(), server.tlsAuthority()), qPrintable(probe->errorString()));
        QVERIFY2(probe->registerAs(probe == &opper ? QStringLiteral("opper") : QStringLiteral("muslim")),
                 qPrintable(probe->errorString()));
    }
    QVERIFY(opper.join(QStringLiteral("#Pakistan")));
    QVERIFY(muslim.join(QStringLiteral("#Muslims")));

    auto window = makeTlsWindow(server.tlsPort(), trusting(server.tlsAuthority()), kIdentPort);
    QSignalSpy sent(&window->session(), &ChatSession::lineSent);
    QSignalSpy answered(&window->session().identResponder(), &IdentResponder::answered);
    fillAndConnect(*window);
    QVERIFY2(!opper.waitForLine(kClientJoined, 30000).isEmpty(), qPrintable(transcript(*window) + server.logTail()));
    QVERIFY(waitForMembers(*window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    // The handshake is reported once, before anything the server said.
    const QString shown = transcript(*window);
    QVERIFY2(shown.startsWith(QStringLiteral("*** Connecting to 127.0.0.1\n*** Encrypted with TLS 1.")), qPrintable(shown));
    QCOMPARE(shown.count(QStringLiteral("*** Encrypted with")), 1);
    QVERIFY2(shown.contains(QStringLiteral(" 001 tester ")), qPrintable(shown));

    // The server asked ident about the TLS connection's ports, and took the answer.
    QCOMPARE(answered.count(), 1);
    QVERIFY(answered.first().value(0).toString().endsWith(QStringLiteral(":USERID:UNIX:john")));
    const SocketControl& chat = window->session().winsock();
    QVERIFY(answered.first().value(0).toString().startsWith(
        QStringLiteral("%1,%2:").arg(chat.localPort()).arg(server.tlsPort())));
    opper.send(QStringLiteral("WHOIS tester"));
    const QString whois = opper.waitForLine(QRegularExpression(QStringLiteral(" 311 opper tester ")));
    QVERIFY2(whois.contains(QStringLiteral(" tester john ")), qPrintable(whois));

    // The conversation, both ways.
    opper.send(QStringLiteral("PRIVMSG #Pakistan :hello over TLS"));
    QVERIFY(waitForTranscript(*window, QStringLiteral("<opper>hello over TLS")));
    window->txtOutgoing()->setText(QStringLiteral("hello back, encrypted"));
    window->session().enterPressed(window->txtOutgoing()->text());
    QVERIFY(!opper.waitForLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :hello back, encrypted$"))).isEmpty());

    // The server's PING after 10 s of silence is answered, and the connection stays.
    const qsizetype pongsBefore = pongsIn(sent);
    QVERIFY2(QTest::qWaitFor([&] { return pongsIn(sent) > pongsBefore; }, 30000), "no PING came, or it went unanswered");
    opper.send(QStringLiteral("PRIVMSG #Pakistan :still there?"));
    QVERIFY(waitForTranscript(*window, QStringLiteral("<opper>still there?")));
    QCOMPARE(chat.state(), int(SocketControl::Connected));

    // The channel switch.
    window->cboChannels()->setCurrentIndex(window->cboChannels()->findText(QStringLiteral("Muslims")));
    window->session().channelPicked();
    QVERIFY(!opper.waitForLine(fromClient(QStringLiteral("PART :?#Pakistan"))).isEmpty());
    QVERIFY(!muslim.waitForLine(fromClient(QStringLiteral("JOIN :?#Muslims$"))).isEmpty());
    muslim.send(QStringLiteral("PRIVMSG #Muslims :welcome"));
    QVERIFY(waitForTranscript(*window, QStringLiteral("<muslim>welcome")));

    // Close: the QUIT text reaches the others, and the server saw a clean end of the TLS session.
    window->cmdClose()->click();
    const QString quit = muslim.waitForLine(fromClient(QStringLiteral("QUIT ")));
    QVERIFY2(quit.contains(QStringLiteral("Brevlo available at https://brevlo.org")),
             qPrintable(quit + u'\n' + muslim.transcript()));
    QVERIFY(!transcript(*window).contains(QStringLiteral("*** Disconnected")));
}

BREVLO_TEST_MAIN(TestRealTls)
#include "tst_realtls.moc"
