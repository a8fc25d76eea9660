#include "eventwait.h"
#include "faketime.h"
#include "scriptedwindow.h"
#include "sessionsocket.h"

#include "document/brandimage.h"
#include "document/channellist.h"
#include "document/docchat.h"
#include "net/socketcontrol.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

QStringList focusNames(const QList<QWidget*>& widgets)
{
    QStringList names;
    for (const QWidget* widget : widgets)
        names << widget->objectName();
    return names;
}

// Gives a readable word instead of dereferencing null when no widget has the focus, so a failed
// comparison still says what happened. The focus widget belongs to the whole application and is
// null while none of its windows is active.
QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

// Registers with \a server and joins #Pakistan, whose names reply is \a names (after the server's \a isupport
// line, when given); true once the members are listed.
bool joinWithMembers(DocChat& w, ScriptedServer& server, const QByteArray& names, const QByteArray& isupport = {})
{
    // Each step that fails ends the helper with false, and the caller's QVERIFY reports it. The
    // QTest macros cannot be used here, as they return without a value.
    if (!connectAndRegister(w, server))
        return false;
    // The isupport text is pasted in unchanged, so it must bring its own CR LF. It stands before
    // the names reply, so that a case mapping it announces is known before any member is listed.
    // The 376 line is what lets the client join.
    server.send(":x.test 001 tester :Welcome\r\n" + isupport + ":x.test 376 tester :End of MOTD command\r\n");
    if (!server.waitForLine(QStringLiteral("JOIN #Pakistan")))
        return false;
    // The client's own JOIN comes back first, under the nick "tester", then the names (353) and
    // their end (366). Names may carry a status sign, as in "@bob" or "+bobby".
    server.send(":tester!~me@localhost JOIN :#Pakistan\r\n:x.test 353 tester = #Pakistan :" + names +
                "\r\n:x.test 366 tester #Pakistan :End of NAMES list\r\n");
    // Names are counted by single blanks: "tester alice @bob +bobby Bonnie" gives 5. A doubled or
    // trailing blank would add an empty piece, and the row count would never match it.
    const int members = int(names.split(' ').size());
    return waitFor([&] { return w.lstNames()->model()->rowCount() == members; });
}

} // namespace

// QTest runs the private slots as tests in the order they are declared, except for the _data
// functions and for init() and cleanup(), which it calls around each run, so once per data row. A
// new test has to be declared as a private slot to run at all; shownChat() stands outside that
// section because it is a helper.
class TestDocChat : public QObject {
    Q_OBJECT

private:
    // A window that is shown and active, so that focus and key events behave as for the user.
    std::unique_ptr<DocChat> shownChat(SessionOptions options = {});

    std::unique_ptr<DocChat> chat; // the window of the running test, if it needs one past its own scope

private slots:
    void init();
    void cleanup();
    void closingInsideAPauseEndsItAtOnce();
    void channelPickerMovesOncePerRun_data();
    void channelPickerMovesOncePerRun();
    void pasteOfManyLinesAsks_data();
    void pasteOfManyLinesAsks();
    void lineTypedDuringAPickFollowsItsJoin();

    void channelListInOrder();
    void startUpState();
    void startUpPicksSendNothing();
    void firstServerRowIsThePick();
    void page();
    void controlPlaces_data();
    void controlPlaces();
    void captions_data();
    void captions();
    void brandPicture();
    void layouts_data();
    void layouts();
    void layoutsTouchNothingElse();
    void tabOrder_data();
    void tabOrder();
    void maxLengths_data();
    void maxLengths();
    void pickersTakeNoText_data();
    void pickersTakeNoText();
    void channelPickByUser_data();
    void channelPickByUser();
    void channelPickInCodeIsNoPick();
    void buttonsAreNoDefault();
    void enterInOtherBoxesDoesNothing_data();
    void enterInOtherBoxesDoesNothing();

    void transcriptAppendsInOrder();
    void transcriptLineEnds_data();
    void transcriptLineEnds();
    void transcriptShowsMarkupLiterally_data();
    void transcriptShowsMarkupLiterally();
    void transcriptKeepsSelection();
    void transcriptKeepsMovedCaret();
    void transcriptKeepsSelectionReachingTheEnd();
    void transcriptFollowsEndOnlyAtEnd();
    void focusEndsInOutgoing_data();
    void focusEndsInOutgoing();
    void typingSurvivesArrivals();

    void memberList();
    void messageBoxSeam_data();
    void messageBoxSeam();
    void messageBoxIsCriticalOkOnly();
    void connectedRoundTrip();

    void tabCompletesAndCycles();
    void tabCompletesByTheServersCaseMapping();
    void tabWithNothingToCompleteMovesTheFocus_data();
    void tabWithNothingToCompleteMovesTheFocus();
    void upAndDownRecallTheLinesSent();
    void windowGrows_data();
    void windowGrows();
    void windowCannotShrink();
    void nickBoxShowsTheNickInUse();
};

std::unique_ptr<DocChat> TestDocChat::shownChat(SessionOptions options)
{
    // The options are taken by value and moved on, so a caller's own copy stays usable. Without an
    // argument the window gets the default SessionOptions.
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    window->activateWindow();
    // Activation is up to the window system and comes through the event loop. A window that stays
    // inactive gets no keyboard focus, so the focus checks of the test would fail; the warning
    // then tells why. The window is returned all the same.
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    return window;
}

void TestDocChat::init()
{
    // The clipboard is shared by all tests in the process. Text that maxLengths() or
    // pasteOfManyLinesAsks() put there would otherwise still be there for the next run.
    QApplication::clipboard()->clear();
}

void TestDocChat::cleanup()
{
    // QTest calls this after a failed run too, where a QCOMPARE has left the test early, so no old
    // window is left to compete for the focus with the next one. The window outlives the test's
    // locals, its scripted server among them. For a test without a shared window the reset does
    // nothing.
    chat.reset();
}

void TestDocChat::channelListInOrder()
{
    // The order matters to other tests, which pick by index or by arrow key: from Pakistan at 0,
    // one Down leads to Muslims and five lead to FlipFlop at 5. The names carry no "#"; it appears
    // in the JOIN and PART lines.
    const QStringList expected{"Pakistan",  "Muslims", "G.C.",           "ChatWorld", "Help",
                               "FlipFlop",  "U.E.T",   "HotTub",         "Penpals",   "Khawarzimic",
                               "LollyWood", "FunChat", "ProgrammersInn", "Morrowgate"};
    QCOMPARE(channelList(), expected);
    QCOMPARE(defaultChannel(), QStringLiteral("Pakistan"));
}

void TestDocChat::startUpState()
{
    chat = shownChat();
    DocChat& w = *chat;
    QCOMPARE(w.objectName(), QStringLiteral("docChat"));

    // The standard table has 21 rows. firstServerRowIsThePick() builds on that number when it adds
    // one of its own.
    QCOMPARE(w.cboServers()->count(), 21);
    QCOMPARE(w.cboServers()->currentText(), QStringLiteral("DAL NET"));
    QCOMPARE(w.cboServers()->currentText(), QStringLiteral("DAL NET"));
    QStringList servers;
    for (int i = 0; i < w.cboServers()->count(); ++i)
        servers << w.cboServers()->itemText(i);
    // Compares the whole list, so a row that is missing, doubled or out of place fails here even
    // when the count is right.
    QCOMPARE(servers, ServerTable::standard().labels());

    QStringList channels;
    for (int i = 0; i < w.cboChannels()->count(); ++i)
        channels << w.cboChannels()->itemText(i);
    QCOMPARE(channels, channelList());
    QCOMPARE(w.cboChannels()->currentText(), QStringLiteral("Pakistan"));
    QCOMPARE(w.channelText(), QStringLiteral("Pakistan"));

    for (const QLineEdit* box : {w.txtNick(), w.txtName(), w.txtLogin(), w.txtOutgoing()})
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QCOMPARE(w.lstNames()->model()->rowCount(), 0);
    QVERIFY(w.rtxtInput()->toPlainText().isEmpty());

    // Focus arrives through the event loop, so the test waits for it first. The comparison after
    // it prints both names if they still differ. The same pair of wait and compare is used
    // throughout.
    BREVLO_WAIT((focusName()) == (QStringLiteral("txtNick")));
    QCOMPARE(focusName(), QStringLiteral("txtNick"));
    // The window starts in the disconnected layout: a server can be picked and Connect pressed,
    // while the channel picker and Close wait for a connection.
    QVERIFY(!w.cboChannels()->isEnabled());
    QVERIFY(!w.cmdClose()->isEnabled());
    QVERIFY(w.cmdConnect()->isEnabled());
    QVERIFY(w.cboServers()->isEnabled());
}

