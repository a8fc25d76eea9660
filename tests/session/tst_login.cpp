/*
 * Plays the server's side of an IRC conversation and checks what the client sends back and what
 * its window shows, for logins, capability negotiation, echoed lines and played-back history. Each
 * test builds its own Harness, sets login options if it needs them, and only then connects, since
 * the session is made at that moment. From there it alternates: h.server.send() gives the server's
 * words, waitForLine() waits for the client's answer, and the order of the two is the protocol
 * being checked. Results are read from h.view (events and transcript), h.server.lines (what the
 * client sent) and h.told. Tests with a _data partner run once for each row of its table.
 */
#include "eventwait.h"
#include "sessionharness.h"

#include "irc/servertime.h"
#include "session/chatsession.h"

#include <QtTest>

#include <memory>

namespace {

// InspIRCd is the server here that logs in with SASL; its notices of the lookups came before the negotiation.
const QByteArray kWelcome = serverspeak::from001(serverspeak::welcome(serverspeak::Ircd::Inspircd));
// Answers the client's own JOIN. Tests that go on to talk in the channel send it after the welcome
// and then wait for namesDone(), because live channel lines that come before the names are not
// shown.
const QByteArray kJoin = serverspeak::joinAnswer("Pakistan");

// A session against the scripted server, made at the first Connect, so that a test can give it a login first
// (written in the harness's own folder).
ScriptedSessionSetup loginFirst()
{
    // No reconnecting, so a connection that the client closes stays closed and hasClient() can be
    // waited on to turn false.
    return {.reconnect = false, .lateSession = true};
}

// Gives a login for the account bob with no mechanism named. The password goes through a file, as
// the options take a path and not the password itself.
LoginOptions plainLogin(Harness& h, const QByteArray& password)
{
    LoginOptions login;
    login.account = QStringLiteral("bob");
    // The file ends in a newline that must not become part of the password: plainLogsIn() expects
    // a payload that ends right after "sesame".
    login.passwordFile = h.secretFile(QStringLiteral("password"), password + "\n");
    return login;
}

// The events that tell of a login, in order.
QList<ChatEvent> loginEvents(const FakeView& view)
{
    // Events of other kinds are left out, so a test can compare the whole list. An unexpected
    // second login event then fails the comparison, and an empty list says that nothing about a
    // login was shown.
    QList<ChatEvent> found;
    for (const ChatEvent& shown : view.events) {
        if (shown.is<event::LoggedIn>() || shown.is<event::LoggedOut>() || shown.is<event::LoginFailed>() ||
            shown.is<event::LoginUnproven>() || shown.is<event::NotLoggingIn>())
            found << shown;
    }
    return found;
}

using Why = event::NotLoggingIn::Why;

// An event said well before it came: "[T] " stands for its stamp, which the test puts in.
ChatEvent saidBefore(ChatEvent said)
{
    // The table is built before the times are chosen, so the real stamp cannot be known here.
    // playbackBeforeTheNames() swaps exactly this text for the real one; change both together.
    said.stamp = QStringLiteral("[T] ");
    return said;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and gives each slot the rows of
// the slot with the same name plus _data. The _data slots are not tests themselves, and a misspelt
// pair would leave the test without its rows.
class TstLogin : public QObject {
    Q_OBJECT

private slots:
    void plainLogsIn();
    void wrongPasswordGoesOn();
    void passwordMayTravel_data();
    void passwordMayTravel();
    void loginNeverLeaksOrFakes_data();
    void loginNeverLeaksOrFakes();
    void serverPasswordFirst();
    void noCapRegistersAsBefore_data();
    void noCapRegistersAsBefore();
    void ircv3Lines();
    void ownLinesWithEchoMessage_data();
    void ownLinesWithEchoMessage();
    void playbackBeforeTheNames_data();
    void playbackBeforeTheNames();
    void playbackInTheWelcomesWrite();
    void rawLinesWithoutTheirTags();
};

// Follows a PLAIN login from the capability list to the channel join, holding back each server
// line until the client has sent what should come before it.
void TstLogin::plainLogsIn()
{
    Harness h(loginFirst());
    // Must come before connectAndRegister(): the session is made at the first connect, with the
    // options as they are then.
    h.options.login = plainLogin(h, "sesame");
    QVERIFY(h.connectAndRegister());
    QCOMPARE(h.server.lines.first(), QStringLiteral("CAP LS 302"));
    // The lone * in the first reply says that more of the list follows, so the client may ask only
    // after the second line. The single request below holds names from both lines, and sasl goes
    // in it without its =PLAIN,EXTERNAL value.
    h.server.send(":irc.test CAP * LS * :multi-prefix sasl=PLAIN,EXTERNAL\r\n:irc.test CAP * LS :server-time\r\n");
    QVERIFY2(h.server.waitForLine(QStringLiteral("CAP REQ :multi-prefix server-time sasl")),
             qPrintable(h.server.lines.join(u'|')));
    h.server.send(":irc.test CAP tester ACK :multi-prefix server-time sasl\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("AUTHENTICATE PLAIN")));
    // An empty challenge: the server has nothing to say and waits for the credentials.
    h.server.send("AUTHENTICATE +\r\n");
    // The length has to be given, as a string literal alone would end at the first zero byte. It
    // is 3 + 1 + 3 + 1 + 6 = 14: bob, zero, bob, zero, sesame.
    const QString payload =
        QStringLiteral("AUTHENTICATE ") + QString::fromLatin1(QByteArray("bob\0bob\0sesame", 14).toBase64());
    QVERIFY(h.server.waitForLine(payload));
    // CAP END lets the server finish the registration, so it must wait for the outcome of the
    // login. Sent now, it could put the user on the network before the account is known.
    QVERIFY(!h.server.lines.contains(QStringLiteral("CAP END")));
    // 900 names the account and 903 ends the exchange, yet the two must give one LoggedIn event,
    // not two.
    h.server.send(":irc.test 900 tester tester!john@localhost bob :You are now logged in as bob\r\n"
                  ":irc.test 903 tester :SASL authentication successful\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    QCOMPARE(described(loginEvents(h.view)), described({event::LoggedIn{.account = "bob"}}));
    // The search for "90" below covers both 900 and 903. It would also hit any other text with
    // those digits, so keep them out of the welcome this test sends.
    const QString& shown = h.view.transcript;
    // The negotiation and the login are not shown raw, and the secret shows nowhere.
    QVERIFY2(!shown.contains(u"CAP ") && !shown.contains(u"AUTHENTICATE") && !shown.contains(u"90"), qPrintable(shown));
    QVERIFY(!shown.contains(u"sesame"));
    QVERIFY(!h.told.contains(payload));
    // Shows that h.told does record the login's lines. Without this, the check above that the
    // payload is absent would also pass if nothing of the login were recorded at all.
    QVERIFY(h.told.contains(QStringLiteral("AUTHENTICATE PLAIN")));
}

// A refused login does not end the connection: after 904 the client still sends CAP END and
// registers without the account.
void TstLogin::wrongPasswordGoesOn()
{
    Harness h(loginFirst());
    h.options.login = plainLogin(h, "wrong");
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :sasl=PLAIN\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :sasl")));
    h.server.send(":irc.test CAP tester ACK :sasl\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("AUTHENTICATE PLAIN")));
    h.server.send("AUTHENTICATE +\r\n");
    // Ym9i is base64 for "bob". Three bytes fill exactly four characters, so the start of the
    // payload is the same whatever password follows.
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("AUTHENTICATE Ym9i")));
    h.server.send(":irc.test 904 tester :SASL authentication failed\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    // The reason is the client's own wording for 904, while serverText carries the server's last
    // parameter unchanged. Both are compared, so rewording either one needs a change here.
    QCOMPARE(described(loginEvents(h.view)),
             described({event::LoginFailed{.why = "the account or the password is wrong",
                                           .serverText = "SASL authentication failed"}}));
}

// clang-format off
void TstLogin::passwordMayTravel_data()
{
    // A password may travel when the connection is encrypted, when clear text is explicitly
    // allowed, or when the host is this machine. One of the three is enough, and the rows try them
    // one at a time.
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("allowPlain");
    QTest::addColumn<bool>("mayTravel");
    QTest::newRow("another host, clear text") << "irc.libera.chat" << false << false << false;
    QTest::newRow("another host, encrypted") << "irc.libera.chat" << true << false << true;
    QTest::newRow("another host, clear text allowed") << "irc.libera.chat" << false << true << true;
    QTest::newRow("another address") << "192.0.2.7" << false << false << false;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << false << false << true;
    // The whole 127.x.x.x range is loopback, not just 127.0.0.1.
    QTest::newRow("127.8.9.10") << "127.8.9.10" << false << false << true;
    QTest::newRow("::1") << "::1" << false << false << true;
    // Host names do not depend on case, so the row's mixed spelling must count as localhost too.
    QTest::newRow("localhost") << "LocalHost" << false << false << true;
    QTest::newRow("a name that starts like loopback") << "127.0.0.1.example.org" << false << false << false;
    QTest::newRow("localhost as a subdomain") << "localhost.example.org" << false << false << false;
    QTest::newRow("another IPv6 address") << "2001:db8::1" << false << false << false;
}
// clang-format on

void TstLogin::passwordMayTravel()
{
    QFETCH(QString, host);
    QFETCH(bool, encrypted);
    QFETCH(bool, allowPlain);
    QFETCH(bool, mayTravel);
    // The leading :: is needed, because inside the class the plain name finds this test slot and
    // not the function under test.
    QCOMPARE(::passwordMayTravel(host, encrypted, allowPlain), mayTravel);
}

// clang-format off
void TstLogin::loginNeverLeaksOrFakes_data()
{
    // The server's lines ("S ") and the client's that are waited for, whole ("C ") or by their start ("C~").
    // In the server's, {first} and {first:N} stand for a SCRAM server-first that answers the client-first
    // (with 4096 or N iterations), {piece:N} for a piece of N characters.
    QTest::addColumn<QString>("mechanism"); // --sasl, or none
    QTest::addColumn<bool>("password");     // --password-file, or no login asked for
    QTest::addColumn<bool>("loopback");     // the server's host counts as this machine
    QTest::addColumn<bool>("allowPlain");   // --allow-plain-login
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QList<ChatEvent>>("told"); // every event of the login shown
    QTest::addColumn<bool>("closed");       // the connection is closed

    // Shared by the rows where the server claims success, or ends the exchange, without a valid
    // signature. Each of them also expects the connection to be closed, unlike a plain failure,
    // after which the client registers without a login.
    const QList<ChatEvent> unproven{event::LoginUnproven{}};
    // The steps up to the client's choice of SCRAM, shared by the rows below. PLAIN is not in the
    // offer, so a row built on this can show that the client does not fall back to it later.
    const QStringList scram{"S :irc.test CAP * LS :sasl=SCRAM-SHA-256", "C CAP REQ :sasl", "S :irc.test CAP tester ACK :sasl",
                            "C AUTHENTICATE SCRAM-SHA-256"};
    // Goes on until the client has sent its proof. The two "C~AUTHENTICATE " steps match different
    // lines, the client-first and then the client-final, because the search below never takes a
    // line twice.
    const QStringList clientFinal = scram + QStringList{"S AUTHENTICATE +", "C~AUTHENTICATE ", "S AUTHENTICATE {first}",
                                                        "C~AUTHENTICATE "};

    QTest::newRow("clear text to another host")
        << "" << true << false << false
        << QStringList{"S :irc.test CAP * LS :sasl=PLAIN server-time", "C CAP REQ :server-time",
                       "S :irc.test CAP tester ACK :server-time", "C CAP END"}
        << QList<ChatEvent>{event::NotLoggingIn{.why = Why::NotEncrypted}} << false;
    // The 900 for eve comes after the negotiation has ended. Only bob is expected, so a late
    // numeric must not be shown as a login or replace the account.
    QTest::newRow("clear text to another host, allowed")
        << "" << true << false << true
        << QStringList{"S :irc.test CAP * LS :sasl=PLAIN", "C CAP REQ :sasl", "S :irc.test CAP tester ACK :sasl",
                       "C AUTHENTICATE PLAIN", "S AUTHENTICATE +", "C~AUTHENTICATE Ym9i",
                       "S :irc.test 900 tester tester!john@localhost bob :You are now logged in as bob",
                       "S :irc.test 903 tester :SASL authentication successful", "C CAP END",
                       "S :irc.test 900 tester tester!john@localhost eve :You are now logged in as eve"}
        << QList<ChatEvent>{event::LoggedIn{.account = "bob"}} << false;
    QTest::newRow("no SASL offered")
        << "" << true << true << false
        << QStringList{"S :irc.test CAP * LS :server-time", "C CAP REQ :server-time",
                       "S :irc.test CAP tester ACK :server-time", "C CAP END"}
        << QList<ChatEvent>{event::NotLoggingIn{.why = Why::NoSasl}} << false;
    // The script waits for no client line here: 421 alone must settle that there will be no login.
    // The reason is the same as for a server that negotiates but does not list sasl.
    QTest::newRow("no CAP at all")
        << "" << true << true << false << QStringList{"S :old.test 421 * CAP :Unknown command"}
        << QList<ChatEvent>{event::NotLoggingIn{.why = Why::NoSasl}} << false;
    // sasl is still requested although its value does not list the mechanism asked for. The login
    // is given up after the ACK, and the event names the one mechanism that was wanted.
    QTest::newRow("the mechanism asked for not offered")
        << "SCRAM-SHA-256" << true << true << false
        << QStringList{"S :irc.test CAP * LS :sasl=PLAIN,EXTERNAL", "C CAP REQ :sasl", "S :irc.test CAP tester ACK :sasl",
                       "C CAP END"}
        << QList<ChatEvent>{event::NotLoggingIn{.why = Why::MechanismNotOffered, .mechanism = "SCRAM-SHA-256"}} << false;
    // With no mechanism asked for, either of the two that work with a password would do, so the
    // event names both.
    QTest::newRow("no mechanism for a password offered")
        << "" << true << true << false
        << QStringList{"S :irc.test CAP * LS :sasl=EXTERNAL", "C CAP REQ :sasl", "S :irc.test CAP tester ACK :sasl",
                       "C CAP END"}
        << QList<ChatEvent>{event::NotLoggingIn{.why = Why::MechanismNotOffered, .mechanism = "SCRAM-SHA-256 or PLAIN"}}
        << false;
    // 908 and 904 are told as two failures, each with its own server text. The list of mechanisms
    // offers PLAIN, but the client must not take it up: the check on plainSent below fails if the
    // password goes out that way.
    QTest::newRow("downgraded by the server's mechanisms")
        << "" << true << true << false
        << scram + QStringList{"S :irc.test 908 tester PLAIN :are available SASL mechanisms",
                               "S :irc.test 904 tester :SASL authentication failed", "C CAP END"}
        << QList<ChatEvent>{event::LoginFailed{.why = "the server offers only PLAIN",
                                               .serverText = "are available SASL mechanisms"},
                            event::LoginFailed{.why = "the account or the password is wrong",
                                               .serverText = "SASL authentication failed"}} << false;
    // In SCRAM the server also has to prove that it knows the password's keys, by a signature in
    // its last message. A bare 903 carries no such proof, so the client aborts with AUTHENTICATE *
    // and closes the connection.
    QTest::newRow("903 right after the mechanism")
        << "" << true << true << false
        << scram + QStringList{"S :irc.test 903 tester :SASL authentication successful", "C AUTHENTICATE *"}
        << unproven << true;
    // The same lack of proof at a later point: the client has sent its own proof, and even a 900
    // with the right account name does not stand in for the server's signature.
    QTest::newRow("900 and 903 after the client-final, no server-final")
        << "" << true << true << false
        << clientFinal + QStringList{"S :irc.test 900 tester tester!john@localhost bob :You are now logged in as bob",
                                     "S :irc.test 903 tester :SASL authentication successful", "C AUTHENTICATE *"}
        << unproven << true;
    // The value has the form of a signature, so this row gets past a check for its mere presence.
    // Only comparing it with the signature the client works out can turn it down.
    QTest::newRow("wrong signature")
        << "" << true << true << false
        << clientFinal + QStringList{"S AUTHENTICATE " + QString::fromLatin1(QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=").toBase64()),
                                     "C AUTHENTICATE *"}
        << unproven << true;
    // There is no v= field at all. The mechanism is named here, while the row above leaves the
    // choice to the client; both must end the same way.
    QTest::newRow("missing signature")
        << "SCRAM-SHA-256" << true << true << false
        << clientFinal + QStringList{"S AUTHENTICATE " + QString::fromLatin1(QByteArray("x=1").toBase64()), "C AUTHENTICATE *"}
        << unproven << true;
    // 100001 is the first count over the limit of 100000. The client refuses at the server-first,
    // before any proof, so this is an ordinary failure: it aborts, sends CAP END and stays
    // connected. The 906 that answers the abort must not add a second event.
    QTest::newRow("iterations past the most")
        << "" << true << true << false
        << scram + QStringList{"S AUTHENTICATE +", "C~AUTHENTICATE ", "S AUTHENTICATE {first:100001}", "C AUTHENTICATE *",
                               "C CAP END", "S :irc.test 906 tester :SASL authentication aborted"}
        << QList<ChatEvent>{event::LoginFailed{.why = "the server asks for 100001 SCRAM iterations, more than the 100000 done"}}
        << false;
    // AUTHENTICATE data travels in pieces of at most 400 bytes, so 401 is the shortest piece that
    // breaks the rule. The client gives up the login but not the connection.
    QTest::newRow("a piece past 400 bytes")
        << "" << true << true << false
        << scram + QStringList{"S AUTHENTICATE {piece:401}", "C AUTHENTICATE *", "C CAP END"}
        << QList<ChatEvent>{event::LoginFailed{.why = "the server's challenge is too long"}} << false;
    // With no login asked for, sasl is not requested even though it is offered, and the numerics
    // for login, success and logout all leave the list of login events empty.
    QTest::newRow("stray numerics, no login asked for")
        << "" << false << true << false
        << QStringList{"S :irc.test CAP * LS :sasl server-time", "C CAP REQ :server-time",
                       "S :irc.test CAP tester ACK :server-time", "C CAP END",
                       "S :irc.test 900 tester tester!john@localhost eve :You are now logged in as eve",
                       "S :irc.test 903 tester :SASL authentication successful",
                       "S :irc.test 901 tester tester!john@localhost :You are now logged out"}
        << QList<ChatEvent>{} << false;
}
// clang-format on

void TstLogin::loginNeverLeaksOrFakes()
{
    QFETCH(QString, mechanism);
    QFETCH(bool, password);
    QFETCH(bool, loopback);
    QFETCH(bool, allowPlain);
    QFETCH(QStringList, script);
    QFETCH(QList<ChatEvent>, told);
    QFETCH(bool, closed);
    Harness h(loginFirst());
    const QByteArray secret = "s3same";
    if (password)
        h.options.login = plainLogin(h, secret);
    h.options.login.mechanism = irc::mechanismFromName(mechanism);
    h.options.login.allowPlainLogin = allowPlain;
    if (!loopback)
        h.options.isLoopback = [](QStringView) { return false; };
    QVERIFY(h.connectAndRegister());
    // The client's lines are waited for in order, each after the one before.
    qsizetype seen = 0;
    for (const QString& step : script) {
        // Both "C " and "C~", like "S ", are two characters long, so one cut serves all the steps.
        const QString text = step.mid(2);
        if (step.startsWith(u'C')) {
            const bool whole = step.startsWith(u"C ");
            // Looks only at lines from seen on, and moves seen past the one that matched. If CAP
            // REQ is found at index 3, the next step starts at 4, so order is kept and no line
            // counts twice. Lines in between are skipped without complaint, so a script does not
            // prove that nothing else was sent.
            const bool came = waitFor([&] {
                for (qsizetype i = seen; i < h.server.lines.size(); ++i) {
                    if (whole ? h.server.lines[i] == text : h.server.lines[i].startsWith(text)) {
                        seen = i + 1;
                        return true;
                    }
                }
                return false;
            });
            QVERIFY2(came, qPrintable(step + QStringLiteral(" | ") + h.server.lines.join(u'|')));
            continue;
        }
        QString line = text;
        // The number is optional: {first} leaves the capture empty, which later becomes 4096, and
        // {first:100001} captures 100001.
        const QRegularExpression first(QStringLiteral("\\{first(?::(\\d+))?\\}"));
        if (const QRegularExpressionMatch match = first.match(line); match.hasMatch()) {
            // The client-first is the last AUTHENTICATE sent; its nonce is extended.
            QString clientFirst;
            // The loop runs to the end without a break, so the last match wins. That passes over
            // the line that named the mechanism, and mid(13) cuts off "AUTHENTICATE " with its
            // space.
            for (const QString& sent : h.server.lines) {
                if (sent.startsWith(u"AUTHENTICATE ") && sent != u"AUTHENTICATE +")
                    clientFirst = sent.mid(13);
            }
            const QByteArray bare = QByteArray::fromBase64(clientFirst.toLatin1());
            // The nonce is the last field, so everything after ",r=" belongs to it. From
            // "n,,n=bob,r=abc" the marker is found at 8, and mid(11) gives "abc".
            const QByteArray nonce = bare.mid(bare.indexOf(",r=") + 3);
            const QByteArray iterations = match.captured(1).isEmpty() ? "4096" : match.captured(1).toLatin1();
            // SCRAM requires the server's nonce to start with the client's. For "abc" this sends
            // r=abcsrv; a nonce made up here would end the exchange before the step that the row
            // is about.
            const QByteArray serverFirst = "r=" + nonce + "srv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=" + iterations;
            line.replace(match.capturedStart(), match.capturedLength(), QString::fromLatin1(serverFirst.toBase64()));
        }
        // Makes a piece of exactly the wanted length from one repeated letter, as only its size
        // matters.
        const QRegularExpression piece(QStringLiteral("\\{piece:(\\d+)\\}"));
        if (const QRegularExpressionMatch match = piece.match(line); match.hasMatch())
            line.replace(match.capturedStart(), match.capturedLength(), QString(match.captured(1).toInt(), u'Q'));
        h.server.send(line.toUtf8() + "\r\n");
    }
    // Many scripts end with a server line, and nothing has yet waited for what it brings. The test
    // therefore waits for the close or for sync() before it compares the events, or a late event
    // could be missed.
    if (closed)
        QVERIFY(waitFor([&] { return !h.server.hasClient(); }, 5000));
    else
        QVERIFY(h.sync());
    // Only a login of this connection's, proven, is shown as one, and none is shown as ended; a login the client
    // gave up is not told of again at the server's word on it.
    QCOMPARE(described(loginEvents(h.view)), described(told));
    const QString& transcript = h.view.transcript;
    QVERIFY2(!transcript.contains(QString::fromLatin1(secret)), qPrintable(transcript));
    QVERIFY(!h.told.join(u'\n').contains(QString::fromLatin1(secret)));
    // The secret leaves only in the PLAIN payload, and only where it may.
    const QString payload = QString::fromLatin1((QByteArray("bob\0bob\0", 8) + secret).toBase64());
    // Looks for the payload inside each line, so it is found whatever stands in front of it.
    const bool plainSent = std::any_of(h.server.lines.cbegin(), h.server.lines.cend(),
                                       [&](const QString& l) { return l.contains(payload); });
    // This holds because the one row that allows clear text is also the one that gets as far as a
    // PLAIN login. A new row that logs in with PLAIN over loopback without that option would need
    // its own expected value here.
    QCOMPARE(plainSent, allowPlain);
    // Where the password may not travel, the login must not even begin: no AUTHENTICATE line, and
    // no request for sasl either.
    if (!loopback && !allowPlain) {
        QVERIFY2(std::none_of(h.server.lines.cbegin(), h.server.lines.cend(),
                              [](const QString& l) { return l.startsWith(u"AUTHENTICATE") || l.contains(u"sasl"); }),
                 qPrintable(h.server.lines.join(u'|')));
    }
    // Every line is one well-formed line.
    for (const QString& l : h.server.lines)
        QVERIFY2(!l.contains(u'\r') && !l.contains(u'\n') && !l.contains(u'\0') && l.toUtf8().size() <= 510,
                 qPrintable(l));
}

// A server password is separate from an account login: it goes out as PASS, ahead of CAP LS and
// NICK, since a server wants it before registration. No SASL login is set up in this test.
void TstLogin::serverPasswordFirst()
{
    Harness h(loginFirst());
    // The file ends in \r\n here, where plainLogin() uses \n. Both endings have to be dropped, or
    // a stray carriage return would travel in the PASS line. The colon inside the password must
    // stay.
    h.options.login.serverPasswordFile = h.secretFile(QStringLiteral("server"), "bob/local:sesame\r\n");
    QVERIFY(h.connectAndRegister());
    QCOMPARE(h.server.lines.mid(0, 3), (QStringList{QStringLiteral("PASS bob/local:sesame"),
                                                    QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester")}));
    QVERIFY(!h.told.join(u'\n').contains(u"sesame"));
    QVERIFY(!h.view.transcript.contains(u"sesame"));
}

// clang-format off
void TstLogin::noCapRegistersAsBefore_data()
{
    // The column "shown" is what the transcript must hold between the connecting line and the
    // welcome. It is empty where the server's answer to CAP is not to be shown.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");

    QTest::newRow("421") << QByteArray(":old.test 421 * CAP :Unknown command\r\n") << "";
    QTest::newRow("silent") << QByteArray() << "";
    // 451 does not name CAP as the 421 does, and it is shown to the user as it came.
    QTest::newRow("451, not registered")
        << QByteArray(":old.test 451 * :You have not registered\r\n") << ":old.test 451 * :You have not registered\r\n";
}
// clang-format on

void TstLogin::noCapRegistersAsBefore()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    Harness h(loginFirst());
    // NICK and USER go out before the server has said anything: nothing waits for a CAP reply.
    QVERIFY(h.connectAndRegister());
    // The content of the USER line is not checked here. Taking it from the list itself leaves the
    // comparison below to check the number of lines and the places of the first two.
    const QString user = h.server.lines.last();
    QCOMPARE(h.server.lines, (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester"), user}));
    // A CAP reply after the welcome is too late to negotiate: nothing is asked for.
    h.server.send(answer + kWelcome + ":old.test CAP tester LS :server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    // The client answers lines in the order they come, so its PONG shows that the late CAP line
    // before it has been dealt with. Only then does the exact list below prove that no CAP REQ
    // followed.
    h.server.send("PING :sync\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :sync")));
    QCOMPARE(h.server.lines.mid(3), (QStringList{QStringLiteral("JOIN #Pakistan"), QStringLiteral("PONG :sync")}));
    QVERIFY2(h.view.transcript.startsWith(QStringLiteral("*** Connecting to 127.0.0.1\r\n") + shown + kWelcome),
             qPrintable(h.view.transcript));
}

// Checks in one stream that history, a live line, a standard reply and an invitation each become
// the right event, in the order sent.
void TstLogin::ircv3Lines()
{
    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :server-time batch standard-replies invite-notify\r\n");
    // The request follows the client's own order and not the server's, which put invite-notify
    // last. The same set of names in another order would not match this line.
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :invite-notify server-time batch standard-replies")));
    h.server.send(":irc.test CAP * ACK :invite-notify server-time batch standard-replies\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    h.server.send(kJoin);
    // The channel has to be fully joined first, or the live line "said now" would be dropped.
    QVERIFY(waitFor([&] { return h.session->namesDone(); }, 5000));

    const QDateTime said = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString time = said.toString(Qt::ISODateWithMs);
    const QString local = said.toLocalTime().toString(u"HH:mm");
    const QString day = said.toLocalTime().toString(u"yyyy-MM-dd HH:mm");
    // An hour ago may be yesterday: at 00:30 local time the line was said at 23:30 the day before.
    // The stamp then needs the date as well, so the expected text depends on when the test runs.
    const bool today = said.toLocalTime().date() == QDate::currentDate();
    // The first message is in a chathistory batch and an hour old, so it gets a stamp and stands
    // between the playback events. The second has a time tag too, but it is the present time, so
    // it must show as a plain live line.
    h.server.send((":irc.test BATCH +h1 chathistory #Pakistan\r\n"
                   "@batch=h1;time=" +
                   time +
                   " :opper!o@h PRIVMSG #Pakistan :said before\r\n"
                   ":irc.test BATCH -h1\r\n"
                   "@time=" +
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                   " :opper!o@h PRIVMSG #Pakistan :said now\r\n"
                   ":irc.test FAIL JOIN CHANNEL_FULL #other :Cannot join, the channel is full\r\n"
                   ":opper!o@h INVITE tester #secret\r\n")
                      .toUtf8());
    // The invitation is the last line sent, so once it has arrived the events before it are there
    // too.
    QVERIFY(waitFor([&] { return h.view.lastEvent<event::Invited>() != nullptr; }, 5000));
    ChatEvent before = event::Message{.nick = "opper", .text = "said before"};
    before.stamp = today ? u'[' + local + QStringLiteral("] ") : u'[' + day + QStringLiteral("] ");
    const QList<ChatEvent> expected{
        event::PlaybackStart{.channel = "#Pakistan"},
        before,
        event::PlaybackEnd{},
        event::Message{.nick = "opper", .text = "said now"},
        event::StandardReply{.type = "FAIL", .command = "JOIN", .text = "Cannot join, the channel is full"},
        event::Invited{.by = "opper", .nick = "tester", .channel = "#secret"}};
    // Compares only the newest six events, as the connecting and joining before them are not this
    // test's matter.
    QCOMPARE(h.view.latest(expected.size()), described(expected));
}

// clang-format off
void TstLogin::ownLinesWithEchoMessage_data()
{
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("answer"); // what the server says once the lines have come
    QTest::addColumn<QList<ChatEvent>>("shownAtOnce");
    QTest::addColumn<QList<ChatEvent>>("shownAfter");

    const ChatEvent refused = event::ServerError{.about = "#Pakistan", .text = "Cannot send to channel"};
    // Used twice in the row with message ids, where two separate messages have the same text.
    const ChatEvent toSelf = event::PrivateMessage{.nick = "tester", .to = "tester", .text = "hi", .own = true};

    // With echo-message the server sends the user's own lines back, so nothing shows on Enter and
    // the returned line is what gets displayed. The label tag on it must not disturb this.
    QTest::newRow("a line shows when it comes back")
        << QByteArray("echo-message") << QStringList{"hello"} << QStringList{"PRIVMSG #Pakistan :hello"}
        << QByteArray("@label=a1 :tester!john@localhost PRIVMSG #Pakistan :hello\r\n")
        << QList<ChatEvent>{} << QList<ChatEvent>{event::Message{.nick = "tester", .text = "hello", .own = true}};
    // No echo comes for a refused line, so the error is all that appears. Showing the line on
    // Enter would have claimed that it was said.
    QTest::newRow("a refused line never shows as said")
        << QByteArray("echo-message") << QStringList{"hello"} << QStringList{"PRIVMSG #Pakistan :hello"}
        << QByteArray(":irc.test 404 tester #Pakistan :Cannot send to channel\r\n")
        << QList<ChatEvent>{} << QList<ChatEvent>{refused};
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the A and C of ACTION are hex digits. "\x01PING" further down needs no split, since P is
    // not one.
    QTest::newRow("an action, a private message and a notice")
        << QByteArray("echo-message") << QStringList{"/me waves", "/msg bob hi", "/notice bob psst"}
        << QStringList{"PRIVMSG #Pakistan :\x01" "ACTION waves\x01", "PRIVMSG bob :hi", "NOTICE bob :psst"}
        << QByteArray(":tester!john@localhost PRIVMSG #Pakistan :\x01" "ACTION waves\x01\r\n"
                      ":tester!john@localhost PRIVMSG bob :hi\r\n:tester!john@localhost NOTICE bob :psst\r\n")
        << QList<ChatEvent>{}
        << QList<ChatEvent>{event::Action{.nick = "tester", .text = "waves", .own = true},
                            event::PrivateMessage{.nick = "tester", .to = "bob", .text = "hi", .own = true},
                            event::Notice{.sender = "tester", .to = "bob", .text = "psst", .own = true}};
    // The user typed nothing here, so a reply that the client gives by itself must not appear as a
    // notice from the user.
    QTest::newRow("the echo of an answer to a CTCP request is not shown")
        << QByteArray("echo-message") << QStringList{} << QStringList{}
        << QByteArray(":tester!john@localhost NOTICE bob :\x01PING 42\x01\r\n") << QList<ChatEvent>{} << QList<ChatEvent>{};
    QTest::newRow("another's line as before")
        << QByteArray("echo-message") << QStringList{} << QStringList{}
        << QByteArray(":opper!o@h PRIVMSG #Pakistan :hello\r\n:opper!o@h PRIVMSG tester :hi\r\n") << QList<ChatEvent>{}
        << QList<ChatEvent>{event::Message{.nick = "opper", .text = "hello"}, event::PrivateMessage{.nick = "opper", .text = "hi"}};
    // Some servers send a line to the user's own nick back twice: the echo, and the line delivered.
    QTest::newRow("a message to oneself shows once")
        << QByteArray("echo-message") << QStringList{"/msg tester hi", "/notice tester psst"}
        << QStringList{"PRIVMSG tester :hi", "NOTICE tester :psst"}
        << QByteArray(":tester!john@localhost PRIVMSG tester :hi\r\n:tester!john@localhost PRIVMSG tester :hi\r\n"
                      ":tester!john@localhost NOTICE tester :psst\r\n:tester!john@localhost NOTICE tester :psst\r\n")
        << QList<ChatEvent>{}
        << QList<ChatEvent>{event::PrivateMessage{.nick = "tester", .to = "tester", .text = "hi", .own = true},
                            event::Notice{.sender = "tester", .to = "tester", .text = "psst", .own = true}};
    // Three lines come back for two typed messages. The second m1 is the same message delivered
    // again and is dropped; m2 has the same text but another id, so it shows. Comparing by text
    // alone would lose it.
    QTest::newRow("a message to oneself with its msgid shows once")
        << QByteArray("echo-message") << QStringList{"/msg tester hi", "/msg tester hi"}
        << QStringList{"PRIVMSG tester :hi", "PRIVMSG tester :hi"}
        << QByteArray("@msgid=m1 :tester!john@localhost PRIVMSG tester :hi\r\n"
                      "@msgid=m1 :tester!john@localhost PRIVMSG tester :hi\r\n"
                      "@msgid=m2 :tester!john@localhost PRIVMSG tester :hi\r\n")
        << QList<ChatEvent>{} << QList<ChatEvent>{toSelf, toSelf};
    // Without the capability no copy will come back, so each line shows as it is sent. The later
    // 404 adds its error below and does not take the line away.
    QTest::newRow("without echo-message a line shows as it leaves")
        << QByteArray("server-time") << QStringList{"hello", "/msg bob hi"}
        << QStringList{"PRIVMSG #Pakistan :hello", "PRIVMSG bob :hi"}
        << QByteArray(":irc.test 404 tester #Pakistan :Cannot send to channel\r\n")
        << QList<ChatEvent>{event::Message{.nick = "tester", .text = "hello", .own = true},
                            event::PrivateMessage{.nick = "tester", .to = "bob", .text = "hi", .own = true}}
        << QList<ChatEvent>{refused};
}
// clang-format on

void TstLogin::ownLinesWithEchoMessage()
{
    QFETCH(QByteArray, offered);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, answer);
    QFETCH(QList<ChatEvent>, shownAtOnce);
    QFETCH(QList<ChatEvent>, shownAfter);

    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :" + offered + "\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :") + QString::fromLatin1(offered)));
    h.server.send(":irc.test CAP tester ACK :" + offered + "\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    h.server.send(kJoin);
    // Typing starts only after the names are in, so that the counts taken next are not disturbed
    // by events of the join.
    QVERIFY(waitFor([&] { return h.session->namesDone(); }, 5000));

    const qsizetype before = h.view.events.size();
    const qsizetype linesBefore = h.server.lines.size();
    for (const QString& line : typed) {
        h.view.outgoing = line;
        h.view.enter();
    }
    // Rows with nothing to send pass at once, as the count is already reached. For the others, the
    // comparison below then checks the content and that no extra line has come so far.
    QVERIFY2(waitFor([&] { return h.server.lines.size() >= linesBefore + sent.size(); }, 5000),
             qPrintable(h.server.lines.join(u'|')));
    QCOMPARE(h.server.lines.mid(linesBefore), sent);
    // Has to be checked before the answer is sent. Afterwards a line shown on Enter could not be
    // told from one shown when its echo came.
    QCOMPARE(h.view.eventsFrom(before), described(shownAtOnce));
    h.server.send(answer + "PING :sync\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :sync")));
    // Counts from the same starting point as before, so it also proves that what was shown at once
    // is still there, once, with the rest after it.
    QCOMPARE(h.view.eventsFrom(before), described(shownAtOnce + shownAfter));
}

// clang-format off
void TstLogin::playbackBeforeTheNames_data()
{
    // %1 stands for a time two hours before now, as the tag gives it, saidBefore() for the stamp it is shown with;
    // %2 for now.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QList<ChatEvent>>("shown");

    // These three events recur in the rows. Where talking stands in a row's list, before or after
    // the playback, says whether the join came first.
    const ChatEvent talking = event::NowTalking{.channel = "#Pakistan"};
    const ChatEvent playback = event::PlaybackStart{.channel = "#Pakistan"};
    const ChatEvent end = event::PlaybackEnd{};

    // History is shown although the names have not come yet, which is when a live line would be
    // dropped. The line after 366 is live and shows without a stamp.
    QTest::newRow("a server's history, between the join and the names (InspIRCd)")
        << QByteArray(":tester!john@localhost JOIN :#Pakistan\r\n"
                      ":irc.test BATCH +h1 chathistory #Pakistan\r\n"
                      "@batch=h1;time=%1 :opper!o@h PRIVMSG #Pakistan :first\r\n"
                      "@batch=h1;time=%1 :opper!o@h PRIVMSG #Pakistan :\x01" "ACTION second\x01\r\n"
                      ":irc.test BATCH -h1\r\n"
                      ":irc.test 353 tester = #Pakistan :tester @opper\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n"
                      ":opper!o@h PRIVMSG #Pakistan :live\r\n")
        << QList<ChatEvent>{talking, playback, saidBefore(event::Message{.nick = "opper", .text = "first"}),
                            saidBefore(event::Action{.nick = "opper", .text = "second"}), end,
                            event::Message{.nick = "opper", .text = "live"}};
    // Here the playback comes even before the client's own JOIN, so the channel is named by the
    // batch and NowTalking follows the history.
    QTest::newRow("a bouncer's playback before the join is answered (ZNC)")
        << QByteArray(":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      "@batch=z1;time=%1 :bob!b@h PRIVMSG #Pakistan :while you were away\r\n"
                      ":irc.test BATCH -z1\r\n"
                      ":tester!john@localhost JOIN :#Pakistan\r\n"
                      ":irc.test 353 tester = #Pakistan :tester @opper bob\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n")
        << QList<ChatEvent>{playback, saidBefore(event::Message{.nick = "bob", .text = "while you were away"}), end,
                            talking};
    // An old time tag is enough by itself to mark a line as played back and show it early. With no
    // batch around it, there are no start and end events.
    QTest::newRow("a line with an earlier time, in no batch")
        << QByteArray(":tester!john@localhost JOIN :#Pakistan\r\n"
                      "@time=%1 :bob!b@h PRIVMSG #Pakistan :said before\r\n"
                      ":irc.test 353 tester = #Pakistan :tester bob\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n")
        << QList<ChatEvent>{talking, saidBefore(event::Message{.nick = "bob", .text = "said before"})};
    // The playback start names the other channel, and the message carries it in otherChannel, so
    // it is not mistaken for a line of #Pakistan.
    QTest::newRow("another channel's history")
        << QByteArray(":irc.test BATCH +h2 chathistory #Muslims\r\n"
                      "@batch=h2;time=%1 :bob!b@h PRIVMSG #Muslims :over there\r\n"
                      ":irc.test BATCH -h2\r\n")
        << QList<ChatEvent>{event::PlaybackStart{.channel = "#Muslims"},
                            saidBefore(event::Message{.nick = "bob", .otherChannel = "#Muslims", .text = "over there"}),
                            end};
    // The counterpart of the rows above: three lines that must stay hidden. One has no time, one
    // has the present time, and one is in a batch that is not a playback. So neither a time tag
    // nor a batch as such is enough.
    QTest::newRow("a live line before the names: not shown, as ever")
        << QByteArray(":tester!john@localhost JOIN :#Pakistan\r\n"
                      ":bob!b@h PRIVMSG #Pakistan :too early\r\n"
                      "@time=%2 :bob!b@h PRIVMSG #Pakistan :too early, with its time\r\n"
                      ":irc.test BATCH +n1 netsplit irc.a irc.b\r\n"
                      "@batch=n1 :bob!b@h PRIVMSG #Pakistan :in another batch\r\n"
                      ":irc.test BATCH -n1\r\n"
                      ":irc.test 353 tester = #Pakistan :tester bob\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n")
        << QList<ChatEvent>{talking};
}
// clang-format on

void TstLogin::playbackBeforeTheNames()
{
    QFETCH(QByteArray, lines);
    QFETCH(QList<ChatEvent>, shown);

    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :server-time batch message-tags\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :server-time batch message-tags")));
    h.server.send(":irc.test CAP tester ACK :server-time batch message-tags\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime said = now.addSecs(-7200);
    // The expected stamp is worked out from the same two times that go into the lines, and it may
    // include the date when two hours ago was yesterday.
    const QString stamp = irc::timePrefix(said, now);
    // An empty stamp would make the expected lines look like live ones, and the test could no
    // longer tell whether the time was shown.
    QVERIFY(!stamp.isEmpty());
    const qsizetype before = h.view.events.size();
    // Replaces every %1 in the row, so two messages of one batch get the same time. The text is
    // this run's own copy, and the table stays as it was.
    lines.replace("%1", said.toString(Qt::ISODateWithMs).toUtf8());
    lines.replace("%2", now.toString(Qt::ISODateWithMs).toUtf8());
    h.server.send(lines + "PING :sync\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :sync")));
    // Only events made by saidBefore() carry the placeholder. The others keep their empty stamp
    // and so check that live lines get none.
    for (ChatEvent& expected : shown) {
        if (expected.stamp == u"[T] ")
            expected.stamp = stamp;
    }
    QCOMPARE(h.view.eventsFrom(before), described(shown));
}

// A bouncer sends its welcome, the channel it holds and that channel's playback in one write: the lines after the
// end of the message of the day are the conversation's, shown with their times, not raw.
void TstLogin::playbackInTheWelcomesWrite()
{
    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.znc.in CAP unknown-nick LS :batch server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :server-time batch")));
    h.server.send(":irc.znc.in CAP unknown-nick ACK :server-time batch\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));

    const QDateTime said = QDateTime::currentDateTimeUtc().addSecs(-600);
    ChatEvent away = event::Message{.nick = "opper", .text = "said while away"};
    // A line from ten minutes ago can still be from yesterday just after midnight, and the stamp
    // then includes the date.
    away.stamp = said.toLocalTime().date() == QDate::currentDate()
                     ? said.toLocalTime().toString(u"[HH:mm] ")
                     : said.toLocalTime().toString(u"[yyyy-MM-dd HH:mm] ");
    // One send() for everything is the point: the client may get the end of the welcome and the
    // playback in a single read, and must change from raw display to events in the middle of it.
    // Splitting this would test something easier.
    h.server.send(kWelcome + kJoin + ":znc.in BATCH +p1 znc.in/playback #Pakistan\r\n@batch=p1;time=" +
                  said.toString(Qt::ISODateWithMs).toUtf8() +
                  " :opper!o@h PRIVMSG #Pakistan :said while away\r\n:znc.in BATCH -p1\r\n");
    QVERIFY(waitFor([&] { return h.view.lastEvent<event::PlaybackEnd>() != nullptr; }, 5000));
    const QList<ChatEvent> expected{event::PlaybackStart{.channel = "#Pakistan"}, away, event::PlaybackEnd{}};
    QCOMPARE(h.view.latest(expected.size()), described(expected));
    QVERIFY2(!h.view.transcript.contains(u"@batch"), qPrintable(h.view.transcript));
    // The other side of that boundary: the last line of the welcome itself is still shown raw.
    QVERIFY2(h.view.transcript.contains(u":inspircd.test 376 tester :End of message of the day.\r\n"),
             qPrintable(h.view.transcript));
}

// The registration's lines show as the server sent them, but for the tags that server-time puts in front.
void TstLogin::rawLinesWithoutTheirTags()
{
    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :server-time")));
    h.server.send(":irc.test CAP tester ACK :server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    // Marks where the transcript stood after the negotiation, so that the comparison covers just
    // the three lines sent next.
    const QString before = h.view.transcript;
    // The second line has two tags and two spaces before its prefix. Both tags and both spaces
    // must go, so that the shown line begins at the colon.
    h.server.send("@time=2026-12-26T07:56:51.003Z :irc.test 001 tester :Welcome to testnet\r\n"
                  "@time=2026-12-26T07:56:51.003Z;msgid=x  :irc.test 375 tester :- Message of the day\r\n"
                  "@time=2026-12-26T07:56:51.003Z :irc.test 376 tester :End of message of the day.\r\n");
    // The join follows the end of the message of the day, so by now all three lines have been
    // handled and shown.
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    QCOMPARE(h.view.transcript.mid(before.size()),
             QStringLiteral(":irc.test 001 tester :Welcome to testnet\r\n:irc.test 375 tester :- Message of the day\r\n"
                            ":irc.test 376 tester :End of message of the day.\r\n"));
}

// Supplies main() and runs the slots. The include below it is needed because a class with Q_OBJECT
// is declared in a .cpp file here, so its generated code has to be compiled as part of this one.
QTEST_MAIN(TstLogin)
#include "tst_login.moc"
