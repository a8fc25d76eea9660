#include "loginsetup.h"

#include "session/login.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace realclient;
using namespace logins;

namespace {

/*! Starts \a session's server and readies its opper; fails naming why when the server cannot run here. */
QString prepare(RealSession& session)
{
    if (QString why = IrcdServer::unavailableReason(session.server.kind(), session.server.options()); !why.isEmpty())
        return why;
    if (QString why = session.startServer(); !why.isEmpty())
        return why;
    return session.readyOpper();
}

/*! A client certificate with its key, made now by openssl, in one PEM file that only its owner reads. */
QString makeClientCertificate(const QTemporaryDir& dir, QString* error)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   dir.filePath(QStringLiteral("client.key")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("client.crt")), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=Brevlo test user")});
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl could not make a client certificate: ") +
                 QString::fromLocal8Bit(openssl.readAll()) + openssl.errorString();
        return {};
    }
    QFile certificate(dir.filePath(QStringLiteral("client.crt")));
    QFile key(dir.filePath(QStringLiteral("client.key")));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read what openssl made");
        return {};
    }
    const QString pem = QString::fromLatin1(certificate.readAll() + key.readAll()).trimmed();
    const QString path = writeSecret(dir, QStringLiteral("client.pem"), pem);
    if (path.isEmpty())
        *error = QStringLiteral("cannot write the client certificate file");
    return path;
}

} // namespace

/*!
    Logging in on InspIRCd 3 with Atheme services linked to it: SASL PLAIN with the account's password,
    a wrong password, a mechanism the server does not offer, EXTERNAL with a client certificate over TLS
    (the certificate's fingerprint added to the account), and a channel's history (mode +H) played back to
    the client with the times its lines were said. And what the client asks for of what each real server
    offers.
*/
class TestRealLogins : public QObject {
    Q_OBJECT
private slots:
    void passwordLogin_data();
    void passwordLogin();
    void certificateLogin();
    void historyShowsItsTimes();
    void capabilitiesAsked_data();
    void capabilitiesAsked();
};

// clang-format off
void TestRealLogins::passwordLogin_data()
{
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("firstAuthenticate"); // the client's first AUTHENTICATE line, empty for none
    QTest::addColumn<QString>("shown");             // the login's line in the transcript, empty for none
    QTest::addColumn<QString>("account");           // what WHOIS shows, empty for none

    // Atheme offers sasl=PLAIN,EXTERNAL: with a password the client takes PLAIN.
    QTest::newRow("PLAIN, chosen") << QStringList{} << kPassword << "AUTHENTICATE PLAIN"
                                   << "*** Logged in as " + kAccount << kAccount;
    QTest::newRow("PLAIN, forced") << QStringList{"--sasl", "PLAIN"} << kPassword << "AUTHENTICATE PLAIN"
                                   << "*** Logged in as " + kAccount << kAccount;
    QTest::newRow("wrong password") << QStringList{} << "not-the-password" << "AUTHENTICATE PLAIN"
                                    << "*** Login failed: " << "";
    // Atheme 7.2 has no SCRAM: a mechanism the server does not list is not tried.
    QTest::newRow("SCRAM-SHA-256 not offered") << QStringList{"--sasl", "SCRAM-SHA-256"} << kPassword << ""
                                               << "" << "";
}
// clang-format on

