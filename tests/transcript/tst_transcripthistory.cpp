#include "irc/ircformat.h"
#include "transcript/transcripthistory.h"

#include <QtTest>

#include <vector>

namespace {

// The lines the history should hold, as plain strings: what it was given, cut at line ends.
struct Model {
    QStringList lines{QString()};
    void append(const QString& text)
    {
        for (QChar c : text) {
            if (c == u'\n')
                lines << QString();
            else
                lines.last() += c;
        }
    }
};

TranscriptHistory::Options small(qint64 budget = TranscriptHistory::kDefaultBudgetBytes, bool background = false)
{
    TranscriptHistory::Options options;
    options.blockBytes = 4096;
    options.budgetBytes = budget;
    options.background = background;
    return options;
}

// Every kept line, its place and the text between any two line starts agree with \a model.
void compareWithModel(const TranscriptHistory& history, const Model& model)
{
    QCOMPARE(history.endLine(), qint64(model.lines.size()));
    qint64 position = 0;
    for (qint64 line = 0; line < history.firstLine(); ++line)
        position += model.lines[line].size() + 1;
    QCOMPARE(history.firstPosition(), position);
    QString kept;
    for (qint64 line = history.firstLine(); line < history.endLine(); ++line) {
        const QString& expected = model.lines[line];
        QCOMPARE(history.lineText(line), expected);
        const TranscriptHistory::LineInfo info = history.info(line);
        QCOMPARE(info.position, position);
        QCOMPARE(info.length, qint64(expected.size()));
        QCOMPARE(history.lineAtPosition(position), line);
        QCOMPARE(history.lineAtPosition(position + expected.size()), line);
        QCOMPARE(history.lineAtUnit(info.unit), line);
        QCOMPARE(history.lineAtUnit(info.unit + info.units() - 1), line);
        if (line > history.firstLine())
            kept += u'\n';
        kept += expected;
        position += expected.size() + 1;
    }
    QCOMPARE(history.endPosition(), position - 1);
    QCOMPARE(history.text(history.firstPosition(), history.endPosition()), kept);
}

} // namespace

class TestTranscriptHistory : public QObject {
    Q_OBJECT
private slots:
    void readsBackEveryLine_data();
    void readsBackEveryLine();
    void rangesAcrossBlocks();
    void dropsOldestAtBudget_data();
    void dropsOldestAtBudget();
    void capsEndlessLine();
    void longLineIsShownInPieces();
    void backgroundCompressionKeepsLines();
};

// clang-format off
void TestTranscriptHistory::readsBackEveryLine_data()
{
    QTest::addColumn<QStringList>("appends");

    QTest::newRow("empty") << QStringList{};
    QTest::newRow("one line, no end") << QStringList{"hello"};
    QTest::newRow("line ends of every kind") << QStringList{"a\r\nb\nc\rd", "\r\n\r\n", "e"};
    QTest::newRow("CR LF split over two appends") << QStringList{"a\r", "\nb\r", "\r\nc"};
    QTest::newRow("empty lines") << QStringList{"\n\n\n", "x", "\n\n"};
    QTest::newRow("every script") << QStringList{QString::fromUtf8("اردو ہندی\r\n中文 日本語 한국어\r\nΕλληνικά Русский עברית\r\n"),
                                                 QString::fromUtf8("😀👍🏽 👨‍👩‍👧 e\u0301\r\n\t tab\r\n")};
    QTest::newRow("formatting codes") << QStringList{"\x02" "bold\x02 \x03" "04,12red\r\n", "\x03", "1", "2blue\x0f\r\n"};
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many << QStringLiteral("<nick%1>message %1 %2\r\n").arg(i).arg(QString(i % 97, u'x'));
    QTest::newRow("many lines over many blocks") << many;
    QTest::newRow("lines longer than a block") << QStringList{QString(10000, u'a') + "\r\n", QString(9000, u'b'),
                                                              QString(9000, u'c') + "\r\nend"};
}
// clang-format on

void TestTranscriptHistory::readsBackEveryLine()
{
    QFETCH(QStringList, appends);
    TranscriptHistory history(small());
    for (const QString& text : appends)
        history.append(text);
    // The model counts LF only: line ends of other kinds are told apart by the history's own rules.
    Model expected;
    QString all = appends.join(QString());
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    expected.append(all);
    for (QString& line : expected.lines)
        line = irc::withoutFormatting(line);
    compareWithModel(history, expected);
    QCOMPARE(history.droppedLines(), 0);
}

