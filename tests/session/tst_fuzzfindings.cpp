#include "fakeview.h"

#include "irc/irctext.h"
#include "session/chatsession.h"

#include <QtTest>

/*!
    Faults that the fuzz targets found (tests/fuzz/regressions/ keeps their inputs), each as the smallest case
    that shows it.
*/
class TestFuzzFindings : public QObject {
    Q_OBJECT
private slots:
    void splitKeepsEveryPieceInBudget_data();
    void splitKeepsEveryPieceInBudget();
    void splitNeverCutsSurrogatePair_data();
    void splitNeverCutsSurrogatePair();
    void departureDuringNamesReplyLeavesNoStaleEntry();
};

// clang-format off
void TestFuzzFindings::splitKeepsEveryPieceInBudget_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");

    // The cut moves back to the blank in the piece's second half; what it carries over, with the next
    // grapheme (a letter with many marks), must still fit.
    const QString privmsg = QStringLiteral("PRIVMSG #Pakistan :");
    QTest::newRow("regressions/split/carried-text-over-budget") << "" << QString::fromUtf8(" Āā") << 3;
    QTest::newRow("letter with 150 marks after a cut at a blank")
        << privmsg << QString(250, u'x') + u' ' + QString(100, u'y') + u'e' + QString(150, QChar(0x301)) << 410;
    QTest::newRow("typed in the box: 396 characters")
        << privmsg << QString(99, u'x') + u' ' + QString(100, u'y') + u'e' + QString(195, QChar(0x301)) << 410;
    QTest::newRow("emoji family after a cut at a blank, small budget")
        << privmsg << QStringLiteral("ab a") + QString::fromUtf8("👨‍👩‍👧") << 19 + 19;
}
// clang-format on

void TestFuzzFindings::splitKeepsEveryPieceInBudget()
{
    QFETCH(QString, head);
    QFETCH(QString, text);
    QFETCH(int, maxBytes);

    const QStringList pieces = irc::splitMessage(head, text, maxBytes);
    QCOMPARE(pieces.join(QString()), text);
    for (const QString& piece : pieces)
        QVERIFY2((head + piece).toUtf8().size() <= maxBytes,
                 qPrintable(QStringLiteral("%1 bytes").arg((head + piece).toUtf8().size())));
}

// clang-format off
void TestFuzzFindings::splitNeverCutsSurrogatePair_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");

    QTest::newRow("regressions/split/cut-inside-surrogate-pair") << "" << QString::fromUtf8("൩𦁧") << 2;
    // With a word in Malayalam in the text, the grapheme finder reports a boundary between the two halves of
    // every emoji; the cut must not follow it there.
    const QString text = QString::fromUtf8("👍").repeated(120) + QString::fromUtf8(" മലയാളം");
    for (const char* channel : {"G.C.", "Help", "U.E.T"})
        QTest::newRow(channel) << QStringLiteral("PRIVMSG #%1 :").arg(QLatin1String(channel)) << text << 410;
}
// clang-format on

void TestFuzzFindings::splitNeverCutsSurrogatePair()
{
    QFETCH(QString, head);
    QFETCH(QString, text);
    QFETCH(int, maxBytes);

    const QStringList pieces = irc::splitMessage(head, text, maxBytes);
    QVERIFY(pieces.size() > 1);
    QByteArray wire;
    for (const QString& piece : pieces) {
        QVERIFY(!piece.front().isLowSurrogate());
        QVERIFY(!piece.back().isHighSurrogate());
        wire += piece.toUtf8();
    }
    QCOMPARE(QString::fromUtf8(wire), text);
}

void TestFuzzFindings::departureDuringNamesReplyLeavesNoStaleEntry()
{
    // A reply that lists a and b comes while the list holds a, b, c; a leaves before its end: the list ends
    // as b alone. (regressions/session/member-index-past-list: the index stays past the list's end)
    FakeView view;
    ChatSession session(view);
    view.session = &session;
    // The registration's end joins the picked channel, whose list the names reply fills.
    session.setPickedChannel(QStringLiteral("Pakistan"));
    session.handleArrival(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    session.handleArrival(":x.test 353 tester = #Pakistan :a b c\r\n:x.test 366 tester #Pakistan :End\r\n");
    QCOMPARE(view.members(), (QStringList{"a", "b", "c"}));

    session.handleArrival(":x.test 353 tester = #Pakistan :a b\r\n:a!~u@h PART #Pakistan :bye\r\n");
    QCOMPARE(view.members(), (QStringList{"b", "c"}));
    QVERIFY2(
        session.memberIndex() <= session.members().count(),
        qPrintable(
            QStringLiteral("index %1 past a list of %2").arg(session.memberIndex()).arg(session.members().count())));
    session.handleArrival(":x.test 366 tester #Pakistan :End\r\n");
    QCOMPARE(view.members(), (QStringList{"b"}));
    QCOMPARE(session.memberIndex(), 0);
}

QTEST_GUILESS_MAIN(TestFuzzFindings)
#include "tst_fuzzfindings.moc"
