#include "realclient.h"
#include "sessionsocket.h"

#include "net/socketcontrol.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace realclient;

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

// clang-format off
void TestRealTls::wholeSessionOverTls_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestRealTls::wholeSessionOverTls()
{
    QFETCH(QString, kind);

    RealSession session(kind, {.serverOptions = {}, .ident = true, .tls = true});
    PREPARE_SESSION(session);
    IrcProbe& opper = session.opper;
    IrcProbe muslim(QStringLiteral("muslim"));
    QVERIFY2(session.ready(muslim, QStringLiteral("muslim"), {QStringLiteral("#Muslims")}),
             qPrintable(muslim.errorString()));
    JOIN_SESSION(session);
    DocChat& window = *session.window;
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    // The handshake is reported once, before anything the server said.
    const QString shown = transcript(window);
    QVERIFY2(shown.startsWith(QStringLiteral("*** Connecting to 127.0.0.1\n*** Encrypted with TLS 1.")),
             qPrintable(shown));
    QCOMPARE(shown.count(QStringLiteral("*** Encrypted with")), 1);
    QVERIFY2(shown.contains(QStringLiteral(" 001 tester ")), qPrintable(shown));

    // The server asked ident about the TLS connection's ports, and took the answer.
    const QSignalSpy& answered = *session.answered;
    QCOMPARE(answered.count(), 1);
    QVERIFY(answered.first().value(0).toString().endsWith(QStringLiteral(":USERID:UNIX:john")));
    const SocketControl& chat = winsockOf(window.session());
    QVERIFY(answered.first().value(0).toString().startsWith(
        QStringLiteral("%1,%2:").arg(chat.localPort()).arg(session.server.tlsPort())));
    opper.send(QStringLiteral("WHOIS tester"));
    const QString whois = opper.waitForLine(QRegularExpression(QStringLiteral(" 311 opper tester ")));
    QVERIFY2(whois.contains(QStringLiteral(" tester john ")), qPrintable(whois));

    // The conversation, both ways.
    opper.send(QStringLiteral("PRIVMSG #Pakistan :hello over TLS"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<opper>hello over TLS")));
    window.txtOutgoing()->setText(QStringLiteral("hello back, encrypted"));
    window.session().enterPressed(window.txtOutgoing()->text());
    QVERIFY(!opper.waitForLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :hello back, encrypted$"))).isEmpty());

    // The server's PING after 10 s of silence is answered, and the connection stays.
    const auto pongs = [&] { return session.sentStartingWith(QStringLiteral("PONG :")); };
    const qsizetype pongsBefore = pongs();
    QVERIFY2(waitFor([&] { return pongs() > pongsBefore; }, 30000), "no PING came, or it went unanswered");
    opper.send(QStringLiteral("PRIVMSG #Pakistan :still there?"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<opper>still there?")));
    QCOMPARE(chat.state(), int(SocketControl::Connected));

    // The channel switch.
    window.cboChannels()->setCurrentIndex(window.cboChannels()->findText(QStringLiteral("Muslims")));
    window.session().channelPicked();
    QVERIFY(!opper.waitForLine(fromClient(QStringLiteral("PART :?#Pakistan"))).isEmpty());
    QVERIFY(!muslim.waitForLine(fromClient(QStringLiteral("JOIN :?#Muslims$"))).isEmpty());
    muslim.send(QStringLiteral("PRIVMSG #Muslims :welcome"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<muslim>welcome")));

    // Close: the QUIT text reaches the others, and the server saw a clean end of the TLS session.
    window.cmdClose()->click();
    const QString quit = muslim.waitForLine(fromClient(QStringLiteral("QUIT ")));
    QVERIFY2(quit.contains(QStringLiteral("Brevlo available at https://brevlo.org")),
             qPrintable(quit + u'\n' + muslim.transcript()));
    QVERIFY(!transcript(window).contains(QStringLiteral("*** Disconnected")));
}

BREVLO_TEST_MAIN(TestRealTls)
#include "tst_realtls.moc"
