#include "eventwait.h"
#include "sessionharness.h"
#include "tlsserver.h"

#include "net/socketcontrol.h"
#include "session/chatsession.h"

#include <QSslCipher>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QByteArray kWelcome = serverspeak::welcome();
const QByteArray kJoin = serverspeak::joinAnswer("Pakistan");
// What a plain-text server says as soon as a client comes (ircd-hybrid).
const QByteArray kPlainGreeting = serverspeak::before001(serverspeak::welcome(serverspeak::Ircd::Hybrid));

/*! The session pointed at \a port, over TLS or not, with the certificate checks of \a policy. */
ScriptedSessionSetup tlsSetup(quint16 port, bool tls, const TlsPolicy& policy)
{
    return {.port = port,
            .label = QStringLiteral("%1127.0.0.1:%2").arg(tls ? QStringLiteral("ircs://") : QString()).arg(port),
            .tls = tls,
            .tlsPolicy = policy};
}

/*! The reason the first end of the connection was reported with, empty before one was. */
QString disconnectReport(const Harness& h)
{
    const auto ends = h.view.eventsOf<event::Disconnected>();
    return ends.isEmpty() ? QString() : ends.constFirst().reason;
}
/*! The event after that report, described: what the session does next. */
QString nextStep(const Harness& h)
{
    const auto end = std::find_if(h.view.events.cbegin(), h.view.events.cend(),
                                  [](const ChatEvent& event) { return event.is<event::Disconnected>(); });
    return end == h.view.events.cend() || end + 1 == h.view.events.cend() ? QString() : describe(*(end + 1));
}
bool waitForReport(const Harness& h, int timeoutMs = 15000)
{
    return waitFor([&] { return !disconnectReport(h).isEmpty(); }, timeoutMs);
}

// A policy that adds one test authority and sets no pin, so the certificate has to pass the
// ordinary checks of issuer, name and dates.
TlsPolicy trusting(const QString& authority)
{
    TlsPolicy policy;
    policy.authorities = {TestCertificates::instance().certificate(authority)};
    return policy;
}

// A policy that sets only the SHA-256 digest of one certificate and adds no authority, so
// acceptance rests on the pin.
TlsPolicy pinning(const QString& certificate)
{
    TlsPolicy policy;
    policy.pinnedSha256 = TestCertificates::instance().certificate(certificate).digest(QCryptographicHash::Sha256);
    return policy;
}

} // namespace

// Lets a TlsPolicy travel through a test data column and QFETCH. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(TlsPolicy)

class TstTlsSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeSessionOverTls_data();
    void wholeSessionOverTls();
    void refusals_data();
    void refusals();
    void plainTextToTlsServer();
};

void TstTlsSession::initTestCase()
{
    // When initTestCase() fails, Qt Test runs none of the test functions, so a missing backend
    // shows up as this one message and not as a series of timeouts.
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend here (libqt6network6's OpenSSL plugin, libssl3)");
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
}

// clang-format off
void TstTlsSession::wholeSessionOverTls_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("issued by an added authority") << "server" << false;
    // From this row on the certificate is pinned and no authority is added: the pin stands in for
    // a known issuer and for valid dates.
    QTest::newRow("self-signed, pinned") << "selfsigned" << true;
    QTest::newRow("issued elsewhere, pinned") << "stranger" << true;
    QTest::newRow("expired, pinned") << "expired" << true;
}
// clang-format on

