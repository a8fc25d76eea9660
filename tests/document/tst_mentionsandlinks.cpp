#include "eventwait.h"
#include "scriptedwindow.h"

#include "document/docchat.h"
#include "document/transcriptview.h"
#include "transcript/transcriptformat.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <memory>

namespace {

const QByteArray kWelcome = ":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n";
// Sent only after the client's own JOIN has arrived, since it is the server's answer to it.
const QByteArray kJoined = ":tester!~me@localhost JOIN :#Pakistan\r\n"
                           ":x.test 353 tester = #Pakistan :tester bob\r\n"
                           ":x.test 366 tester #Pakistan :End of NAMES list\r\n";

// Catches what the desktop would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handlers are process-wide and call the slot by its name, "open", so renaming the slot
    // breaks them without a compile error. ftp is caught too, although it is expected never to
    // open.
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https", "irc", "ircs", "ftp"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // Takes the handlers away again, so that the next catcher starts from a clean registration.
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "irc", "ircs", "ftp"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// The last whole line of the transcript.
qsizetype lastLine(const TranscriptView& view)
{
    // The view counts the empty open line after the last line end. With two ended lines
    // lineCount() is 3, and the last whole line is index 1. The text must therefore end with a
    // line end.
    return view.lineCount() - 2;
}

// The middle of \a text in the first row of the view's first line, which holds it; bold text is wider, so
// the layout measures.
QPoint middleOf(const TranscriptView& view, const QString& text)
{
    const QString plain = view.lineText(0);
    const qsizetype at = plain.lastIndexOf(text);
    if (at < 0)
        return QPoint(-1, -1);
    QTextLayout layout(plain, view.font());
    layout.beginLayout();
    const QTextLine row = layout.createLine();
    layout.endLayout();
    const qreal x = (row.cursorToX(int(at)) + row.cursorToX(int(at + text.size()))) / 2;
    return QPoint(4 + int(x), 4 + view.fontMetrics().lineSpacing() / 2);
}

// The format that the character at \a at is drawn in: the ranges over it merged, the later over the earlier.
QTextCharFormat formatAt(const QList<QTextLayout::FormatRange>& ranges, qsizetype at)
{
    QTextCharFormat format;
    for (const QTextLayout::FormatRange& range : ranges) {
        if (at >= range.start && at < range.start + range.length)
            format.merge(range.format);
    }
    return format;
}

// Shows \a view at \a width with \a line as its one line, laid out; false when the window never showed.
bool showLine(TranscriptView& view, int width, const QString& line)
{
    view.resize(width, 200);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    view.appendText(line + QStringLiteral("\r\n"));
    QCoreApplication::processEvents();
    return true;
}

} // namespace

class TestMentionsAndLinks : public QObject {
    Q_OBJECT

private slots:
    void attentionOnlyWhileInactive_data();
    void attentionOnlyWhileInactive();
    void nickChangeMovesTheMention();
    void clickOpensTheLink_data();
    void clickOpensTheLink();
    void linkCopiesAsText();
    void formattingColoursStopAtALink_data();
    void formattingColoursStopAtALink();
    void tooltipSaysWhereALinkGoes_data();
    void tooltipSaysWhereALinkGoes();
};

// clang-format off
void TestMentionsAndLinks::attentionOnlyWhileInactive_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("title"); // of the attention asked for; empty: none

    // The nick is written in capitals, so the rows also require that its case does not matter.
    const QByteArray mention = ":bob!b@h PRIVMSG #Pakistan :TESTER: look here\r\n";
    // Marking and attention are separate: a private message is expected unmarked, yet it asks for
    // attention while the chat is inactive.
    const QByteArray privately = ":bob!b@h PRIVMSG tester :psst\r\n";
    QTest::newRow("a mention, active") << true << mention << "<bob>TESTER: look here" << true << "";
    QTest::newRow("a mention, inactive") << false << mention << "<bob>TESTER: look here" << true << "bob in #Pakistan";
    QTest::newRow("a private message, active") << true << privately << "*bob* psst" << false << "";
    QTest::newRow("a private message, inactive") << false << privately << "*bob* psst" << false << "bob";
    // "testers" contains the nick but is another word, so it must not count as a mention.
    QTest::newRow("a line naming another, inactive")
        << false << QByteArray(":bob!b@h PRIVMSG #Pakistan :testers, look\r\n") << "<bob>testers, look" << false << "";
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // the A and C of ACTION are such digits.
    QTest::newRow("an action naming the user, inactive")
        << false << QByteArray(":bob!b@h PRIVMSG #Pakistan :\x01" "ACTION waves at tester\x01\r\n")
        << "* bob waves at tester" << true << "bob";
}
// clang-format on

