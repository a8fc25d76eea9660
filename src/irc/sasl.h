#pragma once

#include "irc/message.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

/*!
    The client's side of SASL over IRC (AUTHENTICATE), for the mechanisms PLAIN, EXTERNAL and SCRAM-SHA-256
    (RFC 7677), and what the server's SASL numerics (900 to 908) say.

        client: AUTHENTICATE SCRAM-SHA-256
        server: AUTHENTICATE +
        client: AUTHENTICATE <base64 of client-first>
        server: AUTHENTICATE <base64 of server-first>
        client: AUTHENTICATE <base64 of client-final>
        server: AUTHENTICATE <base64 of server-final>   (its signature checked before anything else)
        client: AUTHENTICATE +
        server: 900 ... 903

    A payload travels base64-encoded in pieces of 400 bytes; a piece shorter than 400, or "+" after a last
    piece of exactly 400, ends it. A server's piece longer than 400 bytes, or a challenge of more than
    kMostChallenge bytes in all, ends the login with "AUTHENTICATE *".
*/
namespace irc {

enum class SaslMechanism { Plain, ScramSha256, External };

QString mechanismName(SaslMechanism mechanism);
/*! "PLAIN", "SCRAM-SHA-256" or "EXTERNAL", in any case. */
std::optional<SaslMechanism> mechanismFromName(QStringView name);

/*!
    The mechanism to log in with. \a offered is the value of the server's "sasl" capability (a comma list,
    empty when the server names none); a mechanism it does not list is not tried. \a forced, when set, is the
    only one tried. Else: SCRAM-SHA-256 when offered and a password is set, else PLAIN; EXTERNAL when a client
    certificate is set and no password. A server that names none is tried with PLAIN, or EXTERNAL.
*/
std::optional<SaslMechanism> chooseMechanism(QStringView offered, bool hasPassword, bool hasCertificate,
                                             std::optional<SaslMechanism> forced = std::nullopt);

/*! The AUTHENTICATE lines that carry \a payload: base64 in 400-byte pieces, "+" for an empty payload. */
QStringList authenticateLines(const QByteArray& payload);

/*!
    Overwrites \a secret with zeros before it is let go, when the buffer is its own (not shared with another
    QByteArray or QString, whose copy of the secret is the holder's to wipe).
*/
void wipe(QByteArray& secret);
void wipe(QString& secret);

/*!
    One SASL login, from "AUTHENTICATE <mechanism>" to the server's last challenge. The password is wiped
    as soon as the login no longer needs it.
*/
class SaslLogin {
public:
    /*! \a clientNonce: for tests; a random one is made when empty. */
    SaslLogin(SaslMechanism mechanism, QString account, QByteArray password, QByteArray clientNonce = {});
    ~SaslLogin();
    SaslLogin(const SaslLogin&) = delete;
    SaslLogin& operator=(const SaslLogin&) = delete;

    SaslMechanism mechanism() const { return m_mechanism; }
    QString startLine() const;

    /*! The most of one challenge that is read, its pieces together. */
    static constexpr qsizetype kMostChallenge = 10 * 1024;
    /*! The most SCRAM iterations done: more would hold the window for long. */
    static constexpr int kMostIterations = 100'000;

    struct Step {
        QStringList send;
        /*! The server could not prove that it knows the password (SCRAM): the connection is to be closed. */
        bool refused = false;
        /*! The client gave the login up ("AUTHENTICATE *" is in send): why, said plainly. */
        QString failed;
    };
    /*! One AUTHENTICATE line from the server. */
    Step feed(const Message& authenticate);

    /*!
        True once the server has proven that it knows the password: for SCRAM-SHA-256, once its signature has
        been checked; PLAIN and EXTERNAL have no such proof, and are taken as proven.
    */
    bool proven() const { return m_mechanism != SaslMechanism::ScramSha256 || m_proven; }

    /*! For tests: the mechanism's messages before base64, as sent and as received. */
    QByteArray clientFirst() const { return m_clientFirstBare; }

private:
    Step answer(const QByteArray& challenge);
    Step scramServerFirst(const QByteArray& challenge);
    Step scramServerFinal(const QByteArray& challenge);
    Step giveUp(const QString& why);

    SaslMechanism m_mechanism;
    QString m_account;
    QByteArray m_password;
    QByteArray m_nonce;
    QByteArray m_received; // the pieces of the challenge so far
    int m_round = 0;
    bool m_done = false;
    bool m_proven = false;
    // SCRAM: what the proof is made of, and the signature the server must send.
    QByteArray m_clientFirstBare;
    QByteArray m_serverSignature;
};

/*!
    What a SASL numeric says, for the transcript: 900 and 903 log in, 901 logs out, 902 and 904 to 908 tell
    why the login failed. \a reason is said plainly; \a serverText is the server's own words.
*/
struct SaslReply {
    enum class Kind { LoggedIn, LoginDone, LoggedOut, Failed };
    Kind kind;
    QString account; // LoggedIn: the account
    QString reason;
    QString serverText;
    /*! True for the numerics that end the login (903 to 907): CAP END may follow. */
    bool endsLogin = false;
};
std::optional<SaslReply> saslReplyOf(const Message& message);

} // namespace irc
