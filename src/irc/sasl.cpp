#include "irc/sasl.h"

#include "irc/outline.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace irc {

namespace {

// Counted in base64 characters: 300 payload bytes fill one piece exactly.
constexpr qsizetype kPieceBytes = 400;
// A multiple of 3, so the base64 form is 24 characters and needs no padding.
constexpr qsizetype kNonceBytes = 18;

// Takes the key first, as the SCRAM formulas do; Qt's hash() wants the data first.
QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Hi() of RFC 5802: PBKDF2 with HMAC-SHA-256, one block of 32 bytes.
QByteArray saltedPassword(const QByteArray& password, const QByteArray& salt, int iterations)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt + QByteArray("\0\0\0\1", 4));
    QByteArray u = mac.result();
    QByteArray result = u;
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (qsizetype b = 0; b < result.size(); ++b)
            result[b] = char(result[b] ^ u[b]);
    }
    wipe(u);
    return result;
}

// A SCRAM user name: "=" and "," stand as "=3D" and "=2C".
QByteArray saslName(const QString& account)
{
    QByteArray name = account.toUtf8();
    // "=" has to go first, or the "=" of a fresh "=2C" would be escaped again. "a,b=c" becomes
    // "a=2Cb=3Dc".
    name.replace("=", "=3D");
    name.replace(",", "=2C");
    return name;
}

// The "k=value" attributes of a SCRAM message.
QByteArray attribute(const QByteArray& message, char key)
{
    // The first match wins, and "=" inside a value survives: in "r=abc,s=QQ==,i=4096" the key 's'
    // gives "QQ==". An absent attribute and one without a value both come back empty, which the
    // callers treat alike.
    for (const QByteArray& part : message.split(',')) {
        if (part.size() >= 2 && part[0] == key && part[1] == '=')
            return part.mid(2);
    }
    return QByteArray();
}

QByteArray randomNonce()
{
    QByteArray bytes(kNonceBytes, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::system()->bounded(256));
    // Printable and free of ",": base64 without its padding.
    return bytes.toBase64(QByteArray::OmitTrailingEquals);
}

} // namespace

QString mechanismName(SaslMechanism mechanism)
{
    switch (mechanism) {
    case SaslMechanism::Plain:
        return QStringLiteral("PLAIN");
    case SaslMechanism::ScramSha256:
        return QStringLiteral("SCRAM-SHA-256");
    case SaslMechanism::External:
        return QStringLiteral("EXTERNAL");
    }
    return QString();
}

std::optional<SaslMechanism> mechanismFromName(QStringView name)
{
    // Compares against mechanismName(), so the spellings live in one place; a new mechanism must
    // be added to this list as well as to that switch.
    for (SaslMechanism mechanism : {SaslMechanism::Plain, SaslMechanism::ScramSha256, SaslMechanism::External}) {
        if (name.compare(mechanismName(mechanism), Qt::CaseInsensitive) == 0)
            return mechanism;
    }
    return std::nullopt;
}

std::optional<SaslMechanism> chooseMechanism(QStringView offered, bool hasPassword, bool hasCertificate,
                                             std::optional<SaslMechanism> forced)
{
    QStringList listed;
    for (QStringView name : offered.split(u',', Qt::SkipEmptyParts))
        listed << name.trimmed().toString().toUpper();
    // An empty list means the server named nothing, so nothing is ruled out.
    const auto usable = [&listed](SaslMechanism mechanism) {
        return listed.isEmpty() || listed.contains(mechanismName(mechanism));
    };
    // A forced mechanism is checked against the offer only, not against the password or
    // certificate at hand, and there is no fallback to another one.
    if (forced)
        return usable(*forced) ? forced : std::nullopt;
    if (hasPassword) {
        // SCRAM has to be listed by name, whereas PLAIN is also tried on an empty list:
        // "PLAIN,SCRAM-SHA-256" gives SCRAM, an empty offer gives PLAIN. With a password set, an
        // offer of "EXTERNAL" alone gives nothing, even if there is a certificate.
        if (!listed.isEmpty() && listed.contains(mechanismName(SaslMechanism::ScramSha256)))
            return SaslMechanism::ScramSha256;
        if (usable(SaslMechanism::Plain))
            return SaslMechanism::Plain;
        return std::nullopt;
    }
    if (hasCertificate && usable(SaslMechanism::External))
        return SaslMechanism::External;
    return std::nullopt;
}