void TestRealLogins::passwordLogin()
{
    QFETCH(QStringList, extraArguments);
    QFETCH(QString, password);
    QFETCH(QString, firstAuthenticate);
    QFETCH(QString, shown);
    QFETCH(QString, account);

    RealSession session(QStringLiteral("inspircd"), {.serverOptions = {QStringLiteral("--services")}});
    SESSION_STEP(prepare(session));
    IrcProbe registrar(QStringLiteral("registrar"));
    QVERIFY2(session.ready(registrar, kAccount, {}), qPrintable(registrar.errorString()));
    SESSION_STEP(registerAccount(registrar));

    QTemporaryDir secrets;
    QVERIFY(secrets.isValid());
    const QString passwordFile = writeSecret(secrets, QStringLiteral("password"), password);
    QVERIFY(!passwordFile.isEmpty());
    QString error;
    session.window =
        windowFor(QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(session.server.port()),
                              QStringLiteral("--account"), kAccount, QStringLiteral("--password-file"), passwordFile} +
                      extraArguments,
                  &error);
    QVERIFY2(session.window, qPrintable(error));
    // Registration goes on whatever the login's outcome.
    JOIN_SESSION(session);
    DocChat& window = *session.window;

    if (!shown.isEmpty())
        QVERIFY2(waitForTranscript(window, shown), qPrintable(transcript(window)));
    QCOMPARE(accountOf(session.opper, QStringLiteral("tester")), account);
    const QString text = transcript(window);
    if (account.isEmpty())
        QVERIFY2(!text.contains(QStringLiteral("Logged in as")), qPrintable(text));
    if (shown.startsWith(QStringLiteral("*** Login failed")))
        QVERIFY2(text.contains(QStringLiteral(". Going on without an account")), qPrintable(text));

    QStringList authenticates;
    for (const QList<QVariant>& args : std::as_const(*session.sent)) {
        if (args.value(0).toString().startsWith(QStringLiteral("AUTHENTICATE ")))
            authenticates << args.value(0).toString();
    }
    QCOMPARE(authenticates.value(0), firstAuthenticate);
    // The password is in no line shown, and not in the PLAIN payload in the clear.
    QVERIFY2(!text.contains(password), qPrintable(text));
    for (const QString& line : std::as_const(authenticates))
        QVERIFY2(!line.contains(password), qPrintable(line));
}

void TestRealLogins::certificateLogin()
{
    RealSession session(QStringLiteral("inspircd"), {.serverOptions = {QStringLiteral("--services")}, .tls = true});
    SESSION_STEP(prepare(session));

    QTemporaryDir secrets;
    QVERIFY(secrets.isValid());
    QString error;
    const QString certificateFile = makeClientCertificate(secrets, &error);
    QVERIFY2(!certificateFile.isEmpty(), qPrintable(error));
    const QSslCertificate certificate = QSslCertificate::fromPath(certificateFile).value(0);
    QVERIFY(!certificate.isNull());
    const QString fingerprint = QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());

    IrcProbe registrar(QStringLiteral("registrar"));
    QVERIFY2(session.ready(registrar, kAccount, {}), qPrintable(registrar.errorString()));
    SESSION_STEP(registerAccount(registrar, fingerprint));

    // A certificate and no password: EXTERNAL.
    session.window = windowFor({QStringLiteral("--server"), QStringLiteral("ircs://127.0.0.1:%1").arg(session.port()),
                                QStringLiteral("--tls-ca"), session.server.tlsAuthority(), QStringLiteral("--tls-cert"),
                                certificateFile, QStringLiteral("--account"), kAccount},
                               &error);
    QVERIFY2(session.window, qPrintable(error));
    JOIN_SESSION(session);
    DocChat& window = *session.window;

    QVERIFY2(waitForTranscript(window, QStringLiteral("*** Logged in as ") + kAccount), qPrintable(transcript(window)));
    QCOMPARE(session.sentStartingWith(QStringLiteral("AUTHENTICATE EXTERNAL")), 1);
    QCOMPARE(accountOf(session.opper, QStringLiteral("tester")), kAccount);
}

