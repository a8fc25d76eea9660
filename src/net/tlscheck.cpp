/*
 * Puts into words why an encrypted connection was refused or failed, and converts SHA-256
 * fingerprints between text and bytes. The functions keep no state and open no connection: a
 * caller passes in Qt's errors, a certificate, received bytes or the TLS library's text and gets a
 * string, digest or flag back. Certificate refusals are built up from the list of errors, while
 * handshake failures are sorted by phrases in the library's text. Messages that give a port write
 * their address through endpoint().
 */
#include "net/tlscheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QMultiMap>
#include <QStringList>

namespace {

constexpr qsizetype kSha256Bytes = 32;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString firstOf(const QStringList& list)
{
    return list.isEmpty() ? QString() : list.constFirst();
}

// The names a certificate is made out to: its alternative names, else its common name.
QString certificateNames(const QSslCertificate& certificate)
{
    // Other kinds of alternative name, such as e-mail addresses, are skipped, so a certificate
    // holding only those still falls back to its common name.
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry)
            names << it.value();
    }
    if (names.isEmpty())
        names << firstOf(certificate.subjectInfo(QSslCertificate::CommonName));
    // A certificate without a common name put an empty string in the list; removing it lets the
    // "no name" text apply.
    names.removeAll(QString());
    return names.isEmpty() ? QStringLiteral("no name") : names.join(QStringLiteral(", "));
}

QString day(const QDateTime& when)
{
    // UTC keeps the date the same in every time zone: 23:30 UTC on 31 January stays 31 January for
    // a user two hours ahead.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd"));
}

QString untrustedBecause(const QSslError& error)
{
    const QSslCertificate& certificate = error.certificate();
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("is not trusted (self-signed)");
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("is not trusted (its authority is not one trusted here)");
    default:
        break;
    }
    const QString issuer = firstOf(certificate.issuerInfo(QSslCertificate::CommonName));
    return issuer.isEmpty() ? QStringLiteral("is not trusted (issued by an unknown authority)")
                            : QStringLiteral("is not trusted (issued by an unknown authority, \"%1\")").arg(issuer);
}

} // namespace

namespace tls {

QString fingerprintText(const QByteArray& sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QString fingerprintText(const QSslCertificate& certificate)
{
    return fingerprintText(certificate.digest(QCryptographicHash::Sha256));
}

std::optional<QByteArray> parseFingerprint(QStringView text)
{
    text = text.trimmed();
    QByteArray hex;
    // One colon anywhere commits the whole text to the colon form, so a mix of both forms is
    // refused.
    const bool withColons = text.contains(u':');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // In "AB:CD" the colon stands at index 2, and so on at every third index; hex digits must
        // fill the rest.
        if (withColons && i % 3 == 2) {
            if (c != u':')
                return std::nullopt;
            continue;
        }
        // Checked here because QByteArray::fromHex() skips characters it does not know instead of
        // failing.
        if (!isHexDigit(c))
            return std::nullopt;
        hex += char(c.unicode());
    }
    // 32 bytes make 64 digits, and 95 characters with the 31 colons. The length check catches a
    // trailing colon: 96 characters still hold 64 digits and pass the loop. Empty text fails on
    // the digit count.
    if (hex.size() != 2 * kSha256Bytes || (withColons && text.size() != 3 * kSha256Bytes - 1))
        return std::nullopt;
    return QByteArray::fromHex(hex);
}

QString certificateRefusal(const QList<QSslError>& errors, const QString& host, const QSslCertificate& shown)
{
    QStringList reasons;
    bool nameMismatch = false;
    for (const QSslError& error : errors) {
        QString reason;
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            reason = untrustedBecause(error);
            break;
        case QSslError::CertificateExpired:
            reason = QStringLiteral("has expired (on %1)").arg(day(error.certificate().expiryDate()));
            break;
        case QSslError::CertificateNotYetValid:
            reason = QStringLiteral("is not valid before %1").arg(day(error.certificate().effectiveDate()));
            break;
        // The continue goes on with the loop over the errors, so a mismatch adds no reason here
        // and is only remembered for the end of the sentence.
        case QSslError::HostNameMismatch:
            nameMismatch = true;
            continue;
        case QSslError::NoPeerCertificate:
            reason = QStringLiteral("is missing");
            break;
        default:
            reason = QStringLiteral("was refused (%1)").arg(error.errorString());
            break;
        }
        // Several errors can give the same words, such as a missing local issuer and an
        // unverifiable first certificate with one issuer; the text then says it once.
        if (!reasons.contains(reason))
            reasons << reason;
    }
    // The name goes last: it carries the host itself.
    QString text = QStringLiteral("the server's certificate ") + reasons.join(QStringLiteral(" and "));
    if (nameMismatch) {
        if (!reasons.isEmpty())
            text += QStringLiteral(" and ");
        // Both values go into one arg() call, so a "%2" inside a certificate's name is not taken
        // for a placeholder. An expired certificate with the wrong name reads "has expired (on
        // 2020-01-31) and is for a.example, not for b.example".
        text += QStringLiteral("is for %1, not for %2").arg(certificateNames(shown), host);
    } else {
        text += QStringLiteral(" for ") + host;
    }
    // Without a certificate, as when the server sent none, there is no fingerprint to give.
    if (!shown.isNull())
        text += QStringLiteral(" (SHA-256 %1)").arg(fingerprintText(shown));
    return text;
}