void TestDocChat::startUpPicksSendNothing()
{
    // The first server is a chat server of our own. Whatever the start-up's picks did, it sees it: a
    // connection made, or a PART or JOIN that waited for one. The Connect that follows brings registration
    // only, and the MOTD's end the one JOIN.
    ScriptedServer server;
    DocChat w(scriptedServerOptions(server));
    QCOMPARE(winsockOf(w.session()).state(), int(SocketControl::Closed));
    QVERIFY(w.session().channel().isEmpty());
    QCOMPARE(w.session().memberIndex(), 0);

    QVERIFY(connectAndRegister(w, server));
    server.send(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\nPING :sync\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PONG :sync")));
    QCOMPARE(server.lines.size(), 5);
    QCOMPARE(server.lines.at(0), QStringLiteral("CAP LS 302"));
    QCOMPARE(server.lines.at(1), QStringLiteral("NICK tester"));
    QVERIFY(server.lines.at(2).startsWith(QStringLiteral("USER me ")));
    QCOMPARE(server.lines.mid(3), (QStringList{QStringLiteral("JOIN #Pakistan"), QStringLiteral("PONG :sync")}));
    w.cmdClose()->click();
}

void TestDocChat::firstServerRowIsThePick()
{
    SessionOptions options;
    // A server row is a label, a host and a port. Putting a row first is also how the other tests
    // steer Connect to their own server, since the window picks row 0 at start.
    options.servers.prepend({QStringLiteral("127.0.0.1:6667"), QStringLiteral("127.0.0.1"), 6667});
    DocChat w(options);
    // 21 standard rows and the added one make 22. The former first row moves down to index 1.
    QCOMPARE(w.cboServers()->count(), 22);
    QCOMPARE(w.cboServers()->currentText(), QStringLiteral("127.0.0.1:6667"));
    QCOMPARE(w.cboServers()->itemText(1), QStringLiteral("DAL NET"));
}

void TestDocChat::page()
{
    DocChat w;
    QCOMPARE(w.size(), QSize(640, 322));
    // The first size is the smallest; the page grows from there (windowGrows).
    QCOMPARE(w.minimumSize(), QSize(640, 322));
    // Both limits must lie above the first size, otherwise the window would be fixed in one
    // direction.
    QVERIFY(w.maximumSize().width() > 640 && w.maximumSize().height() > 322);
    QCOMPARE(DocChat::pageColour(), QColor(255, 192, 128));
    // Corners that no control covers show the page's colour; the boxes keep the platform's colours.
    QCOMPARE(w.txtNick()->palette(), QApplication::palette(w.txtNick()));
    // grab() renders the window even though it is not shown. Pixels count from 0, so (639, 321) is
    // the last one of a 640 by 322 picture.
    const QImage picture = w.grab().toImage();
    QCOMPARE(picture.pixelColor(3, 3), QColor(255, 192, 128));
    QCOMPARE(picture.pixelColor(639, 321), QColor(255, 192, 128));
}

// clang-format off
void TestDocChat::controlPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QRect>("twips"); // left, top, width, height
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");

    // The families are compared by name alone, so these need not be installed on the machine that
    // runs the test.
    const QString sans = QStringLiteral("MS Sans Serif");
    const QString serif = QStringLiteral("MS Serif");
    // Uses the control's name both as the row's tag and as the object name to look up, so a
    // failure names the control.
    auto row = [](const char* name, const char* kind, QRect twips, const QString& family, qreal points, bool bold) {
        QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(kind) << twips << family << points << bold;
    };
    // Places are in twips, fifteen to a pixel at 96 dots per inch. This row is 600/15 = 40 from
    // the left, 240/15 = 16 from the top, 5415/15 = 361 wide and 3570/15 = 238 high.
    row("rtxtInput", "TranscriptView", {600, 240, 5415, 3570}, sans, 8.25, true);
    row("lstNames", "QListView", {6000, 240, 1365, 3570}, sans, 8.25, false);
    row("lbloutgoing", "QLabel", {600, 3840, 1095, 495}, sans, 8.25, true);
    row("txtOutgoing", "QLineEdit", {1560, 3960, 5805, 315}, sans, 8.25, false);
    row("Label3", "QLabel", {7440, 240, 855, 255}, sans, 9.75, true);
    row("txtName", "QLineEdit", {8160, 240, 1335, 315}, sans, 8.25, false);
    row("Label2", "QLabel", {7440, 720, 735, 255}, sans, 9.75, true);
    row("txtLogin", "QLineEdit", {8160, 720, 1335, 315}, sans, 8.25, false);
    row("lblNick", "QLabel", {7440, 1200, 615, 255}, sans, 9.75, true);
    row("txtNick", "QLineEdit", {8160, 1200, 1335, 315}, sans, 9.75, true);
    row("lblServer", "QLabel", {7440, 1680, 855, 255}, sans, 9.75, true);
    row("cboServers", "QComboBox", {7440, 2040, 2055, 315}, sans, 8.25, false);
    row("cmdConnect", "QPushButton", {7440, 2520, 975, 375}, sans, 8.25, true);
    row("cmdClose", "QPushButton", {8520, 2520, 975, 375}, sans, 8.25, true);
    row("lblChannels", "QLabel", {7440, 3000, 975, 255}, sans, 9.75, true);
    row("cboChannels", "QComboBox", {7440, 3240, 1935, 315}, sans, 8.25, false);
    row("Label1", "QLabel", {7560, 3720, 1935, 975}, serif, 9.75, true);
}
// clang-format on

void TestDocChat::controlPlaces()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, kind);
    QFETCH(QRect, twips);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, bold);

    DocChat w;
    // findChild() searches by object name through all levels. The parent check below then makes
    // sure the control sits directly on the window, so that its geometry is in window coordinates.
    auto* control = w.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), &w);
    // inherits() accepts a subclass as well, so a control may be of a class derived from the one
    // in the table.
    QVERIFY2(control->inherits(kind), control->metaObject()->className());
    // The values in the table are multiples of 15, so the integer division drops nothing. A new
    // row should keep to that, or its place is rounded down.
    const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    QCOMPARE(control->geometry(), pixels);
    // family() returns the family that was asked for, not the one the system put in its place.
    QCOMPARE(control->font().family(), family);
    QCOMPARE(control->font().pointSizeF(), points);
    QCOMPARE(control->font().bold(), bold);
}

// clang-format off
void TestDocChat::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");

    const QColor blue(0, 0, 255);
    const QColor green(0, 128, 0);
    QTest::newRow("Label3") << "Label3"
                            << "Name:" << blue;
    QTest::newRow("Label2") << "Label2"
                            << "Email :" << blue;
    QTest::newRow("lblNick") << "lblNick"
                             << "Nick :" << blue;
    QTest::newRow("lblServer") << "lblServer"
                               << "Server :" << blue;
    QTest::newRow("lblChannels") << "lblChannels"
                                 << "Channel :" << green;
    QTest::newRow("lbloutgoing") << "lbloutgoing"
                                 << "Outgoing Messeges :" << green;
    // The null QString marks a text that is not spelled out here; captions() then asks just for
    // some text. An empty string "" would not do, since it is not null and would be compared.
    QTest::newRow("Label1") << "Label1" << QString() << QColor(255, 128, 0);
}
// clang-format on

void TestDocChat::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QColor, colour);

    DocChat w;
    auto* label = w.findChild<QLabel*>(name);
    QVERIFY(label);
    if (!text.isNull())
        QCOMPARE(label->text(), text);
    else
        QVERIFY(!label->text().isEmpty());
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    QVERIFY(!label->autoFillBackground());
    QVERIFY(label->wordWrap());
    // The alignment also holds a vertical part, which the mask removes before the comparison.
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // With plain text a "<" or "&" in a caption is never taken for markup, as the automatic format
    // might do.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!label->text().contains(QLatin1Char('&')));
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    // The caption fits its box: what does not fit would be cut off at the box's lower edge.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                           Qt::TextWordWrap | Qt::AlignLeft, label->text());
    // Wrapping breaks between words, so the needed width can exceed the box just where a single
    // word is wider than it. The family is printed because the width depends on the font.
    QVERIFY2(needed.width() <= label->width(), qPrintable(label->font().family()));
    // These two may take several lines and have taller boxes, 65 and 33 pixels. The other boxes
    // are 17 pixels high and have room for one line.
    if (name != QLatin1String("Label1") && name != QLatin1String("lbloutgoing"))
        QCOMPARE(needed.height(), label->fontMetrics().height()); // one line
}

void TestDocChat::brandPicture()
{
    DocChat w;
    QCOMPARE(w.image2()->objectName(), QStringLiteral("Image2"));
    QCOMPARE(w.image2()->geometry(), QRect(0, 24, 39, 255));
    QCOMPARE(BrandImage::productName(), QStringLiteral("Brevlo"));

    // Renders the picture on its own, at the size of the control, so that neither the page's
    // colour behind it nor the window can influence the pixels.
    const QImage picture = BrandImage::render(QSize(39, 255));
    QCOMPARE(picture.size(), QSize(39, 255));
    QVERIFY(picture.hasAlphaChannel());
    QCOMPARE(picture.pixelColor(0, 0).alpha(), 0); // transparent ground

    // One letter under the other: each sixth of the height holds opaque orange-brown ink.
    const int cell = picture.height() / 6;
    // A sixth of 255 is 42 in whole pixels, so letter 0 is looked for in rows 0 to 41 and letter 5
    // in rows 210 to 251. The last three rows are not examined.
    for (int letter = 0; letter < 6; ++letter) {
        int ink = 0;
        for (int y = letter * cell; y < (letter + 1) * cell; ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // Counts fully opaque pixels alone, so the soft edges of smoothed letters do not
                // add to the ink. Red above green above blue, with red over 150, is the
                // orange-brown range.
                if (c.alpha() == 255 && c.red() > c.green() && c.green() > c.blue() && c.red() > 150)
                    ++ink;
            }
        }
        // A cell has 39 times 42, or 1638, pixels. More than 40 of them must be ink, which a blank
        // cell or a few specks do not reach.
        QVERIFY2(ink > 40, qPrintable(QStringLiteral("letter %1 has %2 pixels").arg(letter).arg(ink)));
    }
}

