/*
 * Plays a server's side of capability negotiation to CapNegotiation, without a network, and checks
 * what the client would send back. Each test builds one negotiation and feeds it raw CAP lines in
 * order. A step returns the lines to send and says whether the SASL login should start. The object
 * keeps what was offered and what is enabled between steps, so the order of the lines fed to it
 * matters. The tests cover the exchange before registration ends, later NEW and DEL changes, and
 * the limits on long or unending server input.
 */
#include "irc/capnegotiation.h"
#include "irc/message.h"

#include <QtTest>

using irc::CapNegotiation;
using irc::Message;

namespace {

// The order matters: a request names capabilities in this order, not in the server's. An offer of
// multi-prefix, sasl, server-time is answered with multi-prefix, server-time, sasl.
const QStringList kWanted = {QStringLiteral("multi-prefix"), QStringLiteral("server-time"),
                             QStringLiteral("echo-message"), QStringLiteral("sasl")};

// Feeds each line in turn; returns what the negotiation sent, each step's lines joined by " | ", and "SASL"
// where it asked for the login.
QStringList run(CapNegotiation& cap, const QStringList& lines)
{
    QStringList sent;
    for (const QString& line : lines) {
        const CapNegotiation::Step step = cap.feed(Message::parse(line));
        // Appending a list adds its elements one by one, and an empty list adds nothing. The
        // result therefore shows the order of what was sent, but not which input line caused it.
        sent << step.send;
        if (step.startSasl)
            sent << QStringLiteral("SASL");
    }
    return sent;
}

} // namespace

class TstCapNegotiation : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data ending first, to fill the table, then runs the slot of
    // the same name once for each row.
    void registration_data();
    void registration();
    void saslEndsWithCapEnd();
    void saslTurnedDownByValue();
    void newAndDel();
    void longRequestIsSplit();
    void endlessLsIsReadSoFar_data();
    void endlessLsIsReadSoFar();
    void manyAckedNamesAreASet();
};

// clang-format off
void TstCapNegotiation::registration_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("ended");
    // Separate from ended: the rows where the server turns out to have no CAP expect both to be
    // true, while a normal finish sets only ended.
    QTest::addColumn<bool>("off");

    // The request leaves out batch, which is not wanted, and sends sasl without its value. ended
    // stays false because the acknowledged sasl starts a login, and CAP END has to wait for it.
    QTest::newRow("one LS line, values kept apart from names")
        << QStringList{":irc.test CAP * LS :batch multi-prefix sasl=PLAIN,EXTERNAL server-time",
                       ":irc.test CAP * ACK :multi-prefix server-time sasl"}
        << QStringList{"CAP REQ :multi-prefix server-time sasl", "SASL"}
        << QStringList{"multi-prefix", "server-time", "sasl"} << false << false;
    // The extra * before the list says that more LS lines follow. Names from the first and third
    // lines end up in a single request.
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
    // A NAK refuses the whole request without telling which name was at fault, so both names are
    // asked for again singly. CAP END waits until both answers are in, one ACK and one NAK.
    QTest::newRow("NAK of several: each asked alone, the refused one left out")
        << QStringList{":irc.test CAP * LS :multi-prefix server-time",
                       ":irc.test CAP * NAK :multi-prefix server-time",
                       ":irc.test CAP * ACK :multi-prefix",
                       ":irc.test CAP * NAK :server-time"}
        << QStringList{"CAP REQ :multi-prefix server-time", "CAP REQ :multi-prefix", "CAP REQ :server-time",
                       "CAP END"}
        << QStringList{"multi-prefix"} << true << false;
    // A name refused on its own is not asked for again, which would loop. The blank after the name
    // in the NAK must not make it look like a second name.
    QTest::newRow("NAK of one: CAP END")
        << QStringList{":irc.test CAP * LS :echo-message", ":irc.test CAP * NAK :echo-message "}
        << QStringList{"CAP REQ :echo-message", "CAP END"} << QStringList{} << true << false;
    QTest::newRow("421 CAP: no CAP, nothing sent")
        << QStringList{":old.test 421 * CAP :Unknown command"} << QStringList{} << QStringList{} << true << true;
    // The welcome ends registration, so the LS that arrives after it gets no request, although it
    // offers a wanted name.
    QTest::newRow("welcome with no CAP reply: no CAP")
        << QStringList{":old.test 001 bob :Welcome", ":old.test CAP bob LS :server-time"}
        << QStringList{} << QStringList{} << true << true;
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
    // The lines have to be fed before the checks below, which read the state they leave behind.
    QCOMPARE(run(cap, lines), sent);
    QCOMPARE(cap.enabledList(), enabled);
    QCOMPARE(cap.ended(), ended);
    QCOMPARE(cap.off(), off);
}