void TstTlsSession::wholeSessionOverTls()
{
    QFETCH(QString, certificate);
    QFETCH(bool, pinned);

    ScriptedTlsServer server(certificate);
    Harness client(tlsSetup(server.serverPort(), true, pinned ? pinning(certificate) : trusting(QStringLiteral("ca"))));
    client.view.connectClicked();
    QVERIFY(server.waitForClient());
    QVERIFY(server.waitForEncrypted());

    // Registration goes out encrypted, and only once the handshake is done.
    QVERIFY2(server.waitForLine(QStringLiteral("NICK tester")), qPrintable(client.view.eventsFrom(0).join(u'\n')));
    QVERIFY(server.waitForLine(QStringLiteral("USER john ") + SocketControl::localHostName() +
                               QStringLiteral(" 127.0.0.1 :Real Name")));
    QCOMPARE(server.lines.mid(0, 2), (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester")}));
    const QStringList shown = client.view.eventsFrom(0);
    QCOMPARE(client.view.kinds().mid(0, 2), (QStringList{"Connecting", "Encrypted"}));
    QCOMPARE(shown.value(0), describe(event::Connecting{.host = "127.0.0.1"}));
    const QList<event::Encrypted> encrypted = client.view.eventsOf<event::Encrypted>();
    QCOMPARE(encrypted.size(), 1);
    QVERIFY2(encrypted.constFirst().cipher.startsWith(QStringLiteral("TLS 1.")),
             qPrintable(encrypted.constFirst().cipher));
    QVERIFY(encrypted.constFirst().cipher.contains(server.client()->sessionCipher().name()));
    // A pinned certificate out of its dates is accepted, and the event after the encryption's says so.
    if (certificate == u"expired")
        QCOMPARE(shown.value(2), describe(event::TlsNotice{
                                     .text = "The pinned certificate of 127.0.0.1 is out of its dates (valid from "
                                             "2020-01-01 to 2020-01-31); it is accepted because it is pinned"}));
    QVERIFY2(shown.join(u'\n').count(QStringLiteral("out of its dates")) == (certificate == u"expired" ? 1 : 0),
             qPrintable(shown.join(u'\n')));

    // The ident answer names the ports of the encrypted connection.
    QCOMPARE(client.session->localPort(), QString::number(server.client()->peerPort()));
    QCOMPARE(client.session->remotePort(), QString::number(server.serverPort()));

    // The conversation, both ways, and PING.
    server.send(kWelcome);
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    server.send(kJoin);
    BREVLO_WAIT(client.session->namesDone());
    server.send(":opper!~o@localhost PRIVMSG #Pakistan :hello over TLS\r\nPING :token42\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PONG :token42")));
    BREVLO_WAIT(
        client.view.eventsFrom(0).contains(describe(event::Message{.nick = "opper", .text = "hello over TLS"})));
    client.view.outgoing = QStringLiteral("hello back");
    client.view.enter();
    QVERIFY(server.waitForLine(QStringLiteral("PRIVMSG #Pakistan :hello back")));

    // Close: the QUIT arrives, then the TLS session ends with its close notice, not a cut connection.
    client.session->closeClicked();
    QVERIFY(server.waitForEnd());
    QVERIFY2(server.lines.last().startsWith(QStringLiteral("QUIT :")), qPrintable(server.lines.join(u'\n')));
    QVERIFY2(!server.errors.isEmpty() &&
                 server.errors.first() == QStringLiteral("The TLS/SSL connection has been closed"),
             qPrintable(server.errors.join(u'\n')));
}

// clang-format off
void TstTlsSession::refusals_data()
{
    const TestCertificates& certificates = TestCertificates::instance();
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<TlsPolicy>("policy");
    QTest::addColumn<QString>("report");

    const auto withFingerprint = [&](const QString& text, const QString& name) {
        return text + QStringLiteral(" (SHA-256 ") +
               certificates.fingerprint(name) + u')';
    };
    QTest::newRow("untrusted authority")
        << "stranger" << trusting(QStringLiteral("ca"))
        << withFingerprint(QStringLiteral("the server's certificate is not trusted (issued by an unknown authority, "
                                          "\"Brevlo test authority stranger-ca\") for 127.0.0.1"),
                           QStringLiteral("stranger"));
    QTest::newRow("authority not added") << "server" << TlsPolicy()
                                         << withFingerprint(QStringLiteral("the server's certificate is not trusted "
                                                                           "(issued by an unknown authority, \"Brevlo "
                                                                           "test authority ca\") for 127.0.0.1"),
                                                            QStringLiteral("server"));
    QTest::newRow("self-signed") << "selfsigned" << trusting(QStringLiteral("ca"))
                                 << withFingerprint(QStringLiteral("the server's certificate is not trusted "
                                                                   "(self-signed) for 127.0.0.1"),
                                                    QStringLiteral("selfsigned"));
    QTest::newRow("wrong host name") << "wrongname" << trusting(QStringLiteral("ca"))
                                     << withFingerprint(QStringLiteral("the server's certificate is for other.test, "
                                                                       "not for 127.0.0.1"),
                                                        QStringLiteral("wrongname"));
    QTest::newRow("expired") << "expired" << trusting(QStringLiteral("ca"))
                             << withFingerprint(QStringLiteral("the server's certificate has expired (on 2020-01-31) "
                                                               "for 127.0.0.1"),
                                                QStringLiteral("expired"));
    QTest::newRow("pin does not match a trusted certificate")
        << "server" << pinning(QStringLiteral("selfsigned"))
        << withFingerprint(QStringLiteral("the server's certificate is not the pinned one (--tls-fingerprint) for "
                                          "127.0.0.1"),
                           QStringLiteral("server"));
    QTest::newRow("pin does not match a self-signed certificate")
        << "selfsigned" << pinning(QStringLiteral("server"))
        << withFingerprint(QStringLiteral("the server's certificate is not the pinned one (--tls-fingerprint) for "
                                          "127.0.0.1"),
                           QStringLiteral("selfsigned"));
    QTest::newRow("plain-text server on the TLS port")
        << QString() << trusting(QStringLiteral("ca")) << QString();
}
// clang-format on

