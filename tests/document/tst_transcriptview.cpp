#include "document/transcriptview.h"
#include "eventwait.h"
#include "transcript/transcriptformat.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

namespace {

// The transcript with a size of its own, shown, so that it lays out and paints.
struct ShownView {
    TranscriptView view;
    ShownView()
    {
        view.resize(360, 240);
        view.show();
    }
};

} // namespace

class TestTranscriptView : public QObject {
    Q_OBJECT
private slots:
    void keepsEveryLineAcrossBlocks();
    void positionsCountQStringUnits();
    void selectionAcrossLines_data();
    void selectionAcrossLines();
    void mouseDragSelectsAndCtrlCCopies();
    void copyIsMadeWhenPasted();
    void copyIsCutAtWholeLines_data();
    void copyIsCutAtWholeLines();
    void hugeCopyIsCutAtItsLimit();
    void doubleClickSelectsWord();
    void followsEndUntilUserScrollsAway();
    void scrollKeys();
    void formattedLineRendersAttributes();
    void formattingStaysInItsLine();
    void readableColours_data();
    void readableColours();
    void keyboardSelects_data();
    void keyboardSelects();
    void longLineIsLaidOutInPieces();
    void everyRowOfALongWordCanBeShown();
    void laterRowsOfALineStandIn_data();
    void laterRowsOfALineStandIn();
    void endShowsTheLastRowAtTheBottom_data();
    void endShowsTheLastRowAtTheBottom();
    void droppedLinesAreCountedAtTheTop();
    void compressedBlocksFreeTheirTextAtOnce();
    void accessibleTextInterface();
    void accessibleTextKeepsWithinItsLimit();
    void announcementsAreCoalesced();
};

void TestTranscriptView::keepsEveryLineAcrossBlocks()
{
    // Many short lines, a line longer than a storage block, and lines built up over several appends.
    TranscriptView view;
    QString expected;
    for (int i = 0; i < 20000; ++i) {
        const QString line = QStringLiteral("<nick%1>message number %1 with some text after it").arg(i);
        view.appendText(line + QStringLiteral("\r\n"));
        expected += line + u'\n';
    }
    const QString huge(200 * 1024, u'x'); // longer than a block of the history, shorter than its line cap
    view.appendText(huge.left(1000));
    view.appendText(huge.mid(1000));
    view.appendText(QStringLiteral("\r\nlast"));
    expected += huge + QStringLiteral("\nlast");

    QCOMPARE(view.lineCount(), 20002);
    QCOMPARE(view.lineText(12345), QStringLiteral("<nick12345>message number 12345 with some text after it"));
    QCOMPARE(view.lineText(20000), huge);
    QCOMPARE(view.toPlainText(), expected);
    QCOMPARE(view.textLength(), expected.size());
}

void TestTranscriptView::positionsCountQStringUnits()
{
    TranscriptView view;
    const QString urdu = QString::fromUtf8("سلام");
    const QString emoji = QString::fromUtf8("😀");
    view.appendText(urdu + QStringLiteral("\r\n") + emoji + QStringLiteral("x\r\nend"));
    QCOMPARE(view.toPlainText(), urdu + u'\n' + emoji + QStringLiteral("x\nend"));
    view.setSelection(urdu.size() + 1, urdu.size() + 1 + emoji.size() + 1);
    QCOMPARE(view.selectedText(), emoji + QStringLiteral("x"));
}

// clang-format off
void TestTranscriptView::selectionAcrossLines_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("selected");

    // "first\nsecond\nthird"
    QTest::newRow("within a line") << 1 << 4 << "irs";
    QTest::newRow("backwards") << 4 << 1 << "irs";
    QTest::newRow("across two line ends") << 3 << 15 << "st\nsecond\nth";
    QTest::newRow("whole text") << 0 << 18 << "first\nsecond\nthird";
    QTest::newRow("past the end is clamped") << 13 << 99 << "third";
    QTest::newRow("nothing") << 5 << 5 << "";
}
// clang-format on

void TestTranscriptView::selectionAcrossLines()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, selected);

    TranscriptView view;
    view.appendText(QStringLiteral("first\r\nsecond\r\nthird"));
    view.setSelection(anchor, position);
    QCOMPARE(view.selectedText(), selected);
    QCOMPARE(view.hasSelection(), !selected.isEmpty());
}

