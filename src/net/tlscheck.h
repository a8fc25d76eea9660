#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QString>
#include <QStringView>

#include <optional>

/*!
    How an encrypted connection to the chat server is checked. By default the server's certificate chain must
    lead to one of the system's trusted authorities and name the host that was asked for.
*/
struct TlsPolicy {
    /*! Authorities trusted beside the system's. */
    QList<QSslCertificate> authorities;
    /*! When not empty, the SHA-256 digest (32 bytes) of the one certificate accepted: the chain and the name
        are not looked at then, only whether the server shows exactly this certificate. */
    QByteArray pinnedSha256;
    /*! The client's own certificate and its key, shown in the handshake when set. (Held as optional: an empty
        QSslKey would want Qt's TLS backend before the application stands.) */
    std::optional<QSslCertificate> clientCertificate;
    std::optional<QSslKey> clientKey;
};

namespace tls {

/*! The SHA-256 digest of \a certificate as the user sees it: upper-case hex pairs joined by ":". */
QString fingerprintText(const QSslCertificate& certificate);
QString fingerprintText(const QByteArray& sha256);

/*! Reads a SHA-256 fingerprint: 64 hex digits in any case, with or without a ":" between every pair
    ("AB:CD:..." as openssl prints it, or "abcd..."). Blanks around it are allowed. */
std::optional<QByteArray> parseFingerprint(QStringView text);

/*! Why a certificate that failed its check is refused, in plain words, with its fingerprint:
    "the server's certificate is not trusted (self-signed) for irc.example.net (SHA-256 AB:...)". */
QString certificateRefusal(const QList<QSslError>& errors, const QString& host, const QSslCertificate& shown);

/*! The refusal of a certificate that is not the pinned one. */
QString pinMismatch(const QString& host, const QSslCertificate& shown);

/*! What the user is told when the pinned certificate, which is accepted whatever its dates, is out of them
    at \a now: "The pinned certificate of irc.example.net is out of its dates (valid from 2020-01-01 to
    2020-01-31); it is accepted because it is pinned". Empty while it is within them. */
QString pinnedOutOfDates(const QString& host, const QSslCertificate& pinned, const QDateTime& now);

/*! A handshake that failed before any certificate was judged: the server did not speak TLS, closed, or
    wanted something this client does not offer. \a detail is the TLS library's own text. */
QString handshakeFailure(const QString& host, int port, const QString& detail);

/*! The server closed the connection before the handshake was done. */
QString closedDuringHandshake(const QString& host, int port);

/*! The handshake did not finish in time. */
QString handshakeTimedOut(const QString& host, int port, int seconds);

/*! True when \a bytes, the first a plain-text connection received, open a TLS record (a handshake or an
    alert): the server expects TLS on that port. */
bool looksLikeTls(const QByteArray& bytes);

/*! What a plain-text connection reports when the server answered in TLS. */
QString tlsOnPlainPort(const QString& host, int port);

/*! What a plain-text connection reports when the server closed it without sending a byte, as a TLS server
    does when it gets plain text. */
QString closedWithoutAWord(const QString& host, int port);

/*! "host:port", with brackets around an IPv6 address. */
QString endpoint(const QString& host, int port);

} // namespace tls
