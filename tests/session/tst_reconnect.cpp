/*
 * Checks the waits between tries to reconnect, the reading of a server's closing message and the
 * silence check, all with plain numbers of seconds. ReconnectSchedule takes its jitter from a
 * function, so a fixed one makes the waits exact, and each takeWait() moves it on. DeadLinkCheck
 * is told the time in its calls; check() is more than a question, since once it has answered Ping
 * the time allowed for an answer is running.
 */
#include "session/reconnect.h"

#include <QtTest>

#include <vector>

/*!
    The schedule of tries again and the check that finds a dead connection, driven by a clock of the test's
    own: no test here waits.
*/
class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void waitsDoubleToTheLongest();
    void jitterStaysWithinAFifth_data();
    void jitterStaysWithinAFifth();
    void welcomeStartsOver();
    void endings_data();
    void endings();
    void deadLink_data();
    void deadLink();
    void probeAfterWaking();
};

void TestReconnect::waitsDoubleToTheLongest()
{
    ReconnectSchedule schedule([] { return 0.0; });
    std::vector<double> waits;
    std::vector<int> tries;
    for (int i = 0; i < 9; ++i) {
        // Read before takeWait(), which moves the count on; the connection that was lost counts as
        // try 1, so the first number is 2.
        tries.push_back(schedule.nextTry());
        waits.push_back(schedule.takeWait());
    }
    // Six doublings of 10 would make 640, so the wait is cut to 600 from the seventh on, while the
    // tries go on counting.
    QCOMPARE(waits, (std::vector<double>{10, 20, 40, 80, 160, 320, 600, 600, 600}));
    QCOMPARE(tries, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Days of failures later, the wait is still the longest one.
    for (int i = 0; i < 5000; ++i)
        schedule.takeWait();
    // 10 doubled 5000 times is more than a double can hold, so the cap has to work however many
    // failures came before.
    QCOMPARE(schedule.takeWait(), 600.0);
}

// clang-format off
void TestReconnect::jitterStaysWithinAFifth_data()
{
    QTest::addColumn<double>("jitter");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("longest");

    QTest::newRow("shortest")        << -1.0 << 8.0  << 480.0;
    QTest::newRow("none")            << 0.0  << 10.0 << 600.0;
    // The jitter is applied after the cap, so the wait may pass 600: 600 + 600 / 5 = 720.
    QTest::newRow("longest")         << 1.0  << 12.0 << 720.0;
    // A value beyond 1 counts as 1; taken as it is, 7 would give 10 + 7 * 2 = 24.
    QTest::newRow("out of range")    << 7.0  << 12.0 << 720.0;
}
// clang-format on

void TestReconnect::jitterStaysWithinAFifth()
{
    QFETCH(double, jitter);
    QFETCH(double, first);
    QFETCH(double, longest);

    ReconnectSchedule schedule([jitter] { return jitter; });
    QCOMPARE(schedule.takeWait(), first);
    for (int i = 0; i < 10; ++i)
        schedule.takeWait();
    QCOMPARE(schedule.takeWait(), longest);

    // The schedule's own draw stays inside the bounds and is not always the same.
    ReconnectSchedule drawn;
    double lowest = 1e9;
    double highest = 0;
    for (int i = 0; i < 200; ++i) {
        // A copy each time, so that drawn stays at its start and every wait is a first one, 10
        // give or take 2.
        const double wait = ReconnectSchedule(drawn).takeWait();
        lowest = std::min(lowest, wait);
        highest = std::max(highest, wait);
    }
    QVERIFY(lowest >= 8.0 && highest <= 12.0);
    QVERIFY(highest > lowest);
}

void TestReconnect::welcomeStartsOver()
{
    ReconnectSchedule schedule([] { return 0.0; });
    schedule.takeWait();
    schedule.takeWait();
    schedule.takeWait();
    QCOMPARE(schedule.plainWait(), 80.0);
    // Takes back both the count of tries and the doubling; without it the next wait would be 80.
    schedule.registered();
    QCOMPARE(schedule.nextTry(), 2);
    QCOMPARE(schedule.takeWait(), 10.0);
}

// clang-format off
void TestReconnect::endings_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<Ending>("ending");

    QTest::newRow("server going down")  << "Server going down" << Ending::Lost;
    // "Closing link" opens losses, kills and bans alike, so the reason in the brackets decides.
    QTest::newRow("ping timeout")       << "Closing link: (john@localhost) [Ping timeout: 121 seconds]" << Ending::Lost;
    QTest::newRow("ngircd kill")        << "Killed by oper: go away" << Ending::Killed;
    QTest::newRow("inspircd kill")      << "Closing link: (john@localhost) [Killed (oper (go away))]" << Ending::Killed;
    QTest::newRow("hybrid kill")        << "Closing Link: localhost (Killed (oper (go away)))" << Ending::Killed;
    QTest::newRow("inspircd k-line")    << "Closing link: (john@localhost) [K-Lined: spam]" << Ending::Banned;
    QTest::newRow("g-line")             << "Closing Link: localhost (G-lined)" << Ending::Banned;
    QTest::newRow("ngircd k-line")      << "K-Line: spam (expires 2027-01-01)" << Ending::Banned;
    QTest::newRow("banned")             << "You are banned from this server" << Ending::Banned;
    QTest::newRow("empty")              << "" << Ending::Lost;
}
// clang-format on

