/*
 * Checks irc::Message::parse against a table of raw IRC lines, together with the accessors that
 * read its result. parse_data supplies a line and the tags, prefix, command and parameters
 * expected from it; parse runs once per row, parses the line and compares field by field. It then
 * derives further expectations from the same row, such as lookups of a tag by key or of a
 * parameter past the end. No state passes between rows, so a case can be added, moved or run
 * alone.
 */
#include "irc/irctext.h"
#include "irc/message.h"

#include <QtTest>

using Tags = QList<irc::MessageTag>;

namespace irc {

// Sits in namespace irc because QtTest finds it by argument-dependent lookup when a comparison of
// tag lists fails. Without it the failure would give the index of the differing element but not
// its contents.
char* toString(const MessageTag& tag)
{
    // QTest::toString allocates the returned text with new[], and QtTest frees it after printing.
    // A tag without value shows as "key=".
    return QTest::toString(tag.key + u'=' + tag.value);
}

} // namespace irc

namespace {

// Builds ":srv 004 1 2 ... 15": fifteen words after the command and no colon before any of them.
// The loop has to run over the same range as in oneToFifteen, which gives the parameters expected
// from this line.
QString fifteen()
{
    QString line = QStringLiteral(":srv 004");
    for (int i = 1; i <= 15; ++i)
        line += u' ' + QString::number(i);
    return line;
}

// The parameters of fifteen() as separate strings, "1" to "15". A row that appends trailing text
// to the line appends one more element here.
QStringList oneToFifteen()
{
    QStringList params;
    for (int i = 1; i <= 15; ++i)
        params << QString::number(i);
    return params;
}

} // namespace

class TstMessage : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs the two slots by name: it calls parse_data once to fill the table, then parse
    // for each row. Renaming one without the other leaves parse without its data.
    void parse_data();
    void parse();
};

