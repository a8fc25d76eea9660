/*
 * Checks the wording and the decisions of the tls functions without opening a connection. The
 * input is certificates from TestCertificates, hand-built error lists, OpenSSL texts and raw
 * bytes. Each _data function supplies the rows for the test of the same name, which makes one call
 * per row and compares the whole result, so a changed word in a message fails here.
 */
#include "testcerts.h"

#include "net/tlscheck.h"

#include <QCryptographicHash>
#include <QtTest>

class TstTlsCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fingerprints_data();
    void fingerprints();
    void refusalNamesEveryReason_data();
    void refusalNamesEveryReason();
    void pinnedOutOfDates_data();
    void pinnedOutOfDates();
    void handshakeFailures_data();
    void handshakeFailures();
    void tlsRecordOnPlainPort_data();
    void tlsRecordOnPlainPort();
};

// When this fails, QtTest runs none of the other tests, whose rows would otherwise be built from
// missing certificates.
void TstTlsCheck::initTestCase()
{
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
}

// clang-format off
void TstTlsCheck::fingerprints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    const QString printed = TestCertificates::instance().fingerprint(QStringLiteral("server")); // openssl's form
    // A SHA-256 digest has 32 bytes, so bare holds 64 hex digits and printed, with its 31 colons,
    // 95 characters. The cuts below count on that: left(63) lacks one digit, and adding a pair
    // makes 66.
    const QString bare = QString(printed).remove(u':');
    QTest::newRow("as openssl prints it") << printed << true;
    QTest::newRow("small letters") << printed.toLower() << true;
    QTest::newRow("no colons") << bare << true;
    QTest::newRow("mixed case, no colons") << bare.left(10).toLower() + bare.mid(10) << true;
    // Blanks are dropped at the ends only; the row with a blank inside is refused.
    QTest::newRow("blanks around") << QStringLiteral("  %1\n").arg(printed) << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one digit short") << bare.left(63) << false;
    QTest::newRow("one pair long") << bare + QStringLiteral("AB") << false;
    QTest::newRow("colon at the end") << printed + u':' << false;
    QTest::newRow("colon at the start") << u':' + printed << false;
    // Index 2 is the first colon, after the first pair, so "AB:CD" becomes "AB::CD".
    QTest::newRow("two colons") << QString(printed).replace(2, 1, QStringLiteral("::")) << false;
    QTest::newRow("blank inside") << QString(bare).replace(10, 1, u' ') << false;
    QTest::newRow("not hex") << QString(bare).replace(0, 1, u'x') << false;
    QTest::newRow("SHA-1 length") << bare.left(40) << false;
    QTest::newRow("base64") << QStringLiteral("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=") << false;
}
// clang-format on

void TstTlsCheck::fingerprints()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<QByteArray> digest = tls::parseFingerprint(text);
    QCOMPARE(digest.has_value(), valid);
    // Refused rows stop here, because an empty optional must not be dereferenced.
    if (!valid)
        return;
    const QSslCertificate server = TestCertificates::instance().certificate(QStringLiteral("server"));
    // The expected digest is computed by Qt from the certificate, so the parser is not checked
    // merely against the text it was given.
    QCOMPARE(*digest, server.digest(QCryptographicHash::Sha256));
    // And back, in the form the transcript shows.
    QCOMPARE(tls::fingerprintText(*digest), TestCertificates::instance().fingerprint(QStringLiteral("server")));
    QCOMPARE(tls::fingerprintText(server), tls::fingerprintText(*digest));
}

// clang-format off
void TstTlsCheck::refusalNamesEveryReason_data()
{
    const TestCertificates& certificates = TestCertificates::instance();
    const QSslCertificate expired = certificates.certificate(QStringLiteral("expired"));
    const QSslCertificate wrongName = certificates.certificate(QStringLiteral("wrongname"));
    QTest::addColumn<QList<QSslError>>("errors");
    QTest::addColumn<QSslCertificate>("shown");
    QTest::addColumn<QString>("text"); // without the fingerprint

    QTest::newRow("self-signed and expired")
        << QList<QSslError>{QSslError(QSslError::SelfSignedCertificate, expired),
                            QSslError(QSslError::CertificateExpired, expired)}
        << expired << "the server's certificate is not trusted (self-signed) and has expired (on 2020-01-31) for h.test";
    // The mismatch stands first in the list but last in the text, so the wording has an order of
    // its own. The name clause also takes the place of the closing "for h.test". The date belongs
    // to the certificate carried by the error, the fingerprint to the one shown.
    QTest::newRow("expired and for another name, the name last")
        << QList<QSslError>{QSslError(QSslError::HostNameMismatch, wrongName),
                            QSslError(QSslError::CertificateExpired, expired)}
        << wrongName << "the server's certificate has expired (on 2020-01-31) and is for other.test, not for h.test";
    QTest::newRow("the same reason twice, once")
        << QList<QSslError>{QSslError(QSslError::CertificateExpired, expired),
                            QSslError(QSslError::CertificateExpired, expired)}
        << expired << "the server's certificate has expired (on 2020-01-31) for h.test";
    // The expected words are asked of Qt, so the row holds whatever wording the library uses for
    // this error.
    QTest::newRow("revoked: the library's words")
        << QList<QSslError>{QSslError(QSslError::CertificateRevoked, expired)} << expired
        << "the server's certificate was refused (" + QSslError(QSslError::CertificateRevoked).errorString() +
               ") for h.test";
}
// clang-format on

