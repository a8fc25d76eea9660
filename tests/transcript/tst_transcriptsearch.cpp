/*
 * Runs TranscriptSearch::find over a TranscriptHistory in both directions and checks the place of
 * every match it reports. A forward search takes the first match that starts at or after the given
 * position, a backward one the last match that starts before it; either goes on round the end of
 * the text and then sets wrapped. Some tests compare with lines and columns written in a table,
 * others with a plain QString search over the same kept lines. The block size given to the history
 * decides whether a match lies in a compressed block or in the open one. Columns and positions
 * count UTF-16 units of the text without its formatting codes.
 */
#include "transcript/transcriptsearch.h"

#include <QtTest>

#include <random>

namespace {

using Direction = TranscriptSearch::Direction;

// Lines of one or two to a block, every block but the open one compressed at once.
TranscriptHistory::Options tinyBlocks(qsizetype blockBytes = 32, qint64 budget = TranscriptHistory::kDefaultBudgetBytes)
{
    TranscriptHistory::Options options;
    options.blockBytes = blockBytes;
    options.budgetBytes = budget;
    // Without the thread, which blocks are packed does not hang on timing, so a check on
    // storedBytes() gives the same answer in every run.
    options.background = false;
    return options;
}

// The lines as the transcript gets them, the last one open (no line end after it).
const QStringList kLines = {
    QStringLiteral("*** Connecting to irc.example.net"),
    QStringLiteral("<alice>Hello there"),
    QStringLiteral("<bob>hello again, HELLO"),
    QStringLiteral("<carol>nothing to see, 5 \u212A"), // the Kelvin sign
    QStringLiteral("\x02<dave>\x02 he\x03"
                   "04llo\x03 coloured"),           // "<dave> hello coloured"
    QStringLiteral("<erin>\U0001F600 smile hello"), // a character of two units first
    QStringLiteral("<frank>\u00C4rger im B\u00FCro"),
    QStringLiteral("<gina>aaaa"),
    QStringLiteral("<hank>last line hello"),
};

// Leaving the last line without an end keeps it the open line. In an empty history, line numbers
// are then the indexes into lines: the nine of kLines are 0 to 8, with no empty tenth line after
// them.
void fill(TranscriptHistory& history, const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        history.append(i + 1 < lines.size() ? lines[i] + QStringLiteral("\r\n") : lines[i]);
}

// Every match of \a text in the kept lines, overlapping ones too, by QString's own case-insensitive search.
QList<qint64> everyMatch(const TranscriptHistory& history, const QString& text)
{
    // The reference for the walking tests. QString folds the Kelvin sign to k and find() does not,
    // so the two agree only on lines without such characters. The text must not be empty, as
    // indexOf finds an empty one at every place.
    QList<qint64> matches;
    for (qint64 line = history.firstLine(); line < history.endLine(); ++line) {
        const QString plain = history.lineText(line);
        // Going on at i + 1, not past the match, keeps the overlapping ones: "aa" in "<gina>aaaa"
        // gives columns 6, 7 and 8.
        for (qsizetype i = plain.indexOf(text, 0, Qt::CaseInsensitive); i >= 0;
             i = plain.indexOf(text, i + 1, Qt::CaseInsensitive))
            matches << history.info(line).position + i;
    }
    return matches;
}

} // namespace

// Qt Test runs a slot with a _data twin once for each row of that twin. The names and types in
// QFETCH must be those given to addColumn. Each run builds its own history, so no test depends on
// another.
class TestTranscriptSearch : public QObject {
    Q_OBJECT
private slots:
    void findsInEveryBlock_data();
    void findsInEveryBlock();
    void walksEveryMatchInTurn_data();
    void walksEveryMatchInTurn();
    void walksEveryMatchOfALongLine_data();
    void walksEveryMatchOfALongLine();
    void findsNothingInDroppedLines();
    void findsInTextStillBeingCompressed();
    void emptyTextFindsNothing();
    void textOverALineEndFindsNothing_data();
    void textOverALineEndFindsNothing();
};