// clang-format off
void TestDocChat::layouts_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("waiting"); // the connected layout, waiting to try again: Connect tries at once
    QTest::newRow("connected") << true << false;
    QTest::newRow("disconnected") << false << false;
    // Waiting counts as connected for all the controls but Connect, which stays enabled beside
    // Close.
    QTest::newRow("waiting to reconnect") << true << true;
}
// clang-format on

void TestDocChat::layouts()
{
    QFETCH(bool, connected);
    QFETCH(bool, waiting);
    DocChat w;
    // Start from the other layout, so each control really changes.
    if (connected)
        w.showDisconnectedState();
    else
        w.showConnectedState();
    // This row starts from the disconnected layout, so showWaitingState() has to set up the
    // connected controls by itself and cannot count on showConnectedState() having run.
    if (waiting)
        w.showWaitingState();
    else
        connected ? w.showConnectedState() : w.showDisconnectedState();

    QCOMPARE(w.cboServers()->isEnabled(), !connected);
    // The three rows give false when connected, true when disconnected and true when waiting.
    QCOMPARE(w.cmdConnect()->isEnabled(), !connected || waiting);
    QCOMPARE(w.txtLogin()->isEnabled(), !connected);
    QCOMPARE(w.txtName()->isEnabled(), !connected);
    QCOMPARE(w.txtNick()->isEnabled(), !connected);
    QCOMPARE(w.cboChannels()->isEnabled(), connected);
    QCOMPARE(w.cmdClose()->isEnabled(), connected);
    // These three stay enabled in each layout: the transcript and the names can be read and a line
    // can be typed without a connection.
    for (const QWidget* always : std::initializer_list<const QWidget*>{w.txtOutgoing(), w.rtxtInput(), w.lstNames()})
        QVERIFY2(always->isEnabled(), qPrintable(always->objectName()));
}

void TestDocChat::layoutsTouchNothingElse()
{
    chat = shownChat();
    DocChat& w = *chat;
    w.txtNick()->setText(QStringLiteral("nick"));
    w.appendTranscript(QStringLiteral("kept\r\n"));
    // The focus is set after the transcript line, because an arriving line moves it to the
    // outgoing box. The names list is chosen because it is enabled in both layouts; a control that
    // gets disabled would lose the focus.
    w.lstNames()->setFocus();
    BREVLO_WAIT((focusName()) == (QStringLiteral("lstNames")));
    QCOMPARE(focusName(), QStringLiteral("lstNames"));

    w.showConnectedState();
    QCOMPARE(focusName(), QStringLiteral("lstNames"));
    QCOMPARE(w.txtNick()->text(), QStringLiteral("nick")); // a disabled box keeps its text
    QCOMPARE(w.rtxtInput()->toPlainText(), QStringLiteral("kept\n"));
    w.showDisconnectedState();
    QCOMPARE(focusName(), QStringLiteral("lstNames"));
    QCOMPARE(w.rtxtInput()->toPlainText(), QStringLiteral("kept\n"));
}

// clang-format off
void TestDocChat::tabOrder_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("order");
    // Tab skips disabled controls, so each layout has its own list: cmdClose and cboChannels are
    // missing here, and the entry boxes, cboServers and cmdConnect from the connected one. A
    // control added to the window has to be added to the lists of the layouts in which it is
    // enabled.
    QTest::newRow("disconnected") << false << QStringList{"txtNick",     "cmdConnect", "cboServers", "lstNames",
                                                          "txtOutgoing", "rtxtInput",  "txtLogin",   "txtName"};
    QTest::newRow("connected") << true
                               << QStringList{"lstNames", "txtOutgoing", "cmdClose", "rtxtInput", "cboChannels"};
}
// clang-format on

void TestDocChat::tabOrder()
{
    QFETCH(bool, connected);
    QFETCH(QStringList, order);

    chat = shownChat();
    DocChat& w = *chat;
    if (connected)
        w.showConnectedState();
    auto* first = w.findChild<QWidget*>(order.constFirst());
    // The walk starts from a known control, whatever had the focus before. The outgoing box stays
    // empty on the way, so Tab moves on from it instead of completing a nick.
    first->setFocus(Qt::OtherFocusReason);
    BREVLO_WAIT((focusName()) == (order.constFirst()));
    QCOMPARE(focusName(), order.constFirst());

    // Forward twice round, so that the step from the last control back to the first is walked too.
    QStringList forward{focusName()};
    for (int i = 1; i < 2 * order.size(); ++i) {
        // The key goes to whatever has the focus now, as a real key would. Sent to a fixed
        // control, the walk would not follow the order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focusName();
    }
    // With 5 controls the list has 10 entries, the starting one and 9 steps. Step 5 is the one
    // from cboChannels back to lstNames.
    QCOMPARE(forward, order + order);

    // The forward walk ended on the last control, so this one starts there and takes one step for
    // each control. Shift+Tab reaches a widget as the Backtab key with Shift held, so it is sent
    // that way.
    QStringList backward{focusName()};
    for (int i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focusName();
    }
    QStringList reversed = order;
    std::reverse(reversed.begin(), reversed.end());
    // Connected, the way back is cboChannels, rtxtInput, cmdClose, txtOutgoing, lstNames and then
    // cboChannels again: the reversed order with the last control once more at its end.
    QCOMPARE(backward, reversed << order.constLast());
}

// clang-format off
void TestDocChat::maxLengths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("pasted");
    // Each box is tried with typed and with pasted text, as a limit enforced on single keys alone
    // would let a paste through.
    const QList<QPair<const char*, int>> boxes{{"txtNick", 9}, {"txtName", 18}, {"txtLogin", 30}, {"txtOutgoing", 400}};
    for (const auto& [name, maximum] : boxes) {
        QTest::addRow("%s typed", name) << QString::fromLatin1(name) << maximum << false;
        QTest::addRow("%s pasted", name) << QString::fromLatin1(name) << maximum << true;
    }
}
// clang-format on

void TestDocChat::maxLengths()
{
    QFETCH(QString, name);
    QFETCH(int, maximum);
    QFETCH(bool, pasted);

    chat = shownChat();
    auto* box = chat->findChild<QLineEdit*>(name);
    QVERIFY(box);
    box->setFocus();
    BREVLO_WAIT(box->hasFocus());

    QString text;
    // Seven characters more than the box takes, in running letters, so that a wrong cut shows. For
    // the nick that is "a" to "p", of which "abcdefghi" must remain.
    for (int i = 0; i < maximum + 7; ++i)
        text += QChar(u'a' + i % 26);
    if (pasted) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(box, text);
    }
    QCOMPARE(box->text(), text.left(maximum));

    // A full box takes nothing more, and setting a text from code is cut the same way.
    QTest::keyClicks(box, QStringLiteral("zz"));
    QCOMPARE(box->text(), text.left(maximum));
    box->setText(text);
    QCOMPARE(box->text().size(), maximum);
}

// clang-format off
void TestDocChat::pickersTakeNoText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("cboServers") << "cboServers";
    QTest::newRow("cboChannels") << "cboChannels";
}
// clang-format on

void TestDocChat::pickersTakeNoText()
{
    QFETCH(QString, name);
    chat = shownChat();
    // The channel picker is disabled until the connected layout is set.
    chat->showConnectedState();
    auto* combo = chat->findChild<QComboBox*>(name);
    QVERIFY(combo);
    QVERIFY(!combo->isEditable());
    // A combo box that cannot be edited has no line edit, so there is nothing in it that could
    // take free text.
    QVERIFY(!combo->lineEdit());
    const int count = combo->count();
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries << combo->itemText(i);

    combo->setFocus();
    // The letters may still move the selection, as a combo box searches its entries by what is
    // typed. So the checks below ask that no entry was added and that the current one is from the
    // list, not that it stayed the same.
    QTest::keyClicks(combo, QStringLiteral("#mychannel"));
    QTest::keyClick(combo, Qt::Key_Return);
    QCOMPARE(combo->count(), count);
    QVERIFY(entries.contains(combo->currentText()));
}

// clang-format off
void TestDocChat::channelPickByUser_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<int>("pick");
    QTest::newRow("arrow key") << false << 1;
    QTest::newRow("mouse") << true << 3;
    // Choosing the entry that is already current is a pick too, and empties the list like the
    // others.
    QTest::newRow("mouse, same entry") << true << 0;
}
// clang-format on

