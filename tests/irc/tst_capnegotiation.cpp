/*
 * Plays scripted server lines through an irc::CapNegotiation and checks what it wants sent, which
 * capabilities it holds enabled and whether the negotiation is over. run() parses a line, feeds it
 * and gathers the answers from the returned steps, so no socket is involved. The state lives in
 * the CapNegotiation object: calling run() again on the same object continues the exchange where
 * it stood. The registration rows cover the opening exchange up to CAP END, and the other tests
 * cover the SASL pause, changes after registration and the length limit.
 */
#include "irc/capnegotiation.h"
#include "irc/message.h"

#include <QtTest>

using irc::CapNegotiation;
using irc::Message;

namespace {

// The order matters: requests follow this list, not the server's offer. An offer of "multi-prefix
// sasl server-time" is asked for as "multi-prefix server-time sasl".
const QStringList kWanted = {QStringLiteral("multi-prefix"), QStringLiteral("server-time"),
                             QStringLiteral("echo-message"), QStringLiteral("sasl")};

// Feeds each line in turn; returns what the negotiation sent, each step's lines joined by " | ", and "SASL"
// where it asked for the login.
QStringList run(CapNegotiation& cap, const QStringList& lines)
{
    QStringList sent;
    for (const QString& line : lines) {
        const CapNegotiation::Step step = cap.feed(Message::parse(line));
        // send is itself a list, so each of its lines becomes an element here, and a step with
        // nothing to send adds none. The result can therefore be shorter than the input.
        sent << step.send;
        // The marker stands after the lines of the same step. No login takes place here, so the
        // negotiation stays open until saslFinished() is called.
        if (step.startSasl)
            sent << QStringLiteral("SASL");
    }
    return sent;
}

} // namespace

class TstCapNegotiation : public QObject {
    Q_OBJECT

private slots:
    void registration_data();
    void registration();
    void saslEndsWithCapEnd();
    void saslTurnedDownByValue();
    void newAndDel();
    void longRequestIsSplit();
};

// clang-format off
void TstCapNegotiation::registration_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<bool>("off");

    // The value after "=" must not get into the request: "sasl=PLAIN,EXTERNAL" is asked for as
    // "sasl". The ACK starts the login, so there is no CAP END yet and ended is false.
    QTest::newRow("one LS line, values kept apart from names")
        << QStringList{":irc.test CAP * LS :batch multi-prefix sasl=PLAIN,EXTERNAL server-time",
                       ":irc.test CAP * ACK :multi-prefix server-time sasl"}
        << QStringList{"CAP REQ :multi-prefix server-time sasl", "SASL"}
        << QStringList{"multi-prefix", "server-time", "sasl"} << false << false;
    // The extra "*" before the colon says that more LS lines follow. Asking after the first would
    // miss echo-message, which comes only in the third.
    QTest::newRow("LS in several lines: nothing asked before the last")
        << QStringList{":irc.test CAP * LS * :batch multi-prefix",
                       ":irc.test CAP * LS * :away-notify",
                       ":irc.test CAP * LS :echo-message",
                       ":irc.test CAP * ACK :multi-prefix echo-message"}
        << QStringList{"CAP REQ :multi-prefix echo-message", "CAP END"}
        << QStringList{"multi-prefix", "echo-message"} << true << false;
    QTest::newRow("nothing wanted is offered: CAP END at once")
        << QStringList{":irc.test CAP * LS :userhost-in-names chghost"}
        << QStringList{"CAP END"} << QStringList{} << true << false;
    QTest::newRow("an empty LS")
        << QStringList{":irc.test CAP * LS :"} << QStringList{"CAP END"} << QStringList{} << true << false;
    // A NAK refuses the request as a whole and does not tell which name was the cause. Asking for
    // the names singly saves multi-prefix, which would otherwise be lost along with server-time.
    QTest::newRow("NAK of several: each asked alone, the refused one left out")
        << QStringList{":irc.test CAP * LS :multi-prefix server-time",
                       ":irc.test CAP * NAK :multi-prefix server-time",
                       ":irc.test CAP * ACK :multi-prefix",
                       ":irc.test CAP * NAK :server-time"}
        << QStringList{"CAP REQ :multi-prefix server-time", "CAP REQ :multi-prefix", "CAP REQ :server-time",
                       "CAP END"}
        << QStringList{"multi-prefix"} << true << false;
    // A single name has nothing left to split, and asking again would only repeat the same
    // request. The blank after the name must not count as a second, empty name.
    QTest::newRow("NAK of one: CAP END")
        << QStringList{":irc.test CAP * LS :echo-message", ":irc.test CAP * NAK :echo-message "}
        << QStringList{"CAP REQ :echo-message", "CAP END"} << QStringList{} << true << false;
    // The server does not know the command, so even CAP END is left out. The negotiation counts as
    // ended and as off.
    QTest::newRow("421 CAP: no CAP, nothing sent")
        << QStringList{":old.test 421 * CAP :Unknown command"} << QStringList{} << QStringList{} << true << true;
    // The 001 shows that registration is complete without CAP. The LS after it is ignored,
    // although it offers the wanted server-time.
    QTest::newRow("welcome with no CAP reply: no CAP")
        << QStringList{":old.test 001 bob :Welcome", ":old.test CAP bob LS :server-time"}
        << QStringList{} << QStringList{} << true << true;
    // The 421 counts only when the command it names is CAP. With FOO the negotiation goes on
    // waiting, neither ended nor off.
    QTest::newRow("421 of another command changes nothing")
        << QStringList{":irc.test 421 * FOO :Unknown command"} << QStringList{} << QStringList{} << false << false;
    QTest::newRow("the ACK of a nick, in small letters")
        << QStringList{":irc.test cap bob ls :server-time", ":irc.test cap bob ack :server-time"}
        << QStringList{"CAP REQ :server-time", "CAP END"} << QStringList{"server-time"} << true << false;
}
// clang-format on

