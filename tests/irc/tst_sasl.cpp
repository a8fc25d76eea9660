/*
 * Plays the server's side of a SASL login against SaslLogin and compares what the client answers.
 * A login is driven by feed(), one parsed AUTHENTICATE line at a time, and its Step tells what to
 * send and whether the login failed or the server was refused. The helpers authenticate() and
 * payloadOf() translate between raw payloads and lines in the two directions. Separate tests cover
 * the choice of mechanism, the splitting of payloads into pieces, and the numerics that report the
 * outcome.
 */
#include "irc/message.h"
#include "irc/sasl.h"

#include <QtTest>

using irc::Message;
using irc::SaslLogin;
using irc::SaslMechanism;
using irc::SaslReply;

Q_DECLARE_METATYPE(std::optional<irc::SaslMechanism>)

namespace {

// RFC 7677, section 3.
const QByteArray kNonce = "rOprNGfwEbeRWgbNEkqO";
// The server's nonce begins with kNonce and adds its own part; the client must send the whole
// back, as kClientFinal does after "r=".
const QByteArray kServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
const QByteArray kClientFinal = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
// The server's signature is derived from the password's keys, so a server that does not hold them
// cannot produce it.
const QByteArray kServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

// Writes the payload as one line without splitting it, so it suits only payloads whose base64
// stays under 400 characters. The tests of longer challenges build their lines themselves.
Message authenticate(const QByteArray& payload)
{
    return Message::parse(QStringLiteral("AUTHENTICATE ") +
                          (payload.isEmpty() ? QStringLiteral("+") : QString::fromLatin1(payload.toBase64())));
}

// The payload that AUTHENTICATE lines carry, pieces joined.
QByteArray payloadOf(const QStringList& lines)
{
    // The pieces are joined first and decoded once. A bare "+" marks an empty payload or the end,
    // and must be skipped because "+" is also a base64 character.
    QByteArray encoded;
    for (const QString& line : lines) {
        const QString piece = Message::parse(line).param(0);
        if (piece != u"+")
            encoded += piece.toLatin1();
    }
    return QByteArray::fromBase64(encoded);
}

} // namespace

// Each test makes its own login, as a SaslLogin remembers how far it has come and cannot be used
// for a second run.
class TstSasl : public QObject {
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void pieces_data();
    void pieces();
    void plain();
    void external();
    void scramTestVector();
    void scramWrongServerSignature_data();
    void scramWrongServerSignature();
    void scramServerFirstRefused_data();
    void scramServerFirstRefused();
    void challengeInPieces();
    void challengeBounded_data();
    void challengeBounded();
    void numerics_data();
    void numerics();
};

// clang-format off
void TstSasl::choose_data()
{
    using M = std::optional<SaslMechanism>;
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("certificate");
    // An empty value leaves the choice to chooseMechanism(); in the chosen column it means that no
    // login is possible.
    QTest::addColumn<M>("forced");
    QTest::addColumn<M>("chosen");

    // PLAIN comes first in the list and still loses: the order in which the server lists
    // mechanisms does not decide.
    QTest::newRow("SCRAM offered, password") << "PLAIN,SCRAM-SHA-256" << true << false << M() << M(SaslMechanism::ScramSha256);
    // With both at hand the password goes before the certificate, although EXTERNAL is listed.
    QTest::newRow("no SCRAM, password: PLAIN") << "PLAIN,EXTERNAL" << true << true << M() << M(SaslMechanism::Plain);
    QTest::newRow("no list, password: PLAIN") << "" << true << false << M() << M(SaslMechanism::Plain);
    QTest::newRow("certificate, no password") << "PLAIN,EXTERNAL" << false << true << M() << M(SaslMechanism::External);
    QTest::newRow("certificate, EXTERNAL not listed") << "PLAIN" << false << true << M() << M();
    QTest::newRow("password, only EXTERNAL listed") << "EXTERNAL" << true << false << M() << M();
    QTest::newRow("nothing to log in with") << "PLAIN" << false << false << M() << M();
    QTest::newRow("forced PLAIN over SCRAM") << "PLAIN,SCRAM-SHA-256" << true << false << M(SaslMechanism::Plain) << M(SaslMechanism::Plain);
    // A forced mechanism that is not offered gives no login; it does not fall back to PLAIN, which
    // would reveal the password to the server.
    QTest::newRow("forced, not listed") << "PLAIN,EXTERNAL" << true << false << M(SaslMechanism::ScramSha256) << M();
    QTest::newRow("listed in small letters") << "scram-sha-256" << true << false << M() << M(SaslMechanism::ScramSha256);
}