void TestDocChat::channelPickByUser()
{
    QFETCH(bool, byMouse);
    QFETCH(int, pick);

    chat = shownChat();
    DocChat& w = *chat;
    w.showConnectedState();
    // Members are put in by hand, so there is something to empty without a server. If the list
    // were empty from the start, the count of 0 below would prove nothing.
    w.session().members().append(QStringLiteral("alice"));
    w.session().members().append(QStringLiteral("bob"));

    // Every pick of the user empties the member list first, connected or not.
    if (byMouse) {
        // The popup's list is a widget of its own. The click waits until it is visible and goes to
        // its viewport, which is where an item view takes mouse events and what visualRect()
        // measures in.
        w.cboChannels()->showPopup();
        QAbstractItemView* list = w.cboChannels()->view();
        BREVLO_WAIT(list->isVisible());
        const QRect item = list->visualRect(list->model()->index(pick, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    } else {
        w.cboChannels()->setFocus();
        QTest::keyClick(w.cboChannels(), Qt::Key_Down);
    }
    // A keyboard pick takes effect after it has settled, not inside the key press, so the test
    // waits for the list to empty.
    BREVLO_WAIT((w.session().members().count()) == (0));
    QCOMPARE(w.session().members().count(), 0);
    QCOMPARE(w.channelText(), channelList().at(pick));
}

void TestDocChat::channelPickInCodeIsNoPick()
{
    DocChat w;
    w.showConnectedState();
    w.session().members().append(QStringLiteral("alice"));
    // setCurrentIndex() changes the selection without the user's doing. It must not count as a
    // pick, so the member put in above stays.
    w.cboChannels()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    QCOMPARE(w.session().members().count(), 1);
}

void TestDocChat::buttonsAreNoDefault()
{
    DocChat w;
    for (const QPushButton* push : {w.cmdConnect(), w.cmdClose()}) {
        // With a default button, Enter in a text box of a dialog would press it.
        // enterInOtherBoxesDoesNothing() checks the effect from the user's side.
        QVERIFY(!push->isDefault());
        QVERIFY(!push->autoDefault());
        // A button turns a letter after "&" into an Alt shortcut; without one there is none.
        QVERIFY(!push->text().contains(QLatin1Char('&')));
    }
    QCOMPARE(w.cmdConnect()->text(), QStringLiteral("Connect"));
    QCOMPARE(w.cmdClose()->text(), QStringLiteral("Close"));
}

// clang-format off
void TestDocChat::enterInOtherBoxesDoesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    // Four controls with three keys each make 12 rows. Connect itself is among them: while it has
    // the focus, Return and Enter must not press it either.
    for (const char* name : {"txtNick", "txtName", "txtLogin", "cmdConnect"}) {
        QTest::addRow("%s Return", name) << QString::fromLatin1(name) << int(Qt::Key_Return);
        QTest::addRow("%s Enter", name) << QString::fromLatin1(name) << int(Qt::Key_Enter);
        QTest::addRow("%s Escape", name) << QString::fromLatin1(name) << int(Qt::Key_Escape);
    }
}
// clang-format on

void TestDocChat::enterInOtherBoxesDoesNothing()
{
    QFETCH(QString, name);
    QFETCH(int, key);

    chat = shownChat();
    DocChat& w = *chat;
    int boxes = 0;
    // Counts the boxes instead of opening a modal one, which would hold the test until somebody
    // closed it.
    w.setMessageBoxHandler([&](const QString&, const QString&) { ++boxes; });
    // Empty fields: a press of Connect would show the error box.
    auto* control = w.findChild<QWidget*>(name);
    control->setFocus();
    BREVLO_WAIT(control->hasFocus());
    QTest::keyClick(control, Qt::Key(key));
    QCoreApplication::processEvents();

    QCOMPARE(boxes, 0);
    QVERIFY(w.cmdConnect()->isEnabled());
    QVERIFY(w.rtxtInput()->toPlainText().isEmpty());
    QCOMPARE(focusName(), name);
}

void TestDocChat::transcriptAppendsInOrder()
{
    DocChat w;
    w.appendTranscript(QStringLiteral("*** Connecting to irc.example.org\r\n"));
    w.appendTranscript(QStringLiteral("<bob>hi\r\n"));
    // A text without a line end leaves its line open, and the next one continues it. The
    // transcript shows the CR LF of the others as a single line break.
    w.appendTranscript(QStringLiteral("raw chunk without line end"));
    w.appendTranscript(QStringLiteral(" goes on\r\n"));
    QCOMPARE(w.rtxtInput()->toPlainText(),
             QStringLiteral("*** Connecting to irc.example.org\n<bob>hi\nraw chunk without line end goes on\n"));
    // The user reads the transcript; typing into it changes nothing.
    w.rtxtInput()->setFocus();
    QTest::keyClicks(w.rtxtInput(), QStringLiteral("typed"));
    QTest::keyClick(w.rtxtInput(), Qt::Key_Backspace);
    QCOMPARE(w.rtxtInput()->toPlainText(),
             QStringLiteral("*** Connecting to irc.example.org\n<bob>hi\nraw chunk without line end goes on\n"));
}

// clang-format off
void TestDocChat::transcriptLineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // A "|" cuts the text into two arrivals.
    QTest::newRow("CR LF") << "one\r\ntwo\r\n" << QStringList{"one", "two", ""};
    // An LF that opens an arrival right after one that ended in CR is the second half of the same
    // line end, so there is no empty line between. The view has to remember the CR from one
    // arrival to the next.
    QTest::newRow("CR LF cut in two") << "one\r|\ntwo" << QStringList{"one", "two"};
    // The x between them ends that memory: the later LF is a line end of its own.
    QTest::newRow("CR, then LF later") << "one\r|x\ntwo" << QStringList{"one", "x", "two"};
    // The memory works for CR followed by LF and not the other way round, so this LF and the CR LF
    // after it are two line ends with an empty line between.
    QTest::newRow("LF, then CR LF") << "one\n|\r\ntwo" << QStringList{"one", "", "two"};
    QTest::newRow("bare LF") << "one\ntwo" << QStringList{"one", "two"};
    QTest::newRow("bare CR") << "one\rtwo" << QStringList{"one", "two"};
    QTest::newRow("empty line between CR LFs") << "one\r\n\r\ntwo" << QStringList{"one", "", "two"};
    QTest::newRow("LF then CR") << "one\n\rtwo" << QStringList{"one", "", "two"};
    QTest::newRow("no line end") << "one" << QStringList{"one"};
}
// clang-format on

void TestDocChat::transcriptLineEnds()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    DocChat w;
    for (const QString& arrival : text.split(QLatin1Char('|')))
        w.appendTranscript(arrival);
    QCOMPARE(w.rtxtInput()->toPlainText().split(QLatin1Char('\n')), lines);
    // The empty line after a final line end counts too: "one\r\ntwo\r\n" has 3 lines.
    QCOMPARE(w.rtxtInput()->lineCount(), lines.size());
}

// clang-format off
void TestDocChat::transcriptShowsMarkupLiterally_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold tag") << "<b>x</b>";
    QTest::newRow("entity") << "&amp; &lt;";
    QTest::newRow("link") << "<a href=\"http://example.org\">click</a>";
    QTest::newRow("server line") << ":bob!b@h PRIVMSG #Help :<i>really</i>";
}
// clang-format on

void TestDocChat::transcriptShowsMarkupLiterally()
{
    QFETCH(QString, text);
    DocChat w;
    w.appendTranscript(QStringLiteral("<alice>"));
    w.appendTranscript(text);
    QCOMPARE(w.rtxtInput()->toPlainText(), QStringLiteral("<alice>") + text);
    QCOMPARE(w.rtxtInput()->lineText(0), QStringLiteral("<alice>") + text);
}

void TestDocChat::transcriptKeepsSelection()
{
    DocChat w;
    w.appendTranscript(QStringLiteral("first line\r\nsecond line\r\n"));
    w.rtxtInput()->setSelection(2, 8);

    w.appendTranscript(QStringLiteral("third line\r\n"));
    QCOMPARE(w.rtxtInput()->anchor(), 2);
    QCOMPARE(w.rtxtInput()->position(), 8);
    // The selection runs from anchor 2 up to, but not including, position 8. In "first line" the
    // characters 2 to 7 are "rst li".
    QCOMPARE(w.rtxtInput()->selectedText(), QStringLiteral("rst li"));
    QCOMPARE(w.rtxtInput()->toPlainText(), QStringLiteral("first line\nsecond line\nthird line\n"));
}

void TestDocChat::transcriptKeepsMovedCaret()
{
    DocChat w;
    w.appendTranscript(QStringLiteral("first\r\nsecond\r\n"));
    // A click into the middle of the transcript moves the caret there.
    w.rtxtInput()->setSelection(3, 3);

    w.appendTranscript(QStringLiteral("third\r\n"));
    QCOMPARE(w.rtxtInput()->position(), 3);
    QVERIFY(!w.rtxtInput()->hasSelection());
    QCOMPARE(w.rtxtInput()->toPlainText(), QStringLiteral("first\nsecond\nthird\n"));

    // The caret the transcript starts with, at the start of the empty text, stays there too.
    DocChat fresh;
    // Two arrivals are needed here: the first meets an empty text, where the start is also the
    // end, and the second shows that the caret did not move along.
    fresh.appendTranscript(QStringLiteral("one\r\n"));
    fresh.appendTranscript(QStringLiteral("two\r\n"));
    QCOMPARE(fresh.rtxtInput()->position(), 0);
    QCOMPARE(fresh.rtxtInput()->toPlainText(), QStringLiteral("one\ntwo\n"));
}