void TstCapNegotiation::registration()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, enabled);
    QFETCH(bool, ended);
    QFETCH(bool, off);
    CapNegotiation cap(kWanted);
    QCOMPARE(run(cap, lines), sent);
    QCOMPARE(cap.enabledList(), enabled);
    // The two flags differ: an exchange closed by CAP END is ended but not off, while a server
    // without CAP gives both.
    QCOMPARE(cap.ended(), ended);
    QCOMPARE(cap.off(), off);
}

void TstCapNegotiation::saslEndsWithCapEnd()
{
    CapNegotiation cap(kWanted);
    run(cap, {":irc.test CAP * LS :sasl=PLAIN", ":irc.test CAP * ACK :sasl"});
    QVERIFY(!cap.ended());
    QCOMPARE(cap.value(u"sasl"), QStringLiteral("PLAIN"));
    // The end of the login releases the CAP END that was held back. A second call returns nothing,
    // so it cannot be sent twice.
    QCOMPARE(cap.saslFinished().send, QStringList{"CAP END"});
    QVERIFY(cap.ended());
    QVERIFY(cap.saslFinished().send.isEmpty());
}

void TstCapNegotiation::saslTurnedDownByValue()
{
    // The filter gets name and value apart and can refuse an offer for its value. Here "sasl" with
    // "EXTERNAL" lacks PLAIN, so only server-time is requested, and its ACK leads straight to CAP
    // END with no login.
    CapNegotiation cap(
        kWanted, [](const QString& name, const QString& value) { return name != u"sasl" || value.contains(u"PLAIN"); });
    QCOMPARE(run(cap, {":irc.test CAP * LS :sasl=EXTERNAL server-time"}), QStringList{"CAP REQ :server-time"});
    QCOMPARE(run(cap, {":irc.test CAP * ACK :server-time"}), QStringList{"CAP END"});
}

void TstCapNegotiation::newAndDel()
{
    CapNegotiation cap(kWanted);
    run(cap, {":irc.test CAP * LS :server-time", ":irc.test CAP * ACK :server-time"});
    QVERIFY(cap.ended());
    // Newly offered and wanted: asked for; sasl after registration: not.
    QCOMPARE(run(cap, {":irc.test CAP bob NEW :echo-message sasl=PLAIN away-notify"}),
             QStringList{"CAP REQ :echo-message"});
    run(cap, {":irc.test CAP bob ACK :echo-message"});
    QCOMPARE(cap.enabledList(), (QStringList{"server-time", "echo-message"}));
    // A DEL needs no answer, but it must clear the name from both the enabled and the offered set.
    QCOMPARE(run(cap, {":irc.test CAP bob DEL :server-time"}), QStringList{});
    QCOMPARE(cap.enabledList(), QStringList{"echo-message"});
    QVERIFY(!cap.offered(u"server-time"));
    // Offered again after its DEL: asked for again.
    QCOMPARE(run(cap, {":irc.test CAP bob NEW :server-time"}), QStringList{"CAP REQ :server-time"});
    // An ACK that takes one off.
    run(cap, {":irc.test CAP bob ACK :-echo-message"});
    QVERIFY(!cap.enabled(u"echo-message"));
}

void TstCapNegotiation::longRequestIsSplit()
{
    QStringList wanted;
    QStringList offered;
    // The names have 27 or 28 characters, 1149 in all with the blanks between them, so they cannot
    // fit into one or even two requests.
    for (int i = 0; i < 40; ++i) {
        wanted << QStringLiteral("vendor.example/capability-%1").arg(i);
        offered << wanted.last();
    }
    CapNegotiation cap(wanted);
    const QStringList sent = run(cap, {":irc.test CAP * LS :" + offered.join(u' ')});
    QVERIFY(sent.size() > 1);
    QStringList asked;
    for (const QString& line : sent) {
        // An IRC line may have 512 bytes with its CR LF, which leaves 510. The test wants 20 of
        // those kept free, so a request may have at most 490 bytes.
        QVERIFY2(line.toUtf8().size() <= 510 - 20, qPrintable(line));
        asked << line.mid(QStringLiteral("CAP REQ :").size()).split(u' ');
    }
    // Joined again, the pieces must give the wanted list in its order: no name lost, doubled or
    // cut in two.
    QCOMPARE(asked, wanted);
    // Each request gets an ACK of its own; 9 is the length of "CAP REQ :". The single CAP END
    // shows that an ACK sends nothing while others are outstanding.
    QStringList acks;
    for (const QString& line : sent)
        acks << ":irc.test CAP * ACK :" + line.mid(9);
    QCOMPARE(run(cap, acks), QStringList{"CAP END"});
}

QTEST_GUILESS_MAIN(TstCapNegotiation)
#include "tst_capnegotiation.moc"