void TstCapNegotiation::saslEndsWithCapEnd()
{
    CapNegotiation cap(kWanted);
    // The ACK of sasl only starts the login. The negotiation stays open until saslFinished() is
    // called.
    run(cap, {":irc.test CAP * LS :sasl=PLAIN", ":irc.test CAP * ACK :sasl"});
    QVERIFY(!cap.ended());
    QCOMPARE(cap.value(u"sasl"), QStringLiteral("PLAIN"));
    QCOMPARE(cap.saslFinished().send, QStringList{"CAP END"});
    QVERIFY(cap.ended());
    // A second call sends nothing, so reporting the end of the login twice cannot produce two CAP
    // ENDs.
    QVERIFY(cap.saslFinished().send.isEmpty());
}

void TstCapNegotiation::saslTurnedDownByValue()
{
    // The second argument is asked about a capability's name and value and can turn it down. Here
    // it accepts every name but sasl, which needs PLAIN in its value. EXTERNAL fails that, so only
    // server-time is requested and its ACK leads straight to CAP END.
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
    QCOMPARE(run(cap, {":irc.test CAP bob DEL :server-time"}), QStringList{});
    QCOMPARE(cap.enabledList(), QStringList{"echo-message"});
    // DEL withdraws the offer as well as the enabled state; that is what lets the NEW below count
    // as a fresh offer.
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
    // Forty names of 27 or 28 characters, with the blanks between them, come to 1149 characters,
    // so at least three requests are needed under the limit checked below.
    for (int i = 0; i < 40; ++i) {
        wanted << QStringLiteral("vendor.example/capability-%1").arg(i);
        offered << wanted.last();
    }
    CapNegotiation cap(wanted);
    const QStringList sent = run(cap, {":irc.test CAP * LS :" + offered.join(u' ')});
    QVERIFY(sent.size() > 1);
    QStringList asked;
    for (const QString& line : sent) {
        // Measured in UTF-8 bytes, since that is what a server counts; each request may take at
        // most 490.
        QVERIFY2(line.toUtf8().size() <= 510 - 20, qPrintable(line));
        asked << line.mid(QStringLiteral("CAP REQ :").size()).split(u' ');
    }
    // Joined up again, the requests give exactly the wanted list, so no name is lost, repeated,
    // reordered or cut at a split.
    QCOMPARE(asked, wanted);
    QStringList acks;
    for (const QString& line : sent)
        acks << ":irc.test CAP * ACK :" + line.mid(9);
    // Nine is the length of "CAP REQ :". The single CAP END shows that the negotiation waits for
    // the answers to all its requests, not just the first.
    QCOMPARE(run(cap, acks), QStringList{"CAP END"});
}

void TstCapNegotiation::endlessLsIsReadSoFar_data()
{
    QTest::addColumn<int>("nameChars");
    QTest::addColumn<int>("linesRead");

    // Short lines: the count of lines ends the LS; long ones: their characters in all.
    QTest::newRow("many short lines") << 20 << CapNegotiation::kLsLines;
    // The expected count is the character limit divided by the name's 2000 characters plus one,
    // rounded down. The cast makes the value match the column's int type.
    QTest::newRow("fewer long lines") << 2000 << int(CapNegotiation::kLsChars / 2001);
}