void TestDocChat::transcriptKeepsSelectionReachingTheEnd()
{
    DocChat w;
    w.appendTranscript(QStringLiteral("abc\r\ndef"));
    // Runs once with the caret at the end of the text and once with the anchor there, since either
    // of them could be dragged along by an append.
    for (const bool backwards : {false, true}) {
        // Read again in each round, because the text has grown: 7 characters in the first round,
        // 12 in the second. Offset 4 is the "d" after the first line break.
        const qsizetype end = w.rtxtInput()->textLength();
        const qsizetype anchor = backwards ? end : 4;
        const qsizetype position = backwards ? 4 : end;
        w.rtxtInput()->setSelection(anchor, position);
        const QString selected = w.rtxtInput()->selectedText();

        w.appendTranscript(QStringLiteral("\r\nmore"));
        QCOMPARE(w.rtxtInput()->anchor(), anchor);
        QCOMPARE(w.rtxtInput()->position(), position);
        // Text added right behind a selection must not join it, even though the selection reached
        // the old end.
        QCOMPARE(w.rtxtInput()->selectedText(), selected);
    }
    QCOMPARE(w.rtxtInput()->toPlainText(), QStringLiteral("abc\ndef\nmore\nmore"));
}

void TestDocChat::transcriptFollowsEndOnlyAtEnd()
{
    chat = shownChat();
    DocChat& w = *chat;
    QScrollBar* bar = w.rtxtInput()->verticalScrollBar();
    // 200 lines are far more than the view can hold, so there is a range to scroll. The wait for a
    // maximum above 0 keeps the next check from passing with both values at 0.
    for (int i = 0; i < 200; ++i)
        w.appendTranscript(QStringLiteral("line %1\r\n").arg(i));
    BREVLO_WAIT(bar->maximum() > 0);
    // The view follows the end although the caret still stands at the start: what counts is where
    // the scroll bar is.
    BREVLO_WAIT((bar->value()) == (bar->maximum()));
    QCOMPARE(bar->value(), bar->maximum());

    // The user scrolls up to read: arrivals leave the view where it is.
    bar->setValue(10);
    for (int i = 0; i < 50; ++i)
        w.appendTranscript(QStringLiteral("later %1\r\n").arg(i));
    // The view follows in the event loop, so a wrong move would show after this and not before.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 10);

    // Back at the end, the view follows again.
    bar->setValue(bar->maximum());
    w.appendTranscript(QStringLiteral("last\r\n"));
    BREVLO_WAIT((bar->value()) == (bar->maximum()));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(w.rtxtInput()->toPlainText().endsWith(QStringLiteral("later 49\nlast\n")));

    // Lines that arrive while the user scrolls up, before the view has followed them, do not pull it back.
    w.appendTranscript(QStringLiteral("one more\r\n"));
    bar->setValue(5);
    // A follow requested by the arrival may still be pending here. When it runs it has to respect
    // the new place of the bar and not what held when the line came.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 5);
}

// clang-format off
void TestDocChat::focusEndsInOutgoing_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"txtNick", "cboServers", "lstNames", "cboChannels", "rtxtInput", "cmdClose", "txtOutgoing", "txtLogin"})
        QTest::newRow(name) << QString::fromLatin1(name);
}
// clang-format on

void TestDocChat::focusEndsInOutgoing()
{
    QFETCH(QString, name);
    chat = shownChat();
    DocChat& w = *chat;
    // These two are disabled in the disconnected layout and could not take the focus. The rest are
    // tried disconnected, where the nick, the email and the server picker are enabled.
    const bool connectedOnly = name == QLatin1String("cboChannels") || name == QLatin1String("cmdClose");
    if (connectedOnly)
        w.showConnectedState();
    auto* control = w.findChild<QWidget*>(name);
    control->setFocus();
    BREVLO_WAIT(control->hasFocus());

    w.appendTranscript(QStringLiteral("a line\r\n"));
    // Compared without a wait: the focus has to be in the outgoing box when appendTranscript()
    // returns.
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));
}

void TestDocChat::typingSurvivesArrivals()
{
    chat = shownChat();
    DocChat& w = *chat;
    w.txtOutgoing()->setFocus();
    BREVLO_WAIT(w.txtOutgoing()->hasFocus());
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("hel"));
    // The box already has the focus. Were its text selected or its cursor moved by the arrival,
    // the next letters would replace "hel" or land elsewhere.
    w.appendTranscript(QStringLiteral("<bob>interrupting\r\n"));
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("lo"));
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("hello"));

    // A selection the user is making in the box survives an arrival too.
    w.txtOutgoing()->setSelection(1, 3);
    w.appendTranscript(QStringLiteral("<bob>again\r\n"));
    // QLineEdit takes a start and a length, so from 1 over three characters is "ell" in "hello".
    // The transcript's setSelection() takes two positions instead.
    QCOMPARE(w.txtOutgoing()->selectedText(), QStringLiteral("ell"));
}

void TestDocChat::memberList()
{
    DocChat w;
    QCOMPARE(w.lstNames()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(w.lstNames()->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The list shows the session's members, in their order, as they change.
    MemberList& members = w.session().members();
    // The view shows the session's own list and no copy, so whatever changes the members changes
    // the rows.
    QCOMPARE(w.lstNames()->model(), &members);
    members.append(QStringLiteral("zed"));
    members.append(QStringLiteral("amy"));
    members.setEntryAt(7, QStringLiteral("bob")); // past the end: added
    members.setEntryAt(0, QStringLiteral("@zed"));
    // Reads the rows through the model, as the view does, and not from the member list directly.
    const auto shown = [&w] {
        QStringList rows;
        const QAbstractItemModel* model = w.lstNames()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            rows << model->index(i, 0).data().toString();
        return rows;
    };
    // The view is told of a burst's changes together, once the event loop runs.
    BREVLO_WAIT(shown() == (QStringList{"@zed", "amy", "bob"}));
    members.removeAt(1);
    BREVLO_WAIT(shown() == (QStringList{"@zed", "bob"})); // the later entries move up
    members.clear();
    // Unlike the changes above, clearing is compared without a wait: the rows have to be gone when
    // clear() returns.
    QCOMPARE(shown(), QStringList());
}

// clang-format off
void TestDocChat::messageBoxSeam_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("prompt");
    // The empty email lacks an "@" as well, yet the prompt is the one for incomplete data: that
    // check comes first and ends the attempt, so there is just one box.
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "Incomplete Data Entered...";
    // The name and the email are good here, so the empty nick alone has to be enough for the
    // prompt.
    QTest::newRow("nick empty") << ""
                                << "Real"
                                << "a@b"
                                << "Incomplete Data Entered...";
    QTest::newRow("no @") << "nick"
                          << "Real"
                          << "nowhere"
                          << "Enter Correct Email Address.";
}
// clang-format on

void TestDocChat::messageBoxSeam()
{
    QFETCH(QString, nick);
    QFETCH(QString, name);
    QFETCH(QString, login);
    QFETCH(QString, prompt);

    DocChat w;
    QList<QPair<QString, QString>> boxes;
    // Each box is recorded as prompt and title instead of being opened.
    w.setMessageBoxHandler([&](const QString& p, const QString& t) { boxes.append({p, t}); });
    w.txtNick()->setText(nick);
    w.txtName()->setText(name);
    w.txtLogin()->setText(login);
    QTest::mouseClick(w.cmdConnect(), Qt::LeftButton);

    // One box and no more, even where several fields are wrong.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.constFirst().first, prompt);
    QCOMPARE(boxes.constFirst().second, QStringLiteral("Error"));
    QVERIFY(w.cmdConnect()->isEnabled()); // the layout stays disconnected
    QVERIFY(w.rtxtInput()->toPlainText().isEmpty());
}

void TestDocChat::messageBoxIsCriticalOkOnly()
{
    chat = shownChat();
    QString seen;
    // The box is modal: look at it from inside its own event loop, then close it as the user would.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Until the box is up there is no active modal widget, or it is not visible yet; the timer
        // then tries again 10 ms later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the click, so that no further tick looks for a box that is closing.
        poll.stop();
        // The texts go in together by one arg() call, so a "%" in the first could not be taken for
        // the place of the second. The last two fields are 1 when the icon is the critical one and
        // the number of buttons.
        seen = QStringLiteral("%1|%2|%3|%4")
                   .arg(box->text(), box->windowTitle())
                   .arg(box->icon() == QMessageBox::Critical)
                   .arg(box->buttons().size());
        QVERIFY(box->button(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    // This call returns after the box has been closed, so the text recorded inside it is ready for
    // the comparison.
    chat->showMessageBox(QStringLiteral("Enter Correct Email Address."), QStringLiteral("Error"));
    QCOMPARE(seen, QStringLiteral("Enter Correct Email Address.|Error|1|1"));
}

void TestDocChat::connectedRoundTrip()
{
    // A chat server of our own on loopback, to see what the window's events send.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    SessionOptions options;
    options.servers.prepend({QStringLiteral("local"), QStringLiteral("127.0.0.1"), int(server.serverPort())});
    options.identPort = 0;
    options.pause = instantPause();
    // Every line of the round trip leaves in one burst: the pace has tests of its own.
    options.pacing = SendPacing(10, 2.2);
    chat = shownChat(options);
    DocChat& w = *chat;
    QSignalSpy sent(&w.session(), &ChatSession::lineSent);

    QTest::keyClicks(w.txtNick(), QStringLiteral("tester"));
    w.txtName()->setText(QStringLiteral("Real Name"));
    w.txtLogin()->setText(QStringLiteral("me@example.org"));
    QTest::mouseClick(w.cmdConnect(), Qt::LeftButton);
    QVERIFY(!w.cmdConnect()->isEnabled());
    QVERIFY(w.cmdClose()->isEnabled());
    QCOMPARE(w.rtxtInput()->toPlainText(), QStringLiteral("*** Connecting to 127.0.0.1\n"));
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));

    BREVLO_WAIT(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    BREVLO_WAIT((winsockOf(w.session()).state()) == (int(SocketControl::Connected)));
    QCOMPARE(winsockOf(w.session()).state(), int(SocketControl::Connected));
    QByteArray received;
    auto readUntil = [&](const QByteArray& wanted) {
        return waitFor([&] { return (received += peer->readAll()).contains(wanted); }, 5000);
    };
    QVERIFY(readUntil("USER "));
    // Lines go to the channel once the registration is over.
    peer->write(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    QVERIFY2(readUntil("JOIN #Pakistan\r\n"), received.constData());

    // Enter, with or without Shift, sends the box's text to the picked channel; the key reaches the box.
    w.txtOutgoing()->setFocus();
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("hi all"));
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("hi all"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);
    QVERIFY2(readUntil("PRIVMSG #Pakistan :hi all\r\n"), received.constData());
    QVERIFY(w.txtOutgoing()->text().isEmpty());
    QVERIFY(w.rtxtInput()->toPlainText().endsWith(QStringLiteral("<tester>hi all\n")));
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));

    // Return and the keypad's Enter, with Shift, Ctrl or Alt held, all count as Enter.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> enters[] = {{Qt::Key_Enter, Qt::NoModifier},
                                                                {Qt::Key_Enter, Qt::ShiftModifier},
                                                                {Qt::Key_Return, Qt::ControlModifier},
                                                                {Qt::Key_Return, Qt::AltModifier}};
    int typed = 0;
    for (const auto& [key, modifiers] : enters) {
        const QByteArray text = "again " + QByteArray::number(++typed);
        QTest::keyClicks(w.txtOutgoing(), QString::fromLatin1(text));
        QTest::keyClick(w.txtOutgoing(), key, modifiers);
        QVERIFY2(readUntil("PRIVMSG #Pakistan :" + text + "\r\n"), received.constData());
    }

    // Other keys send nothing: not Escape, nor Backspace.
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("xy"));
    const qsizetype beforeKeys = sent.count();
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Escape);
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Backspace);
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Backspace);
    QCOMPARE(sent.count(), beforeKeys);

    // Other keys send nothing.
    const qsizetype before = sent.count();
    QTest::keyClick(w.txtOutgoing(), Qt::Key_A);
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("a"));
    QCOMPARE(sent.count(), before);

    // A pick by the user parts the old channel and joins the new one.
    QTest::keyClick(w.cboChannels(), Qt::Key_Down);
    QVERIFY2(readUntil("JOIN #Muslims\r\n"), received.constData());

    QTest::mouseClick(w.cmdClose(), Qt::LeftButton);
    QVERIFY2(readUntil("QUIT :"), received.constData());
    QVERIFY(w.cmdConnect()->isEnabled());
    QVERIFY(!w.cmdClose()->isEnabled());
}

