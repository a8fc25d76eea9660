/*
 * Checks the pacing of notifications on a clock that is a plain number of seconds. pacing_data()
 * writes each case as a list of steps; pacing() cuts a step into words, calls offer() or release()
 * at its time and compares what comes back with the text after the arrow. One NotificationPacing
 * object lives through all the steps of a row, so each expectation rests on the steps before it.
 */
#include "app/notificationpacing.h"

#include <QtTest>

class TestNotificationPacing : public QObject {
    Q_OBJECT

private slots:
    void pacing_data();
    void pacing();
};

// clang-format off
void TestNotificationPacing::pacing_data()
{
    // Steps on the test's clock: "offer T TEXT" wants a notification of TEXT at T seconds, "release T" is the
    // held one's timer at T. After "=>" what goes then (its body), or nothing.
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("the first goes at once") << QStringList{"offer 0 a => a"};
    QTest::newRow("five seconds apart, each at once")
        << QStringList{"offer 0 a => a", "offer 5 b => b", "offer 10 c => c"};
    QTest::newRow("a second one sooner waits for its time")
        << QStringList{"offer 0 a => a", "offer 1 b =>", "release 4.9 =>", "release 5 => b"};
    // c and then d take the place of the held one, so the release at 5 carries d's text and counts
    // b and c.
    QTest::newRow("the last of several goes, counting the others")
        << QStringList{"offer 0 a => a", "offer 1 b =>", "offer 2 c =>", "offer 3 d =>",
                       "release 5 => d\n(and 2 more)"};
    QTest::newRow("after a held one went, the next waits five seconds from then")
        << QStringList{"offer 0 a => a", "offer 1 b =>", "release 5 => b", "offer 6 c =>", "release 9.9 =>",
                       "release 10 => c"};
    // b is due at 5, but its timer has not come by 7: c goes at once with b counted, and the timer
    // at 8 finds nothing left.
    QTest::newRow("a late timer: the next one takes the held one's count")
        << QStringList{"offer 0 a => a", "offer 1 b =>", "offer 7 c => c\n(and 1 more)", "release 8 =>"};
    QTest::newRow("nothing held, nothing released") << QStringList{"release 3 =>", "offer 4 a => a", "release 20 =>"};
    QTest::newRow("the count starts again after each")
        << QStringList{"offer 0 a => a", "offer 1 b =>", "offer 2 c =>", "release 5 => c\n(and 1 more)",
                       "offer 6 d =>", "release 10 => d"};
}
// clang-format on

void TestNotificationPacing::pacing()
{
    QFETCH(QStringList, steps);

    NotificationPacing pacing;
    for (const QString& step : steps) {
        // Sought without a blank after it, so that a step expecting nothing, such as "offer 1 b
        // =>", matches too.
        const qsizetype arrow = step.indexOf(QStringLiteral(" =>"));
        const QStringList words = step.left(arrow).split(u' ');
        const QString expected = step.mid(arrow + 3).trimmed();
        const double now = words.at(1).toDouble();
        std::optional<NotificationPacing::Notification> sent;
        if (words.at(0) == u"offer") {
            sent = pacing.offer(QStringLiteral("bob"), words.at(2), now);
            if (!sent) // what is held has a time to go
                QCOMPARE(pacing.dueAt().value_or(-1) > now, true);
        } else {
            sent = pacing.release(now);
        }
        QVERIFY2(bool(sent) == !expected.isEmpty(), qPrintable(step));
        if (sent) {
            QCOMPARE(sent->title, QStringLiteral("bob"));
            QCOMPARE(sent->body(), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestNotificationPacing)
#include "tst_notificationpacing.moc"