void TestMentionsAndLinks::attentionOnlyWhileInactive()
{
    QFETCH(bool, active);
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    QFETCH(bool, marked);
    QFETCH(QString, title);

    // Declared before the chat, so it is destroyed after it.
    ScriptedServer server;
    DocChat chat(scriptedServerOptions(server));
    chat.show();
    chat.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&chat));
    // Set up before connecting, so the counts at the end also cover anything emitted during
    // registration and joining.
    QSignalSpy wanted(&chat, &DocChat::attentionWanted);
    QVERIFY(connectAndRegister(chat, server));
    server.send(kWelcome);
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    server.send(kJoined);

    // Another window takes the focus: the chat is in the background.
    QWidget other;
    // The other window is declared outside this block, so it still exists and holds the focus when
    // the line arrives.
    if (!active) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!chat.isActiveWindow());
    }
    server.send(line);
    TranscriptView& view = *chat.rtxtInput();
    BREVLO_WAIT(view.toPlainText().contains(shown));
    QCOMPARE(view.lineText(lastLine(view)), shown);
    QCOMPARE(view.isMarked(lastLine(view)), marked);
    // The lines before it are not.
    for (qsizetype l = view.history().firstLine(); l < lastLine(view); ++l)
        QVERIFY2(!view.isMarked(l), qPrintable(view.lineText(l)));

    // A PING after the line: by its PONG the line has been handled whole.
    server.send("PING :after\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PONG :after")));
    if (title.isEmpty()) {
        // A signal that does not come cannot be waited for; the zero means something only because
        // the PONG is already in.
        QCOMPARE(wanted.size(), 0);
    } else {
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(wanted.at(0).at(0).toString(), title);
        // The second argument has to be the tail of the drawn line, for example "TESTER: look
        // here" of "<bob>TESTER: look here".
        QVERIFY(shown.endsWith(wanted.at(0).at(1).toString()));
    }
}

void TestMentionsAndLinks::nickChangeMovesTheMention()
{
    // The nick in use counts, not the one typed: after a NICK, the new one is a mention and the old one is not.
    ScriptedServer server;
    // The window is not activated here, because a mention is marked whether or not the chat is
    // active.
    DocChat chat(scriptedServerOptions(server));
    chat.show();
    QVERIFY(connectAndRegister(chat, server));
    server.send(kWelcome);
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    server.send(kJoined);
    // The NICK comes first in the same batch, so both messages are judged against the new nick.
    // Waiting for the last of them is enough for all three.
    server.send(":tester!~me@localhost NICK :newer\r\n"
                ":bob!b@h PRIVMSG #Pakistan :tester?\r\n"
                ":bob!b@h PRIVMSG #Pakistan :newer?\r\n");
    TranscriptView& view = *chat.rtxtInput();
    BREVLO_WAIT(view.toPlainText().contains(QStringLiteral("<bob>newer?")));
    QCOMPARE(view.lineText(lastLine(view) - 1), QStringLiteral("<bob>tester?"));
    QVERIFY(!view.isMarked(lastLine(view) - 1));
    QVERIFY(view.isMarked(lastLine(view)));
}

// clang-format off
void TestMentionsAndLinks::clickOpensTheLink_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("clickOn"); // the text whose middle is clicked
    QTest::addColumn<QString>("opened");  // empty: nothing

    QTest::newRow("a link") << "see https://example.org/a?b=c, ok" << "example.org/a" << "https://example.org/a?b=c";
    QTest::newRow("the second of two")
        << "http://one.example and ircs://irc.example.net:6697/#chat" << "irc.example" << "ircs://irc.example.net:6697/#chat";
    // The bracket closed inside the address belongs to it, while the outer bracket and the full
    // stop do not.
    QTest::newRow("with parentheses of its own")
        << "(https://en.example.org/wiki/Tea_(drink))." << "Tea_(drink" << "https://en.example.org/wiki/Tea_(drink)";
    QTest::newRow("in bold") << "\x02http://example.org/b\x02 bold" << "example" << "http://example.org/b";
    QTest::newRow("the text beside it") << "see https://example.org/a ok" << "see" << "";
    QTest::newRow("the full stop after it") << "https://example.org/a." << "." << "";
    QTest::newRow("ftp is no link") << "get ftp://example.org/file" << "example.org" << "";
}
// clang-format on

void TestMentionsAndLinks::clickOpensTheLink()
{
    QFETCH(QString, line);
    QFETCH(QString, clickOn);
    QFETCH(QString, opened);

    UrlCatcher catcher;
    TranscriptView view;
    QVERIFY(showLine(view, 500, line));

    const QPoint point = middleOf(view, clickOn);
    QVERIFY(point.x() >= 0);

    // Only the click opens: the pointer passing over it does not.
    QTest::mouseMove(view.viewport(), point);
    QVERIFY(catcher.opened.isEmpty());
    QCOMPARE(view.linkAt(point), opened);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
    QCoreApplication::processEvents();
    if (opened.isEmpty())
        QVERIFY(catcher.opened.isEmpty());
    else
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(opened)});
}