void TestDocChat::closingInsideAPauseEndsItAtOnce()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int started = 0;
    SessionOptions options;
    options.servers.prepend({QStringLiteral("local"), QStringLiteral("127.0.0.1"), int(server.serverPort())});
    options.identPort = 0;
    // The wall clock and real delays; each delay asked is counted.
    options.pause = Pause(&Pause::secondsSinceMidnight, [&](int milliseconds) {
        ++started;
        return milliseconds;
    });
    chat = shownChat(options);
    DocChat& w = *chat;

    // NICK is out and registration waits in its pause before USER: then the window closes. Once the close
    // has been handled, no alarm of the session's (its pauses and its waits) is set any more.
    const auto waiting = [&] {
        const QList<Alarm*> alarms = w.session().findChildren<Alarm*>();
        return std::any_of(alarms.cbegin(), alarms.cend(), [](const Alarm* alarm) { return alarm->isActive(); });
    };
    bool checked = false;
    bool waitingBefore = false;
    bool stillWaiting = true;
    connect(&w.session(), &ChatSession::lineSent, &w, [&](const QString& line) {
        if (!line.startsWith(QStringLiteral("NICK ")))
            return;
        QTimer::singleShot(50, &w, [&] {
            waitingBefore = waiting();
            w.close();
            QTimer::singleShot(0, [&] {
                stillWaiting = waiting();
                checked = true;
            });
        });
    });
    w.txtNick()->setText(QStringLiteral("tester"));
    w.txtName()->setText(QStringLiteral("Real Name"));
    w.txtLogin()->setText(QStringLiteral("me@example.org"));
    w.cmdConnect()->click();
    BREVLO_WAIT(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    BREVLO_WAIT(checked);
    QVERIFY(waitingBefore);
    QVERIFY(!stillWaiting);
    QCOMPARE(started, 1);
    BREVLO_WAIT((peer->state()) == (QAbstractSocket::UnconnectedState));
    QCOMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    const QByteArray received = peer->readAll();
    QVERIFY2(received.startsWith("CAP LS 302\r\nNICK tester\r\n"), received.constData());
    QVERIFY2(!received.contains("USER "), received.constData());
    QCOMPARE(winsockOf(w.session()).state(), int(SocketControl::Closed));
}

// clang-format off
void TestDocChat::channelPickerMovesOncePerRun_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("endsAt"); // empty: no move at all

    // The wheel does nothing on the closed picker, so turning it over the control cannot change
    // the channel by accident.
    QTest::newRow("five wheel notches") << "wheel" << "";
    // Five steps from Pakistan at index 0 pass four channels and end at index 5. Those passed must
    // be neither joined nor parted.
    QTest::newRow("five arrow keys") << "keys" << "FlipFlop";
    // "F" alone fits FlipFlop first and "Fu" fits FunChat, so the selection may pass a channel
    // that must not be joined.
    QTest::newRow("type-ahead") << "typing" << "FunChat";
}
// clang-format on

void TestDocChat::channelPickerMovesOncePerRun()
{
    QFETCH(QString, gesture);
    QFETCH(QString, endsAt);

    ScriptedServer server;
    chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(connectAndRegister(w, server));
    server.send(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));

    QComboBox* picker = w.cboChannels();
    picker->setFocus();
    if (gesture == u"wheel") {
        const QPointF at = picker->rect().center();
        for (int notch = 0; notch < 5; ++notch) {
            // An angle of -120 is one notch of an ordinary wheel turned towards the user, which
            // would select the next entry if the box obeyed it.
            QWheelEvent wheel(at, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(picker, &wheel);
        }
    } else if (gesture == u"keys") {
        for (int key = 0; key < 5; ++key)
            QTest::keyClick(picker, Qt::Key_Down);
    } else {
        // The letters follow each other quickly enough to count as one search word instead of
        // three.
        QTest::keyClicks(picker, QStringLiteral("Fun"));
    }

    if (endsAt.isEmpty()) {
        QCOMPARE(picker->currentText(), QStringLiteral("Pakistan"));
        QTest::qWait(2 * QApplication::keyboardInputInterval()); // past the moment a run would settle
    } else {
        // The picker shows the new entry at once; the PART and JOIN follow when the run has
        // settled.
        QCOMPARE(picker->currentText(), endsAt);
        QVERIFY(server.waitForLine(QStringLiteral("JOIN #") + endsAt));
    }
    server.send("PING :sync\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PONG :sync")));
    // Keeps the moves alone, in their order, without registration and PONG. The PING before it has
    // brought in anything still on its way.
    const QStringList moves = server.lines.filter(QRegularExpression(QStringLiteral("^(PART|JOIN) ")));
    QStringList expected{QStringLiteral("JOIN #Pakistan")};
    // For the arrow keys this gives JOIN #Pakistan, PART #Pakistan, JOIN #FlipFlop.
    if (!endsAt.isEmpty())
        expected << QStringLiteral("PART #Pakistan") << QStringLiteral("JOIN #") + endsAt;
    QCOMPARE(moves, expected);
}

// clang-format off
void TestDocChat::pasteOfManyLinesAsks_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("answer"); // empty: no question

    // Seven lines are more than the burst of five set in the test and bring up the question; five
    // go without it.
    QTest::newRow("seven lines, yes") << 7 << "yes";
    QTest::newRow("seven lines, no") << 7 << "no";
    QTest::newRow("five lines go without asking") << 5 << "";
}
// clang-format on