// clang-format off
void TestTranscriptSearch::findsInEveryBlock_data()
{
    QTest::addColumn<QString>("text");
    // The search starts at column fromColumn of line fromLine. Both are turned into one position
    // in the whole transcript before find() is called.
    QTest::addColumn<int>("fromLine");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("line");   // -1: not found
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("wrapped");

    QTest::newRow("first line, oldest block") << "connecting" << 0 << 0 << true << 0 << 4 << false;
    QTest::newRow("the open line") << "last" << 0 << 0 << true << 8 << 6 << false;
    QTest::newRow("case of the text ignored") << "HELLO" << 0 << 0 << true << 1 << 7 << false;
    // From column 6 the hello at column 5 is already behind, so the answer is the HELLO at 18:
    // five units of "<bob>", then thirteen of "hello again, ".
    QTest::newRow("case of the line ignored") << "hello" << 2 << 6 << true << 2 << 18 << false;
    QTest::newRow("a match at from is found") << "hello" << 2 << 18 << true << 2 << 18 << false;
    QTest::newRow("next, in a later block") << "hello" << 2 << 19 << true << 4 << 7 << false;
    QTest::newRow("plain text of a line with codes") << "hello" << 3 << 0 << true << 4 << 7 << false;
    QTest::newRow("colour digits are no text") << "04" << 0 << 0 << true << -1 << 0 << false;
    // "<erin>" takes columns 0 to 5, the smiling face 6 and 7 and the blank 8, so the word is at
    // 9. Counting characters instead of units would give 8.
    QTest::newRow("after two units of one character") << "smile" << 5 << 0 << true << 5 << 9 << false;
    QTest::newRow("outside ASCII, case ignored") << "\u00E4RGER" << 0 << 0 << true << 6 << 7 << false;
    // The line ends in 5, a blank and the Kelvin sign, which full Unicode case folding would turn
    // into k. The search must not match it.
    QTest::newRow("no ASCII letter outside ASCII") << "5 k" << 0 << 0 << true << -1 << 0 << false;
    QTest::newRow("overlapping, one on") << "aa" << 7 << 7 << true << 7 << 7 << false;
    QTest::newRow("previous in the same line") << "hello" << 2 << 18 << false << 2 << 5 << false;
    QTest::newRow("previous, in an earlier block") << "hello" << 4 << 0 << false << 2 << 18 << false;
    QTest::newRow("previous of a line with codes") << "hello" << 5 << 0 << false << 4 << 7 << false;
    // Only the start of a match counts: the one at 6 also covers column 7, where the search
    // begins, and is still the previous one.
    QTest::newRow("previous, overlapping") << "aa" << 7 << 7 << false << 7 << 6 << false;
    QTest::newRow("next past the end: from the top") << "hello" << 8 << 17 << true << 1 << 7 << true;
    QTest::newRow("previous before the start: from the end") << "hello" << 1 << 7 << false << 8 << 16 << true;
    QTest::newRow("the only match, round the whole") << "connecting" << 0 << 5 << true << 0 << 4 << true;
    // A backward search leaves out the match at its own starting place, so it goes all the way
    // round and comes back to that match with wrapped set. This is what a repeated search gets
    // when there is just one match.
    QTest::newRow("the only match, round backwards") << "last" << 8 << 6 << false << 8 << 6 << true;
    QTest::newRow("not there") << "zebra" << 4 << 0 << true << -1 << 0 << false;
    QTest::newRow("not there, backwards") << "zebra" << 4 << 0 << false << -1 << 0 << false;
}
// clang-format on