void TstTlsCheck::refusalNamesEveryReason()
{
    QFETCH(QList<QSslError>, errors);
    QFETCH(QSslCertificate, shown);
    QFETCH(QString, text);
    // Each refusal ends with the fingerprint of the certificate shown, which the rows leave out.
    QCOMPARE(tls::certificateRefusal(errors, QStringLiteral("h.test"), shown),
             text + QStringLiteral(" (SHA-256 ") + tls::fingerprintText(shown) + u')');
}

// clang-format off
void TstTlsCheck::pinnedOutOfDates_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text"); // empty: nothing to say
    // "expired" is valid from 2020-01-01 to 2020-01-31.
    const auto utc = [](int year, int month, int day, int hour = 0) {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
    };
    const QString outOfDates = "The pinned certificate of h.test is out of its dates (valid from 2020-01-01 to "
                               "2020-01-31); it is accepted because it is pinned";
    // Midnight after the last day is past the end, whatever the hour at which the certificate runs
    // out on the 31st.
    QTest::newRow("after its last day") << "expired" << utc(2020, 2, 1) << outOfDates;
    QTest::newRow("years after") << "expired" << utc(2031, 6, 15) << outOfDates;
    // One hour before the first day begins: 23:00 UTC on 2019-12-31.
    QTest::newRow("before its first day") << "expired" << utc(2019, 12, 31, 23) << outOfDates;
    // An empty and a null QString compare equal, so the function may return either when it has
    // nothing to say.
    QTest::newRow("within its dates") << "expired" << utc(2020, 1, 15) << "";
    // The start itself counts as within the dates.
    QTest::newRow("on its first moment") << "expired" << utc(2020, 1, 1) << "";
    QTest::newRow("valid now") << "selfsigned" << QDateTime::currentDateTimeUtc() << "";
}
// clang-format on

void TstTlsCheck::pinnedOutOfDates()
{
    QFETCH(QString, certificate);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    const QSslCertificate pinned = TestCertificates::instance().certificate(certificate);
    QVERIFY(!pinned.isNull());
    QCOMPARE(tls::pinnedOutOfDates(QStringLiteral("h.test"), pinned, now), text);
}

// clang-format off
void TstTlsCheck::handshakeFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("detail"); // OpenSSL's text
    QTest::addColumn<QString>("text");
    // A plain-text greeting read as a TLS record header gives a senseless version or length, hence
    // the two OpenSSL texts that lead to this message. OpenSSL's own text is left out here, while
    // the last two rows keep it in brackets.
    QTest::newRow("plain text came back")
        << "irc.example.net" << "error:0A00010B:SSL routines::wrong version number"
        << "the server at irc.example.net:6697 does not speak TLS (is it a plain-text port?)";
    // An IPv6 address is put in brackets, since "::1:6697" would not show where the address ends
    // and the port begins.
    QTest::newRow("IPv6 host")
        << "::1" << "error:0A0000C6:SSL routines::packet length too long"
        << "the server at [::1]:6697 does not speak TLS (is it a plain-text port?)";
    QTest::newRow("only old TLS versions")
        << "irc.example.net" << "error:0A000102:SSL routines::unsupported protocol"
        << "the server at irc.example.net:6697 offers no TLS version from 1.2 on (error:0A000102:SSL "
           "routines::unsupported protocol)";
    QTest::newRow("anything else")
        << "irc.example.net" << "error:0A000410:SSL routines::sslv3 alert handshake failure"
        << "the TLS handshake with irc.example.net:6697 failed (error:0A000410:SSL routines::sslv3 alert handshake "
           "failure)";
}
// clang-format on

void TstTlsCheck::handshakeFailures()
{
    QFETCH(QString, host);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    QCOMPARE(tls::handshakeFailure(host, 6697, detail), text);
}

// clang-format off
void TstTlsCheck::tlsRecordOnPlainPort_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("isTls");
    // GnuTLS's answer to a plain-text line: an alert record, "unexpected message".
    QTest::newRow("alert") << QByteArray("\x15\x03\x03\x00\x02\x02\x0a", 7) << true;
    // The length is passed because the literal holds a zero byte, at which QByteArray would
    // otherwise stop, leaving three bytes of five.
    QTest::newRow("handshake") << QByteArray("\x16\x03\x01\x00\x30", 5) << true;
    QTest::newRow("IRC notice") << QByteArray(":hybrid.test NOTICE * :*** Looking up your hostname\r\n") << false;
    QTest::newRow("unknown version") << QByteArray("\x15\x03\x09\x00\x02", 5) << false;
    // With the third byte missing the version cannot be read, and the answer is no.
    QTest::newRow("too short to tell") << QByteArray("\x15\x03", 2) << false;
    // Here the second byte differs from the 0x03 that both accepted rows have in that place.
    QTest::newRow("control bytes") << QByteArray("\x15\x04\x03", 3) << false;
}
// clang-format on

void TstTlsCheck::tlsRecordOnPlainPort()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, isTls);
    QCOMPARE(tls::looksLikeTls(first), isTls);
}

QTEST_GUILESS_MAIN(TstTlsCheck)
#include "tst_tlscheck.moc"