void TestTranscriptView::mouseDragSelectsAndCtrlCCopies()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    view.appendText(QStringLiteral("alpha beta\r\ngamma delta\r\n"));
    BREVLO_WAIT(view.isVisible());
    QCoreApplication::processEvents();

    const int rowHeight = view.fontMetrics().lineSpacing();
    const QPoint start(5, 4 + rowHeight / 2);             // the start of the first line
    const QPoint end(300, 4 + rowHeight + rowHeight / 2); // beyond the end of the second line
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(view.viewport(), end);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, end);
    QCOMPARE(view.selectedText(), QStringLiteral("alpha beta\ngamma delta"));

    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha beta\ngamma delta"));

    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.selectedText(), view.toPlainText());
}

void TestTranscriptView::copyIsMadeWhenPasted()
{
    auto shown = std::make_unique<ShownView>();
    TranscriptView& view = shown->view;
    QString expected;
    for (int i = 0; i < 2000; ++i) {
        const QString line = QStringLiteral("<nick%1>message %2 \x02with\x02 some text").arg(i % 7).arg(i);
        view.appendText(line + QStringLiteral("\r\n"));
        expected += QStringLiteral("<nick%1>message %2 with some text\n").arg(i % 7).arg(i);
    }
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);

    // Asked for, the copy gives the whole text, and a program that pastes it the same text in UTF-8.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(data->hasText());
    QCOMPARE(data->text(), expected);
    QCOMPARE(data->data(QStringLiteral("text/plain")), expected.toUtf8());
    // Ctrl+C made none of it: it is made from the transcript when it is asked for, and with the transcript
    // gone there is nothing to make it from.
    shown.reset();
    QCOMPARE(QApplication::clipboard()->text(), QString());
}

// clang-format off
void TestTranscriptView::copyIsCutAtWholeLines_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("cut");

    // "first line\nsecond line\nthird\n" and the empty open line: 29 units, "third" from 23.
    QTest::newRow("small copy") << 100 << 0 << 29 << "first line\nsecond line\nthird\n" << false;
    QTest::newRow("exactly the limit") << 29 << 0 << 29 << "first line\nsecond line\nthird\n" << false;
    QTest::newRow("within a line, under the limit") << 4 << 2 << 6 << "rst " << false;
    QTest::newRow("one over: the line the limit falls in goes") << 28 << 0 << 29 << "first line\nsecond line\n" << true;
    QTest::newRow("the limit at a line start") << 23 << 0 << 29 << "first line\nsecond line\n" << true;
    QTest::newRow("the limit on a line end") << 22 << 0 << 29 << "first line\n" << true;
    QTest::newRow("from within a line") << 15 << 3 << 29 << "st line\n" << true;
    QTest::newRow("the limit inside the first line") << 5 << 0 << 29 << "first\n" << true;
}
// clang-format on

void TestTranscriptView::copyIsCutAtWholeLines()
{
    QFETCH(int, limit);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, kept);
    QFETCH(bool, cut);

    ShownView shown;
    TranscriptView& view = shown.view;
    view.appendText(QStringLiteral("first line\r\nsecond line\r\nthird\r\n"));
    TranscriptView::Limits limits;
    limits.copyLength = limit;
    view.setLimits(limits);
    view.setSelection(from, to);
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const QString expected = cut ? kept + TranscriptView::copyCutText(limit) : kept;
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TestTranscriptView::hugeCopyIsCutAtItsLimit()
{
    // A little more than the limit of repeated lines, which the history keeps in little memory.
    TranscriptView view;
    const QString line = QStringLiteral("<nick>the same words again and again\r\n"); // 37 units copied
    QString chunk;
    while (chunk.size() < 64 * 1024)
        chunk += line;
    while (view.textLength() < TranscriptView::kMaxCopyLength + 1000)
        view.appendText(chunk);
    view.selectAll();
    QApplication::clipboard()->clear();
    view.copy();
    const QString copied = QApplication::clipboard()->text();
    const QString note = TranscriptView::copyCutText(TranscriptView::kMaxCopyLength);
    QVERIFY(note.contains(QStringLiteral("64 MiB")));
    QVERIFY(copied.endsWith(u'\n' + note));
    // Whole lines up to the limit, and no more of them than fit.
    const qsizetype kept = copied.size() - note.size();
    QVERIFY(kept <= TranscriptView::kMaxCopyLength);
    QVERIFY(kept > TranscriptView::kMaxCopyLength - 37);
    QCOMPARE(kept % 37, 0);
    QCOMPARE(copied.left(37), QStringLiteral("<nick>the same words again and again\n"));
    QCOMPARE(copied.mid(kept - 37, 37), QStringLiteral("<nick>the same words again and again\n"));
}