void TestTranscriptSearch::findsInEveryBlock()
{
    QFETCH(QString, text);
    QFETCH(int, fromLine);
    QFETCH(int, fromColumn);
    QFETCH(bool, forward);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(bool, wrapped);

    TranscriptHistory history(tinyBlocks());
    fill(history, kLines);
    // Guards the table itself: with fewer blocks, the rows about earlier and later blocks could
    // pass without leaving a single one.
    QVERIFY(history.blockCount() >= 5);
    // Every block but the open one is compressed (into more bytes than its text, at this size).
    QVERIFY(history.storedBytes() != kLines.join(u'\n').toUtf8().size());

    TranscriptSearch search(history);
    const FoundText found = search.find(FindText(text), history.info(fromLine).position + fromColumn,
                                        forward ? Direction::Forward : Direction::Backward);
    // For a text that is not there, the column and wrapped values in the row are only fillers and
    // are not compared.
    if (line < 0) {
        QVERIFY(!found.found());
        return;
    }
    QVERIFY(found.found());
    QCOMPARE(history.lineAtPosition(found.position), qint64(line));
    QCOMPARE(found.position - history.info(line).position, qint64(column));
    QCOMPARE(found.length, qint64(text.size()));
    QCOMPARE(found.wrapped, wrapped);
}

// clang-format off
void TestTranscriptSearch::walksEveryMatchInTurn_data()
{
    QTest::addColumn<qsizetype>("blockBytes");
    QTest::addColumn<bool>("withCodes"); // formatting codes in some words
    QTest::addColumn<QString>("text");

    QTest::newRow("a word, many blocks") << qsizetype(512) << true << "hello";
    // Any line is longer than one byte, so each one fills a block by itself and every step to
    // another line crosses a block border.
    QTest::newRow("a word, a line a block") << qsizetype(1) << true << "hello";
    QTest::newRow("a word, all in the open block") << qsizetype(1 << 20) << true << "hello";
    QTest::newRow("a word, no codes") << qsizetype(512) << false << "hello";
    QTest::newRow("one letter") << qsizetype(512) << true << "o";
    QTest::newRow("over a blank") << qsizetype(512) << true << "o w";
    QTest::newRow("outside ASCII") << qsizetype(512) << true << "\u00E4rger";
    QTest::newRow("outside ASCII, no codes") << qsizetype(512) << false << "\u00E4rger";
    QTest::newRow("outside ASCII, a short run") << qsizetype(512) << false << "\u00E4r";
    QTest::newRow("outside ASCII only") << qsizetype(512) << false << "\u00C4";
}
// clang-format on

void TestTranscriptSearch::walksEveryMatchInTurn()
{
    QFETCH(qsizetype, blockBytes);
    QFETCH(bool, withCodes);
    QFETCH(QString, text);

    // Words in both cases, some with codes in them and characters of two units before them.
    const QStringList words = {"hello", "HeLLo", "world", "\u00C4rger", "\u00E4RGER", "\U0001F600", "one", "two"};
    // The colour codes are written as two literals because a hex escape takes in every hex digit
    // after it: "\x034" would be one character, not \x03 and a 4.
    const QStringList codes = {"\x02", "\x1D",
                               "\x03"
                               "4",
                               "\x03"
                               "12,3",
                               "\x0F"};
    // The seed is fixed, so a failure can be repeated. The distribution may give other numbers
    // with another standard library, so the expected matches are worked out from the lines and not
    // written down.
    std::mt19937 random(7);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    TranscriptHistory history(tinyBlocks(blockBytes));
    for (int i = 0; i < 600; ++i) {
        QString line = QStringLiteral("<nick%1>").arg(i % 13);
        for (int w = below(8); w >= 0; --w) {
            QString word = words[below(int(words.size()))];
            // About one word in six gets a code. It goes in before the last unit at the latest, so
            // a code can stand at the front of a word or inside it, but not after it.
            if (withCodes && below(6) == 0)
                word.insert(below(int(word.size())), codes[below(int(codes.size()))]);
            line += word + u' ';
        }
        history.append(line + QStringLiteral("\r\n"));
    }
    const QList<qint64> expected = everyMatch(history, text);
    // Without enough matches, two empty or nearly empty lists would compare equal and prove
    // little.
    QVERIFY(expected.size() > 20);

    const FindText find(text);
    TranscriptSearch search(history);
    QList<qint64> forward;
    // Each search starts one past the last match, because a match at the starting place is found
    // again and the loop would not move on. After the last match the search comes round to the
    // first with wrapped set, which ends the loop.
    for (FoundText found = search.find(find, history.firstPosition(), Direction::Forward);
         found.found() && !found.wrapped; found = search.find(find, found.position + 1, Direction::Forward))
        forward << found.position;
    QCOMPARE(forward, expected);

    QList<qint64> backward;
    // Backwards the match position itself is passed on, since a match starting there is left out;
    // passing position - 1 would skip an overlapping neighbour. Prepending puts the places in the
    // ascending order of expected.
    for (FoundText found = search.find(find, history.endPosition(), Direction::Backward);
         found.found() && !found.wrapped; found = search.find(find, found.position, Direction::Backward))
        backward.prepend(found.position);
    QCOMPARE(backward, expected);
}

