#include "realclient.h"

#include <QPushButton>
#include <QtTest>

using namespace realclient;

/*!
    A whole session on each real server, driven only through the window's controls, as a person would: the
    keyboard for the boxes, the mouse for the buttons, arrow keys in the channel picker.
*/
class TestWholeSession : public QObject {
    Q_OBJECT
private slots:
    void throughTheWindow_data();
    void throughTheWindow();
};

// clang-format off
void TestWholeSession::throughTheWindow_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestWholeSession::throughTheWindow()
{
    QFETCH(QString, kind);
    // The others are there first: opper in the first channel, muslim in the next, guard in the third, which
    // bans the client.
    RealSession session(kind);
    PREPARE_SESSION(session);
    IrcProbe& opper = session.opper;
    IrcProbe muslim(QStringLiteral("muslim")), guard(QStringLiteral("guard"));
    QVERIFY2(session.ready(muslim, QStringLiteral("muslim"), {QStringLiteral("#Muslims")}),
             qPrintable(muslim.errorString()));
    QVERIFY2(session.ready(guard, QStringLiteral("guard"), {QStringLiteral("#G.C.")}), qPrintable(guard.errorString()));
    guard.send(QStringLiteral("MODE #G.C. +b tester!*@*"));
    QVERIFY(!guard.waitForLine(QRegularExpression(QStringLiteral(" MODE #G\\.C\\. \\+b "))).isEmpty());

    DocChat& window = session.openWindow();
    BREVLO_WAIT(QApplication::focusWidget() == window.txtNick());
    QTest::keyClicks(window.txtNick(), QStringLiteral("tester"));
    QTest::keyClicks(window.txtName(), QStringLiteral("Real Name"));
    QTest::keyClicks(window.txtLogin(), QStringLiteral("john@example.org"));
    QTest::mouseClick(window.cmdConnect(), Qt::LeftButton);
    QVERIFY(!window.cmdConnect()->isEnabled());
    SESSION_STEP(session.waitForJoin());
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    // Talk both ways.
    opper.send(QStringLiteral("PRIVMSG #Pakistan :hello tester"));
    QVERIFY(waitForTranscript(window, QStringLiteral("<opper>hello tester")));
    QTest::keyClicks(window.txtOutgoing(), QStringLiteral("hello opper"));
    QTest::keyClick(window.txtOutgoing(), Qt::Key_Return);
    QVERIFY(!opper.waitForLine(fromClient(QStringLiteral("PRIVMSG #Pakistan :hello opper$"))).isEmpty());
    QVERIFY(transcript(window).contains(QStringLiteral("<tester>hello opper\n")));
    QCOMPARE(window.txtOutgoing()->text(), QString());

    // Someone comes and goes.
    IrcProbe third(QStringLiteral("third"));
    QVERIFY(session.ready(third, QStringLiteral("third"), {QStringLiteral("#Pakistan")}));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** third has joined conversation.")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper"), QStringLiteral("third")}));
    third.send(QStringLiteral("PART #Pakistan :gone for lunch"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** third has left.")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@opper")}));

    // The next channel, by arrow key.
    window.cboChannels()->setFocus();
    QTest::keyClick(window.cboChannels(), Qt::Key_Down);
    QCOMPARE(window.cboChannels()->currentText(), QStringLiteral("Muslims"));
    QVERIFY(!opper.waitForLine(fromClient(QStringLiteral("PART :?#Pakistan"))).isEmpty());
    QVERIFY(!muslim.waitForLine(fromClient(QStringLiteral("JOIN :?#Muslims$"))).isEmpty());
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@muslim")}));

    // The third channel bans the client.
    QTest::keyClick(window.cboChannels(), Qt::Key_Down);
    QCOMPARE(window.cboChannels()->currentText(), QStringLiteral("G.C."));
    QVERIFY(waitForTranscript(window, QStringLiteral("**** You Are Banned.****"), 2));
    QVERIFY(members(window).isEmpty());

    // Back to the second, then Close: its member sees the QUIT with the client's quit text.
    QTest::keyClick(window.cboChannels(), Qt::Key_Up);
    QVERIFY(!muslim.waitForLine(fromClient(QStringLiteral("JOIN :?#Muslims$"))).isEmpty());
    QVERIFY(waitForMembers(window, {QStringLiteral("tester"), QStringLiteral("@muslim")}));
    QTest::mouseClick(window.cmdClose(), Qt::LeftButton);
    QVERIFY(window.cmdConnect()->isEnabled());
    QVERIFY(
        !muslim.waitForLine(fromClient(QStringLiteral("QUIT :.*Brevlo available at https://brevlo\\.org"))).isEmpty());
    QVERIFY(!transcript(window).contains(QStringLiteral("*** Disconnected")));

    // Connect again: the registration phase starts afresh and joins the channel the picker shows.
    const QString before = transcript(window);
    QTest::mouseClick(window.cmdConnect(), Qt::LeftButton);
    QVERIFY(!muslim.waitForLine(fromClient(QStringLiteral("JOIN :?#Muslims$")), 30000).isEmpty());
    QVERIFY(waitForTranscript(window, QStringLiteral(" 001 tester "), 2));
    QVERIFY(transcript(window).mid(before.size()).startsWith(QStringLiteral("*** Connecting to 127.0.0.1\n")));
    QTest::mouseClick(window.cmdClose(), Qt::LeftButton);
}

BREVLO_TEST_MAIN(TestWholeSession)
#include "tst_wholesession.moc"