void TestTranscriptHistory::rangesAcrossBlocks()
{
    TranscriptHistory history(small());
    QString all;
    for (int i = 0; i < 2000; ++i) {
        const QString line = QString::fromUtf8("%1 سطر 😀 line").arg(i);
        history.append(line + QStringLiteral("\r\n"));
        all += line + u'\n';
    }
    QCOMPARE(history.text(0, all.size()), all);
    // Any range reads as the same range of the whole text, wherever its ends fall (inside a pair too).
    const qsizetype cuts[][2] = {{0, 1},        {5, 7000}, {12345, 12346},
                                 {4000, 41000}, {17, 17},  {all.size() - 3, all.size()}};
    for (const auto& cut : cuts)
        QCOMPARE(history.text(cut[0], cut[1]), all.mid(cut[0], cut[1] - cut[0]));
    QVERIFY(history.storedBytes() < all.toUtf8().size() / 2);
}

// clang-format off
void TestTranscriptHistory::dropsOldestAtBudget_data()
{
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("lines");

    QTest::newRow("room for all") << qint64(1 << 20) << 500;
    QTest::newRow("room for a few blocks") << qint64(12 * 1024) << 20000;
    QTest::newRow("room for less than a block") << qint64(100) << 5000;
}
// clang-format on

void TestTranscriptHistory::dropsOldestAtBudget()
{
    QFETCH(qint64, budget);
    QFETCH(int, lines);

    TranscriptHistory history(small(budget));
    Model model;
    for (int i = 0; i < lines; ++i) {
        // Text that packs poorly, so the budget is reached soon.
        const QString line =
            QStringLiteral("%1 %2").arg(i).arg(QString::number(quint64(i) * 2654435761u, 36).repeated(3));
        history.append(line + QStringLiteral("\r\n"));
        model.append(line + u'\n');
        QVERIFY(history.storedBytes() <= std::max<qint64>(budget, 0) + 2 * 4096 + 200);
    }
    // The oldest lines went first, whole blocks at a time; the open line and the newest block stay.
    QCOMPARE(history.firstLine(), history.droppedLines());
    QVERIFY(history.lineCount() >= 1);
    if (budget < 1 << 20)
        QVERIFY(history.droppedLines() > 0);
    else
        QCOMPARE(history.droppedLines(), 0);
    compareWithModel(history, model);
    // Positions and units count on from where the dropped lines left off.
    QCOMPARE(history.lineAtPosition(0), history.firstLine());
    QCOMPARE(history.text(0, history.firstPosition()), QString());
}

void TestTranscriptHistory::capsEndlessLine()
{
    TranscriptHistory history(small());
    const QString piece(1000, u'e');
    for (int i = 0; i < 600; ++i) // 600,000 characters without a line end
        history.append(piece);
    history.append(QStringLiteral("\r\nnext"));
    // Ended at the cap and gone on in new lines: nothing lost, no line past the cap.
    QCOMPARE(history.lineCount(), 600000 / TranscriptHistory::kMaxLineBytes + 2);
    QString joined;
    for (qint64 line = 0; line < history.lineCount() - 1; ++line) {
        QVERIFY(history.info(line).length <= TranscriptHistory::kMaxLineBytes);
        joined += history.lineText(line);
    }
    QCOMPARE(joined, piece.repeated(600));
    QCOMPARE(history.lineText(history.endLine() - 1), QStringLiteral("next"));
}

void TestTranscriptHistory::longLineIsShownInPieces()
{
    TranscriptHistory history(small());
    const qint64 k = TranscriptHistory::kSegmentLength;
    history.append(QStringLiteral("short\r\n") + QString(int(2 * k + 1), u'l') + QStringLiteral("\r\n") +
                   QString(int(k), u'x') + QStringLiteral("\r\n"));
    QCOMPARE(history.info(0).units(), 1);
    QCOMPARE(history.info(1).units(), 3);
    QCOMPARE(history.info(2).units(), 1);
    QCOMPARE(history.info(2).unit, 4);
    QCOMPARE(history.lineAtUnit(3), 1);
    QCOMPARE(history.endUnit(), 6); // the empty open line is a unit too
}

void TestTranscriptHistory::backgroundCompressionKeepsLines()
{
    TranscriptHistory history(small(TranscriptHistory::kDefaultBudgetBytes, true));
    Model model;
    for (int i = 0; i < 20000; ++i) {
        const QString line = QStringLiteral("<nick%1>background %2").arg(i % 50).arg(i);
        history.append(line + QStringLiteral("\r\n"));
        model.append(line + u'\n');
    }
    // Read back while the thread may still be at work (full blocks plain, waiting or packed), and after.
    QCOMPARE(history.lineText(123), model.lines[123]);
    compareWithModel(history, model);
    const qint64 before = history.storedBytes();
    history.finishCompression();
    QVERIFY(history.storedBytes() <= before);
    compareWithModel(history, model);
}

QTEST_APPLESS_MAIN(TestTranscriptHistory)
#include "tst_transcripthistory.moc"