void TestDocChat::pasteOfManyLinesAsks()
{
    QFETCH(int, lines);
    QFETCH(QString, answer);

    ScriptedServer server;
    SessionOptions options = scriptedServerOptions(server);
    options.pacing = SendPacing(5, 0.01); // the pace of typed lines, fast enough for a test
    chat = shownChat(options);
    DocChat& w = *chat;
    QVERIFY(connectAndRegister(w, server));
    server.send(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    server.send(":tester!~me@localhost JOIN :#Pakistan\r\n");
    BREVLO_WAIT(w.rtxtInput()->toPlainText().contains(QStringLiteral("*** Now talking in #Pakistan")));
    QSignalSpy sent(&w.session(), &ChatSession::lineSent);

    // Pasted as the user does; the box keeps its line breaks.
    QStringList pasted;
    QStringList expected;
    for (int i = 1; i <= lines; ++i) {
        pasted << QStringLiteral("line %1").arg(i);
        expected << QStringLiteral("PRIVMSG #Pakistan :line %1").arg(i);
    }
    pasted.last() = QStringLiteral("/msg NickServ IDENTIFY hunter6");
    expected.last() = QStringLiteral("PRIVMSG NickServ :IDENTIFY hunter6");
    const QString text = pasted.join(u'\n');
    w.txtOutgoing()->setFocus();
    BREVLO_WAIT(w.txtOutgoing()->hasFocus());
    QApplication::clipboard()->setText(text);
    QTest::keyClick(w.txtOutgoing(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.txtOutgoing()->text(), text);
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);

    if (answer.isEmpty()) {
        QVERIFY(!w.findChild<QMessageBox*>());
    } else {
        // The window asks, naming how many lines, and the Enter has returned: nothing has gone yet.
        auto* question = w.findChild<QMessageBox*>(QStringLiteral("pasteQuestion"));
        QVERIFY(question);
        BREVLO_WAIT(question->isVisible());
        QCOMPARE(question->windowModality(), Qt::WindowModal);
        QVERIFY2(question->text().contains(QStringLiteral("%1 lines").arg(lines)), qPrintable(question->text()));
        QCOMPARE(sent.count(), 0);
        question->button(answer == u"yes" ? QMessageBox::Yes : QMessageBox::No)->click();
    }

    if (answer == u"no") {
        server.send("PING :sync\r\n");
        QVERIFY(server.waitForLine(QStringLiteral("PONG :sync")));
        QCOMPARE(sent.count(), 1); // the PONG
        QCOMPARE(w.txtOutgoing()->text(), text);
        QVERIFY(!w.rtxtInput()->toPlainText().contains(QStringLiteral("line 1")));
        return;
    }
    // The lines keep the pace of typed lines: the burst at once, the rest in their turn; all in order.
    QCOMPARE(sent.count(), std::min(lines, 5));
    QVERIFY(server.waitForLine(expected.last()));
    QCOMPARE(server.lines.mid(server.lines.indexOf(QStringLiteral("JOIN #Pakistan")) + 1), expected);
    QVERIFY(w.txtOutgoing()->text().isEmpty());
    QVERIFY2(w.rtxtInput()->toPlainText().endsWith(
                 QStringLiteral("<tester>line %1\n-> *NickServ* IDENTIFY ****\n").arg(lines - 1)),
             qPrintable(w.rtxtInput()->toPlainText()));
}

void TestDocChat::lineTypedDuringAPickFollowsItsJoin()
{
    ScriptedServer server;
    chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(connectAndRegister(w, server));
    server.send(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    server.send(":tester!~me@localhost JOIN :#Pakistan\r\n");
    BREVLO_WAIT(w.rtxtInput()->toPlainText().contains(QStringLiteral("*** Now talking in #Pakistan")));

    // A pick by the keyboard, and a line typed at once, while the pick settles.
    w.cboChannels()->setFocus();
    // One Down selects Muslims. The name changes at once, while the PART and JOIN are still to
    // come.
    QTest::keyClick(w.cboChannels(), Qt::Key_Down);
    QCOMPARE(w.channelText(), QStringLiteral("Muslims"));
    w.txtOutgoing()->setFocus();
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("hello"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);
    // The box empties although nothing has been sent: the line was accepted and is held for the
    // channel that was picked.
    QVERIFY(w.txtOutgoing()->text().isEmpty());

    // The line waits for the server's answer to the JOIN, and is shown after it.
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Muslims")));
    // The JOIN is out but not answered. The PONG proves that the client has handled later input
    // and still holds the line back.
    server.send("PING :sync\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PONG :sync")));
    QVERIFY2(server.lines.filter(QStringLiteral("PRIVMSG")).isEmpty(), qPrintable(server.lines.join(u'\n')));
    QVERIFY(!w.rtxtInput()->toPlainText().contains(QStringLiteral("<tester>hello")));
    // The confirmation lets the held line go, and it must name the new channel, not the one that
    // was current before the pick.
    server.send(":tester!~me@localhost JOIN :#Muslims\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PRIVMSG #Muslims :hello")));
    const QStringList moves = server.lines.filter(QRegularExpression(QStringLiteral("^(PART|JOIN|PRIVMSG) ")));
    // The order is the point: the old channel is left, the new one entered, and the line comes
    // last.
    QCOMPARE(moves, (QStringList{"JOIN #Pakistan", "PART #Pakistan", "JOIN #Muslims", "PRIVMSG #Muslims :hello"}));
    QVERIFY2(w.rtxtInput()->toPlainText().endsWith(QStringLiteral("*** Now talking in #Muslims\n<tester>hello\n")),
             qPrintable(w.rtxtInput()->toPlainText()));
}

void TestDocChat::tabCompletesAndCycles()
{
    ScriptedServer server;
    chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(joinWithMembers(w, server, "tester alice @bob +bobby Bonnie"));
    // bobby spoke last, bob before: Tab offers them first, then the other matches alphabetically.
    server.send(":bob!b@h PRIVMSG #Pakistan :hi\r\n:bobby!b@h PRIVMSG #Pakistan :hello\r\n");
    // Both messages come in one piece and in order, so once bobby's is shown bob's has been
    // counted too, and the order of the speakers is settled.
    BREVLO_WAIT(w.rtxtInput()->toPlainText().contains(QStringLiteral("<bobby>hello")));

    w.txtOutgoing()->setFocus();
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("bo"));
    QStringList shown;
    // Three nicks begin with "bo" in any case, so the fourth Tab comes back to the first.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(w.txtOutgoing(), Qt::Key_Tab);
        shown << w.txtOutgoing()->text();
        QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));
    }
    QCOMPARE(shown, (QStringList{"bobby: ", "bob: ", "Bonnie: ", "bobby: "}));
    // The cursor stands behind the added colon and blank, 7 characters in, so the user can type
    // on.
    QCOMPARE(w.txtOutgoing()->cursorPosition(), 7);

    // Typed on, later in the line: the nick alone, at the cursor; what follows the cursor stays.
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("ask AL and"));
    // In "bobby: ask AL and" the word "AL" fills the places 11 and 12, so 13 is right behind it.
    w.txtOutgoing()->setCursorPosition(13);
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Tab);
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("bobby: ask alice and"));
    // "alice" starts at 11 and is 5 long, which puts the cursor at 16. The colon and blank are
    // added at the start of a line alone.
    QCOMPARE(w.txtOutgoing()->cursorPosition(), 16);
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);
    QVERIFY(server.waitForLine(QStringLiteral("PRIVMSG #Pakistan :bobby: ask alice and")));
    w.cmdClose()->click();
}

void TestDocChat::tabCompletesByTheServersCaseMapping()
{
    // Under the server's ascii case mapping "[" is no capital "{": the member is not found, and Tab moves on.
    ScriptedServer server;
    chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    // The list holds the nick "{bot}", which "[b" would match if "[" and "{" were two cases of one
    // character, as they are under the rfc1459 mapping.
    QVERIFY(joinWithMembers(w, server, "tester {bot} Zed",
                            ":x.test 005 tester CASEMAPPING=ascii :are supported by this server\r\n"));
    w.txtOutgoing()->setFocus();
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral("[b"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Tab);
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("[b"));
    // With no match Tab keeps its usual meaning: the text stays and the focus goes to the next
    // control, which is Close while connected.
    QCOMPARE(focusName(), QStringLiteral("cmdClose"));

    w.txtOutgoing()->setFocus();
    // Setting a text puts the cursor at its end, where the completion looks for the word. The
    // letters A to Z still fold under ascii, so "{B" finds "{bot}".
    w.txtOutgoing()->setText(QStringLiteral("{B"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Tab);
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("{bot}: "));
    w.txtOutgoing()->setText(QStringLiteral("z"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Tab);
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("Zed: "));
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));
    w.cmdClose()->click();
}

// clang-format off
void TestDocChat::tabWithNothingToCompleteMovesTheFocus_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty box") << "";
    QTest::newRow("no member's nick") << "zed";
    // The cursor follows a blank, so there is no word before it to complete.
    QTest::newRow("after a blank") << "hi ";
    // A nick is matched from its beginning, so a piece from inside "alice" finds nothing.
    QTest::newRow("the middle of a nick") << "lice";
}
// clang-format on

void TestDocChat::tabWithNothingToCompleteMovesTheFocus()
{
    QFETCH(QString, typed);
    ScriptedServer server;
    chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(joinWithMembers(w, server, "tester alice bob"));
    w.txtOutgoing()->setFocus();
    QTest::keyClicks(w.txtOutgoing(), typed);
    // On to the next control of the tab order, and back with Shift+Tab; the box keeps its text.
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("cmdClose"));
    QCOMPARE(w.txtOutgoing()->text(), typed);
    // Close has the focus now, so the key goes there. It leads back to the box and shows that the
    // way is the same in both directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));
    // Shift+Tab never completes.
    w.txtOutgoing()->setText(QStringLiteral("ali"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(), QStringLiteral("lstNames"));
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("ali"));
    w.cmdClose()->click();
}

