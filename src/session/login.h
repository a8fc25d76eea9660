#pragma once

#include "irc/sasl.h"

#include <QByteArray>
#include <QString>

#include <optional>

/*!
    How the user logs in: the account and the password file for SASL, a mechanism forced or not, the client
    certificate (held in the TLS policy, only marked here) and a server password file (PASS). The files are
    named, not read: each secret is read when the connection needs it, and wiped once sent.
*/
struct LoginOptions {
    QString account;
    QString passwordFile;
    std::optional<irc::SaslMechanism> mechanism;
    bool clientCertificate = false;
    QString serverPasswordFile;

    /*! True when there is something to log in with over SASL. */
    bool wantsSasl() const { return !passwordFile.isEmpty() || clientCertificate; }
};

/*!
    The first line of the secret file \a path, without its line end. Refused, with \a error set, when the file
    cannot be read, when others than its owner may read it, or when its first line is empty.
*/
std::optional<QByteArray> readSecretFile(const QString& path, QString* error = nullptr);
