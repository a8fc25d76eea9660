#include "eventwait.h"
#include "faketime.h"
#include "scriptedserver.h"
#include "systemhost.h"

#include "document/docchat.h"
#include "irc/ircformat.h"
#include "irc/irctext.h"
#include "net/socketcontrol.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// What the user pastes into a box, with the clipboard and Ctrl+V.
void paste(QLineEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

QString repeated(const char* text, int times)
{
    return QString::fromUtf8(text).repeated(times);
}

QString withNul(const char* before, const char* after)
{
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

// The shown form of a text: what the transcript shows of any text, without its control characters.
QString shown(const QString& text)
{
    // Control characters go, the formatting codes are drawn: the plain text has neither.
    QString visible;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || irc::isFormattingCode(c) || (u >= 0x20 && u != 0x7f && (u < 0x80 || u >= 0xa0)))
            visible += c;
    }
    return irc::withoutFormatting(visible);
}

// Servers cut at 512 bytes with CR LF, after a sender prefix of up to 100 bytes: a line of ours stays within 410.
constexpr int kLineBudget = 410;

} // namespace

/*!
    Whatever the user types or pastes into the window's boxes, the chat server gets exactly the lines the
    client means to send, one line each, none broken and none added: a line break pasted into a one-line field
    starts no line of its own, and each line pasted into the outgoing box goes as a message of its own. The
    echo in the transcript shows what went out.
*/
class TestUserInput : public QObject {
    Q_OBJECT
private slots:
    void init();
    void whatGoesOut_data();
    void whatGoesOut();
};

void TestUserInput::init()
{
    QApplication::clipboard()->clear();
}

// clang-format off
void TestUserInput::whatGoesOut_data()
{
    QTest::addColumn<QString>("nick");    // pasted into each box
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("nickSent"); // what the server must get
    QTest::addColumn<QString>("userSent");
    QTest::addColumn<QString>("nameSent");
    QTest::addColumn<QStringList>("messageSent"); // the messages, each perhaps in several lines

    QTest::newRow("plain") << "tester" << "Real Name" << "john@example.org" << "hello" << "Pakistan" << "tester"
                           << "john" << "Real Name" << QStringList{"hello"};
    QTest::newRow("line breaks in every box")
        << "te\r\nst" << "Real\r\nQUIT :x" << "jo\r\nhn@x.org" << "hi\r\nQUIT :bye\nJOIN #0\rPART #Pakistan"
        << "Pakistan" << "test" << "john" << "RealQUIT :x" << QStringList{"hi", "QUIT :bye", "JOIN #0", "PART #Pakistan"};
    QTest::newRow("NUL and control characters in every box")
        << withNul("a", "b\x01" "c") << withNul("R", "e\x07" "al") << withNul("j\x01o", "hn@x.org")
        << withNul("a", "b\x02" "bold\x02 \x03" "4red\ttab")
        << "Pakistan" << "ab\x01" "c" << "john" << "Re\x07" "al" << QStringList{"ab\x02" "bold\x02 \x03" "4red\ttab"};
    QTest::newRow("a line break and nothing else")
        << "n" << "\r\n" << "j@x" << "\r\n" << "Pakistan" << "n" << "j" << "" << QStringList{};
    QTest::newRow("at the maximum lengths")
        << repeated("n", 9) << repeated("r", 18) << repeated("u", 25) + "@x.yz" << repeated("word ", 80) << "Pakistan"
        << repeated("n", 9) << repeated("u", 25) << repeated("r", 18) << QStringList{repeated("word ", 80)};
    QTest::newRow("past the maximum lengths")
        << repeated("n", 15) << repeated("r", 25) << repeated("u", 25) + "@x.yz.example.org" << repeated("word ", 90)
        << "Pakistan" << repeated("n", 9) << repeated("u", 25) << repeated("r", 18) << QStringList{repeated("word ", 80)};
    QTest::newRow("line breaks at the maximum length")
        << "\r\n\r\n\r\nabcdefgh" << "Real Name" << "john@x.org" << repeated("\r\n", 200) + "past the end"
        << "Pakistan" << "abc" << "john" << "Real Name" << QStringList{};
    QTest::newRow("a nick with blanks") << "my nick" << "Real Name" << "john@x.org" << "hello" << "Pakistan"
                                        << "my nick" << "john" << "Real Name" << QStringList{"hello"};
    QTest::newRow("many characters, few bytes each")
        << QString::fromUtf8("ñandú") << QString::fromUtf8("Zoë Ångström") << "zoe@x.org"
        << repeated("اردو ", 80) << "Pakistan" << QString::fromUtf8("ñandú") << "zoe"
        << QString::fromUtf8("Zoë Ångström") << QStringList{repeated("اردو ", 80)};
    // A letter with many marks is one character to the reader: its line is cut before it, never in it.
    QTest::newRow("combining marks past the line budget")
        << "tester" << "Real Name" << "john@x.org" << repeated("x", 99) + " " + repeated("y", 100) + "e" +
                                                          QString(195, QChar(0x301))
        << "Pakistan" << "tester" << "john" << "Real Name"
        << QStringList{repeated("x", 99) + " " + repeated("y", 100) + "e" + QString(195, QChar(0x301))};
    QTest::newRow("emoji with a word in Malayalam")
        << "tester" << "Real Name" << "john@x.org" << repeated("👍", 120) + QString::fromUtf8(" മലയാളം") << "Help"
        << "tester" << "john" << "Real Name" << QStringList{repeated("👍", 120) + QString::fromUtf8(" മലയാളം")};
}
// clang-format on

