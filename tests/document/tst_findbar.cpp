#include "eventwait.h"
#include "scriptedwindow.h"

#include "document/docchat.h"
#include "document/findbar.h"
#include "document/transcriptview.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// A window that is shown and active, so that focus, shortcuts and keys behave as for the user.
std::unique_ptr<DocChat> shownChat(SessionOptions options = {})
{
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    return window;
}

QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

// The first kept line whose text contains \a text, from \a from on; -1 when none does.
qint64 lineWith(const TranscriptView& view, const QString& text, qint64 from = 0)
{
    for (qint64 line = std::max(from, qint64(view.droppedLines())); line < view.lineCount(); ++line) {
        if (view.lineText(line).contains(text))
            return line;
    }
    return -1;
}

// How many pixels of the transcript's text area have \a colour.
int pixelsOf(TranscriptView& view, const QColor& colour)
{
    const QImage image = view.viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
    }
    return count;
}

} // namespace

class TestFindBar : public QObject {
    Q_OBJECT
private slots:
    void findsLinesInCompressedBlocks();
    void marksMatchesAndTheCurrentOne();
    void opensOverTheTranscriptOnly();
    void followsTheTranscriptAsTheWindowGrows();
    void keepsTheFocusWhileLinesArrive();
    void aMatchInTheLastLineKeepsFollowing();
    void escapeGivesTheFocusBack_data();
    void escapeGivesTheFocusBack();
    void escapeInTheTranscriptCloses();
};

void TestFindBar::findsLinesInCompressedBlocks()
{
    // In a channel on a server of our own, which sends two lines with the word, then more than a block of
    // other lines, so that those two lie in a compressed block, and then the word once more.
    ScriptedServer server;
    std::unique_ptr<DocChat> chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(connectAndRegister(w, server));
    server.send(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    server.send(":x.test 353 tester = #Pakistan :tester opper\r\n:x.test 366 tester #Pakistan :End of NAMES list\r\n");
    QByteArray flood = ":opper!~o@x.test PRIVMSG #Pakistan :the Pineapple is ripe\r\n"
                       ":opper!~o@x.test PRIVMSG #Pakistan :a second pineapple here\r\n";
    for (int i = 0; i < 16000; ++i)
        flood += ":opper!~o@x.test PRIVMSG #Pakistan :hay number " + QByteArray::number(i) +
                 ", nothing but hay and more hay to fill the block\r\n";
    flood += ":opper!~o@x.test PRIVMSG #Pakistan :the last PINEAPPLE\r\n"
             ":opper!~o@x.test PRIVMSG #Pakistan :the end\r\n";
    server.send(flood);
    TranscriptView& view = *w.rtxtInput();
    BREVLO_WAIT(view.lineText(view.lineCount() - 2) == QStringLiteral("<opper>the end"), 30000);

    const qint64 first = lineWith(view, QStringLiteral("the Pineapple is ripe"));
    const qint64 second = lineWith(view, QStringLiteral("a second pineapple"));
    const qint64 last = lineWith(view, QStringLiteral("the last PINEAPPLE"));
    QVERIFY(first >= 0 && second > first && last > second);
    const TranscriptHistory& history = view.history();
    QVERIFY(history.blockOfLine(second) < history.blockOfLine(last));
    // Compressed: the history holds much less than the text.
    BREVLO_WAIT(history.storedBytes() * 2 < view.textLength());
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));

    FindBar& bar = *w.findBar();
    QVERIFY(bar.isHidden());
    QTest::keyClick(w.txtOutgoing(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar.isVisible());
    QCOMPARE(focusName(), QStringLiteral("txtFind"));
    QVERIFY(bar.findBox()->placeholderText().contains(QStringLiteral("case-insensitive")));

    // Typing finds the newest match; Shift+F3 goes back through the compressed ones, F3 and Enter forward,
    // each time round at the ends.
    const auto currentLine = [&] { return history.lineAtPosition(bar.current().position); };
    const auto shows = [&](qint64 line) {
        const qint64 top = view.firstVisibleLine();
        return top <= line && line < top + 20;
    };
    QTest::keyClicks(bar.findBox(), QStringLiteral("pineAPPLE"));
    QVERIFY(bar.current().found());
    QCOMPARE(currentLine(), last);
    QCOMPARE(bar.current().position, history.info(last).position + 16);
    QCOMPARE(bar.current().length, qint64(9));

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qint64 line;
        QString status;
    };
    const Step steps[] = {
        {Qt::Key_F3, Qt::ShiftModifier, second, QString()},
        {Qt::Key_F3, Qt::ShiftModifier, first, QString()},
        {Qt::Key_F3, Qt::ShiftModifier, last, QStringLiteral("Wrapped to the bottom")},
        {Qt::Key_F3, Qt::NoModifier, first, QStringLiteral("Wrapped to the top")},
        {Qt::Key_Return, Qt::NoModifier, second, QString()},
        {Qt::Key_F3, Qt::NoModifier, last, QString()},
        {Qt::Key_Return, Qt::ShiftModifier, second, QString()},
    };
    for (const Step& step : steps) {
        QTest::keyClick(bar.findBox(), step.key, step.modifiers);
        QCOMPARE(currentLine(), step.line);
        QVERIFY2(shows(step.line), qPrintable(QStringLiteral("line %1 is not shown").arg(step.line)));
        QCOMPARE(bar.status(), step.status);
    }
    QCOMPARE(focusName(), QStringLiteral("txtFind"));

    // A word that is nowhere.
    bar.findBox()->selectAll();
    QTest::keyClicks(bar.findBox(), QStringLiteral("zebra"));
    QVERIFY(!bar.current().found());
    QCOMPARE(bar.status(), QStringLiteral("Not found"));

    QTest::keyClick(bar.findBox(), Qt::Key_Escape);
    QVERIFY(bar.isHidden());
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));
}