// Base64 makes 4 characters of every 3 bytes begun, and a line holds at most 400. So 401 bytes
// give 134 groups, 536 characters, sent as 400 and 136. When the last piece is full, a "+" must
// follow, or the receiver would go on waiting for more.
void TstSasl::pieces_data()
{
    QTest::addColumn<int>("rawBytes");
    QTest::addColumn<QList<int>>("pieceSizes"); // 1 stands for "+"

    QTest::newRow("empty") << 0 << QList<int>{1};
    QTest::newRow("396 in base64") << 297 << QList<int>{396};
    QTest::newRow("exactly 400 in base64: + follows") << 300 << QList<int>{400, 1};
    QTest::newRow("404 in base64") << 303 << QList<int>{400, 4};
    QTest::newRow("399 bytes") << 399 << QList<int>{400, 132};
    QTest::newRow("400 bytes") << 400 << QList<int>{400, 136};
    QTest::newRow("401 bytes") << 401 << QList<int>{400, 136};
    QTest::newRow("exactly 800 in base64") << 600 << QList<int>{400, 400, 1};
    QTest::newRow("800 bytes") << 800 << QList<int>{400, 400, 268};
}
// clang-format on

void TstSasl::choose()
{
    QFETCH(QString, offered);
    QFETCH(bool, password);
    QFETCH(bool, certificate);
    QFETCH(std::optional<SaslMechanism>, forced);
    QFETCH(std::optional<SaslMechanism>, chosen);
    QCOMPARE(irc::chooseMechanism(offered, password, certificate, forced), chosen);
}

void TstSasl::pieces()
{
    QFETCH(int, rawBytes);
    QFETCH(QList<int>, pieceSizes);
    QByteArray payload(rawBytes, '\0');
    // The values repeat after 256 bytes while a full piece holds 300, so pieces sent in the wrong
    // order do not decode to the same payload.
    for (int i = 0; i < rawBytes; ++i)
        payload[i] = char(i * 7);
    const QStringList lines = irc::authenticateLines(payload);
    QList<int> sizes;
    for (const QString& line : lines) {
        QVERIFY(line.startsWith(u"AUTHENTICATE "));
        // "AUTHENTICATE " has 13 characters; the check of the prefix above makes the subtraction
        // valid.
        sizes << int(line.size() - 13);
    }
    QCOMPARE(sizes, pieceSizes);
    QCOMPARE(payloadOf(lines), payload);
    // 14 characters are the prefix and a single "+". Base64 comes in groups of four, so a piece of
    // one character cannot be data.
    if (lines.size() > 1 || rawBytes == 0)
        QCOMPARE(lines.last().size() == 14, pieceSizes.last() == 1);
}

void TstSasl::plain()
{
    SaslLogin login(SaslMechanism::Plain, QStringLiteral("bob"), "sesame");
    QCOMPARE(login.startLine(), QStringLiteral("AUTHENTICATE PLAIN"));
    const SaslLogin::Step step = login.feed(authenticate({}));
    // The length is given because the literal holds NULs, at which the array would otherwise end:
    // 3 + 1 + 3 + 1 + 6 = 14. The name stands twice, as the identity to act as and the one to log
    // in with.
    QCOMPARE(payloadOf(step.send), QByteArray("bob\0bob\0sesame", 14));
    // A second prompt gets no answer, so the password goes out once per login.
    QVERIFY(login.feed(authenticate({})).send.isEmpty());
}

void TstSasl::external()
{
    SaslLogin login(SaslMechanism::External, QStringLiteral("bob"), {});
    QCOMPARE(login.startLine(), QStringLiteral("AUTHENTICATE EXTERNAL"));
    // The certificate of the connection says who logs in, so the answer is empty and the name is
    // not sent.
    QCOMPARE(login.feed(authenticate({})).send, QStringList{"AUTHENTICATE +"});
}