void TstCapNegotiation::endlessLsIsReadSoFar()
{
    QFETCH(int, nameChars);
    QFETCH(int, linesRead);
    // Each line offers one name of its own (line-N-xxx...), the first also one that is wanted; none ends the LS.
    const auto nameOf = [&](int line) {
        const QString name = QStringLiteral("line-%1-").arg(line);
        // Padding brings each name to nameChars characters. The prefix is at most nine long
        // ("line-999-"), so it fits even in the 20 of the first row and keeps the names distinct.
        return name + QString(nameChars - name.size(), u'x');
    };
    CapNegotiation cap(kWanted);
    QStringList sent;
    int requestedAt = -1;
    // The loop has to run past linesRead in both rows, or the limit would never be reached.
    for (int line = 0; line < 1000; ++line) {
        const QString first = line == 0 ? QStringLiteral("server-time ") : QString();
        const CapNegotiation::Step step = cap.feed(Message::parse(":irc.test CAP * LS * :" + first + nameOf(line)));
        if (!step.send.isEmpty() && requestedAt < 0)
            requestedAt = line;
        sent << step.send;
    }
    // The line past the last one read ends the LS as its end would: what was read is requested, once.
    QCOMPARE(requestedAt, linesRead);
    QCOMPARE(sent, QStringList{"CAP REQ :server-time"});
    QVERIFY(cap.offered(nameOf(linesRead - 1)));
    QVERIFY(!cap.offered(nameOf(linesRead)));
    QVERIFY(!cap.offered(nameOf(999)));
    QCOMPARE(run(cap, {":irc.test CAP * ACK :server-time"}), QStringList{"CAP END"});
    QCOMPARE(cap.enabledList(), QStringList{"server-time"});
}

void TstCapNegotiation::manyAckedNamesAreASet()
{
    // A server that acknowledges tens of thousands of names (asked for or not), then takes every other off:
    // each name costs the enabled set a few comparisons, not one per name enabled before it.
    CapNegotiation cap(kWanted);
    // The request for server-time is never acknowledged here, so it stays out of the enabled list
    // compared at the end.
    run(cap, {":irc.test CAP * LS :server-time"});
    constexpr int kLines = 200;
    constexpr int kNamesPerLine = 100;
    QStringList acks;
    QStringList kept;
    for (int line = 0; line < kLines; ++line) {
        QStringList names;
        for (int i = 0; i < kNamesPerLine; ++i)
            names << QStringLiteral("vendor.example/name-%1-%2").arg(line).arg(i);
        acks << ":irc.test CAP * ACK :" + names.join(u' ');
    }
    QStringList offs;
    for (int line = 0; line < kLines; ++line) {
        QStringList names;
        for (int i = 0; i < kNamesPerLine; ++i) {
            const QString name = QStringLiteral("vendor.example/name-%1-%2").arg(line).arg(i);
            // Even numbers are taken off with a leading minus and odd ones kept: 10,000 of the
            // 20,000 names remain, in the order they were acknowledged.
            if (i % 2 == 0)
                names << "-" + name;
            else
                kept << name;
        }
        offs << ":irc.test CAP * ACK :" + names.join(u' ');
    }
    // The counter belongs to the class, not to cap, so only the difference between two readings
    // tells what this test cost.
    const qint64 before = CapNegotiation::namesCompared();
    run(cap, acks);
    run(cap, offs);
    QVERIFY(cap.enabled(u"vendor.example/name-3-1"));
    QVERIFY(!cap.enabled(u"vendor.example/name-3-2"));
    const qint64 compared = CapNegotiation::namesCompared() - before;
    constexpr qint64 kNames = 2 * kLines * kNamesPerLine;
    // The bound is 160,000 comparisons. Comparing each new name with all those before it would
    // take about 200 million for the 20,000 ACKs alone.
    QVERIFY2(compared <= 4 * kNames,
             qPrintable(QStringLiteral("%1 comparisons for %2 names").arg(compared).arg(kNames)));
    QCOMPARE(cap.enabledList(), kept);
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstCapNegotiation)
#include "tst_capnegotiation.moc"