void TestUserInput::whatGoesOut()
{
    QFETCH(QString, nick);
    QFETCH(QString, name);
    QFETCH(QString, login);
    QFETCH(QString, message);
    QFETCH(QString, channel);
    QFETCH(QString, nickSent);
    QFETCH(QString, userSent);
    QFETCH(QString, nameSent);
    QFETCH(QStringList, messageSent);

    ScriptedServer server;
    SessionOptions options;
    options.servers.prepend({QStringLiteral("local"), QStringLiteral("127.0.0.1"), server.port()});
    options.identPort = 0;
    options.pause = instantPause();
    DocChat window(options);
    QStringList boxes;
    window.setMessageBoxHandler([&](const QString& prompt, const QString&) { boxes << prompt; });
    window.show();
    window.activateWindow();
    BREVLO_WAIT(window.isActiveWindow());
    window.cboChannels()->setCurrentIndex(window.cboChannels()->findText(channel));

    paste(window.txtNick(), nick);
    paste(window.txtName(), name);
    paste(window.txtLogin(), login);
    QTest::mouseClick(window.cmdConnect(), Qt::LeftButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
    QVERIFY(server.waitForClient());
    QVERIFY(server.waitForLineStartingWith(QStringLiteral("USER ")));
    // The server takes the nick's first word, and its 001 says so.
    const QString nickTaken = nickSent.section(u' ', 0, 0);
    server.send(":x.test 001 " + nickTaken.toUtf8() + " :Welcome\r\n:x.test 376 tester :End of MOTD command\r\n");
    QVERIFY(server.waitForLineStartingWith(QStringLiteral("JOIN ")));

    paste(window.txtOutgoing(), message);
    QTest::keyClick(window.txtOutgoing(), Qt::Key_Return);
    server.send("PING :typed\r\n");
    QVERIFY(server.waitForLine(QStringLiteral("PONG :typed")));

    // Line for line what the client meant, no more.
    const QString head = QStringLiteral("PRIVMSG #") + channel + QStringLiteral(" :");
    const QList<QByteArray> raw = server.rawLines;
    // The server answers no CAP: registration goes on as without it, with no other CAP line.
    QVERIFY2(raw.size() >= 5, qPrintable(server.lines.join(u'\n')));
    QCOMPARE(raw.first(), QByteArray("CAP LS 302"));
    QCOMPARE(raw.at(1), (QStringLiteral("NICK ") + nickSent).toUtf8());
    QCOMPARE(raw.at(2),
             (QStringLiteral("USER ") + userSent + u' ' + systemHostName() + QStringLiteral(" 127.0.0.1 :") + nameSent)
                 .toUtf8());
    QCOMPARE(raw.at(3), (QStringLiteral("JOIN #") + channel).toUtf8());
    QCOMPARE(raw.last(), QByteArray("PONG :typed"));
    QStringList messages; // the lines sent, each message's pieces joined again
    QByteArray joined;
    QString echo; // each line shows as it leaves, in the transcript's shown form
    for (const QByteArray& line : raw.mid(4, raw.size() - 5)) {
        QVERIFY2(line.startsWith(head.toUtf8()), line.constData());
        QVERIFY2(line.size() <= kLineBudget, qPrintable(QStringLiteral("%1 bytes").arg(line.size())));
        joined += line.mid(head.toUtf8().size());
        // Right-to-left text stands isolated in the line, between FSI and PDI.
        echo += u'<' + irc::isolated(shown(nickTaken)) + u'>' +
                irc::isolated(shown(QString::fromUtf8(line.mid(head.toUtf8().size())))) + u'\n';
        if (QString::fromUtf8(joined) == messageSent.value(messages.size())) {
            messages << QString::fromUtf8(joined);
            joined.clear();
        }
    }
    if (!joined.isEmpty())
        messages << QString::fromUtf8(joined);
    QCOMPARE(messages, messageSent);
    for (const QByteArray& line : raw) {
        QVERIFY(!line.contains('\r'));
        QVERIFY(!line.contains('\0'));
    }

    QVERIFY2(window.rtxtInput()->toPlainText().endsWith(echo), qPrintable(window.rtxtInput()->toPlainText()));
    // A box of line breaks alone has nothing to send: Enter leaves it as it is.
    QCOMPARE(window.txtOutgoing()->text(),
             messageSent.isEmpty() ? message.left(DocChat::kOutgoingMaxLength) : QString());

    QTest::mouseClick(window.cmdClose(), Qt::LeftButton);
    QVERIFY(server.waitForLine(QStringLiteral("QUIT :Brevlo available at https://brevlo.org")));
    QCOMPARE(server.lines.size(), raw.size() + 1);
}

QTEST_MAIN(TestUserInput)
#include "tst_userinput.moc"