void TestRealLogins::historyShowsItsTimes()
{
    // The server's clock ten minutes behind: the line it keeps is stamped as said ten minutes ago.
    constexpr int kOffset = 600;
    RealSession session(
        QStringLiteral("inspircd"),
        {.serverOptions = {QStringLiteral("--services"), QStringLiteral("--clock-offset"), QString::number(kOffset)}});
    SESSION_STEP(prepare(session));
    IrcProbe& opper = session.opper;
    opper.send(QStringLiteral("MODE #Pakistan +H 10:1h"));
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" MODE #Pakistan :?\\+H"))).isEmpty());
    const QDateTime before = QDateTime::currentDateTime();
    opper.send(QStringLiteral("PRIVMSG #Pakistan :said before you came"));
    // The server has taken the line once it answers what was sent after it.
    opper.send(QStringLiteral("PING :kept"));
    QVERIFY(!opper.waitForLine(QRegularExpression(QStringLiteral(" PONG \\S+ :?kept$"))).isEmpty());
    const QDateTime after = QDateTime::currentDateTime();

    JOIN_SESSION(session);
    DocChat& window = *session.window;
    const QString earlier = QStringLiteral("<opper>said before you came");
    QVERIFY2(waitForTranscript(window, earlier), qPrintable(transcript(window)));

    const QString played = lineEndingWith(window, earlier);
    const QStringList stamps = stampsBetween(before, after, kOffset);
    QVERIFY2(stamps.contains(played.chopped(earlier.size())),
             qPrintable(QStringLiteral("%1 (stamps expected: %2)").arg(played, stamps.join(u'|'))));
    // The history came in a playback batch: one block.
    const QStringList lines = transcript(window).split(u'\n');
    const auto indexOf = [&](const QString& end) {
        return std::find_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.endsWith(end); }) -
               lines.cbegin();
    };
    const qsizetype start = indexOf(QStringLiteral("*** Playback of #Pakistan"));
    const qsizetype line = indexOf(earlier);
    const qsizetype end = indexOf(QStringLiteral("*** End of playback"));
    QVERIFY2(start < line && line < end && end < lines.size(), qPrintable(transcript(window)));
}

// clang-format off
void TestRealLogins::capabilitiesAsked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("offered"); // the server's CAP LS, as measured here

    QTest::newRow("ngircd") << "ngircd" << QStringList{} << "multi-prefix";
    QTest::newRow("hybrid") << "hybrid" << QStringList{}
                            << "account-notify away-notify cap-notify chghost extended-join invite-notify "
                               "multi-prefix userhost-in-names";
    QTest::newRow("inspircd with services") << "inspircd" << QStringList{"--services"}
                            << "account-notify account-tag away-notify batch cap-notify chghost echo-message "
                               "extended-join extended-monitor inspircd.org/poison inspircd.org/standard-replies "
                               "invite-notify labeled-response message-tags multi-prefix sasl=PLAIN,EXTERNAL "
                               "server-time setname userhost-in-names";
}
// clang-format on

void TestRealLogins::capabilitiesAsked()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    QFETCH(QString, offered);

    RealSession session(kind, {.serverOptions = options, .ident = false});
    SESSION_STEP(prepare(session));
    JOIN_SESSION(session);

    // Without an account the client asks for what it can use of the offer, "sasl" not among it, and ends.
    QStringList wanted;
    const QStringList offer = offered.split(u' ');
    for (const QString& name : LoginFlow::wantedCapabilities()) {
        if (offer.contains(name))
            wanted << name;
    }
    QCOMPARE(session.sentStartingWith(QStringLiteral("CAP LS 302")), 1);
    QStringList requests;
    for (const QList<QVariant>& args : std::as_const(*session.sent)) {
        if (args.value(0).toString().startsWith(QStringLiteral("CAP REQ ")))
            requests << args.value(0).toString();
    }
    QCOMPARE(requests, QStringList{QStringLiteral("CAP REQ :") + wanted.join(u' ')});
    QCOMPARE(session.sentStartingWith(QStringLiteral("CAP END")), 1);
    QCOMPARE(session.sentStartingWith(QStringLiteral("AUTHENTICATE")), 0);
    // The server took them: nothing of the negotiation was refused, and none of it is shown.
    const QString text = transcript(*session.window);
    QVERIFY2(!text.contains(QStringLiteral(" NAK ")) && !text.contains(QStringLiteral(" CAP ")), qPrintable(text));
}

QTEST_MAIN(TestRealLogins)
#include "tst_reallogins.moc"
