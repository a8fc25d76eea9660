#include "eventwait.h"
#include "scriptedwindow.h"
#include "sessionsocket.h"

#include "app/hostwindow.h"
#include "document/docchat.h"
#include "net/socketcontrol.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>

class TestHostWindow : public QObject {
    Q_OBJECT

private slots:
    void showsTheChatAtTopLeft();
    void theChatGrowsWithTheFrame();
    void theFrameCannotShrink();
    void passesTheOptionsOn();
    void closingSendsNothing();
};

void TestHostWindow::showsTheChatAtTopLeft()
{
    HostWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Brevlo"));
    QCOMPARE(window.docChat().parentWidget(), &window);
    QCOMPARE(window.docChat().geometry(), QRect(0, 0, 640, 322));
    QCOMPARE(window.size(), QSize(640, 322));
}

void TestHostWindow::theChatGrowsWithTheFrame()
{
    HostWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DocChat& chat = window.docChat();
    window.resize(900, 600);
    BREVLO_WAIT((window.size()) == (QSize(900, 600)));
    QCOMPARE(chat.geometry(), QRect(0, 0, 900, 600));
    // The controls follow (the chat window's own tests have every place): Close at the right edge, the
    // outgoing line at the bottom.
    QCOMPARE(chat.cmdClose()->geometry(), QRect(828, 168, 65, 25));
    QCOMPARE(chat.txtOutgoing()->geometry(), QRect(104, 542, 647, 21));

    window.resize(640, 322);
    BREVLO_WAIT((window.size()) == (QSize(640, 322)));
    QCOMPARE(chat.geometry(), QRect(0, 0, 640, 322));
    QCOMPARE(chat.cmdClose()->geometry(), QRect(568, 168, 65, 25));
}

void TestHostWindow::theFrameCannotShrink()
{
    HostWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<QPair<QWidget*, QRect>> places{{&window.docChat(), window.docChat().geometry()}};
    for (QWidget* control : window.docChat().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        places.append({control, control->geometry()});

    // The window system hears of the smallest size too, so the user's dragging of the frame stops there.
    QCOMPARE(window.minimumSize(), QSize(640, 322));
    QVERIFY(window.windowHandle());
    QCOMPARE(window.windowHandle()->minimumSize(), QSize(640, 322));
    window.resize(300, 200);
    QCOMPARE(window.size(), QSize(640, 322));
    for (const auto& [control, geometry] : places)
        QCOMPARE(control->geometry(), geometry);
}

void TestHostWindow::passesTheOptionsOn()
{
    SessionOptions options;
    options.servers.prepend({QStringLiteral("localhost:6667"), QStringLiteral("localhost"), 6667});
    HostWindow window(options);
    QCOMPARE(window.docChat().cboServers()->currentText(), QStringLiteral("localhost:6667"));
}

void TestHostWindow::closingSendsNothing()
{
    // In a channel on a chat server of our own; then the frame is closed and goes away. The server sees the
    // connection end without a QUIT, or anything else, after the join.
    ScriptedServer server;
    auto window = std::make_unique<HostWindow>(scriptedServerOptions(server));
    window->show();
    DocChat& chat = window->docChat();
    QVERIFY(connectAndRegister(chat, server));
    server.send(":x.test 001 tester :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    QCOMPARE(winsockOf(chat.session()).state(), int(SocketControl::Connected));
    const QStringList before = server.lines;

    window->close();
    // The session ends with the window: both connections close at once, without a QUIT.
    QCOMPARE(winsockOf(chat.session()).state(), int(SocketControl::Closed));
    window.reset();
    QVERIFY(waitFor([&] { return !server.hasClient(); }, 5000));
    QCOMPARE(server.lines, before);
}

QTEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
