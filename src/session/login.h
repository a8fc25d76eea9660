#pragma once

#include "irc/sasl.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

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
    /*! The password may go over a connection that is not encrypted (--allow-plain-login). */
    bool allowPlainLogin = false;

    /*! True when there is something to log in with over SASL. */
    bool wantsSasl() const { return !passwordFile.isEmpty() || clientCertificate; }
};

/*! True when \a host is this machine: "localhost", or an address in 127.0.0.0/8 or ::1. */
bool isLoopbackHost(QStringView host);

/*!
    True when the account's password may go to \a host: over an encrypted connection, to this machine
    (\a isLoopback says which hosts are), or when the user allows it in clear text (\a allowPlain).
*/
bool passwordMayTravel(QStringView host, bool encrypted, bool allowPlain,
                       bool (*isLoopback)(QStringView) = &isLoopbackHost);

/*!
    The first line of the secret file \a path, without its line end. Refused, with \a error set, when the file
    cannot be read, when others than its owner may read it, or when its first line is empty.
*/
std::optional<QByteArray> readSecretFile(const QString& path, QString* error = nullptr);

#include "irc/capnegotiation.h"
#include "irc/message.h"
#include "session/chatevent.h"

#include <QList>
#include <QStringList>

#include <memory>

/*!
    LoginFlow is one connection's way in past what NICK and USER do: the server password (PASS), the
    capability negotiation and the SASL login. It is fed the server's lines and answers with what to send
    and what to show; it sends nothing itself. The lines of the negotiation and of the login are its own
    alone: they are neither shown raw nor looked at by the rest of the dispatch, and the login's payloads
    (secrets) are never shown.
*/
class LoginFlow {
public:
    /*! The capabilities the session asks for when offered, besides "sasl". */
    static QStringList wantedCapabilities();

    /*! \a passwordMayTravel: false when the connection is not fit for the password (passwordMayTravel()):
        the login goes on without it, and says so. */
    explicit LoginFlow(LoginOptions options = {}, bool passwordMayTravel = true);
    ~LoginFlow();

    struct Step {
        QStringList send;
        QList<ChatEvent> show;
        /*! The server could not prove that it knows the password: the connection is to be closed. */
        bool close = false;
    };
    /*! PASS, when a server password is set, and CAP LS 302: what goes before NICK and USER. */
    Step opening();

    /*! True when \a message belongs to the negotiation or the login alone (CAP, AUTHENTICATE, 900 to 908). */
    static bool takes(const irc::Message& message);
    Step feed(const irc::Message& message);

    const irc::CapNegotiation& capabilities() const { return m_caps; }
    bool loggedIn() const { return m_loggedIn; }

private:
    Step startSasl();
    Step finishSasl();
    /*! The login is given up: the server is told, and the negotiation ends. */
    Step giveUp(const QStringList& send);
    /*! The server's login cannot be trusted: it is broken off, and the connection closed. */
    Step refuse();

    LoginOptions m_options;
    bool m_passwordRefused = false; // a password was given, and may not go over this connection
    bool m_hasPassword = false;     // a password was given, and may go
    bool m_wantsSasl = false;       // there is something to log in with
    bool m_saslTried = false;       // the login was started, or told why not
    irc::CapNegotiation m_caps;
    std::unique_ptr<irc::SaslLogin> m_sasl;
    bool m_loggedIn = false;
    bool m_shownLoggedIn = false;
};