void TestReconnect::endings()
{
    QFETCH(QString, error);
    QFETCH(Ending, ending);
    QCOMPARE(endingOfError(error), ending);
    QCOMPARE(comesBack(ending), ending == Ending::Lost);
}

// clang-format off
void TestReconnect::deadLink_data()
{
    // Not empty and in rising order in each row, as deadLink() takes the last entry for the latest
    // line.
    QTest::addColumn<std::vector<double>>("heard");  // when lines came (the connection at 0)
    QTest::addColumn<double>("at");
    QTest::addColumn<DeadLinkCheck::Due>("due");

    using D = DeadLinkCheck::Due;
    QTest::newRow("quiet, not long")      << std::vector<double>{0} << 119.0 << D::Nothing;
    QTest::newRow("quiet for 120 s")      << std::vector<double>{0} << 120.0 << D::Ping;
    QTest::newRow("a line resets it")     << std::vector<double>{0, 100} << 200.0 << D::Nothing;
    QTest::newRow("after the line")       << std::vector<double>{0, 100} << 220.0 << D::Ping;
}
// clang-format on

void TestReconnect::deadLink()
{
    QFETCH(std::vector<double>, heard);
    QFETCH(double, at);
    QFETCH(DeadLinkCheck::Due, due);

    DeadLinkCheck check;
    for (double when : heard)
        check.heard(when);
    QCOMPARE(check.check(at), due);
    if (due != DeadLinkCheck::Due::Ping) {
        QVERIFY(check.untilDue(at) > 0);
        return;
    }
    // The PING is sent once; its answer may take 60 s; then the connection counts as lost.
    QCOMPARE(check.check(at + 1), DeadLinkCheck::Due::Nothing);
    QCOMPARE(check.untilDue(at + 1), 59.0);
    QCOMPARE(check.check(at + 59.9), DeadLinkCheck::Due::Nothing);
    QCOMPARE(check.check(at + 60), DeadLinkCheck::Due::Lost);
    // Silence counts from the last line, not from the PING: with lines at 0 and 100 and the PING
    // at 220, it is 280 - 100 = 180.
    QCOMPARE(check.silentFor(at + 60), at + 60 - heard.back());

    // An answer (any line) in time and the quiet starts again.
    DeadLinkCheck answered;
    answered.heard(0);
    QCOMPARE(answered.check(120), DeadLinkCheck::Due::Ping);
    answered.heard(150);
    QCOMPARE(answered.check(200), DeadLinkCheck::Due::Nothing);
    QCOMPARE(answered.untilDue(200), 70.0);
}

void TestReconnect::probeAfterWaking()
{
    DeadLinkCheck check;
    check.heard(0);
    // At 30 the quiet is far short of 120 s, yet the probe sets its own end at 30 + 15 = 45.
    check.probe(30, 15);
    QCOMPARE(check.check(44), DeadLinkCheck::Due::Nothing);
    QCOMPARE(check.check(45), DeadLinkCheck::Due::Lost);

    DeadLinkCheck answered;
    answered.heard(0);
    answered.probe(30, 15);
    answered.heard(31);
    QCOMPARE(answered.check(46), DeadLinkCheck::Due::Nothing);
    // The line at 31 lifts the end at 45 and starts the usual quiet: 31 + 120 - 46 = 105.
    QCOMPARE(answered.untilDue(46), 105.0);
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
