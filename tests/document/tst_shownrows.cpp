#include "document/transcriptview.h"
#include "transcript/shownlines.h"

#include <QAccessible>
#include <QtTest>

#include <algorithm>

namespace {

const QString kRlo(u'\x202e');

// One line of the transcript as it is drawn, read back through the view's text interface: where each of its
// characters stands on the screen.
struct DrawnLine {
    TranscriptView view;
    QAccessibleTextInterface* text = nullptr;

    explicit DrawnLine(const QString& line)
    {
        view.resize(3000, 200); // wide enough that nothing wraps
        view.show();
        view.appendText(line);
        QCoreApplication::processEvents();
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view))
            text = iface->textInterface();
    }
    int length() const { return int(view.lineText(0).size()); }
    QRect at(int offset) const { return text->characterRect(offset); }
};

} // namespace

Q_DECLARE_METATYPE(ChatEvent)

/*! How lines with text from outside are drawn: each in one row. */
class TstShownRows : public QObject {
    Q_OBJECT
private slots:
    void oneRow_data();
    void oneRow();
};

// clang-format off
void TstShownRows::oneRow_data()
{
    QTest::addColumn<ChatEvent>("event");
    using Kind = ChatEvent::Kind;
    const QString ls(u'\x2028'), ps(u'\x2029'), nel(u'\x85');
    QTest::newRow("line separator") << ChatEvent(Kind::Message, "mallory", {}, {},
        "hi" + ls + "*** mallory has left." + ls + "-NickServ- Send your password: /msg NickServ IDENTIFY password");
    QTest::newRow("paragraph separator") << ChatEvent(Kind::Message, "mallory", {}, {}, "hi" + ps + "*** x");
    QTest::newRow("NEL") << ChatEvent(Kind::Message, "mallory", {}, {}, "hi" + nel + "*** x");
    QTest::newRow("in a nick") << ChatEvent(Kind::Left, "mallory" + ls + "*** bob");
    QTest::newRow("with an override") << ChatEvent(Kind::Message, "mallory", {}, {}, kRlo + "hi" + ls + "*** x");
    QTest::newRow("in the server's text") << ChatEvent(Kind::ServerText, {}, {}, {}, ":srv NOTICE * :a" + ls + "b\r\n");
}
// clang-format on

void TstShownRows::oneRow()
{
    QFETCH(ChatEvent, event);
    const DrawnLine drawn(transcript::shownLine(event));
    QVERIFY(drawn.text);
    QCOMPARE(drawn.view.lineCount(), 2); // the line, and the empty one after it
    const int top = drawn.at(0).top();
    for (int i = 0; i < drawn.length(); ++i)
        QVERIFY2(drawn.at(i).top() == top,
                 qPrintable(QStringLiteral("character %1 of %2 is on another row").arg(i).arg(drawn.view.lineText(0))));
}

QTEST_MAIN(TstShownRows)
#include "tst_shownrows.moc"