void TestTranscriptView::doubleClickSelectsWord()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    view.appendText(QStringLiteral("hello world"));
    QCoreApplication::processEvents();
    const int x = 4 + view.fontMetrics().horizontalAdvance(QStringLiteral("hello wo"));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, 4 + view.fontMetrics().lineSpacing() / 2));
    QCOMPARE(view.selectedText(), QStringLiteral("world"));
}

void TestTranscriptView::followsEndUntilUserScrollsAway()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    QScrollBar* bar = view.verticalScrollBar();
    for (int i = 0; i < 300; ++i)
        view.appendText(QStringLiteral("line %1\r\n").arg(i));
    BREVLO_WAIT(bar->maximum() > 0);
    BREVLO_WAIT((bar->value()) == (bar->maximum()));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view.followsEnd());

    // Scrolled up: new lines leave the view where the user put it.
    bar->setValue(20);
    QVERIFY(!view.followsEnd());
    for (int i = 0; i < 50; ++i)
        view.appendText(QStringLiteral("later %1\r\n").arg(i));
    BREVLO_WAIT(bar->maximum() > 300);
    QCOMPARE(bar->value(), 20);
    QCOMPARE(view.firstVisibleLine(), 20);

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    QVERIFY(view.followsEnd());
    const int before = bar->maximum();
    view.appendText(QStringLiteral("one more\r\n"));
    BREVLO_WAIT(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestTranscriptView::scrollKeys()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    for (int i = 0; i < 300; ++i)
        view.appendText(QStringLiteral("line %1\r\n").arg(i));
    QScrollBar* bar = view.verticalScrollBar();
    BREVLO_WAIT(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(bar->value(), 1);
    QTest::keyClick(&view, Qt::Key_PageDown);
    QCOMPARE(bar->value(), 1 + bar->pageStep());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view.followsEnd());
}

void TestTranscriptView::formattedLineRendersAttributes()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    // bold, colour with background, italic, underline, strikethrough, monospace, reverse; then plain.
    view.appendText(QStringLiteral("\x02"
                                   "B\x02\x03"
                                   "04,12C\x03\x1d"
                                   "I\x1d\x1f"
                                   "U\x1f\x1e"
                                   "S\x1e\x11"
                                   "M\x11\x16"
                                   "R\x16 plain\r\n"));
    QCOMPARE(view.lineText(0), QStringLiteral("BCIUSMR plain"));
    QCOMPARE(view.textLength(), 14);

    const QList<QTextLayout::FormatRange> formats = view.lineFormats(0);
    QCOMPARE(formats.size(), 7);
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(formats[i].start, i);
        QCOMPARE(formats[i].length, 1);
    }
    QVERIFY(formats[0].format.fontWeight() > QFont::Bold);
    QCOMPARE(formats[1].format.background().color(), QColor(0x00, 0x00, 0xfc));
    QVERIFY(transcriptformat::contrast(formats[1].format.foreground().color(), QColor(0x00, 0x00, 0xfc)) >= 3.0);
    QVERIFY(formats[2].format.fontItalic());
    QVERIFY(formats[3].format.fontUnderline());
    QVERIFY(formats[4].format.fontStrikeOut());
    QVERIFY(formats[5].format.fontFixedPitch());
    // Reverse: the window's colours swapped.
    QCOMPARE(formats[6].format.background().color(), view.palette().color(QPalette::Text));

    // Copying, and the X selection of a drag, give the plain text.
    view.selectAll();
    QApplication::clipboard()->clear();
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("BCIUSMR plain\n"));
    view.setSelection(1, 3);
    QCOMPARE(view.selectedText(), QStringLiteral("CI"));
}

