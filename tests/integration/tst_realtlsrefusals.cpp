#include "realclient.h"

#include "net/tlscheck.h"

#include <QPushButton>
#include <QSslCertificate>
#include <QtTest>

using namespace realclient;

/*!
    What the real servers make of a client on the wrong port, and of a certificate the client was not told to
    trust: each ends with its own report, and a TLS connection never sends a line.
*/
class TestRealTlsRefusals : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
};

// clang-format off
void TestRealTlsRefusals::refusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("kase");
    QTest::addColumn<QString>("report"); // %1: the port's HOST:PORT, %2: the certificate's fingerprint

    // ngIRCd says nothing before registration and takes the handshake for a client that never registers;
    // InspIRCd and hybrid greet at once, in plain text.
    const QString silentPlain = QStringLiteral("*** Disconnected: the server at %1 closed the connection during the "
                                               "TLS handshake (does it take TLS on this port?)");
    const QString talkingPlain =
        QStringLiteral("*** Disconnected: the server at %1 does not speak TLS (is it a plain-text port?)");
    for (const QString& kind : IrcdServer::kinds()) {
        QTest::addRow("%s, TLS to the plain-text port", qPrintable(kind))
            << kind << "TLS to the plain-text port" << (kind == QLatin1String("ngircd") ? silentPlain : talkingPlain);
        // GnuTLS answers a plain-text line with an alert record.
        QTest::addRow("%s, plain text to the TLS port", qPrintable(kind))
            << kind << "plain text to the TLS port"
            << "*** Disconnected: the server at %1 answered in TLS: connect with ircs://%1";
        QTest::addRow("%s, authority not added", qPrintable(kind))
            << kind << "authority not added"
            << "*** Disconnected: the server's certificate is not trusted (issued by an unknown authority, \"Brevlo "
               "test authority ca\") for 127.0.0.1 (SHA-256 %2)";
    }
}
// clang-format on

void TestRealTlsRefusals::refusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, kase);
    QFETCH(QString, report);

    // No opper: nothing gets as far as a channel.
    RealSession session(
        kind, {.serverOptions = {QStringLiteral("--tls"), QStringLiteral("--no-ident")}, .opperChannels = {}});
    PREPARE_SESSION(session);
    const IrcdServer& server = session.server;
    const bool tls = kase != QLatin1String("plain text to the TLS port");
    const quint16 port = kase == QLatin1String("TLS to the plain-text port") ? server.port() : server.tlsPort();
    if (tls) {
        TlsPolicy policy;
        if (kase == QLatin1String("TLS to the plain-text port"))
            policy.authorities = QSslCertificate::fromPath(server.tlsAuthority());
        session.window = makeTlsWindow(port, policy, 0);
    } else {
        session.window = makeWindow(port, 0);
    }
    const QSslCertificate certificate =
        QSslCertificate::fromPath(server.directory() + QStringLiteral("/tls/server.pem")).value(0);
    report.replace(QStringLiteral("%1"), QStringLiteral("127.0.0.1:%1").arg(port));
    report.replace(QStringLiteral("%2"), tls::fingerprintText(certificate));

    DocChat& window = session.connectWindow();
    QVERIFY2(waitFor([&] { return transcript(window).contains(QStringLiteral("*** Disconnected")); }, 40000),
             qPrintable(transcript(window)));
    const QStringList lines = transcript(window).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(1), report);
    // What the server sent is not shown as text: only the lines of the client's own. A refused certificate
    // waits for the user; the wrong port may yet come right, and is tried again.
    QCOMPARE(lines.size(), 3);
    if (report.contains(QStringLiteral("certificate")))
        QVERIFY2(lines.constLast().startsWith(QStringLiteral("*** Not reconnecting: ")), qPrintable(lines.constLast()));
    else
        QVERIFY2(lines.constLast().startsWith(QStringLiteral("*** Reconnecting in ")), qPrintable(lines.constLast()));
    if (tls)
        QCOMPARE(session.sent->count(), 0); // nothing of the conversation went out, encrypted or not
    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestRealTlsRefusals)
#include "tst_realtlsrefusals.moc"
