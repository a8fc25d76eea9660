#include "eventwait.h"
#include "scriptedwindow.h"

#include "app/hostwindow.h"
#include "document/docchat.h"
#include "net/socketcontrol.h"

#include <QComboBox>
#include <QTest>

#include <memory>

class TestHostWindow : public QObject {
    Q_OBJECT

private slots:
    void showsTheChatAtTopLeft();
    void resizingMovesNothing_data();
    void resizingMovesNothing();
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

// clang-format off
void TestHostWindow::resizingMovesNothing_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(900, 600);
    QTest::newRow("smaller") << QSize(300, 200);
}
// clang-format on

void TestHostWindow::resizingMovesNothing()
{
    QFETCH(QSize, size);
    HostWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<QPair<QWidget*, QRect>> places{{&window.docChat(), window.docChat().geometry()}};
    for (QWidget* control : window.docChat().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        places.append({control, control->geometry()});

    window.resize(size);
    BREVLO_WAIT((window.size()) == (size));
    QCOMPARE(window.size(), size);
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
    QCOMPARE(chat.session().winsock().state(), int(SocketControl::Connected));
    const QStringList before = server.lines;

    window->close();
    // The session ends with the window: both connections close at once, without a QUIT.
    QCOMPARE(chat.session().winsock().state(), int(SocketControl::Closed));
    window.reset();
    QVERIFY(waitFor([&] { return !server.hasClient(); }, 5000));
    QCOMPARE(server.lines, before);
}

QTEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
