#include "transcript/shownlines.h"

#include <QtTest>

/*! The forms of the transcript's lines, as the user reads them. */
class TstShownLines : public QObject {
    Q_OBJECT
private slots:
    void forms_data();
    void forms();
};

namespace {
enum Form { Channel, Private, Notice, Action, Status };
}
Q_DECLARE_METATYPE(Form)

void TstShownLines::forms_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("line");

    QTest::newRow("channel message") << Channel << "bob" << "hello" << "" << "<bob>hello\r\n";
    QTest::newRow("channel message, no nick") << Channel << "" << "hello" << "" << "<>hello\r\n";
    QTest::newRow("another channel") << Channel << "bob" << "late" << "#other" << "<bob:#other> late\r\n";
    QTest::newRow("private") << Private << "bob" << "are you there?" << "" << "*bob* are you there?\r\n";
    QTest::newRow("notice") << Notice << "bob" << "text" << "" << "-bob- text\r\n";
    QTest::newRow("server notice") << Notice << "irc.example.net" << "text" << "" << "-irc.example.net- text\r\n";
    QTest::newRow("notice to another channel") << Notice << "bob" << "text" << "#other" << "-bob:#other- text\r\n";
    QTest::newRow("action") << Action << "bob" << "waves" << "" << "* bob waves\r\n";
    QTest::newRow("action in another channel") << Action << "bob" << "waves" << "#other" << "* bob:#other waves\r\n";
    QTest::newRow("status") << Status << "" << "bob is now known as bobby" << "" << "*** bob is now known as bobby\r\n";
    // What the server sent passes the filter of control characters, in every part of a line.
    QTest::newRow("control characters in every part")
        << Notice << "b\x01" "ob\r" << "a\nb\x07" << "#o\x1bth" << "-bob:#oth- ab\r\n";
    QTest::newRow("control characters, private") << Private << "b\x02ob" << "\x01" "a\x01" << "" << "*bob* a\r\n";
    QTest::newRow("control characters, status") << Status << "" << "x\r\ny" << "" << "*** xy\r\n";
}

void TstShownLines::forms()
{
    QFETCH(Form, form);
    QFETCH(QString, who);
    QFETCH(QString, text);
    QFETCH(QString, channel);
    QFETCH(QString, line);

    switch (form) {
    case Channel:
        QCOMPARE(transcript::channelMessageLine(who, text, channel), line);
        break;
    case Private:
        QCOMPARE(transcript::privateMessageLine(who, text), line);
        break;
    case Notice:
        QCOMPARE(transcript::noticeLine(who, text, channel), line);
        break;
    case Action:
        QCOMPARE(transcript::actionLine(who, text, channel), line);
        break;
    case Status:
        QCOMPARE(transcript::statusLine(text), line);
        break;
    }
}

QTEST_GUILESS_MAIN(TstShownLines)
#include "tst_shownlines.moc"
