/*
 * Drives a DocChat window by key presses against a scripted IRC server, then checks the lines the
 * server received, the transcript, the channel picker and the member list. Each test makes its own
 * server and window, and inPakistan() brings them to one known state: joined to #Pakistan with two
 * members. From there type() plays the user, while waitForLine() and sync() hold the test until
 * the other side has caught up. A check made straight after a bare server.send() could run before
 * the window has read the bytes.
 */
#include "eventwait.h"
#include "scriptedwindow.h"
#include "sessionsocket.h"

#include "document/channellist.h"
#include "document/docchat.h"
#include "net/socketcontrol.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// Focus and key presses need an active window, hence the wait. Failing to become active only
// warns, so the test still runs.
std::unique_ptr<DocChat> shownChat(SessionOptions options)
{
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    return window;
}

QStringList pickerEntries(const DocChat& w)
{
    QStringList entries;
    for (int i = 0; i < w.cboChannels()->count(); ++i)
        entries << w.cboChannels()->itemText(i);
    return entries;
}

// Reads the model behind the view, so a name keeps its status prefix, as in "@opper".
QStringList members(const DocChat& w)
{
    QStringList names;
    const QAbstractItemModel* model = w.lstNames()->model();
    for (int i = 0; i < model->rowCount(); ++i)
        names << model->index(i, 0).data().toString();
    return names;
}

QString transcript(const DocChat& w)
{
    return w.rtxtInput()->toPlainText();
}

// Types \a text in the outgoing box and presses Enter, as the user does.
void type(DocChat& w, const QString& text)
{
    w.txtOutgoing()->setFocus();
    w.txtOutgoing()->setText(text);
    // The key event is delivered before keyClick() returns, so callers can check the window's
    // immediate reaction without waiting.
    QTest::keyClick(w.txtOutgoing(), Qt::Key_Return);
}

// Sends \a bytes and a PING after them, and waits for the PONG: the window has handled everything before it.
bool sync(ScriptedServer& server, const QByteArray& bytes = {})
{
    // Counts on across all tests, so a PONG to an earlier sync() never passes for this one.
    static int token = 0;
    const QString marker = QStringLiteral("sync%1").arg(++token);
    // The bytes must end in a line end: otherwise the PING would become the tail of their last
    // line and no PONG would come.
    server.send(bytes + "PING :" + marker.toUtf8() + "\r\n");
    return server.waitForLine(QStringLiteral("PONG :") + marker);
}

// Connected, registered and in #Pakistan, with opper there too.
bool inPakistan(DocChat& w, ScriptedServer& server)
{
    if (!connectAndRegister(w, server))
        return false;
    server.send(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    if (!server.waitForLine(QStringLiteral("JOIN #Pakistan")))
        return false;
    // The server's own JOIN echo and names reply complete the join; the members are counted only
    // after the PONG, and must be tester and @opper.
    return sync(server, ":tester!~me@localhost JOIN :#Pakistan\r\n:x.test 353 tester = #Pakistan :tester @opper\r\n"
                        ":x.test 366 tester #Pakistan :End of NAMES list\r\n") &&
           members(w).size() == 2;
}

} // namespace

/*! The everyday commands in the window, against a scripted server: where the picker and the transcript show them. */
class TestWindowCommands : public QObject {
    Q_OBJECT
private slots:
    void joinOutsideTheListAddsItToThePicker();
    void partStaysConnected();
    void ignoreHidesLinesAndCtcpAnswers();
};

