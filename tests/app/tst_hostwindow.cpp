#include "app/hostwindow.h"
#include "document/docchat.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

class TestHostWindow : public QObject {
    Q_OBJECT

private slots:
    void showsTheChatAtTopLeft();
    void resizingMovesNothing_data();
    void resizingMovesNothing();
    void passesTheOptionsOn();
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

void TestHostWindow::resizingMovesNothing_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(900, 600);
    QTest::newRow("smaller") << QSize(300, 200);
}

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
    QTRY_COMPARE(window.size(), size);
    for (const auto& [control, geometry] : places)
        QCOMPARE(control->geometry(), geometry);
}

void TestHostWindow::passesTheOptionsOn()
{
    SessionOptions options;
    options.servers.prepend({QStringLiteral("localhost:6667"), QStringLiteral("localhost"), 6667});
    HostWindow window(options);
    QCOMPARE(window.docChat().cboServers()->currentText(), QStringLiteral("localhost:6667"));

    // Closing the frame sends nothing.
    QSignalSpy sent(&window.docChat().session(), &ChatSession::lineSent);
    window.show();
    window.close();
    QCOMPARE(sent.count(), 0);
}

QTEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