void TstSasl::scramTestVector()
{
    // The client's nonce is passed in here, as the proof depends on it and could not be compared
    // with a fixed text otherwise.
    SaslLogin login(SaslMechanism::ScramSha256, QStringLiteral("user"), "pencil", kNonce);
    QCOMPARE(login.startLine(), QStringLiteral("AUTHENTICATE SCRAM-SHA-256"));
    QCOMPARE(payloadOf(login.feed(authenticate({})).send), "n,,n=user,r=" + kNonce);
    SaslLogin::Step step = login.feed(authenticate(kServerFirst));
    QCOMPARE(payloadOf(step.send), kClientFinal);
    // Having sent its own proof says nothing about the server; only the checked signature makes
    // the login proven.
    QVERIFY(!login.proven());
    step = login.feed(authenticate(kServerFinal));
    QVERIFY(!step.refused);
    QVERIFY(login.proven());
    QCOMPARE(step.send, QStringList{"AUTHENTICATE +"});
}

// clang-format off
void TstSasl::scramWrongServerSignature_data()
{
    QTest::addColumn<QByteArray>("serverFinal");
    // Same length and still valid base64, with 95G4 turned into 96G4, so that only a comparison of
    // the signature itself can find it.
    QTest::newRow("one character off") << QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl96G4=");
    // An empty signature must not pass as equal to the start of the right one.
    QTest::newRow("empty signature") << QByteArray("v=");
    QTest::newRow("no signature") << QByteArray("x=1");
}
// clang-format on

void TstSasl::scramWrongServerSignature()
{
    QFETCH(QByteArray, serverFinal);
    SaslLogin login(SaslMechanism::ScramSha256, QStringLiteral("user"), "pencil", kNonce);
    // The first two steps bring the login to where it expects the server's signature; their
    // answers are checked in scramTestVector().
    login.feed(authenticate({}));
    login.feed(authenticate(kServerFirst));
    const SaslLogin::Step step = login.feed(authenticate(serverFinal));
    QVERIFY(step.refused);
    QVERIFY(!login.proven());
    // The login is broken off before the connection is closed.
    QCOMPARE(step.send, QStringList{"AUTHENTICATE *"});
}

// clang-format off
void TstSasl::scramServerFirstRefused_data()
{
    QTest::addColumn<QByteArray>("serverFirst");
    QTest::addColumn<QString>("whyHas");
    // The nonce does not begin with the client's own, so the message does not belong to this
    // login.
    QTest::newRow("foreign nonce") << QByteArray("r=someoneelse,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << "no sense";
    QTest::newRow("no salt") << "r=" + kNonce + "xyz,i=4096" << "no sense";
    QTest::newRow("no iterations") << "r=" + kNonce + "xyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0" << "no sense";
    QTest::newRow("iterations past the most") << "r=" + kNonce + "xyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=100001" << "100001 SCRAM iterations";
    // The number fits in a 32-bit integer, so it is the limit that must stop it and not a failed
    // conversion. Each iteration costs an HMAC, and so many would keep the client busy for very
    // long.
    QTest::newRow("iterations without end") << "r=" + kNonce + "xyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=2000000000" << "iterations";
}
// clang-format on

void TstSasl::scramServerFirstRefused()
{
    QFETCH(QByteArray, serverFirst);
    QFETCH(QString, whyHas);
    SaslLogin login(SaslMechanism::ScramSha256, QStringLiteral("user"), "pencil", kNonce);
    login.feed(authenticate({}));
    const SaslLogin::Step step = login.feed(authenticate(serverFirst));
    QCOMPARE(step.send, QStringList{"AUTHENTICATE *"});
    QVERIFY2(step.failed.contains(whyHas), qPrintable(step.failed));
    // An unusable challenge sets failed; refused is kept for a server whose signature does not
    // hold, as in scramWrongServerSignature().
    QVERIFY(!step.refused);
}

// clang-format off
void TstSasl::challengeBounded_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("a piece past 400 bytes") << QStringList{QString(401, u'a')};
    QStringList full;
    // The "<=" adds one piece more than fit, so the total passes the limit whatever its value: a
    // limit of 1000 would give three pieces, 1200 characters.
    for (qsizetype i = 0; i <= SaslLogin::kMostChallenge / 400; ++i)
        full << QString(400, u'a');
    QTest::newRow("full pieces past the most") << full;
}
// clang-format on

void TstSasl::challengeBounded()
{
    QFETCH(QStringList, pieces);
    SaslLogin login(SaslMechanism::ScramSha256, QStringLiteral("user"), "pencil", kNonce);
    login.feed(authenticate({}));
    QStringList sent;
    for (const QString& piece : pieces) {
        const SaslLogin::Step step = login.feed(Message::parse(QStringLiteral("AUTHENTICATE ") + piece));
        sent << step.send;
        if (!step.failed.isEmpty())
            QVERIFY2(step.failed.contains(u"too long"), qPrintable(step.failed));
    }
    // Answers are gathered over all pieces, so this also shows that pieces within the limit get
    // none and that the login is broken off just once.
    QCOMPARE(sent, QStringList{"AUTHENTICATE *"});
    // Nothing more is read of the login.
    QVERIFY(login.feed(authenticate({})).send.isEmpty());
}