void TestDocChat::upAndDownRecallTheLinesSent()
{
    ScriptedServer server;
    chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(joinWithMembers(w, server, "tester alice"));
    w.txtOutgoing()->setFocus();
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Up);
    QCOMPARE(w.txtOutgoing()->text(), QString()); // nothing sent yet

    // Sets the text in one go and sends it with Return, as the typing itself does not matter here.
    const auto enter = [&](const QString& text) {
        w.txtOutgoing()->setText(text);
        QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);
    };
    enter(QStringLiteral("first"));
    enter(QStringLiteral("/me waves"));
    enter(QStringLiteral("/msg NickServ IDENTIFY hunter2"));
    enter(QStringLiteral("/bogus")); // refused: it stays in the box, and was never sent
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("/bogus"));
    // The message to NickServ was really sent. That gives weight to its absence from the recalled
    // lines below.
    QVERIFY(server.waitForLine(QStringLiteral("PRIVMSG NickServ :IDENTIFY hunter2")));

    // An unsent text to start from: recalling must put it aside and bring it back.
    w.txtOutgoing()->setText(QStringLiteral("half typ"));
    QStringList shown;
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(w.txtOutgoing(), key);
        shown << w.txtOutgoing()->text();
    }
    // Up goes to "/me waves" first, passing over the message to NickServ, then to "first", where a
    // further Up stays. Down returns to the unsent text and stays there. The refused "/bogus" does
    // not appear.
    QCOMPARE(shown, (QStringList{"/me waves", "first", "first", "/me waves", "half typ", "half typ"}));
    QCOMPARE(focusName(), QStringLiteral("txtOutgoing"));

    // A recalled line goes again as typed, and the cursor stands at its end to change it first.
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Up);
    // "/me waves" has 9 characters, so 9 is its end. From there " again" is typed on without
    // moving the cursor.
    QCOMPARE(w.txtOutgoing()->cursorPosition(), 9);
    QTest::keyClicks(w.txtOutgoing(), QStringLiteral(" again"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);
    // The literal is cut after \x01 because the A and C of ACTION are hexadecimal digits and would
    // be read as part of the escape.
    QVERIFY(server.waitForLine(QStringLiteral("PRIVMSG #Pakistan :\x01"
                                              "ACTION waves again\x01")));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Up);
    // The changed line is recalled in the form in which it was sent, as the newest one.
    QCOMPARE(w.txtOutgoing()->text(), QStringLiteral("/me waves again"));
    w.cmdClose()->click();
}

// clang-format off
void TestDocChat::windowGrows_data()
{
    // Each control's place in pixels at 900 x 600, 260 and 278 pixels past the first size.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("grown");

    // 361 + 260 = 621 wide and 238 + 278 = 516 high; the top left corner stays.
    QTest::newRow("rtxtInput: wider and taller") << "rtxtInput" << QRect(40, 16, 621, 516);
    // Moves right by 260, from 400 to 660, and grows by 278 in height. Its width stays, so all the
    // width gained goes to the transcript.
    QTest::newRow("lstNames: taller, at the right") << "lstNames" << QRect(660, 16, 91, 516);
    QTest::newRow("lbloutgoing: at the bottom") << "lbloutgoing" << QRect(40, 534, 73, 33);
    // Moves down from 264 to 542 and widens from 387 to 647. Its height stays at 21.
    QTest::newRow("txtOutgoing: wider, at the bottom") << "txtOutgoing" << QRect(104, 542, 647, 21);
    // From here on the controls at the right move by 260 and keep their height above the bottom
    // growing: x goes from 496 to 756, y stays.
    QTest::newRow("Label3") << "Label3" << QRect(756, 16, 57, 17);
    QTest::newRow("txtName") << "txtName" << QRect(804, 16, 89, 21);
    QTest::newRow("Label2") << "Label2" << QRect(756, 48, 49, 17);
    QTest::newRow("txtLogin") << "txtLogin" << QRect(804, 48, 89, 21);
    QTest::newRow("lblNick") << "lblNick" << QRect(756, 80, 41, 17);
    QTest::newRow("txtNick") << "txtNick" << QRect(804, 80, 89, 21);
    QTest::newRow("lblServer") << "lblServer" << QRect(756, 112, 57, 17);
    QTest::newRow("cboServers") << "cboServers" << QRect(756, 136, 137, 21);
    QTest::newRow("cmdConnect") << "cmdConnect" << QRect(756, 168, 65, 25);
    QTest::newRow("cmdClose") << "cmdClose" << QRect(828, 168, 65, 25);
    QTest::newRow("lblChannels") << "lblChannels" << QRect(756, 200, 65, 17);
    QTest::newRow("cboChannels") << "cboChannels" << QRect(756, 216, 129, 21);
    QTest::newRow("Label1") << "Label1" << QRect(764, 248, 129, 65);
    QTest::newRow("Image2: at the left edge") << "Image2" << QRect(0, 24, 39, 255);
}
// clang-format on

void TestDocChat::windowGrows()
{
    QFETCH(QString, name);
    QFETCH(QRect, grown);

    chat = shownChat();
    DocChat& w = *chat;
    QWidget* control = name == u"Image2" ? w.image2() : w.findChild<QWidget*>(name);
    QVERIFY(control);
    // Read before resizing, as the place to measure from and to come back to.
    const QRect first = control->geometry();
    w.resize(900, 600);
    BREVLO_WAIT((w.size()) == (QSize(900, 600)));
    QCOMPARE(control->geometry(), grown);
    // The controls on the right keep their distance from the right edge, the outgoing line its distance
    // from the bottom.
    if (grown.x() > first.x())
        QCOMPARE(w.width() - grown.right(), 640 - first.right());
    // right() and bottom() are one less than the edge, on both sides of the comparison, so that
    // cancels out. For txtOutgoing, 322 - 284 and 600 - 562 both give 38.
    if (grown.y() > first.y())
        QCOMPARE(w.height() - grown.bottom(), 322 - first.bottom());

    // Back at the first size, the first place.
    w.resize(640, 322);
    BREVLO_WAIT((w.size()) == (QSize(640, 322)));
    // Going back must give the exact first place. Places worked out step by step from the current
    // ones could drift; this would catch it.
    QCOMPARE(control->geometry(), first);
}

void TestDocChat::windowCannotShrink()
{
    chat = shownChat();
    DocChat& w = *chat;
    QList<QPair<QWidget*, QRect>> places;
    for (QWidget* control : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        places.append({control, control->geometry()});
    // The 17 controls of controlPlaces_data() and the picture make 18. Without this check an empty
    // list would let the loop at the end pass without comparing anything.
    QVERIFY(places.size() >= 18);

    // Narrower and lower at once, or either: the page keeps its first size, and every control its place.
    for (const QSize smaller : {QSize(300, 200), QSize(639, 600), QSize(900, 321)}) {
        w.resize(smaller);
        // Each side is held at its minimum by itself: 639 by 600 becomes 640 by 600, and 900 by
        // 321 becomes 900 by 322.
        QCOMPARE(w.width(), std::max(smaller.width(), 640));
        QCOMPARE(w.height(), std::max(smaller.height(), 322));
    }
    // The last size tried was 900 wide, so the window goes back to its first size before the
    // places are compared.
    w.resize(300, 200);
    QCOMPARE(w.size(), QSize(640, 322));
    for (const auto& [control, geometry] : places)
        QCOMPARE(control->geometry(), geometry);
}

void TestDocChat::nickBoxShowsTheNickInUse()
{
    ScriptedServer server;
    chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(connectAndRegister(w, server));
    // The nick is taken: the session tries its alternative, which the welcome confirms.
    server.send(":x.test 433 * tester :Nickname is already in use\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("NICK tester_")));
    // The new nick has been asked for but not granted, so the box still shows the old one.
    QCOMPARE(w.txtNick()->text(), QStringLiteral("tester"));
    // The first word after 001 is the nick the server has registered; the client takes its own
    // from there.
    server.send(":x.test 001 tester_ :Welcome\r\n:x.test 376 tester_ :End of MOTD command\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    QCOMPARE(w.txtNick()->text(), QStringLiteral("tester_"));

    // The server changes it (services), in another case of the nick in use; another member's change does not
    // touch the box.
    server.send(":TESTER_!~me@localhost NICK :Guest4711\r\n:alice!a@h NICK :tester\r\n");
    // Both nick changes are in before this PING, so at the PONG the box has its final text. Alice
    // taking the name "tester", which this user had typed, must not bring that name back.
    server.send("PING :sync1\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PONG :sync1")));
    QCOMPARE(w.txtNick()->text(), QStringLiteral("Guest4711"));

    // The user's /nick: the box follows once the server has confirmed it, the whole nick where the server
    // takes longer ones than the box lets the user type.
    w.txtOutgoing()->setFocus();
    w.txtOutgoing()->setText(QStringLiteral("/nick robert_the_second"));
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);
    QVERIFY(server.waitForLine(QStringLiteral("NICK robert_the_second")));
    // The line is out, but the server could still refuse it, so the box waits.
    QCOMPARE(w.txtNick()->text(), QStringLiteral("Guest4711"));
    server.send(":Guest4711!~me@localhost NICK :robert_the_second\r\n");
    // This nick has 17 characters, while typing into the box stops at 9. It must appear whole,
    // since a cut nick would be a wrong one.
    BREVLO_WAIT((w.txtNick()->text()) == (QStringLiteral("robert_the_second")));

    // After Close the box keeps it, for the next Connect.
    w.cmdClose()->click();
    QVERIFY(w.txtNick()->isEnabled());
    QCOMPARE(w.txtNick()->text(), QStringLiteral("robert_the_second"));
}

// Supplies main() with the QApplication the widgets need. The moc file is included after it
// because a Q_OBJECT class defined in a source file needs its generated code in the same file.
QTEST_MAIN(TestDocChat)
#include "tst_docchat.moc"