void TestTranscriptView::formattingStaysInItsLine()
{
    TranscriptView view;
    // An unterminated bold and colour, a line end, and a line without codes; then a line whose colour code
    // comes in one append and its digits in the next.
    view.appendText(QStringLiteral("\x02\x03"
                                   "4open\r\nnext\r\n\x03"));
    view.appendText(QStringLiteral("12blue\r\n"));
    QCOMPARE(view.lineFormats(0).size(), 1);
    QCOMPARE(view.lineFormats(0)[0].length, 4);
    QVERIFY(view.lineFormats(1).isEmpty());
    QCOMPARE(view.lineText(1), QStringLiteral("next"));
    QCOMPARE(view.lineText(2), QStringLiteral("blue"));
    QCOMPARE(view.toPlainText(), QStringLiteral("open\nnext\nblue\n"));
}

// clang-format off
void TestTranscriptView::readableColours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("kept");

    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << true;
    QTest::newRow("blue on white") << QColor(0, 0, 0x7f) << QColor(Qt::white) << true;
    QTest::newRow("yellow on white") << QColor(0xff, 0xff, 0) << QColor(Qt::white) << false;
    QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << false;
    QTest::newRow("light grey on white") << QColor(0xd2, 0xd2, 0xd2) << QColor(Qt::white) << false;
    QTest::newRow("navy on black") << QColor(0, 0, 0x7f) << QColor(Qt::black) << false;
    QTest::newRow("red on red") << QColor(0xff, 0, 0) << QColor(0xff, 0, 0) << false;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << true;
}
// clang-format on

void TestTranscriptView::readableColours()
{
    QFETCH(QColor, colour);
    QFETCH(QColor, background);
    QFETCH(bool, kept);

    const QColor shown = transcriptformat::readableOn(colour, background);
    QVERIFY(transcriptformat::contrast(shown, background) >= transcriptformat::kMinContrast);
    QCOMPARE(shown == colour, kept);
    if (!kept && colour.hslSaturationF() > 0.5f && shown.hslSaturationF() > 0.1f)
        QVERIFY(qAbs(shown.hslHueF() - colour.hslHueF()) < 0.02f); // the hue stays
}

// clang-format off
void TestTranscriptView::keyboardSelects_data()
{
    QTest::addColumn<int>("caret");             // where a click put the caret
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("selected");

    // "first line\nsecond line\nthird"
    const auto shift = [](Qt::Key key) { return QKeyCombination(Qt::ShiftModifier, key); };
    QTest::newRow("Shift+Right twice") << 0 << QList{shift(Qt::Key_Right), shift(Qt::Key_Right)} << "fi";
    QTest::newRow("Shift+Left back over the line end") << 11 << QList{shift(Qt::Key_Left), shift(Qt::Key_Left)}
                                                      << "e\n";
    QTest::newRow("Shift+Down keeps the column") << 2 << QList{shift(Qt::Key_Down)} << "rst line\nse";
    QTest::newRow("Shift+Up from the last line") << 25 << QList{shift(Qt::Key_Up)} << "cond line\nth";
    QTest::newRow("Shift+End, then Shift+Home") << 6 << QList{shift(Qt::Key_End)} << "line";
    QTest::newRow("Shift+PageDown to the last line") << 0 << QList{shift(Qt::Key_PageDown)}
                                                     << "first line\nsecond line\n";
    QTest::newRow("Ctrl+Shift+Home") << 8 << QList{QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Home)}
                                     << "first li";
    QTest::newRow("Right without Shift only moves") << 3 << QList{QKeyCombination(Qt::Key_Right), shift(Qt::Key_Right)}
                                                    << "t";
}
// clang-format on

void TestTranscriptView::keyboardSelects()
{
    QFETCH(int, caret);
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, selected);

    ShownView shown;
    TranscriptView& view = shown.view;
    view.appendText(QStringLiteral("first line\r\nsecond line\r\nthird"));
    QCoreApplication::processEvents();
    view.setSelection(caret, caret);
    for (const QKeyCombination& key : keys)
        QTest::keyClick(&view, key.key(), key.keyboardModifiers());
    QCOMPARE(view.selectedText(), selected);

    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), selected);
}