QString pinMismatch(const QString& host, const QSslCertificate& shown)
{
    // The fingerprint is that of the certificate shown, not of the pin, so the user can compare
    // the two.
    return QStringLiteral("the server's certificate is not the pinned one (--tls-fingerprint) for %1 (SHA-256 %2)")
        .arg(host, fingerprintText(shown));
}

QString pinnedOutOfDates(const QString& host, const QSslCertificate& pinned, const QDateTime& now)
{
    // Both ends count as within the dates. An empty result means there is nothing to tell.
    if (now >= pinned.effectiveDate() && now <= pinned.expiryDate())
        return QString();
    return QStringLiteral("The pinned certificate of %1 is out of its dates (valid from %2 to %3); it is accepted "
                          "because it is pinned")
        .arg(host, day(pinned.effectiveDate()), day(pinned.expiryDate()));
}

QString handshakeFailure(const QString& host, int port, const QString& detail)
{
    // Matching on lower case makes the phrases independent of how the library capitalises them;
    // the text shown to the user keeps its own case.
    const QString lower = detail.toLower();
    // A plain-text reply read as a TLS record gives a nonsensical version or length, hence these
    // phrases. The library's text is left out here but kept in the two messages below.
    if (lower.contains(u"wrong version number") || lower.contains(u"packet length too long") ||
        lower.contains(u"unknown protocol") || lower.contains(u"record layer failure"))
        return QStringLiteral("the server at %1 does not speak TLS (is it a plain-text port?)")
            .arg(endpoint(host, port));
    if (lower.contains(u"unsupported protocol") || lower.contains(u"protocol version") ||
        lower.contains(u"no protocols available"))
        return QStringLiteral("the server at %1 offers no TLS version from 1.2 on (%2)")
            .arg(endpoint(host, port), detail);
    return QStringLiteral("the TLS handshake with %1 failed (%2)").arg(endpoint(host, port), detail);
}

QString closedDuringHandshake(const QString& host, int port)
{
    return QStringLiteral("the server at %1 closed the connection during the TLS handshake (does it take TLS on this "
                          "port?)")
        .arg(endpoint(host, port));
}

QString handshakeTimedOut(const QString& host, int port, int seconds)
{
    return QStringLiteral("the server at %1 did not finish the TLS handshake within %2 s (is it a plain-text port?)")
        .arg(endpoint(host, port))
        .arg(seconds);
}

bool looksLikeTls(const QByteArray& bytes)
{
    // A TLS record: content type 21 (alert) or 22 (handshake), then the version's major byte, 3.
    if (bytes.size() < 3)
        return false;
    // The unsigned casts matter where char is signed: a third byte of 0xFF would otherwise be -1
    // and pass the "<= 4" test.
    const auto type = quint8(bytes[0]);
    // Bytes 22, 3, 1 pass; a plain "NOTICE" fails at once, as "N" is 78. Application data, type
    // 23, does not count.
    return (type == 21 || type == 22) && quint8(bytes[1]) == 3 && quint8(bytes[2]) <= 4;
}

QString tlsOnPlainPort(const QString& host, int port)
{
    // One arg() call fills both places marked %1.
    return QStringLiteral("the server at %1 answered in TLS: connect with ircs://%1").arg(endpoint(host, port));
}

QString closedWithoutAWord(const QString& host, int port)
{
    return QStringLiteral("Remote host closed the connection without a word (if the port expects TLS, connect with "
                          "ircs://%1)")
        .arg(endpoint(host, port));
}

QString endpoint(const QString& host, int port)
{
    // QHostAddress only parses the text and looks nothing up; a host name is no address and stays
    // bare. "::1" with port 6697 gives "[::1]:6697", where the port's colon stands apart from the
    // address's own.
    const bool ipv6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    return (ipv6 ? QStringLiteral("[%1]").arg(host) : host) + u':' + QString::number(port);
}

} // namespace tls