// clang-format off
void TestTranscriptSearch::walksEveryMatchOfALongLine_data()
{
    QTest::addColumn<QString>("piece"); // repeated to make the long line
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << "hello world " << "o";
    // One piece is 10 units but 13 bytes of UTF-8, so the byte offset and the column of a match
    // drift three further apart with each repeat.
    QTest::newRow("characters of two and four bytes before each match")
        << "\u00E4\U0001F600 hello " << "hello";
    QTest::newRow("codes in the line") << "\x02he\x02llo \u00FC " << "hello";
    QTest::newRow("a text outside ASCII") << "gr\u00FC\u00DFe \u00C4rger " << "\u00E4rger";
}
// clang-format on

void TestTranscriptSearch::walksEveryMatchOfALongLine()
{
    QFETCH(QString, piece);
    QFETCH(QString, text);
    // One line of sixty thousand characters between short ones, all in the open block.
    QString line = QStringLiteral("<alice>");
    while (line.size() < 60000)
        line += piece;
    TranscriptHistory history(tinyBlocks(1 << 20));
    fill(history, {QStringLiteral("<bob>hello first"), line, QStringLiteral("<carol>hello last")});
    const QList<qint64> expected = everyMatch(history, text);
    // This also keeps stride below at five or more. With under 200 matches it would be 0 and the
    // loop would never end.
    QVERIFY(expected.size() > 1000);

    const FindText find(text);
    TranscriptSearch search(history);
    // One search backwards from the end visits every match of the block: the places of all of them in
    // their line cost one pass over it.
    const FoundText last = search.find(find, history.endPosition(), Direction::Backward);
    QCOMPARE(last.position, expected.last());
    const qint64 bytes = line.toUtf8().size();
    // The limit is for one search, so the count is read before any other is made. Measuring each
    // match from the start of the line would step over about half the line for every match,
    // thousands of times the limit's two passes.
    QVERIFY2(search.steppedOver() <= 2 * bytes,
             qPrintable(QStringLiteral("%1 stepped over in a line of %2 bytes").arg(search.steppedOver()).arg(bytes)));

    // Each search reads the block from its start: some two hundred matches through the line, and the one after
    // each, stand for all of them.
    const qsizetype stride = expected.size() / 200;
    // Stopping at i + 1 keeps expected[i + 1] inside the list for the last two checks.
    for (qsizetype i = 0; i + 1 < expected.size(); i += stride) {
        QCOMPARE(search.find(find, expected[i], Direction::Forward).position, expected[i]);
        QCOMPARE(search.find(find, expected[i] + 1, Direction::Forward).position, expected[i + 1]);
        QCOMPARE(search.find(find, expected[i + 1], Direction::Backward).position, expected[i]);
    }
}