void TestWindowCommands::joinOutsideTheListAddsItToThePicker()
{
    ScriptedServer server;
    auto chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(inPakistan(w, server));

    type(w, QStringLiteral("/join #linux"));
    QVERIFY(w.txtOutgoing()->text().isEmpty());
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #linux")));
    // The server has not confirmed the join yet: the picker entry, without its "#", and the
    // emptied member list follow from the command alone.
    QCOMPARE(pickerEntries(w), channelList() << QStringLiteral("linux"));
    QCOMPARE(w.channelText(), QStringLiteral("linux"));
    QVERIFY(members(w).isEmpty());
    QVERIFY(sync(server,
                 ":tester!~me@localhost PART #Pakistan\r\n:tester!~me@localhost JOIN :#linux\r\n"
                 ":x.test 353 tester = #linux :tester bob\r\n:x.test 366 tester #linux :End of NAMES list\r\n"));
    QVERIFY2(transcript(w).endsWith(QStringLiteral("*** Now talking in #linux\n")), qPrintable(transcript(w)));
    BREVLO_WAIT(members(w) == (QStringList{"tester", "bob"}));
    type(w, QStringLiteral("hello"));
    QVERIFY(server.waitForLine(QStringLiteral("PRIVMSG #linux :hello")));

    // And back, by a pick from the list: the entry added stays for this run.
    w.cboChannels()->setFocus();
    QTest::keyClick(w.cboChannels(), Qt::Key_Home);
    QCOMPARE(w.channelText(), QStringLiteral("Pakistan"));
    // The first of the two was sent during inPakistan(), so only a second one proves the pick.
    BREVLO_WAIT(server.lines.count(QStringLiteral("JOIN #Pakistan")) == 2);
    // Anchored at the line's start, so text inside other commands cannot match. The list then
    // shows each channel parted before the next is joined.
    const QStringList moves = server.lines.filter(QRegularExpression(QStringLiteral("^(PART|JOIN) ")));
    QCOMPARE(moves, (QStringList{"JOIN #Pakistan", "PART #Pakistan", "JOIN #linux", "PART #linux", "JOIN #Pakistan"}));
    QCOMPARE(pickerEntries(w), channelList() << QStringLiteral("linux"));
}

void TestWindowCommands::partStaysConnected()
{
    ScriptedServer server;
    auto chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(inPakistan(w, server));

    // The word after /part is the reason, not a channel.
    type(w, QStringLiteral("/part bye"));
    QVERIFY(server.waitForLine(QStringLiteral("PART #Pakistan :bye")));
    QVERIFY(sync(server, ":tester!~me@localhost PART #Pakistan :bye\r\n"));
    QVERIFY2(transcript(w).endsWith(QStringLiteral("*** You have left #Pakistan (bye)\n")), qPrintable(transcript(w)));
    QVERIFY(members(w).isEmpty());
    // Leaving a channel must not close the connection: the picker stays usable and Connect stays
    // disabled.
    QCOMPARE(winsockOf(w.session()).state(), int(SocketControl::Connected));
    QVERIFY(w.cboChannels()->isEnabled());
    QVERIFY(!w.cmdConnect()->isEnabled());
    QVERIFY(server.hasClient());
    // /join after it joins with nothing to part.
    type(w, QStringLiteral("/join #Help"));
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Help")));
    // The one PART is that of /part itself; a second would mean /join tried to leave a channel
    // already left.
    QCOMPARE(server.lines.filter(QStringLiteral("PART ")).size(), 1);
    QCOMPARE(w.channelText(), QStringLiteral("Help"));
}

void TestWindowCommands::ignoreHidesLinesAndCtcpAnswers()
{
    ScriptedServer server;
    auto chat = shownChat(scriptedServerOptions(server));
    DocChat& w = *chat;
    QVERIFY(inPakistan(w, server));

    type(w, QStringLiteral("/ignore Mallory"));
    QVERIFY(transcript(w).endsWith(
        QStringLiteral("*** Ignoring Mallory: their messages, notices and CTCP are neither shown nor answered\n")));
    // Both snapshots are taken after /ignore, so the checks below measure only what the next five
    // lines cause.
    const QString before = transcript(w);
    const qsizetype sent = server.lines.size();
    // The server spells the nick "mallory", so the ignore has to match regardless of case. The
    // line from opper shows that the transcript still takes messages.
    QVERIFY(sync(server, ":mallory!~m@localhost PRIVMSG #Pakistan :spam\r\n"
                         ":mallory!~m@localhost PRIVMSG tester :\x01VERSION\x01\r\n"
                         ":mallory!~m@localhost PRIVMSG tester :\x01PING 1\x01\r\n"
                         ":mallory!~m@localhost NOTICE tester :more spam\r\n"
                         ":opper!~o@localhost PRIVMSG #Pakistan :still here\r\n"));
    QCOMPARE(transcript(w), before + QStringLiteral("<opper>still here\n"));
    QCOMPARE(server.lines.mid(sent).size(), 1); // the PONG: no CTCP answer
    // The nick's joins and parts still show, and the member list follows them.
    QVERIFY(sync(server, ":mallory!~m@localhost JOIN :#Pakistan\r\n"));
    // The list view is told of a burst's joins once the burst is read.
    BREVLO_WAIT(members(w) == (QStringList{"tester", "@opper", "mallory"}));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here for
// the test to link.
QTEST_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