void TestMentionsAndLinks::linkCopiesAsText()
{
    UrlCatcher catcher;
    TranscriptView view;
    QVERIFY(showLine(view, 500, QStringLiteral("go to https://example.org/a now")));

    // A drag across the link selects it and opens nothing.
    const int y = 4 + view.fontMetrics().lineSpacing() / 2;
    const QPoint from(4 + view.fontMetrics().horizontalAdvance(QStringLiteral("go to h")), y);
    const QPoint to(4 + view.fontMetrics().horizontalAdvance(QStringLiteral("go to https://example.org/a n")), y);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    QVERIFY(view.hasSelection());
    QVERIFY(catcher.opened.isEmpty());

    view.selectAll();
    QApplication::clipboard()->clear();
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("go to https://example.org/a now\n"));
}

// clang-format off
void TestMentionsAndLinks::formattingColoursStopAtALink_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QColor>("after"); // the background of the text after the link, which the formatting keeps

    const QString link = QStringLiteral("https://good.example.evil.example/account");
    QTest::newRow("a colour and a background in hex")
        << "<mallory>https://good.example\x04" "000000,0000FF.evil.example/account more" << link << QColor(0, 0, 0xff);
    QTest::newRow("black on black")
        << "<mallory>https://good.example\x03" "01,01.evil.example/account more" << link << QColor(Qt::black);
    QTest::newRow("reversed")
        << "<mallory>https://good.example\x16.evil.example/account more" << link << QColor(); // the text colour
    QTest::newRow("bold, red on red")
        << "<mallory>\x02\x03" "04,04https://good.example.evil.example/account more" << link << QColor(0xff, 0, 0);
    QTest::newRow("a colour from before it")
        << "<mallory>\x03" "00,00see https://good.example/account more" << "https://good.example/account"
        << QColor(Qt::white);
}
// clang-format on

void TestMentionsAndLinks::formattingColoursStopAtALink()
{
    QFETCH(QString, line);
    QFETCH(QString, link);
    QFETCH(QColor, after);

    TranscriptView view;
    QVERIFY(showLine(view, 800, line));

    const QString plain = view.lineText(0);
    const qsizetype from = plain.indexOf(link);
    QVERIFY(from >= 0);
    const QList<QTextLayout::FormatRange> formats = view.lineFormats(0);
    // Each character of the link is drawn in the link colour on the line's own background, underlined.
    const QColor linkColour = transcriptformat::linkColour(view.palette());
    for (qsizetype i = from; i < from + link.size(); ++i) {
        const QTextCharFormat format = formatAt(formats, i);
        QVERIFY2(!format.hasProperty(QTextFormat::BackgroundBrush),
                 qPrintable(QStringLiteral("%1 has a background").arg(plain[i])));
        QCOMPARE(format.foreground().color(), linkColour);
        QVERIFY(format.fontUnderline());
        if (format.hasProperty(QTextFormat::TextOutline))
            QCOMPARE(format.textOutline().color(), linkColour);
    }
    // The formatting goes on after it.
    const QTextCharFormat next = formatAt(formats, from + link.size() + 1);
    QCOMPARE(next.background().color(), after.isValid() ? after : view.palette().color(QPalette::Text));
}

// clang-format off
void TestMentionsAndLinks::tooltipSaysWhereALinkGoes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("hoverOn"); // the text whose middle the pointer rests on
    QTest::addColumn<QString>("tip");     // empty: none

    QTest::newRow("a link") << "see https://example.org/a?b=c ok" << "example.org" << "https://example.org/a?b=c";
    QTest::newRow("a division slash in the host")
        << "<mallory>https://good.example\u2215login.evil.example/account" << "login"
        << "https://good.xn--examplelogin-ni5g.evil.example/account";
    QTest::newRow("a Cyrillic letter in a host under a domain whose letters QUrl shows")
        << "https://p\u0430ypal.de/login" << "ypal" << "https://xn--pypal-4ve.de/login";
    QTest::newRow("in colour") << "\x03" "04,04https://good.example\x03" "01,01.evil.example/x" << "good"
                               << "https://good.example.evil.example/x";
    QTest::newRow("not a valid address") << "https://good.example\\evil.example/" << "evil"
                                         << "Not a valid address: it does not open";
    QTest::newRow("the text beside it") << "see https://example.org/a ok" << "see" << "";
}
// clang-format on

void TestMentionsAndLinks::tooltipSaysWhereALinkGoes()
{
    QFETCH(QString, line);
    QFETCH(QString, hoverOn);
    QFETCH(QString, tip);

    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    TranscriptView view;
    QVERIFY(showLine(view, 800, line));

    // The pointer comes to rest on the text: the window system asks for the tooltip there.
    const auto restAt = [&](const QPoint& point) {
        QHelpEvent help(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
        QApplication::sendEvent(view.viewport(), &help);
    };
    const QPoint point = middleOf(view, hoverOn);
    QVERIFY(point.x() >= 0);
    restAt(point);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
        // It comes to rest past the text: the tooltip goes.
        restAt(QPoint(view.viewport()->width() - 10, point.y()));
        QTRY_VERIFY(!QToolTip::isVisible());
    }
}

// Creates the QApplication that widgets need; the moc file is included because the Q_OBJECT
// classes are defined in this source file.
QTEST_MAIN(TestMentionsAndLinks)
#include "tst_mentionsandlinks.moc"