void TestTranscriptSearch::findsNothingInDroppedLines()
{
    // The oldest blocks go to keep the budget: a text only they held is found nowhere, the kept lines still are.
    TranscriptHistory history(tinyBlocks(256, 2048));
    history.append(QStringLiteral("<alice>the first and only pineapple\r\n"));
    for (int i = 0; i < 400; ++i)
        history.append(QStringLiteral("<bob>line %1 of many, with a melon\r\n").arg(i));
    QVERIFY(history.droppedLines() > 0);

    TranscriptSearch search(history);
    QVERIFY(!search.find(FindText(u"pineapple"), history.firstPosition(), Direction::Forward).found());
    const FoundText melon = search.find(FindText(u"MELON"), history.firstPosition(), Direction::Forward);
    QVERIFY(melon.found());
    // Every melon line matches, so the first answer must lie in the oldest line still kept. A
    // later line would mean that the search skipped text at the border of the dropped part.
    QCOMPARE(history.lineAtPosition(melon.position), history.firstLine());
}

void TestTranscriptSearch::findsInTextStillBeingCompressed()
{
    // Full blocks go to the compressing thread: a search reads the ones done and the ones not done alike.
    TranscriptHistory::Options options = tinyBlocks(4096);
    // The 3000 lines make well over 100,000 bytes, many blocks of 4096, so the thread may still
    // have work when the first search starts.
    options.background = true;
    TranscriptHistory history(options);
    history.append(QStringLiteral("<alice>the needle\r\n"));
    for (int i = 0; i < 3000; ++i)
        history.append(QStringLiteral("<bob>hay number %1, nothing but hay\r\n").arg(i));
    TranscriptSearch search(history);
    const FindText needle(u"Needle");
    // The needle is in the oldest line, so going backwards from the end leads through all the
    // other blocks, packed or not, before it is found.
    const FoundText early = search.find(needle, history.endPosition(), Direction::Backward);
    QVERIFY(early.found());
    history.finishCompression();
    const FoundText late = search.find(needle, history.endPosition(), Direction::Backward);
    // Packing the rest of the blocks must not move any text: positions taken before it stay valid
    // after it.
    QCOMPARE(late.position, early.position);
    QCOMPARE(history.lineAtPosition(late.position), qint64(0));
}

void TestTranscriptSearch::emptyTextFindsNothing()
{
    TranscriptHistory history(tinyBlocks());
    // The history has text in it, so finding nothing comes from the search text and not from an
    // empty transcript.
    fill(history, kLines);
    TranscriptSearch search(history);
    QVERIFY(!search.find(FindText(), history.firstPosition(), Direction::Forward).found());
    QVERIFY(!search.find(FindText(u""), history.endPosition(), Direction::Backward).found());
}

// clang-format off
void TestTranscriptSearch::textOverALineEndFindsNothing_data()
{
    QTest::addColumn<qsizetype>("blockBytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("a line end alone, compressed blocks") << qsizetype(32) << "\n";
    QTest::newRow("a line end alone, one open block") << qsizetype(1 << 20) << "\n";
    QTest::newRow("the end of a line and the start of the next") << qsizetype(1 << 20) << "HELLO\n<carol>";
    QTest::newRow("outside ASCII, over a line end") << qsizetype(1 << 20) << "B\u00FCro\n<gina>";
    // fill() ends lines with CR LF, but neither character belongs to the text of a line, so it
    // cannot be found.
    QTest::newRow("a carriage return") << qsizetype(32) << "\r";
}
// clang-format on

void TestTranscriptSearch::textOverALineEndFindsNothing()
{
    QFETCH(qsizetype, blockBytes);
    QFETCH(QString, text);

    TranscriptHistory history(tinyBlocks(blockBytes));
    fill(history, kLines);
    TranscriptSearch search(history);
    const FindText find(text);
    QVERIFY(!search.find(find, history.firstPosition(), Direction::Forward).found());
    QVERIFY(!search.find(find, history.endPosition(), Direction::Backward).found());
}

QTEST_GUILESS_MAIN(TestTranscriptSearch)
#include "tst_transcriptsearch.moc"
