/*
 * Checks the text and bytes of outgoing IRC lines, and the form in which a sent line may be shown
 * to the user. Lines are built either by hand or by the functions in irc::out, and text() compares
 * both the plain text and the encoded bytes of each. shownSentLine() starts from the text of built
 * lines, so its rows also depend on those functions.
 */
#include "irc/outline.h"

#include <QtTest>

using Last = irc::OutLine::Last;
Q_DECLARE_METATYPE(irc::OutLine)

/*! Where the writer of outgoing lines puts the ":" of the last parameter, and the lines made with it. */
class TestOutLine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the rows of a test by name: text_data() runs before text(), so the two must be
    // renamed together.
    void text_data();
    void text();
    void endsAsOneLine();
    void shownSentLine_data();
    void shownSentLine();
};

// clang-format off
void TestOutLine::text_data()
{
    QTest::addColumn<irc::OutLine>("line");
    QTest::addColumn<QString>("text");

    // A last parameter that is a word stands without ":"; one that is empty, has a blank or starts with ":"
    // gets it.
    QTest::newRow("word") << irc::OutLine{"WHOIS", {"bob"}} << "WHOIS bob";
    QTest::newRow("empty last") << irc::OutLine{"TOPIC", {"#c", ""}} << "TOPIC #c :";
    QTest::newRow("last with a blank") << irc::OutLine{"TOPIC", {"#c", "a b"}} << "TOPIC #c :a b";
    QTest::newRow("last starting with a colon") << irc::OutLine{"TOPIC", {"#c", ":)"}} << "TOPIC #c ::)";
    QTest::newRow("no parameters") << irc::OutLine{"AWAY", {}} << "AWAY";
    // Trailing forces the ":" even on a single word, which the default would send bare.
    QTest::newRow("trailing word") << irc::OutLine{"QUIT", {"bye"}, Last::Trailing} << "QUIT :bye";
    // AsTyped leaves the ":" out although "+o bob" has a blank, so the server reads two
    // parameters.
    QTest::newRow("as typed") << irc::OutLine{"MODE", {"#c", "+o bob"}, Last::AsTyped} << "MODE #c +o bob";
    // The lines the client sends.
    QTest::newRow("privmsg") << irc::out::privmsg("#c", "hi") << "PRIVMSG #c :hi";
    // The \x01 inside the text is dropped because the same character closes the action. The
    // expected literal is split since "\x01AC" would be read as one hex escape.
    QTest::newRow("action") << irc::out::action("#c", "wa\x01ves") << "PRIVMSG #c :\x01" "ACTION waves\x01";
    QTest::newRow("notice") << irc::out::notice("bob", "\x01VERSION Brevlo\x01") << "NOTICE bob :\x01VERSION Brevlo\x01";
    QTest::newRow("quit") << irc::out::quit("reason") << "QUIT :reason";
    QTest::newRow("pong") << irc::out::pong("token") << "PONG :token";
    QTest::newRow("pong of nothing") << irc::out::pong("") << "PONG :";
    QTest::newRow("ping") << irc::out::ping("brevlo") << "PING :brevlo";
    QTest::newRow("kick") << irc::out::kick("#c", "bob", "flood") << "KICK #c bob :flood";
    // Without a reason the nick is the last parameter, and as a word it gets no ":".
    QTest::newRow("kick without a reason") << irc::out::kick("#c", "bob") << "KICK #c bob";
    QTest::newRow("part") << irc::out::part("#c") << "PART #c";
    QTest::newRow("join with a key") << irc::out::join("#c", "hunter2") << "JOIN #c hunter2";
    QTest::newRow("nick as typed") << irc::out::nick("new nick") << "NICK new nick";
    QTest::newRow("user") << irc::out::user("john", "host", "server", "John Doe") << "USER john host server :John Doe";
    QTest::newRow("cap req") << irc::out::capReq("sasl server-time") << "CAP REQ :sasl server-time";
    QTest::newRow("cap end") << irc::out::capEnd() << "CAP END";
    QTest::newRow("cap ls") << irc::out::capLs("302") << "CAP LS 302";
    QTest::newRow("authenticate") << irc::out::authenticate("+") << "AUTHENTICATE +";
    QTest::newRow("raw") << irc::out::raw("PRIVMSG  bob :a  b") << "PRIVMSG  bob :a  b";
}
// clang-format on

void TestOutLine::text()
{
    QFETCH(irc::OutLine, line);
    QFETCH(QString, text);

    QCOMPARE(line.text(), text);
    QCOMPARE(line.encoded(), text.toUtf8() + "\r\n");
}

// Line breaks inside a parameter are removed, so "QUIT :x" stays part of the message and does not
// become a second command.
void TestOutLine::endsAsOneLine()
{
    const QByteArray sent = irc::out::privmsg("#c", "a\r\nQUIT :x").encoded();
    QCOMPARE(sent, QByteArray("PRIVMSG #c :aQUIT :x\r\n"));
}

// clang-format off
void TestOutLine::shownSentLine_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");

    QTest::newRow("password") << irc::out::pass("sesame").text() << "PASS *";
    // Base64 hides nothing from a reader, so the payload is replaced as a whole.
    QTest::newRow("SASL payload") << irc::out::authenticate("Ym9iAGJvYgBzZXNhbWU=").text() << "AUTHENTICATE ...";
    QTest::newRow("SASL mechanism") << irc::out::authenticate("PLAIN").text() << "AUTHENTICATE PLAIN";
    QTest::newRow("SASL end") << irc::out::authenticate("+").text() << "AUTHENTICATE +";
    QTest::newRow("SASL abort") << irc::out::authenticate("*").text() << "AUTHENTICATE *";
    // Masking goes by the command that starts the line; "PASS" within a message stays readable.
    QTest::newRow("a message") << irc::out::privmsg("#c", "PASS word").text() << "PRIVMSG #c :PASS word";
}
// clang-format on

void TestOutLine::shownSentLine()
{
    QFETCH(QString, sent);
    QFETCH(QString, shown);

    QCOMPARE(irc::shownSentLine(sent), shown);
}

QTEST_GUILESS_MAIN(TestOutLine)
#include "tst_outline.moc"