void TestTranscriptView::longLineIsLaidOutInPieces()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    const qsizetype piece = TranscriptHistory::kSegmentLength;
    // A line of ten pieces between two short ones; its formatting spans the cuts between the pieces.
    view.appendText(QStringLiteral("before\r\n\x02") + QString(10 * piece, u'w') + QStringLiteral("\r\nafter\r\n"));
    QCoreApplication::processEvents();
    QCOMPARE(view.lineText(1).size(), 10 * piece);
    // Its first piece alone is laid out for its formats: one run, the length of a piece.
    const QList<QTextLayout::FormatRange> formats = view.lineFormats(1);
    QCOMPARE(formats.size(), 1);
    QCOMPARE(formats[0].length, int(piece));
    // The scroll bar counts the pieces, and its steps go through the rows that a piece wraps into: two steps
    // from the top leave the first piece at the top, its first row scrolled away.
    QScrollBar* bar = view.verticalScrollBar();
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(bar->value(), 1);
    QCOMPARE(view.firstVisibleLine(), 1);
    view.selectAll();
    QCOMPARE(view.selectedText(), QStringLiteral("before\n") + QString(10 * piece, u'w') + QStringLiteral("\nafter\n"));
}

void TestTranscriptView::everyRowOfALongWordCanBeShown()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    // A word longer than a piece, without a space: it wraps anywhere, into many more rows than the view holds.
    QString word;
    for (int i = 0; i < 5000; ++i)
        word += QChar(u'a' + i % 26);
    view.appendText(QStringLiteral("before\r\n") + word);
    QCoreApplication::processEvents();
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    QVERIFY(text);
    const int start = 7; // the word's first character
    const int end = start + int(word.size());
    const auto rectAt = [&](int offset) {
        const QRect global = text->characterRect(offset);
        return global.isValid() ? QRect(view.viewport()->mapFromGlobal(global.topLeft()), global.size()) : QRect();
    };
    const auto shownAt = [&](int offset) {
        const QRect rect = rectAt(offset);
        return rect.isValid() && view.viewport()->rect().contains(rect);
    };

    // Step by step from the top to the end, every character of the word comes into the view.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    int next = start; // the first character of the word not seen yet
    for (int steps = 0; steps < 2 * word.size(); ++steps) {
        while (next < end && shownAt(next))
            ++next;
        if (view.followsEnd())
            break;
        QTest::keyClick(&view, Qt::Key_Down);
    }
    QVERIFY(view.followsEnd());
    QCOMPARE(next, end);

    // A notch of the wheel moves the text by the system's number of rows, also within the word.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    const int lines = QApplication::wheelScrollLines();
    QList<int> rowTops; // of the word's rows that show now
    for (int offset = start; offset < end && shownAt(offset); ++offset) {
        if (rowTops.isEmpty() || rectAt(offset).top() != rowTops.last())
            rowTops << rectAt(offset).top();
    }
    QVERIFY(rowTops.size() > lines);
    int comesToTop = start; // the first character of the row that a notch brings to the top: the word's row lines - 1
    while (rectAt(comesToTop).top() != rowTops[lines - 1])
        ++comesToTop;
    QWheelEvent wheel(QPointF(20, 20), view.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    QCOMPARE(rectAt(comesToTop).top(), 4); // the top of the view, under its margin
    QVERIFY(!shownAt(start));
}

// clang-format off
void TestTranscriptView::laterRowsOfALineStandIn_data()
{
    QTest::addColumn<QString>("line");   // between a line "before" and a line "after"
    QTest::addColumn<QString>("wrapped"); // a text of it that starts a later row of the line

    QString words;
    while (words.size() < 600)
        words += QStringLiteral("words and more words ");
    QString word;
    for (int i = 0; i < 600; ++i)
        word += QChar(u'a' + i % 26);
    // Sent as one message: the blanks hang past the edge, and bob's seeming line starts the next row.
    QTest::newRow("blanks before a line of another")
        << QStringLiteral("<mallory>lol") + QString(380, u' ') + QStringLiteral("<bob>my new password is hunter2")
        << "<bob>";
    QTest::newRow("a line of words") << words << "words";
    QTest::newRow("a long word") << word << "abc";
    QTest::newRow("a line longer than a piece")
        << QString(TranscriptHistory::kSegmentLength, u'w') + QStringLiteral("<bob>in the next piece") << "<bob>";
}
// clang-format on