void TstSasl::challengeInPieces()
{
    SaslLogin login(SaslMechanism::ScramSha256, QStringLiteral("user"), "pencil", kNonce);
    login.feed(authenticate({}));
    // A server-first whose base64 is exactly 800 characters: two full pieces, then "+".
    QByteArray serverFirst = "r=" + kNonce + "xyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1,x=";
    // Fills up to 600 bytes, which make 800 characters of base64. The filling has no comma, so it
    // stays inside the one extra attribute "x=".
    serverFirst += QByteArray(600 - serverFirst.size(), 'a');
    const QString encoded = QString::fromLatin1(serverFirst.toBase64());
    QCOMPARE(encoded.size(), 800);
    QVERIFY(login.feed(Message::parse(QStringLiteral("AUTHENTICATE ") + encoded.left(400))).send.isEmpty());
    // All the data has arrived by now, but a full piece may be followed by another, so the client
    // must stay silent until the "+".
    QVERIFY(login.feed(Message::parse(QStringLiteral("AUTHENTICATE ") + encoded.mid(400))).send.isEmpty());
    const QByteArray final = payloadOf(login.feed(Message::parse(u"AUTHENTICATE +")).send);
    // Only the part before the proof is compared, as there is no published proof for this made-up
    // challenge.
    QVERIFY2(final.startsWith("c=biws,r=" + kNonce + "xyz,p="), final.constData());
}

// clang-format off
void TstSasl::numerics_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("endsLogin");
    QTest::addColumn<QString>("reasonHas");

    const int in = int(SaslReply::Kind::LoggedIn), done = int(SaslReply::Kind::LoginDone),
              out = int(SaslReply::Kind::LoggedOut), failed = int(SaslReply::Kind::Failed);
    // 900 names the account but does not end the login; that is left to 903, which in turn carries
    // no account.
    QTest::newRow("900") << ":irc.test 900 bob bob!b@h bob :You are now logged in as bob" << in << "bob" << false << "";
    QTest::newRow("901") << ":irc.test 901 bob bob!b@h :You are now logged out" << out << "" << false << "";
    QTest::newRow("902") << ":irc.test 902 bob :You must use a nick assigned to you" << failed << "" << true << "locked";
    QTest::newRow("903") << ":irc.test 903 bob :SASL authentication successful" << done << "" << true << "";
    QTest::newRow("904") << ":irc.test 904 bob :SASL authentication failed" << failed << "" << true << "password";
    QTest::newRow("905") << ":irc.test 905 bob :SASL message too long" << failed << "" << true << "too long";
    QTest::newRow("906") << ":irc.test 906 bob :SASL authentication aborted" << failed << "" << true << "broken off";
    QTest::newRow("907") << ":irc.test 907 bob :You have already authenticated" << failed << "" << true << "already";
    // A failure that does not end the login: kind and endsLogin have to be read separately.
    QTest::newRow("908") << ":irc.test 908 bob PLAIN,EXTERNAL :are available SASL mechanisms" << failed << "" << false << "PLAIN,EXTERNAL";
}
// clang-format on

void TstSasl::numerics()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, account);
    QFETCH(bool, endsLogin);
    QFETCH(QString, reasonHas);
    const std::optional<SaslReply> reply = irc::saslReplyOf(Message::parse(line));
    QVERIFY(reply);
    QCOMPARE(int(reply->kind), kind);
    QCOMPARE(reply->account, account);
    QCOMPARE(reply->endsLogin, endsLogin);
    QVERIFY2(reply->reason.contains(reasonHas), qPrintable(reply->reason));
    // The server's own words are kept unchanged beside the client's reason, which is worded
    // differently.
    QCOMPARE(reply->serverText, Message::parse(line).last());
    // Numerics outside the SASL replies give no value, so the caller can treat them as ordinary
    // lines.
    QVERIFY(!irc::saslReplyOf(Message::parse(u":irc.test 909 bob :x")));
    QVERIFY(!irc::saslReplyOf(Message::parse(u":irc.test 001 bob :x")));
}

QTEST_GUILESS_MAIN(TstSasl)
#include "tst_sasl.moc"