QStringList authenticateLines(const QByteArray& payload)
{
    // The payload may carry the password: its base64 is wiped here, once its lines are made.
    QByteArray encoded = payload.toBase64();
    QStringList lines;
    for (qsizetype at = 0; at < encoded.size(); at += kPieceBytes)
        lines << out::authenticate(QString::fromLatin1(encoded.mid(at, kPieceBytes))).text();
    // An empty payload, or one whose last piece is full, is ended by "+".
    if (encoded.isEmpty() || encoded.size() % kPieceBytes == 0)
        lines << out::authenticate(QStringLiteral("+")).text();
    wipe(encoded);
    return lines;
}

void wipe(QByteArray& secret)
{
    // Only a buffer of its own is overwritten: a shared one would be copied first (and the copy wiped).
    if (!secret.isEmpty() && secret.isDetached())
        std::fill(secret.data(), secret.data() + secret.size(), '\0');
    secret.clear();
}

void wipe(QString& secret)
{
    if (!secret.isEmpty() && secret.isDetached())
        std::fill(secret.data(), secret.data() + secret.size(), QChar());
    secret.clear();
}

SaslLogin::SaslLogin(SaslMechanism mechanism, QString account, QByteArray password, QByteArray clientNonce)
    : m_mechanism(mechanism)
    , m_account(std::move(account))
    , m_password(std::move(password))
    , m_nonce(clientNonce.isEmpty() ? randomNonce() : std::move(clientNonce))
{
}

// Covers a login dropped before its password was used; after a finished one the array is already
// empty.
SaslLogin::~SaslLogin()
{
    wipe(m_password);
}

QString SaslLogin::startLine() const
{
    return out::authenticate(mechanismName(m_mechanism)).text();
}

SaslLogin::Step SaslLogin::feed(const Message& authenticate)
{
    if (m_done)
        return {};
    const QString piece = authenticate.param(0);
    if (piece.size() > kPieceBytes || m_received.size() + piece.size() > kMostChallenge)
        return giveUp(QStringLiteral("the server's challenge is too long"));
    if (piece != u"+")
        m_received += piece.toLatin1();
    // A full piece says that more of the challenge follows.
    if (piece.size() == kPieceBytes)
        return {};
    const QByteArray challenge = QByteArray::fromBase64(m_received);
    m_received.clear();
    return answer(challenge);
}

SaslLogin::Step SaslLogin::giveUp(const QString& why)
{
    wipe(m_password);
    m_received.clear();
    m_done = true;
    Step step;
    step.send << out::authenticate(QStringLiteral("*")).text();
    step.failed = why;
    return step;
}

SaslLogin::Step SaslLogin::answer(const QByteArray& challenge)
{
    // Counts whole challenges, not lines. For SCRAM, 1 is the server's go-ahead, 2 its
    // server-first and 3 its server-final message.
    ++m_round;
    Step step;
    switch (m_mechanism) {
    case SaslMechanism::Plain: {
        // authzid NUL authcid NUL password; the account stands for both.
        QByteArray payload = m_account.toUtf8() + '\0' + m_account.toUtf8() + '\0' + m_password;
        step.send = authenticateLines(payload);
        wipe(payload);
        wipe(m_password);
        m_done = true;
        return step;
    }
    case SaslMechanism::External:
        // The identity is the certificate's; the server derives the account from it.
        step.send = authenticateLines(QByteArray());
        m_done = true;
        return step;
    case SaslMechanism::ScramSha256:
        // The bare part is kept without "n,," because the signed text in scramServerFirst() starts
        // with it. Account "amy" and nonce "abc" send "n,,n=amy,r=abc".
        if (m_round == 1) {
            m_clientFirstBare = "n=" + saslName(m_account) + ",r=" + m_nonce;
            step.send = authenticateLines("n,," + m_clientFirstBare);
            return step;
        }
        if (m_round == 2)
            return scramServerFirst(challenge);
        return scramServerFinal(challenge);
    }
    return step;
}

