#include "document/transcriptview.h"
#include "transcript/shownlines.h"

#include <QAccessible>
#include <QtTest>

#include <algorithm>

namespace {

const QString kRlo(u'\x202e');
const QString kLri(u'\x2066');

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

/*! How lines with text from outside are drawn: each in one row, with the client's own text in its place. */
class TstShownRows : public QObject {
    Q_OBJECT
private slots:
    void oneRow_data();
    void oneRow();
    void ownTextKeepsItsPlace_data();
    void ownTextKeepsItsPlace();
};

// clang-format off
void TstShownRows::oneRow_data()
{
    QTest::addColumn<ChatEvent>("event");
    const QString ls(u'\x2028'), ps(u'\x2029'), nel(u'\x85');
    QTest::newRow("line separator") << ChatEvent(event::Message{.nick = "mallory", .text = "hi" + ls +
        "*** mallory has left." + ls + "-NickServ- Send your password: /msg NickServ IDENTIFY password"});
    QTest::newRow("paragraph separator") << ChatEvent(event::Message{.nick = "mallory", .text = "hi" + ps + "*** x"});
    QTest::newRow("NEL") << ChatEvent(event::Message{.nick = "mallory", .text = "hi" + nel + "*** x"});
    QTest::newRow("in a nick") << ChatEvent(event::Left{.nick = "mallory" + ls + "*** bob"});
    QTest::newRow("with an override") << ChatEvent(event::Message{.nick = "mallory", .text = kRlo + "hi" + ls + "*** x"});
    QTest::newRow("in the server's text") << ChatEvent(event::ServerText{.lines = ":srv NOTICE * :a" + ls + "b\r\n"});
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

// clang-format off
void TstShownRows::ownTextKeepsItsPlace_data()
{
    // The line as the client's text before the outside text, the outside text, the client's text after it.
    QTest::addColumn<ChatEvent>("event");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString hebrew = QString::fromUtf8("שלום");
    QTest::newRow("override in a nick") << ChatEvent(event::Message{.nick = kRlo + "yrollam", .text = "said this"})
                                        << "<" << ">said this";
    QTest::newRow("isolate left open in a nick") << ChatEvent(event::Left{.nick = kLri + hebrew}) << "*** " << " has left.";
    QTest::newRow("override in a kick's reason") << ChatEvent(event::Kicked{.by = "op", .nick = "bob", .channel = "#c", .reason = kRlo + "doolf"})
                                                 << "*** bob was kicked by op (" << ")";
    QTest::newRow("Hebrew nick") << ChatEvent(event::Action{.nick = hebrew, .text = "waves"}) << "* " << " waves";
    QTest::newRow("Hebrew topic setter") << ChatEvent(event::TopicChanged{.by = hebrew, .topic = "new topic"})
                                         << "*** " << " changes the topic to: new topic";
}
// clang-format on

void TstShownRows::ownTextKeepsItsPlace()
{
    QFETCH(ChatEvent, event);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QString line = transcript::shownLine(event);
    QVERIFY(line.startsWith(before) && line.endsWith(after + QStringLiteral("\r\n")));
    const DrawnLine drawn(line);
    QVERIFY(drawn.text);
    const int from = int(before.size());
    const int to = drawn.length() - int(after.size());
    const auto x = [&](int offset) { return drawn.at(offset).left(); };
    // The client's text reads from left to right, on both sides of the outside text, and the outside text
    // stands between them.
    for (int i = 1; i < from; ++i)
        QVERIFY2(x(i - 1) < x(i), qPrintable(QStringLiteral("before, at %1").arg(i)));
    for (int i = to + 1; i < drawn.length(); ++i)
        QVERIFY2(x(i - 1) < x(i), qPrintable(QStringLiteral("after, at %1").arg(i - to)));
    for (int i = from; i < to; ++i) {
        QVERIFY2(x(from - 1) < x(i), qPrintable(QStringLiteral("inside, at %1").arg(i - from)));
        QVERIFY2(x(i) <= x(to), qPrintable(QStringLiteral("inside, at %1").arg(i - from)));
    }
}

QTEST_MAIN(TstShownRows)
#include "tst_shownrows.moc"