void TstTlsSession::refusals()
{
    QFETCH(QString, certificate);
    QFETCH(TlsPolicy, policy);
    QFETCH(QString, report);

    ScriptedTlsServer server(certificate, kPlainGreeting);
    Harness client(tlsSetup(server.serverPort(), true, policy));
    client.view.connectClicked();
    QVERIFY(waitForReport(client));
    if (report.isEmpty())
        report = QStringLiteral("the server at 127.0.0.1:%1 does not speak TLS (is it a plain-text port?)")
                     .arg(server.serverPort());
    QCOMPARE(disconnectReport(client), report);
    // A refused certificate needs the user; a server that does not speak TLS may yet come back.
    BREVLO_WAIT(!nextStep(client).isEmpty());
    if (certificate.isEmpty())
        QCOMPARE(nextStep(client), describe(event::ReconnectWait{.seconds = 10, .attempt = 2}));
    else
        QCOMPARE(nextStep(client), describe(event::NotReconnecting{.why = Ending::CertificateRefused}));

    // Nothing of the conversation went out, encrypted or not, and nothing of the server's was shown.
    QCOMPARE(client.told.size(), 0);
    QVERIFY2(!server.received.contains("NICK") && !server.received.contains("USER"), server.received.constData());
    QVERIFY(client.view.eventsOf<event::Encrypted>().isEmpty());
    QVERIFY(!client.view.eventsFrom(0).join(u'\n').contains(QStringLiteral("hybrid.test")));
    QVERIFY(winsockOf(*client.session).state() != int(SocketControl::Connected));
    QVERIFY(!winsockOf(*client.session).sendData("PRIVMSG #Pakistan :leak\r\n"));
    client.session->closeClicked();
}

void TstTlsSession::plainTextToTlsServer()
{
    // The user asked for plain text on a TLS port. This server (OpenSSL) closes without a word; one that
    // answers with a TLS alert (GnuTLS: the real servers' tests) is named as a TLS server.
    ScriptedTlsServer server(QStringLiteral("server"));
    Harness client(tlsSetup(server.serverPort(), false, {}));
    client.view.connectClicked();
    QVERIFY(waitForReport(client));
    QCOMPARE(disconnectReport(client),
             QStringLiteral("Remote host closed the connection without a word (if the port expects "
                            "TLS, connect with ircs://127.0.0.1:%1)")
                 .arg(server.serverPort()));
    BREVLO_WAIT(!nextStep(client).isEmpty());
    QCOMPARE(nextStep(client), describe(event::ReconnectWait{.seconds = 10, .attempt = 2}));
    QCOMPARE(client.view.kinds(), (QStringList{"Connecting", "Disconnected", "ReconnectWait"}));
    client.session->closeClicked();
}

QTEST_MAIN(TstTlsSession)
#include "tst_tlssession.moc"