// clang-format off
void TstMessage::parse_data()
{
    // Each row streams its values in the order of these columns, and with exactly these types. The
    // strings must be matched by the variable names in the QFETCH lines of parse.
    QTest::addColumn<QString>("line");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("hasTrailing");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("sender");

    // --- tags ---
    QTest::newRow("tag with every escape")
        << "@msgid=a\\:b\\sc\\\\d\\re\\nf :bob!u@h PRIVMSG #c :hi" << Tags{{"msgid", "a;b c\\d\re\nf"}} << "bob!u@h"
        << "PRIVMSG" << QStringList{"#c", "hi"} << true << "bob"
        << "bob";
    // The tag section ends at the first blank, so the colons in the time value start neither a
    // prefix nor a trailing parameter. Tags are split at ";" and keep their order; the "+" of a
    // client tag and the "example.com/" of a vendor tag stay part of the key.
    QTest::newRow("several tags, client and vendor")
        << "@time=2026-12-24T18:00:00.000Z;+draft/reply=abc;example.com/x=1 :srv NOTICE tester :hi"
        << Tags{{"time", "2026-12-24T18:00:00.000Z"}, {"+draft/reply", "abc"}, {"example.com/x", "1"}} << "srv"
        << "NOTICE" << QStringList{"tester", "hi"} << true << ""
        << "srv";
    // A key with no "=" and a key with nothing after "=" both give an empty value. The tags are
    // still present, which parse checks further by asking for a value that is not null.
    QTest::newRow("tags without value") << "@draft/bot;+typing= :b!u@h TAGMSG #c"
                                        << Tags{{"draft/bot", ""}, {"+typing", ""}} << "b!u@h"
                                        << "TAGMSG" << QStringList{"#c"} << false << "b"
                                        << "b";
    QTest::newRow("lone backslash at the end dropped, other escapes the character")
        << "@a=x\\y\\;b=z\\ PING t" << Tags{{"a", "xy"}, {"b", "z"}} << ""
        << "PING" << QStringList{"t"} << false << ""
        << "";
    // Nothing between two semicolons, or before the first, makes no tag: four pieces, of which
    // just "a=1" is kept.
    QTest::newRow("empty tags left out") << "@;a=1;; PING t" << Tags{{"a", "1"}} << ""
                                         << "PING" << QStringList{"t"} << false << ""
                                         << "";
    QTest::newRow("tags, no prefix") << "@k=v PING :token" << Tags{{"k", "v"}} << ""
                                     << "PING" << QStringList{"token"} << true << ""
                                     << "";
    // After tags, a run of blanks is skipped before looking for the prefix colon, so ":srv" still
    // counts as prefix here. At the start of a line without tags that is different; see the row
    // where leading blanks make the colon part of the command.
    QTest::newRow("tags, doubled blanks") << "@k=v   :srv   PING  t" << Tags{{"k", "v"}} << "srv"
                                          << "PING" << QStringList{"t"} << false << ""
                                          << "srv";
    // Tags with nothing after them still parse. Command, prefix and parameters stay empty, and the
    // tags are not lost.
    QTest::newRow("tags only") << "@k=v" << Tags{{"k", "v"}} << ""
                               << "" << QStringList{} << false << ""
                               << "";

    // --- prefix and command ---
    QTest::newRow("server prefix") << ":irc.example.net 001 tester :Welcome" << Tags{} << "irc.example.net"
                                   << "001" << QStringList{"tester", "Welcome"} << true << ""
                                   << "irc.example.net";
    // The prefix is stored whole, without its colon, and the nick is the part before "!". The "~"
    // belongs to the user part and is left as it came.
    QTest::newRow("user prefix") << ":bob!~bob@localhost PRIVMSG #chat :hi" << Tags{} << "bob!~bob@localhost"
                                 << "PRIVMSG" << QStringList{"#chat", "hi"} << true << "bob"
                                 << "bob";
    QTest::newRow("no prefix") << "PING :irc.example.net" << Tags{} << ""
                               << "PING" << QStringList{"irc.example.net"} << true << ""
                               << "";
    // The parser stores the command as it was sent. Ignoring case is the job of is(), which parse
    // calls with both the lower and the upper case form.
    QTest::newRow("lower case kept") << ":bob!u@h privmsg #chat :hi" << Tags{} << "bob!u@h"
                                     << "privmsg" << QStringList{"#chat", "hi"} << true << "bob"
                                     << "bob";
    // A numeric is kept as text, not converted to a number, so leading zeros as in 001 survive.
    // The trailing parameter stays one string with its blanks; splitting it into names is left to
    // the caller.
    QTest::newRow("numeric 353") << ":srv 353 tester = #chat :tester @opper" << Tags{} << "srv"
                                 << "353" << QStringList{"tester", "=", "#chat", "tester @opper"} << true << ""
                                 << "srv";
    QTest::newRow("numeric 474") << ":srv 474 tester #chat :Cannot join channel (+b)" << Tags{} << "srv"
                                 << "474" << QStringList{"tester", "#chat", "Cannot join channel (+b)"} << true << ""
                                 << "srv";
    QTest::newRow("numeric 366") << ":srv 366 tester #chat :End of /NAMES list." << Tags{} << "srv"
                                 << "366" << QStringList{"tester", "#chat", "End of /NAMES list."} << true << ""
                                 << "srv";
    QTest::newRow("names") << ":srv 353 tester = #chat :tester @opper +voiced" << Tags{} << "srv"
                           << "353" << QStringList{"tester", "=", "#chat", "tester @opper +voiced"} << true << ""
                           << "srv";
    QTest::newRow("command alone") << "QUIT" << Tags{} << ""
                                   << "QUIT" << QStringList{} << false << ""
                                   << "";
    // Empty input is accepted and gives empty fields, so a caller has to look at the command to
    // tell that there is nothing to handle.
    QTest::newRow("empty line") << "" << Tags{} << ""
                                << "" << QStringList{} << false << ""
                                << "";
    // With no blank to end it, the prefix reaches to the end of the line. It must not be dropped
    // or mistaken for the command.
    QTest::newRow("prefix only") << ":irc.example.net" << Tags{} << "irc.example.net"
                                 << "" << QStringList{} << false << ""
                                 << "irc.example.net";
    QTest::newRow("short prefix only") << ":srv" << Tags{} << "srv"
                                       << "" << QStringList{} << false << ""
                                       << "srv";
    QTest::newRow("prefix and blank") << ":irc.example.net " << Tags{} << "irc.example.net"
                                      << "" << QStringList{} << false << ""
                                      << "irc.example.net";
    // nick() and sender() work from the prefix alone, so they answer even when the command is
    // missing.
    QTest::newRow("user prefix only") << ":b!x" << Tags{} << "b!x"
                                      << "" << QStringList{} << false << "b"
                                      << "b";
    // A colon followed at once by a blank is an empty prefix. It is consumed all the same,
    // otherwise ":" would become the command.
    QTest::newRow("empty prefix") << ": PING t" << Tags{} << ""
                                  << "PING" << QStringList{"t"} << false << ""
                                  << "";
    // A colon within the prefix has no meaning of its own. The trailing parameter may be looked
    // for only after prefix and command, or "2001:db8::1" would be cut in pieces.
    QTest::newRow("full prefix, IPv6 host")
        << ":alice!~alice@2001:db8::1 JOIN :#chat" << Tags{} << "alice!~alice@2001:db8::1"
        << "JOIN" << QStringList{"#chat"} << true << "alice"
        << "alice";
    QTest::newRow("IPv6 prefix, short") << ":bob!~u@2001:db8::1 PRIVMSG #c :hi" << Tags{} << "bob!~u@2001:db8::1"
                                        << "PRIVMSG" << QStringList{"#c", "hi"} << true << "bob"
                                        << "bob";
    QTest::newRow("colon in user") << ":bob!x:y PRIVMSG #chat :hi" << Tags{} << "bob!x:y"
                                   << "PRIVMSG" << QStringList{"#chat", "hi"} << true << "bob"
                                   << "bob";
    // The nick ends at the first "!" of the prefix. The second one belongs to the text and must
    // not influence it.
    QTest::newRow("first of two bangs") << ":bob!u@h PRIVMSG #chat :hey!" << Tags{} << "bob!u@h"
                                        << "PRIVMSG" << QStringList{"#chat", "hey!"} << true << "bob"
                                        << "bob";
    // Without "!" in the prefix, nick() is empty while sender() gives the whole prefix. The search
    // for "!" has to stay inside the prefix: over the whole line it would find the one in "Hello!"
    // and take the server for a user.
    QTest::newRow("server, bang in the text") << ":irc.server PRIVMSG #c :Hello!" << Tags{} << "irc.server"
                                              << "PRIVMSG" << QStringList{"#c", "Hello!"} << true << ""
                                              << "irc.server";
    QTest::newRow("server name, bang in the text")
        << ":irc.example.net PRIVMSG #c :Hello!" << Tags{} << "irc.example.net"
        << "PRIVMSG" << QStringList{"#c", "Hello!"} << true << ""
        << "irc.example.net";
    // The same rule with the "!" in a middle parameter, where it comes before the trailing text.
    QTest::newRow("server, bang in a parameter") << ":irc.server NOTICE a!b :x" << Tags{} << "irc.server"
                                                 << "NOTICE" << QStringList{"a!b", "x"} << true << ""
                                                 << "irc.server";
    // Only a colon at the start makes a prefix, so "!bob" is taken as the command and the real
    // command word slides into the parameters.
    QTest::newRow("bang at position 1: no prefix") << "!bob PRIVMSG #chat :hi" << Tags{} << ""
                                                   << "!bob" << QStringList{"PRIVMSG", "#chat", "hi"} << true << ""
                                                   << "";
    QTest::newRow("no colon: no prefix") << "bob!u@h PART #chat" << Tags{} << ""
                                         << "bob!u@h" << QStringList{"PART", "#chat"} << false << ""
                                         << "";
    // The prefix is "!bob" with nothing before the "!", so nick() is empty. sender() is empty as
    // well: it falls back to the whole prefix when there is no "!", not when the nick is empty.
    QTest::newRow("bang at position 2") << ":!bob PRIVMSG #chat :hi" << Tags{} << "!bob"
                                        << "PRIVMSG" << QStringList{"#chat", "hi"} << true << ""
                                        << "";
    QTest::newRow("user") << ":bob!~b@host NOTICE tester :hi" << Tags{} << "bob!~b@host"
                          << "NOTICE" << QStringList{"tester", "hi"} << true << "bob"
                          << "bob";
    QTest::newRow("server") << ":irc.example.net NOTICE tester :hi" << Tags{} << "irc.example.net"
                            << "NOTICE" << QStringList{"tester", "hi"} << true << ""
                            << "irc.example.net";
    QTest::newRow("service with full prefix")
        << ":NickServ!services@services.test NOTICE tester :x" << Tags{} << "NickServ!services@services.test"
        << "NOTICE" << QStringList{"tester", "x"} << true << "NickServ"
        << "NickServ";
    QTest::newRow("NOTICE before registration") << "NOTICE AUTH :*** Checking Ident" << Tags{} << ""
                                                << "NOTICE" << QStringList{"AUTH", "*** Checking Ident"} << true << ""
                                                << "";

    // --- parameters ---
    QTest::newRow("message") << ":bob!x PRIVMSG #chat :hi there" << Tags{} << "bob!x"
                             << "PRIVMSG" << QStringList{"#chat", "hi there"} << true << "bob"
                             << "bob";
    QTest::newRow("PRIVMSG") << ":bob!u@h PRIVMSG #c :hi there" << Tags{} << "bob!u@h"
                             << "PRIVMSG" << QStringList{"#c", "hi there"} << true << "bob"
                             << "bob";
    // The last parameter reads the same with or without a colon, provided it has no blank.
    // hasTrailing is what records that the colon was missing.
    QTest::newRow("PRIVMSG without colon") << ":bob!u@h PRIVMSG #c hi" << Tags{} << "bob!u@h"
                                           << "PRIVMSG" << QStringList{"#c", "hi"} << false << "bob"
                                           << "bob";
    QTest::newRow("KICK") << ":alice!u@h KICK #c bob :too loud" << Tags{} << "alice!u@h"
                          << "KICK" << QStringList{"#c", "bob", "too loud"} << true << "alice"
                          << "alice";
    QTest::newRow("KICK without reason") << ":alice!u@h KICK #c bob" << Tags{} << "alice!u@h"
                                         << "KICK" << QStringList{"#c", "bob"} << false << "alice"
                                         << "alice";
    QTest::newRow("MODE") << ":alice!u@h MODE #c +ov bob carol" << Tags{} << "alice!u@h"
                          << "MODE" << QStringList{"#c", "+ov", "bob", "carol"} << false << "alice"
                          << "alice";
    // A colon starts the trailing parameter only as the first character of a word. In "a:b" it is
    // ordinary text, so the word stays whole and hasTrailing stays false.
    QTest::newRow("colon in a middle word") << ":bob!x MODE #c +k a:b" << Tags{} << "bob!x"
                                            << "MODE" << QStringList{"#c", "+k", "a:b"} << false << "bob"
                                            << "bob";
    QTest::newRow("colon inside a middle")
        << ":srv 333 tester #c a!b@2001:db8::1 1797908468" << Tags{} << "srv"
        << "333" << QStringList{"tester", "#c", "a!b@2001:db8::1", "1797908468"} << false << ""
        << "srv";
    // Skipping the colon inside "a:b" must not stop the search: the later word that begins with
    // one still opens the trailing text.
    QTest::newRow("colon inside a middle, then trailing")
        << ":bob!u@h PRIVMSG #c a:b :text" << Tags{} << "bob!u@h"
        << "PRIVMSG" << QStringList{"#c", "a:b", "text"} << true << "bob"
        << "bob";
    // Once trailing text has begun, nothing in it is examined again. The " :" before "-)" would
    // otherwise start another parameter.
    QTest::newRow("colons inside the text") << ":bob!x PRIVMSG #c :time: 12:30 :-)" << Tags{} << "bob!x"
                                            << "PRIVMSG" << QStringList{"#c", "time: 12:30 :-)"} << true << "bob"
                                            << "bob";
    // Trailing text is copied unchanged up to the end of the line: the doubled blank, the inner "
    // :" and the blank at the very end are all kept.
    QTest::newRow("trailing full of colons and blanks") << "CMD a :a :b  c: " << Tags{} << ""
                                                        << "CMD" << QStringList{"a", "a :b  c: "} << true << ""
                                                        << "";
    // Exactly one colon is removed, the one that opens the text. The blanks after it and the two
    // further colons are content.
    QTest::newRow("trailing that starts with blanks and a colon") << "CMD a :  ::x" << Tags{} << ""
                                                                  << "CMD" << QStringList{"a", "  ::x"} << true << ""
                                                                  << "";
    // A lone colon adds an empty parameter, so the list has two elements. "CMD a" would give one,
    // and the difference matters where an empty text means something, such as clearing a topic.
    QTest::newRow("empty trailing") << "CMD a :" << Tags{} << ""
                                    << "CMD" << QStringList{"a", ""} << true << ""
                                    << "";
    QTest::newRow("empty trailing of a message") << ":bob!x PRIVMSG #c :" << Tags{} << "bob!x"
                                                 << "PRIVMSG" << QStringList{"#c", ""} << true << "bob"
                                                 << "bob";
    QTest::newRow("empty trailing of a numeric") << ":srv 332 tester #c :" << Tags{} << "srv"
                                                 << "332" << QStringList{"tester", "#c", ""} << true << ""
                                                 << "srv";
    // QStringList{""} is a list of one empty string, not an empty list: the count of parameters is
    // 1 here.
    QTest::newRow("empty trailing alone") << "CMD :" << Tags{} << ""
                                          << "CMD" << QStringList{""} << true << ""
                                          << "";
    QTest::newRow("no trailing") << ":bob!x PRIVMSG #c" << Tags{} << "bob!x"
                                 << "PRIVMSG" << QStringList{"#c"} << false << "bob"
                                 << "bob";
    QTest::newRow("trailing only") << ":bob!u@h PRIVMSG :hi there" << Tags{} << "bob!u@h"
                                   << "PRIVMSG" << QStringList{"hi there"} << true << "bob"
                                   << "bob";
    QTest::newRow("three middles") << ":bob!u@h PRIVMSG #c one two" << Tags{} << "bob!u@h"
                                   << "PRIVMSG" << QStringList{"#c", "one", "two"} << false << "bob"
                                   << "bob";
    QTest::newRow("middles then trailing") << ":srv 441 me bob #c :not there" << Tags{} << "srv"
                                           << "441" << QStringList{"me", "bob", "#c", "not there"} << true << ""
                                           << "srv";
    // IRC grammars that cap the parameters let the last one go without a colon and take the rest
    // of the line. This parser applies no such cap: the fifteenth word is an ordinary middle and
    // hasTrailing stays false.
    QTest::newRow("fifteen middles, none made trailing") << fifteen() << Tags{} << "srv"
                                                         << "004" << oneToFifteen() << false << ""
                                                         << "srv";
    // The trailing text comes as a sixteenth parameter, "x y", instead of being merged into the
    // fifteenth.
    QTest::newRow("fifteen middles, then trailing") << fifteen() + " :x y" << Tags{} << "srv"
                                                    << "004" << oneToFifteen() + QStringList{"x y"} << true << ""
                                                    << "srv";
    QTest::newRow("PING middle") << "PING tester" << Tags{} << ""
                                 << "PING" << QStringList{"tester"} << false << ""
                                 << "";
    QTest::newRow("JOIN trailing") << ":bob!u@h JOIN :#chat" << Tags{} << "bob!u@h"
                                   << "JOIN" << QStringList{"#chat"} << true << "bob"
                                   << "bob";
    // Gives the same parameters as the row before it, "JOIN :#chat". Code that reads the channel
    // can use the parameter in both forms and ignore hasTrailing.
    QTest::newRow("JOIN middle") << ":bob!u@h JOIN #chat" << Tags{} << "bob!u@h"
                                 << "JOIN" << QStringList{"#chat"} << false << "bob"
                                 << "bob";

    // --- stray blanks ---
    QTest::newRow("doubled blank after prefix") << ":srv  NOTICE * :hello" << Tags{} << "srv"
                                                << "NOTICE" << QStringList{"*", "hello"} << true << ""
                                                << "srv";
    // A run of blanks separates like a single one. Splitting at each blank would put an empty
    // string before "token".
    QTest::newRow("doubled blank before a parameter") << "PING  token" << Tags{} << ""
                                                      << "PING" << QStringList{"token"} << false << ""
                                                      << "";
    QTest::newRow("doubled blanks throughout") << ":srv  404  tester  #c  :x" << Tags{} << "srv"
                                               << "404" << QStringList{"tester", "#c", "x"} << true << ""
                                               << "srv";
    QTest::newRow("leading blanks") << "  PING :token" << Tags{} << ""
                                    << "PING" << QStringList{"token"} << true << ""
                                    << "";
    // A prefix colon must be the first character of a line without tags. Behind leading blanks it
    // is not, so ":srv" becomes the command, colon included, and "PING" its first parameter.
    QTest::newRow("leading blanks: a colon then starts the command")
        << "  :srv PING x" << Tags{} << ""
        << ":srv" << QStringList{"PING", "x"} << false << ""
        << "";
    QTest::newRow("blanks only") << "   " << Tags{} << ""
                                 << "" << QStringList{} << false << ""
                                 << "";
    // A blank at the end of the line is no empty parameter; that takes a colon, as in "CMD a :".
    QTest::newRow("trailing blank") << ":bob!u@h PART #c " << Tags{} << "bob!u@h"
                                    << "PART" << QStringList{"#c"} << false << "bob"
                                    << "bob";
    QTest::newRow("trailing blank after a channel") << ":bob!u@h PART #chat " << Tags{} << "bob!u@h"
                                                    << "PART" << QStringList{"#chat"} << false << "bob"
                                                    << "bob";
    QTest::newRow("trailing blanks after the command") << "QUIT   " << Tags{} << ""
                                                       << "QUIT" << QStringList{} << false << ""
                                                       << "";
    // Words are separated by the space character alone. The tabs stay inside the command and the
    // parameter, which would not be so if the parser used a general test for white space.
    QTest::newRow("a tab is no blank") << "PING\ta b\t" << Tags{} << ""
                                       << "PING\ta" << QStringList{"b\t"} << false << ""
                                       << "";
}
// clang-format on