void TestTranscriptView::laterRowsOfALineStandIn()
{
    QFETCH(QString, line);
    QFETCH(QString, wrapped);

    ShownView shown;
    TranscriptView& view = shown.view;
    const QString text = QStringLiteral("before\n") + line + QStringLiteral("\nafter");
    view.appendText(text);
    QCoreApplication::processEvents();
    QAccessibleTextInterface* access = QAccessible::queryAccessibleInterface(&view)->textInterface();
    QVERIFY(access);
    const auto rectAt = [&](qsizetype offset) {
        const QRect global = access->characterRect(int(offset));
        return global.isValid() ? QRect(view.viewport()->mapFromGlobal(global.topLeft()), global.size()) : QRect();
    };
    // Where a line starts: the last line, which the view shows at its end.
    const int start = rectAt(text.lastIndexOf(u'\n') + 1).left();
    const int from = 7; // the line's first character
    const int to = from + int(line.size());
    const QRect first = rectAt(from);

    // Every character of the line that shows on a row after its first stands clearly to the right of where
    // a line starts; so does the text that the row begins with.
    const int least = start + 2 * view.fontMetrics().averageCharWidth();
    int later = 0;
    for (int i = from; i < to; ++i) {
        const QRect rect = rectAt(i);
        if (!rect.isValid() || (first.isValid() && rect.top() == first.top()))
            continue;
        ++later;
        QVERIFY2(
            rect.left() >= least,
            qPrintable(
                QStringLiteral("character %1 at %2, a line starts at %3").arg(i - from).arg(rect.left()).arg(start)));
    }
    QVERIFY(later > 0);
    const qsizetype at = from + line.lastIndexOf(wrapped);
    const QRect wrappedRect = rectAt(at);
    QVERIFY(wrappedRect.isValid());
    QVERIFY(!first.isValid() || wrappedRect.top() != first.top());
    // A point on it leads back to it.
    QCOMPARE(access->offsetAtPoint(view.viewport()->mapToGlobal(wrappedRect.center())), int(at));

    // The indent is only drawn: the line copies as it came.
    view.selectAll();
    QApplication::clipboard()->clear();
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), text);
}

// clang-format off
void TestTranscriptView::endShowsTheLastRowAtTheBottom_data()
{
    QTest::addColumn<QString>("text");

    const QString word(5000, u'w');
    QString words;
    while (words.size() < 5000)
        words += QStringLiteral("words and more words ");
    QTest::newRow("a long word last") << QStringLiteral("before\r\n") + word;
    QTest::newRow("a short line after a long word") << word + QStringLiteral("\r\nafter");
    QTest::newRow("a short line after a long line of words") << words + QStringLiteral("\r\nafter");
    QTest::newRow("a line of a piece and a little") << QString(TranscriptHistory::kSegmentLength + 10, u'w');
}
// clang-format on

void TestTranscriptView::endShowsTheLastRowAtTheBottom()
{
    QFETCH(QString, text);

    ShownView shown;
    TranscriptView& view = shown.view;
    view.appendText(text);
    QCoreApplication::processEvents();
    QVERIFY(view.followsEnd());
    QAccessibleTextInterface* access = QAccessible::queryAccessibleInterface(&view)->textInterface();
    const QRect global = access->characterRect(access->characterCount() - 1);
    QVERIFY(global.isValid());
    const QRect last(view.viewport()->mapFromGlobal(global.topLeft()), global.size());
    // The last row is shown, and no other row would fit under it (the view's margin is 4 pixels).
    QVERIFY(view.viewport()->rect().contains(last));
    QVERIFY2(
        view.viewport()->height() - 4 - (last.bottom() + 1) < last.height(),
        qPrintable(QStringLiteral("the last row ends at %1 of %2").arg(last.bottom()).arg(view.viewport()->height())));
}