SaslLogin::Step SaslLogin::scramServerFirst(const QByteArray& serverFirst)
{
    // Servers ask for thousands of iterations (RFC 7677 shows 4096); a count far past what any server uses
    // would hold the window, and is refused.
    Step step;
    const QByteArray nonce = attribute(serverFirst, 'r');
    const QByteArray salt = QByteArray::fromBase64(attribute(serverFirst, 's'));
    bool ok = false;
    const int iterations = attribute(serverFirst, 'i').toInt(&ok);
    // The server's nonce extends the client's; anything else is no answer to this login.
    if (!nonce.startsWith(m_nonce) || nonce.size() == m_nonce.size() || salt.isEmpty() || !ok || iterations < 1)
        return giveUp(QStringLiteral("the server's SCRAM challenge makes no sense"));
    if (iterations > kMostIterations)
        return giveUp(QStringLiteral("the server asks for %1 SCRAM iterations, more than the %2 done")
                          .arg(iterations)
                          .arg(kMostIterations));
    QByteArray salted = saltedPassword(m_password, salt, iterations);
    wipe(m_password);
    QByteArray clientKey = hmac(salted, "Client Key");
    const QByteArray storedKey = sha256(clientKey);
    const QByteArray withoutProof = "c=biws,r=" + nonce;
    const QByteArray authMessage = m_clientFirstBare + ',' + serverFirst + ',' + withoutProof;
    const QByteArray clientSignature = hmac(storedKey, authMessage);
    QByteArray proof(clientKey.size(), '\0');
    for (qsizetype b = 0; b < proof.size(); ++b)
        proof[b] = char(clientKey[b] ^ clientSignature[b]);
    // The client key logs in as the user: it goes as the password does.
    wipe(clientKey);
    m_serverSignature = hmac(hmac(salted, "Server Key"), authMessage);
    wipe(salted);
    step.send = authenticateLines(withoutProof + ",p=" + proof.toBase64());
    return step;
}

SaslLogin::Step SaslLogin::scramServerFinal(const QByteArray& serverFinal)
{
    m_done = true;
    Step step;
    const QByteArray verifier = QByteArray::fromBase64(attribute(serverFinal, 'v'));
    if (m_serverSignature.isEmpty() || verifier != m_serverSignature) {
        // The login is broken off. A server that names an error ("e=") says that it failed; one that sends
        // a wrong signature, or none, does not know the password.
        step.refused = attribute(serverFinal, 'e').isEmpty();
        step.send << out::authenticate(QStringLiteral("*")).text();
        return step;
    }
    m_proven = true;
    step.send = authenticateLines(QByteArray());
    return step;
}

std::optional<SaslReply> saslReplyOf(const Message& message)
{
    const QString& command = message.command;
    // Lets through 900 to 909; the switch then turns 909 away.
    if (command.size() != 3 || !command.startsWith(u"90"))
        return std::nullopt;
    const QString text = message.params.size() >= 2 ? message.last() : QString();
    // Failed is the starting kind, so the failure cases below set only their reason.
    SaslReply reply{SaslReply::Kind::Failed, {}, {}, text};
    switch (command[2].unicode()) {
    case u'0':
        reply.kind = SaslReply::Kind::LoggedIn;
        reply.account = message.param(2);
        return reply;
    case u'1':
        reply.kind = SaslReply::Kind::LoggedOut;
        return reply;
    case u'2':
        reply.reason = QStringLiteral("the account is locked or its nick is held");
        break;
    case u'3':
        reply.kind = SaslReply::Kind::LoginDone;
        break;
    case u'4':
        reply.reason = QStringLiteral("the account or the password is wrong");
        break;
    case u'5':
        reply.reason = QStringLiteral("the login was too long for the server");
        break;
    case u'6':
        reply.reason = QStringLiteral("the login was broken off");
        break;
    case u'7':
        reply.reason = QStringLiteral("already logged in");
        break;
    case u'8':
        reply.reason = QStringLiteral("the server offers only ") + message.param(1);
        return reply;
    default:
        return std::nullopt;
    }
    // Reached by the cases that break, 902 to 907. 900, 901 and 908 return earlier and leave
    // endsLogin false.
    reply.endsLogin = true;
    return reply;
}

} // namespace irc