void TstMessage::parse()
{
    // The fetched name and type must agree with a column of parse_data, or QtTest aborts the run.
    QFETCH(QString, line);
    QFETCH(Tags, tags);
    QFETCH(QString, prefix);
    QFETCH(QString, command);
    QFETCH(QStringList, params);
    QFETCH(bool, hasTrailing);
    QFETCH(QString, nick);
    QFETCH(QString, sender);

    const irc::Message message = irc::Message::parse(line);
    // A failing QCOMPARE returns from this function, so one row reports its first difference and
    // skips the checks after it.
    QCOMPARE(message.tags, tags);
    QCOMPARE(message.prefix, prefix);
    QCOMPARE(message.command, command);
    QCOMPARE(message.params, params);
    QCOMPARE(message.hasTrailing, hasTrailing);
    QCOMPARE(message.nick(), nick);
    QCOMPARE(message.sender(), sender);

    // Looks up by key what was compared as a list above. This needs distinct keys within a row,
    // since a lookup gives one value for a key.
    for (const irc::MessageTag& tag : tags) {
        QCOMPARE(message.tag(tag.key), tag.value);
        // An empty value must differ from a missing tag. For "+typing=" the value is "" and not
        // null, while the absent key below has to give null.
        QVERIFY(!message.tag(tag.key).isNull());
    }
    QVERIFY(message.tag(u"absent").isNull());
    // value(0) gives a null string for an empty list, so this also covers rows without parameters.
    QCOMPARE(message.param(0), params.value(0));
    // Asks one position past the end, which must give no text rather than an out of range access.
    QCOMPARE(message.param(params.size()), QString());
    QCOMPARE(message.last(), params.isEmpty() ? QString() : params.last());
    // Both forms must match whatever case the line used, for example "privmsg" as well as
    // "PRIVMSG". For a row with an empty command this means that is("") holds.
    QVERIFY(message.is(command.toLower()));
    QVERIFY(message.is(command.toUpper()));
    // Guards against a match on the beginning of a word: a command followed by one more letter is
    // a different command.
    QVERIFY(!message.is(command + u'X'));
}

// Provides a main() with a QCoreApplication and no GUI, so the test runs without a display. The
// .moc file has to be included after the class, because the class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(TstMessage)
#include "tst_message.moc"