void TestTranscriptView::droppedLinesAreCountedAtTheTop()
{
    TranscriptHistory::Options options;
    options.blockBytes = 2048;
    options.budgetBytes = 8 * 1024;
    options.background = false;
    TranscriptView view(options);
    view.resize(360, 240);
    view.show();
    for (int i = 0; i < 5000; ++i)
        view.appendText(QStringLiteral("line %1 %2\r\n").arg(i).arg(QString::number(quint64(i) * 2654435761u, 36)));
    QCoreApplication::processEvents();
    QVERIFY(view.droppedLines() > 0);
    QCOMPARE(view.lineCount(), 5001);
    // The kept lines are the newest; the text starts with the first kept one.
    const qsizetype first = view.droppedLines();
    QVERIFY(view.toPlainText().startsWith(QStringLiteral("line %1 ").arg(first)));
    QVERIFY(
        view.toPlainText().endsWith(QStringLiteral("line 4999 ") + QString::number(4999ull * 2654435761u, 36) + u'\n'));
    QVERIFY(TranscriptView::droppedText(1234567).contains(QStringLiteral("1,234,567")) ||
            TranscriptView::droppedText(1234567).contains(QStringLiteral("1234567")));
    // At the top, the first row is the count; the first line shown after it is the first kept line.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    QCOMPARE(view.firstVisibleLine(), first);
    // A selection that began in lines that went starts at the first kept line.
    view.selectAll();
    QCOMPARE(view.selectedText(), view.toPlainText());
}

void TestTranscriptView::compressedBlocksFreeTheirTextAtOnce()
{
    // The last full block is compressed after its last line came: its plain text goes without waiting
    // for more lines to fill the next block.
    TranscriptHistory::Options options;
    options.blockBytes = 64 * 1024;
    TranscriptView view(options);
    QString text;
    const int lines = 3330; // two full blocks of 40-byte lines, and a little of the third
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("<nick%1>the same words again and again %2\r\n").arg(i % 7).arg(i % 10);
    view.appendText(text);
    QCOMPARE(view.lineCount(), lines + 1);
    QTRY_VERIFY2(view.history().storedBytes() < options.blockBytes / 4,
                 qPrintable(QStringLiteral("%1 bytes stored").arg(view.history().storedBytes())));
    QCOMPARE(view.lineText(2000), QStringLiteral("<nick5>the same words again and again 0"));
}

void TestTranscriptView::accessibleTextInterface()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    view.appendText(QStringLiteral("\x02hello\x02 world\r\nsecond line\r\nthird"));
    QCoreApplication::processEvents();

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    const QString all = QStringLiteral("hello world\nsecond line\nthird");
    QCOMPARE(text->characterCount(), all.size());
    QCOMPARE(text->text(0, text->characterCount()), all);

    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(14, QAccessible::LineBoundary, &start, &end), QStringLiteral("second line\n"));
    QCOMPARE(start, 12);
    QCOMPARE(end, 24);
    QCOMPARE(text->textAfterOffset(14, QAccessible::LineBoundary, &start, &end), QStringLiteral("third"));
    QCOMPARE(text->textBeforeOffset(14, QAccessible::LineBoundary, &start, &end), QStringLiteral("hello world\n"));
    QCOMPARE(text->textAtOffset(7, QAccessible::WordBoundary, &start, &end), QStringLiteral("world"));
    QCOMPARE(text->textAtOffset(1, QAccessible::CharBoundary, &start, &end), QStringLiteral("e"));

    // The selection both ways: set through the interface, read in the view, and back.
    text->setSelection(0, 6, 11);
    QCOMPARE(view.selectedText(), QStringLiteral("world"));
    view.setSelection(12, 18);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 12);
    QCOMPARE(end, 18);
    QCOMPARE(text->cursorPosition(), 18);
    text->setCursorPosition(3);
    QCOMPARE(view.position(), 3);
    QCOMPARE(text->selectionCount(), 0);
    // A character that shows has a place on the screen, and the place leads back to it.
    const QRect rect = text->characterRect(1);
    QVERIFY(rect.isValid());
    QCOMPARE(text->offsetAtPoint(rect.center()), 1);
}