void TestFindBar::marksMatchesAndTheCurrentOne()
{
    std::unique_ptr<DocChat> chat = shownChat();
    DocChat& w = *chat;
    TranscriptView& view = *w.rtxtInput();
    w.appendTranscript(QStringLiteral("<amy>an apple a day\r\n<bob>no fruit\r\n<cid>Apple pie and apple juice\r\n"));
    QCOMPARE(pixelsOf(view, TranscriptView::matchColour()), 0);

    QTest::keyClick(w.txtOutgoing(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.findBar()->findBox(), QStringLiteral("apple"));
    QCOMPARE(view.history().lineAtPosition(w.findBar()->current().position), qint64(2));
    // The current match in its own colour, the two others in the colour of every match.
    const int current = pixelsOf(view, TranscriptView::currentMatchColour());
    const int others = pixelsOf(view, TranscriptView::matchColour());
    QVERIFY(current > 0);
    QVERIFY2(others > current, qPrintable(QStringLiteral("%1 against %2").arg(others).arg(current)));

    // F3 moves the current mark; Escape takes every mark away.
    QTest::keyClick(w.findBar()->findBox(), Qt::Key_F3);
    QCOMPARE(view.history().lineAtPosition(w.findBar()->current().position), qint64(0));
    QVERIFY(pixelsOf(view, TranscriptView::currentMatchColour()) > 0);
    QTest::keyClick(w.findBar()->findBox(), Qt::Key_Escape);
    QCOMPARE(pixelsOf(view, TranscriptView::currentMatchColour()), 0);
    QCOMPARE(pixelsOf(view, TranscriptView::matchColour()), 0);
}

void TestFindBar::opensOverTheTranscriptOnly()
{
    // The bar takes the bottom of the transcript's frame: every control stays where it stands, and the
    // transcript's last line shows above the bar.
    std::unique_ptr<DocChat> chat = shownChat();
    DocChat& w = *chat;
    for (int i = 0; i < 40; ++i)
        w.appendTranscript(QStringLiteral("<amy>line %1\r\n").arg(i));
    w.appendTranscript(QStringLiteral("<amy>the last line"));
    QList<QPair<QWidget*, QRect>> places;
    for (QWidget* control : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        places.append({control, control->geometry()});
    TranscriptView& view = *w.rtxtInput();

    QTest::keyClick(w.txtOutgoing(), Qt::Key_F, Qt::ControlModifier);
    FindBar& bar = *w.findBar();
    QVERIFY(bar.isVisible());
    for (const auto& [control, geometry] : places)
        QCOMPARE(control->geometry(), geometry);
    QCOMPARE(bar.parentWidget(), &view);
    QVERIFY(view.rect().contains(bar.geometry()));
    QVERIFY(view.viewport()->geometry().bottom() < bar.geometry().top());
    QVERIFY(view.followsEnd());
    QApplication::processEvents();
    QCOMPARE(view.history().lineAtPosition(view.shownEnd()), view.lineCount() - 1);

    QTest::keyClick(bar.findBox(), Qt::Key_Escape);
    QCOMPARE(view.viewport()->geometry().bottom(), view.height() - 1 - view.frameWidth());
}

void TestFindBar::followsTheTranscriptAsTheWindowGrows()
{
    std::unique_ptr<DocChat> chat = shownChat();
    DocChat& w = *chat;
    TranscriptView& view = *w.rtxtInput();
    QTest::keyClick(w.txtOutgoing(), Qt::Key_F, Qt::ControlModifier);
    FindBar& bar = *w.findBar();
    const QSize first = view.size();

    w.resize(w.size() + QSize(300, 200));
    BREVLO_WAIT(view.size() != first);
    // Under the text, as wide as it, at the bottom of the larger frame.
    QCOMPARE(bar.geometry().left(), view.viewport()->geometry().left());
    QCOMPARE(bar.width(), view.viewport()->width());
    QCOMPARE(bar.geometry().top(), view.viewport()->geometry().bottom() + 1);
    QCOMPARE(bar.geometry().bottom(), view.height() - 1 - view.frameWidth());
}

void TestFindBar::keepsTheFocusWhileLinesArrive()
{
    std::unique_ptr<DocChat> chat = shownChat();
    DocChat& w = *chat;
    QTest::keyClick(w.txtOutgoing(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.findBar()->findBox(), QStringLiteral("hel"));
    w.appendTranscript(QStringLiteral("<bob>hello there\r\n"));
    QCOMPARE(focusName(), QStringLiteral("txtFind"));
    QTest::keyClicks(w.findBar()->findBox(), QStringLiteral("lo"));
    QCOMPARE(w.findBar()->findBox()->text(), QStringLiteral("hello"));
    // The line came after "hel" found nothing; "hello" is looked for again, and found.
    QVERIFY(w.findBar()->current().found());
}

// A match in the last line brought into view leaves the view at the end: what comes next still shows.
void TestFindBar::aMatchInTheLastLineKeepsFollowing()
{
    std::unique_ptr<DocChat> chat = shownChat();
    DocChat& w = *chat;
    TranscriptView& view = *w.rtxtInput();
    QString lines = QStringLiteral("<amy>zzmark A\r\n");
    for (int i = 0; i < 60; ++i)
        lines += QStringLiteral("<bob>line %1\r\n").arg(i);
    w.appendTranscript(lines + QStringLiteral("<amy>zzmark B\r\n"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.findBar()->findBox(), QStringLiteral("zzmark"));
    QTest::keyClick(w.findBar()->findBox(), Qt::Key_F3); // round to the first, far up
    QCOMPARE(view.history().lineAtPosition(w.findBar()->current().position), qint64(0));
    QVERIFY(!view.followsEnd());
    QTest::keyClick(w.findBar()->findBox(), Qt::Key_F3); // and down to the last line
    QCOMPARE(view.history().lineAtPosition(w.findBar()->current().position), qint64(61));
    QVERIFY(view.followsEnd());
    QTest::keyClick(w.findBar()->findBox(), Qt::Key_Escape);
    w.appendTranscript(QStringLiteral("<bob>after\r\n"));
    QVERIFY(view.followsEnd());
}

// clang-format off
void TestFindBar::escapeGivesTheFocusBack_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"txtOutgoing", "txtNick", "cboServers", "lstNames", "rtxtInput"})
        QTest::newRow(name) << QString::fromLatin1(name);
}
// clang-format on

void TestFindBar::escapeGivesTheFocusBack()
{
    QFETCH(QString, name);
    std::unique_ptr<DocChat> chat = shownChat();
    DocChat& w = *chat;
    auto* control = w.findChild<QWidget*>(name);
    control->setFocus();
    BREVLO_WAIT(control->hasFocus());
    QTest::keyClick(control, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(focusName(), QStringLiteral("txtFind"));
    QTest::keyClick(w.findBar()->findBox(), Qt::Key_Escape);
    QCOMPARE(focusName(), name);
}

void TestFindBar::escapeInTheTranscriptCloses()
{
    // The user clicked into the text while the bar was open: Escape there closes the bar too, and the focus
    // stays in the transcript. Escape elsewhere leaves the bar open.
    std::unique_ptr<DocChat> chat = shownChat();
    DocChat& w = *chat;
    QTest::keyClick(w.txtOutgoing(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.findBar()->isVisible());
    w.txtOutgoing()->setFocus();
    BREVLO_WAIT(w.txtOutgoing()->hasFocus());
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Escape);
    QVERIFY(w.findBar()->isVisible());
    w.rtxtInput()->setFocus();
    BREVLO_WAIT(w.rtxtInput()->hasFocus());
    QTest::keyClick(w.rtxtInput(), Qt::Key_Escape);
    QVERIFY(w.findBar()->isHidden());
    QCOMPARE(focusName(), QStringLiteral("rtxtInput"));
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