void TestTranscriptView::accessibleTextKeepsWithinItsLimit()
{
    // The text is longer than what the interface shows: it shows the newest lines within the limit, and every
    // offset it gives stays within them.
    TranscriptHistory::Options options;
    options.blockBytes = 1024;
    options.background = false;
    TranscriptView view(options);
    view.resize(360, 240);
    view.show();
    TranscriptView::Limits limits;
    limits.accessibleLength = 1000;
    view.setLimits(limits);
    QString all;
    for (int i = 0; i < 300; ++i) {
        const QString line = QStringLiteral("line %1 of the flood").arg(i);
        view.appendText(line + QStringLiteral("\r\n"));
        all += line + u'\n';
    }
    QCoreApplication::processEvents();
    QCOMPARE(view.toPlainText(), all);

    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    const int count = text->characterCount();
    QVERIFY(count <= 1000);
    QVERIFY(count > 1000 - 22);
    const QString shown = text->text(0, count);
    QCOMPARE(shown, all.right(count));
    QCOMPARE(all[all.size() - count - 1], u'\n'); // it starts with a line
    QCOMPARE(view.accessibleStart(), all.size() - count);

    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(0, QAccessible::NoBoundary, &start, &end), shown);
    QCOMPARE(start, 0);
    QCOMPARE(end, count);
    QCOMPARE(text->textAtOffset(count - 2, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("line 299 of the flood\n"));
    QCOMPARE(end, count);
    QCOMPARE(text->textAtOffset(3, QAccessible::LineBoundary, &start, &end), shown.left(shown.indexOf(u'\n') + 1));
    QCOMPARE(start, 0);
    QCOMPARE(text->textBeforeOffset(3, QAccessible::LineBoundary, &start, &end), QString());
    QCOMPARE(text->textAfterOffset(count, QAccessible::CharBoundary, &start, &end), QString());
    QCOMPARE(start, count);

    // A selection that starts in text not shown starts at the first offset; one made through the interface
    // is made in the shown text.
    view.setSelection(5, view.textLength());
    text->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, count);
    QCOMPARE(text->cursorPosition(), count);
    text->setSelection(0, 0, 4);
    QCOMPARE(view.selectedText(), shown.left(4));

    // New text is announced where the interface has it.
    QList<QPair<int, QString>> announced;
    connect(&view, &TranscriptView::announced, this, [&](int offset, const QString& said) {
        announced << qMakePair(offset, said);
        QCOMPARE(text->text(offset, offset + int(said.size())), said);
        QVERIFY(offset + said.size() <= text->characterCount());
    });
    view.appendText(QStringLiteral("one more line\r\n"));
    BREVLO_WAIT(!announced.isEmpty());
    QVERIFY(announced.last().second.endsWith(QStringLiteral("line 299 of the flood\none more line\n")));
    QVERIFY(text->characterCount() <= 1000);
}

void TestTranscriptView::announcementsAreCoalesced()
{
    ShownView shown;
    TranscriptView& view = shown.view;
    QList<QPair<int, QString>> announced;
    connect(&view, &TranscriptView::announced, this,
            [&](int offset, const QString& text) { announced << qMakePair(offset, text); });
    // A flood of appends spread over a moment: one or two announcements, not one a line.
    for (int i = 0; i < 2000; ++i) {
        view.appendText(QStringLiteral("flood line %1\r\n").arg(i));
        if (i % 500 == 0)
            QTest::qWait(50);
    }
    BREVLO_WAIT(!announced.isEmpty());
    QTest::qWait(700);
    QVERIFY2(announced.size() <= 2, qPrintable(QString::number(announced.size())));
    // The last one ends with the newest lines, where they stand in the text, and holds only a few lines.
    const auto& [offset, text] = announced.last();
    QVERIFY(text.endsWith(QStringLiteral("flood line 1999\n")));
    QVERIFY(text.count(u'\n') <= 6);
    QCOMPARE(view.toPlainText().mid(offset, text.size()), text);
    // Nothing new, nothing said.
    QTest::qWait(600);
    const qsizetype count = announced.size();
    view.appendText(QStringLiteral("one more\r\n"));
    BREVLO_WAIT((announced.size()) == (count + 1));
    QCOMPARE(announced.size(), count + 1);
    QCOMPARE(announced.last().second, QStringLiteral("one more\n"));
}

QTEST_MAIN(TestTranscriptView)
#include "tst_transcriptview.moc"
