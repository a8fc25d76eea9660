/*
 * Checks the text helpers of the irc namespace against tables of input and expected output, with
 * no server or network. Each table is filled by a slot whose name ends in _data, and the slot of
 * the same name runs once per row, fetches the columns by name and compares one helper's result.
 * Lines of protocol text go through irc::Message::parse first, so the classify, names and mode
 * tests depend on the parser as well. The message-splitting tests mostly state properties instead
 * of exact pieces: nothing lost, no line over its byte limit, no character torn. They share one
 * command head, whose bytes count against that limit.
 */
#include "irc/irctext.h"
#include "irc/isupport.h"
#include "irc/message.h"

#include <QTextBoundaryFinder>
#include <QtTest>

using irc::LineKind;

// addColumn and QFETCH carry values through QVariant, so the column's type must be known to the
// meta-type system. The macro specialises a template of the global namespace and therefore stands
// outside the unnamed namespace below, with the type's full name.
Q_DECLARE_METATYPE(irc::LineKind)
Q_DECLARE_METATYPE(irc::CaseMapping)

namespace {

// The start of the line that each split piece is sent behind. It is 19 bytes of ASCII, so a limit
// of 410 bytes leaves 391 for text, and limits of 60, 100 and 120 leave 41, 81 and 101. Changing
// it shifts all these budgets, which the tests compute from it.
const QString kHead = QStringLiteral("PRIVMSG #Pakistan :");

// Length as sent in UTF-8, which is what a line limit counts. QString::size() counts UTF-16 units
// instead: one 😀 is 2 units but 4 bytes, and an Urdu letter is 1 unit but 2 bytes.
int utf8Bytes(const QString& text)
{
    return int(text.toUtf8().size());
}

// Joins the part to itself the given number of times; zero gives an empty string. Besides long
// messages it builds the deep nesting of directional characters in the isolation table.
QString repeated(const QString& part, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

// True when \a position in \a text lies between two user-perceived characters.
bool isGraphemeBoundary(const QString& text, qsizetype position)
{
    // The finder must be given the whole text and not a single piece: the start of a piece is a
    // boundary of that piece wherever it was cut, so a torn character would go unnoticed. The
    // position counts UTF-16 units, as QString does.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot ending in
// _data is not a test itself; it is called first to fill the table for the slot with the same name
// less that ending. A new table therefore needs both slots declared here with matching names, or
// its rows are never used.
class TstIrcText : public QObject {
    Q_OBJECT

private slots:
    void maskMatches_data();
    void maskMatches();
    void contains_data();
    void contains();
    void classify_data();
    void classify();
    void namesOf_data();
    void namesOf();
    void shownText_data();
    void shownText();
    void shownName_data();
    void shownName();
    void isolated_data();
    void isolated();
    void userNameFromEmail_data();
    void userNameFromEmail();
    void userHostField_data();
    void userHostField();
    void withoutLineBreaks_data();
    void withoutLineBreaks();
    void messageFromTyped_data();
    void messageFromTyped();
    void splitMessage_data();
    void splitMessage();
    void splitMessageKeepsClustersWhole_data();
    void splitMessageKeepsClustersWhole();
    void splitMessageCutsOversizedCluster_data();
    void splitMessageCutsOversizedCluster();
    // Has no _data partner, so it runs just once and builds its own inputs.
    void splitMessageCutsAfterBlankNearTheEnd();
    void modeChangesOf_data();
    void modeChangesOf();
    void memberEntries_data();
    void memberEntries();
    void targetChannel_data();
    void targetChannel();
    void alternativeNicks_data();
    void alternativeNicks();
};

// clang-format off
void TstIrcText::maskMatches_data()
{
    // Columns have to be declared before the first row, and each row must stream its values in the
    // same order and types. A plain string literal is stored as a QString, so it fits a QString
    // column without a conversion.
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("text");
    QTest::addColumn<irc::CaseMapping>("mapping");
    QTest::addColumn<bool>("matches");

    // The default mapping of most rows; those that test folding itself name another one.
    const irc::CaseMapping rfc = irc::CaseMapping::Rfc1459;
    // The public mask-match table of the ircdocs parser tests (tests/mask-match.yaml), as it stands.
    QTest::newRow("*@127.0.0.1 matches coolguy!ab@127.0.0.1") << "*@127.0.0.1" << "coolguy!ab@127.0.0.1" << rfc << true;
    QTest::newRow("*@127.0.0.1 matches cooldud3!~bc@127.0.0.1") << "*@127.0.0.1" << "cooldud3!~bc@127.0.0.1" << rfc << true;
    QTest::newRow("*@127.0.0.1 fails coolguy!ab@127.0.0.5") << "*@127.0.0.1" << "coolguy!ab@127.0.0.5" << rfc << false;
    QTest::newRow("*@127.0.0.1 fails cooldud3!~d@124.0.0.1") << "*@127.0.0.1" << "cooldud3!~d@124.0.0.1" << rfc << false;
    QTest::newRow("cool*@* matches coolguy!ab@127.0.0.1") << "cool*@*" << "coolguy!ab@127.0.0.1" << rfc << true;
    QTest::newRow("cool*@* matches cooldud3!~bc@127.0.0.1") << "cool*@*" << "cooldud3!~bc@127.0.0.1" << rfc << true;
    QTest::newRow("cool*@* matches cool132!ab@example.com") << "cool*@*" << "cool132!ab@example.com" << rfc << true;
    QTest::newRow("cool*@* fails koolguy!ab@127.0.0.5") << "cool*@*" << "koolguy!ab@127.0.0.5" << rfc << false;
    QTest::newRow("cool*@* fails cooodud3!~d@124.0.0.1") << "cool*@*" << "cooodud3!~d@124.0.0.1" << rfc << false;
    QTest::newRow("cool!*@* matches cool!guyab@127.0.0.1") << "cool!*@*" << "cool!guyab@127.0.0.1" << rfc << true;
    QTest::newRow("cool!*@* matches cool!~dudebc@127.0.0.1") << "cool!*@*" << "cool!~dudebc@127.0.0.1" << rfc << true;
    QTest::newRow("cool!*@* matches cool!312ab@example.com") << "cool!*@*" << "cool!312ab@example.com" << rfc << true;
    // With the exclamation mark right after "cool", the nick has to be exactly that, so "coolguy"
    // fails here although it passes the looser "cool*@*" above.
    QTest::newRow("cool!*@* fails coolguy!ab@127.0.0.1") << "cool!*@*" << "coolguy!ab@127.0.0.1" << rfc << false;
    QTest::newRow("cool!*@* fails cooldud3!~bc@127.0.0.1") << "cool!*@*" << "cooldud3!~bc@127.0.0.1" << rfc << false;
    QTest::newRow("cool!*@* fails koolguy!ab@127.0.0.5") << "cool!*@*" << "koolguy!ab@127.0.0.5" << rfc << false;
    QTest::newRow("cool!*@* fails cooodud3!~d@124.0.0.1") << "cool!*@*" << "cooodud3!~d@124.0.0.1" << rfc << false;
    // The question mark must take exactly one character: "a" here and "~" in the next row. The
    // third row has nothing between "!" and "username", so it fails.
    QTest::newRow("cool!?username@* matches cool!ausername@127.0.0.1") << "cool!?username@*" << "cool!ausername@127.0.0.1" << rfc << true;
    QTest::newRow("cool!?username@* matches cool!~username@127.0.0.1") << "cool!?username@*" << "cool!~username@127.0.0.1" << rfc << true;
    QTest::newRow("cool!?username@* fails cool!username@127.0.0.1") << "cool!?username@*" << "cool!username@127.0.0.1" << rfc << false;
    // "a?*" asks for an "a" and at least one more character. "ab" fills the question mark and
    // leaves the star empty, "abc" gives the star the "c", and a lone "a" leaves the question mark
    // without a character.
    QTest::newRow("cool!a?*@* matches cool!ab@127.0.0.1") << "cool!a?*@*" << "cool!ab@127.0.0.1" << rfc << true;
    QTest::newRow("cool!a?*@* matches cool!abc@127.0.0.1") << "cool!a?*@*" << "cool!abc@127.0.0.1" << rfc << true;
    QTest::newRow("cool!a?*@* fails cool!a@127.0.0.1") << "cool!a?*@*" << "cool!a@127.0.0.1" << rfc << false;
    // Square brackets are ordinary nick characters and have to match as text. Read as a glob
    // class, "[guy]" would accept the single "g" of "coolg", which the third row of this group
    // rules out.
    QTest::newRow("cool[guy]!*@* matches cool[guy]!guy@127.0.0.1") << "cool[guy]!*@*" << "cool[guy]!guy@127.0.0.1" << rfc << true;
    QTest::newRow("cool[guy]!*@* matches cool[guy]!a@example.com") << "cool[guy]!*@*" << "cool[guy]!a@example.com" << rfc << true;
    QTest::newRow("cool[guy]!*@* fails coolg!ab@127.0.0.1") << "cool[guy]!*@*" << "coolg!ab@127.0.0.1" << rfc << false;
    QTest::newRow("cool[guy]!*@* fails cool[!ac@127.0.1.1") << "cool[guy]!*@*" << "cool[!ac@127.0.1.1" << rfc << false;
    // Case as the server folds it, and the edges of the wildcards.
    QTest::newRow("rfc1459: [ is the capital of {") << "BOB[!*@*" << "bob{!u@h" << rfc << true;
    // The same mask and text as in the row above, with only the mapping changed. RFC 1459 treats
    // []\^ as the capitals of {}|~, while ASCII folds nothing but the letters.
    QTest::newRow("ascii: [ is only itself") << "BOB[!*@*" << "bob{!u@h" << irc::CaseMapping::Ascii << false;
    QTest::newRow("ascii: letters still fold") << "BOB!*@*" << "bob!u@h" << irc::CaseMapping::Ascii << true;
    QTest::newRow("rfc1459: ^ is the capital of ~") << "a^" << "A~" << rfc << true;
    // The strict variant folds the brackets and the backslash but leaves out the pair ^ and ~, so
    // the row that matches under rfc1459 fails here.
    QTest::newRow("strict-rfc1459: ^ is only itself") << "a^" << "A~" << irc::CaseMapping::StrictRfc1459 << false;
    QTest::newRow("a star matches nothing") << "bob*" << "bob" << rfc << true;
    // An empty text still has to be run against the rest of the mask: a star accepts it, but a
    // question mark two rows below does not.
    QTest::newRow("a star alone matches the empty text") << "*" << "" << rfc << true;
    QTest::newRow("an empty mask matches the empty text only") << "" << "a" << rfc << false;
    QTest::newRow("a question mark is one character") << "?" << "" << rfc << false;
    QTest::newRow("stars in a row") << "**a**" << "a" << rfc << true;
    // The first star takes "x" and "ab" follows. The second star must then stretch over "yabz" to
    // reach the final "cd"; a matcher that gives up when "cd" does not follow at once would fail
    // this row.
    QTest::newRow("the last star takes more") << "*ab*cd" << "xabyabzcd" << rfc << true;
    // A match has to cover the whole text. The star can reach any of the three "a"s, but a "b" is
    // left over each time.
    QTest::newRow("the end must match") << "*a" << "aaab" << rfc << false;
    // Guards the running time as much as the result. There is no "b" in the text, so a matcher
    // that retried each star separately would have about 2.6 billion ways to place the four "a"s
    // among 500 characters before it could answer false.
    QTest::newRow("many stars, no match") << "*a*a*a*a*b" << QString(500, u'a') << rfc << false;
    QTest::newRow("no glob classes") << "[a-z]!*@*" << "b!u@h" << rfc << false;
}
// clang-format on

void TstIrcText::maskMatches()
{
    // QFETCH declares a local variable and looks the column up by that same name, so both the name
    // and the type must agree with addColumn. A mismatch shows only when the test runs, not when
    // it is compiled.
    QFETCH(QString, mask);
    QFETCH(QString, text);
    QFETCH(irc::CaseMapping, mapping);
    QFETCH(bool, matches);
    QCOMPARE(irc::maskMatches(mask, text, mapping), matches);
}

// clang-format off
void TstIrcText::contains_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<bool>("expected");

    QTest::newRow("same case") << "NOTICE AUTH :*** got ident response" << "got ident" << true;
    QTest::newRow("other case") << "NOTICE AUTH :*** Got Ident response" << "got ident" << true;
    // Here the text is in small letters and the fragment in capitals, the reverse of the row
    // above. Folding only one of the two sides would fail one of these rows.
    QTest::newRow("mixed case") << ":srv 376 x :End of /motd command." << "/MOTD" << true;
    // The word itself is present, but the slash is part of the fragment and has to be found too.
    QTest::newRow("absent") << ":srv 376 x :End of MOTD command" << "/MOTD" << false;
    QTest::newRow("empty text") << "" << "PING" << false;
}
// clang-format on

void TstIrcText::contains()
{
    QFETCH(QString, text);
    QFETCH(QString, fragment);
    QFETCH(bool, expected);
    QCOMPARE(irc::contains(text, fragment), expected);
}

// clang-format off
void TstIrcText::classify_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<LineKind>("kind");

    QTest::newRow("353") << ":srv 353 tester = #chat :tester @opper" << LineKind::Names;
    QTest::newRow("366") << ":srv 366 tester #chat :End of /NAMES list." << LineKind::EndOfNames;
    QTest::newRow("PRIVMSG") << ":bob!u@h PRIVMSG #chat :hi" << LineKind::Privmsg;
    // Commands are matched without regard to case, so a server sending them in small letters is
    // understood as well.
    QTest::newRow("privmsg lower case") << ":bob!u@h privmsg #chat :hi" << LineKind::Privmsg;
    QTest::newRow("JOIN") << ":bob!u@h JOIN :#chat" << LineKind::Join;
    QTest::newRow("Join mixed case") << ":bob!u@h Join #chat" << LineKind::Join;
    QTest::newRow("PART") << ":bob!u@h PART #chat :bye" << LineKind::Part;
    QTest::newRow("QUIT") << ":bob!u@h QUIT :Quit: leaving" << LineKind::Quit;
    QTest::newRow("PING") << "PING :irc.example.net" << LineKind::Ping;
    // 474 lies within the range of error replies, yet has a kind of its own. The specific numerics
    // must therefore win over the range check, as they must for 432, 433, 436 and 437 below.
    QTest::newRow("474") << ":srv 474 tester #chat :Cannot join channel (+b)" << LineKind::Banned;
    QTest::newRow("005") << ":srv 005 tester PREFIX=(ov)@+ :are supported by this server" << LineKind::ISupport;
    // The ERROR command is a different kind from the numeric error replies, which are ErrorReply.
    QTest::newRow("ERROR") << "ERROR :Closing Link: tester (Quit)" << LineKind::Error;
    // The kind must come from the command word alone. This row and the next put other commands and
    // numerics into the message text, which a search through the whole line would mistake for the
    // command.
    QTest::newRow("PRIVMSG that says JOIN") << ":bob!u@h PRIVMSG #chat :JOIN #other now" << LineKind::Privmsg;
    QTest::newRow("PRIVMSG that says 353 and 366") << ":bob!u@h PRIVMSG #chat :353 366 474" << LineKind::Privmsg;
    QTest::newRow("NOTICE saying join us") << ":srv NOTICE tester :join us in #help" << LineKind::Notice;
    QTest::newRow("topic saying party quite") << ":srv 332 tester #chat :party, quite a party" << LineKind::TopicReply;
    QTest::newRow("333") << ":srv 333 tester #chat opper 1797908468" << LineKind::TopicWhoTime;
    QTest::newRow("TOPIC") << ":alice!u@h TOPIC #chat :new" << LineKind::Topic;
    QTest::newRow("KICK") << ":alice!u@h KICK #chat bob :out" << LineKind::Kick;
    QTest::newRow("MODE") << ":alice!u@h MODE #chat +o bob" << LineKind::Mode;
    QTest::newRow("433") << ":srv 433 * bob :Nickname is already in use" << LineKind::NickRefused;
    QTest::newRow("432") << ":srv 432 * b@b :Erroneous Nickname" << LineKind::NickRefused;
    QTest::newRow("436") << ":srv 436 * bob :Nickname collision KILL" << LineKind::NickRefused;
    QTest::newRow("437") << ":srv 437 * bob :Nick/channel is temporarily unavailable" << LineKind::NickRefused;
    QTest::newRow("404") << ":srv 404 tester #chat :Cannot send to channel" << LineKind::ErrorReply;
    // These four rows fix both ends of the error range: 400 and 599 belong to it, 399 and 600 do
    // not.
    QTest::newRow("400, lowest error") << ":srv 400 tester :Unknown error" << LineKind::ErrorReply;
    QTest::newRow("599, highest error") << ":srv 599 tester :x" << LineKind::ErrorReply;
    QTest::newRow("399 is no error") << ":srv 399 tester :x" << LineKind::Other;
    QTest::newRow("600 is no error") << ":srv 600 tester :x" << LineKind::Other;
    QTest::newRow("474 stays the ban") << ":srv 474 tester #chat :Cannot join channel (+b)" << LineKind::Banned;
    // Starts and ends like a numeric in the error range, so checking only the first digit or the
    // length is not enough.
    QTest::newRow("4x4 is no numeric") << ":srv 4x4 tester :x" << LineKind::Other;
    QTest::newRow("PING token with part") << "PING :part123" << LineKind::Ping;
    QTest::newRow("PING token with PRIVMSG") << "PING :PRIVMSG" << LineKind::Ping;
    // The whole word has to match. A comparison by prefix would take JOINED for JOIN here and 3530
    // for 353 in the next row.
    QTest::newRow("command longer than a row") << ":bob!u@h JOINED #chat" << LineKind::Other;
    QTest::newRow("numeric longer than a row") << ":srv 3530 tester :x" << LineKind::Other;
    // The nick in the prefix is a command word too. The parser has to take the prefix off before
    // the command is read.
    QTest::newRow("nick JOIN in prefix") << ":JOIN!u@h NOTICE tester :hi" << LineKind::Notice;
    QTest::newRow("PONG") << ":srv PONG srv :tester" << LineKind::Other;
    QTest::newRow("001") << ":srv 001 tester :Welcome" << LineKind::Welcome;
    QTest::newRow("NICK") << ":bob!u@h NICK :bobby" << LineKind::Nick;
    // With no command in the line, here or in the next row, the result is Other and not a failure.
    QTest::newRow("empty line") << "" << LineKind::Other;
    QTest::newRow("prefix only") << ":srv" << LineKind::Other;
}
// clang-format on

void TstIrcText::classify()
{
    QFETCH(QString, line);
    QFETCH(LineKind, kind);
    // Parsing comes first because classify is given only the command word. The rows about
    // misleading prefixes and texts thus test the parser and the classifier together.
    QCOMPARE(irc::classify(irc::Message::parse(line).command), kind);
}

// clang-format off
void TstIrcText::namesOf_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("no trailing blank") << ":srv 353 tester = #chat :tester @opper +voiced"
                                       << QStringList{"tester", "@opper", "+voiced"};
    // Some servers put a blank after the last nick. It must not yield an empty name at the end,
    // which would show up as a nameless member.
    QTest::newRow("trailing blank (irc2)") << ":irc2.test 353 tester = #chat :@opper tester "
                                           << QStringList{"@opper", "tester"};
    QTest::newRow("one nick") << ":srv 353 tester @ #chat :tester" << QStringList{"tester"};
    QTest::newRow("one nick with mode") << ":srv 353 tester @ #chat :@opper" << QStringList{"@opper"};
    // The parameter is there but empty, and gives an empty list; splitting it without dropping
    // empty parts would give a list with one empty name.
    QTest::newRow("empty list") << ":srv 353 tester = #chat :" << QStringList{};
    QTest::newRow("doubled blanks") << ":srv 353 tester = #chat :a  b   c" << QStringList{"a", "b", "c"};
    // The prefixes stay on the names here; entryNick and entryPrefixes take an entry apart later,
    // as the member entry tests show.
    QTest::newRow("all prefixes kept") << ":srv 353 tester = #chat :~q &a @o %h +v"
                                       << QStringList{"~q", "&a", "@o", "%h", "+v"};
    // The prefix holds colons of its own, even a doubled one. Only a colon that follows a blank
    // begins the last parameter, so looking for the first colon after the start would cut this
    // line in the wrong place.
    QTest::newRow("IPv6-looking prefix") << ":2001:db8::1 353 tester = #chat :x y" << QStringList{"x", "y"};
}
// clang-format on

void TstIrcText::namesOf()
{
    QFETCH(QString, line);
    QFETCH(QStringList, names);
    QCOMPARE(irc::namesOf(irc::Message::parse(line)), names);
}

// clang-format off
void TstIrcText::shownText_data()
{
    QTest::addColumn<QString>("text");
    // Chooses whether CR and LF stay in the result. The other control characters are treated the
    // same either way.
    QTest::addColumn<bool>("keepLineEnds");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "hello there" << false << "hello there";
    // The formatting codes go through to the transcript, which renders them.
    QTest::newRow("colour codes kept") << QString("a\x03" "04,12b\x03") << false << QString("a\x03" "04,12b\x03");
    // The literal is cut in two after the escape because \x takes as many hexadecimal digits as
    // follow: "\x02bold" would read the "b" as part of the number. The other split literals in
    // these tables have the same reason where a digit or a letter from a to f follows.
    QTest::newRow("bold kept") << QString("\x02" "bold\x02 text") << false << QString("\x02" "bold\x02 text");
    // The \x01 marks around a CTCP message are no formatting codes, so they go and the words
    // between them stay.
    QTest::newRow("CTCP") << QString("\x01" "ACTION waves\x01") << false << "ACTION waves";
    QTest::newRow("every formatting code kept") << QString("\x1f" "u\x16r\x1di\x0f\x1e" "s\x11m\x04" "ff0000x")
                                                << false << QString("\x1f" "u\x16r\x1di\x0f\x1e" "s\x11m\x04" "ff0000x");
    // Given as UTF-16 so that \x9b is the single character U+009B. In a plain narrow literal it
    // would be a lone byte that is not valid UTF-8.
    QTest::newRow("bell, escape and C1 removed") << QString::fromUtf16(u"a\x07" "b\x1b" "c\x9b" "d") << false << "abcd";
    QTest::newRow("tab kept") << "a\tb" << false << "a\tb";
    // Both characters vanish without a blank in their place, so "a" and "b" join up.
    // messageFromTyped differs in this: it puts a blank there.
    QTest::newRow("CR LF removed") << "a\r\nb" << false << "ab";
    QTest::newRow("CR LF kept") << "a\r\nb\r\n" << true << "a\r\nb\r\n";
    QTest::newRow("other controls go also with line ends kept") << QString("\x02" "a\x01\r\n") << true
                                                                 << QString("\x02" "a\r\n");
    // The other line and paragraph ends show as a mark and end no line, with line ends kept too.
    QTest::newRow("NEL marked") << QString::fromUtf16(u"a\x85" "b") << false << QString::fromUtf16(u"a\x21b5" "b");
    QTest::newRow("line separator marked") << QString::fromUtf16(u"a\x2028" "b") << false
                                           << QString::fromUtf16(u"a\x21b5" "b");
    QTest::newRow("paragraph separator marked, line ends kept") << QString::fromUtf16(u"a\x2029" "b\r\n") << true
                                                                << QString::fromUtf16(u"a\x21b5" "b\r\n");
    // The explicit length of 5 is needed because fromUtf16 otherwise stops at the first NUL and
    // would see only the "a".
    QTest::newRow("NUL and DEL") << QString::fromUtf16(u"a\0b\x7f" "c", 5) << false << "abc";
    // Tags and entities come back unchanged: this function does not escape, so a caller that shows
    // the result as rich text has to do that on its own.
    QTest::newRow("markup stays text") << "<b>bold</b> &amp;" << false << "<b>bold</b> &amp;";
    QTest::newRow("Urdu and emoji kept") << QString::fromUtf8("اردو 😀") << false << QString::fromUtf8("اردو 😀");
}
// clang-format on

void TstIrcText::shownText()
{
    QFETCH(QString, text);
    QFETCH(bool, keepLineEnds);
    QFETCH(QString, shown);
    QCOMPARE(irc::shownText(text, keepLineEnds), shown);
}

// clang-format off
void TstIrcText::shownName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // A name keeps no code that would format what follows it; its digits stay.
    QTest::newRow("plain") << "bob" << "bob";
    // Only the control character goes. The "4" that would have been its colour number is left as
    // an ordinary character, giving "b4ob".
    QTest::newRow("colour code in a nick") << QString("b\x03" "4ob") << "b4ob";
    QTest::newRow("bold and reverse") << QString("\x02" "bob\x16") << "bob";
    QTest::newRow("other controls") << QString("b\x01o\x07" "b") << "bob";
}
// clang-format on

void TstIrcText::shownName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(irc::shownName(name), shown);
}

// clang-format off
void TstIrcText::isolated_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // FSI ... PDI around the text, and the directional characters by their names.
    const auto iso = [](const QString& inside) { return u'\x2068' + inside + u'\x2069'; };
    // Names for the directional characters, which would be invisible in the rows. The embeddings
    // and overrides LRE, RLE, LRO and RLO are closed by PDF, while the isolates LRI, RLI and FSI
    // are closed by PDI.
    const QString lre(u'\x202a'), rle(u'\x202b'), pdf(u'\x202c'), lro(u'\x202d'), rlo(u'\x202e');
    const QString lri(u'\x2066'), rli(u'\x2067'), fsi(u'\x2068'), pdi(u'\x2069');
    const QString hebrew = QString::fromUtf8("שלום");

    // What cannot move anything stays as it is.
    QTest::newRow("plain") << "hello there" << "hello there";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("digits and punctuation") << "12:30, (ok?) -5%" << "12:30, (ok?) -5%";
    QTest::newRow("left-to-right scripts") << QString::fromUtf8("ñandú Русский 中文 😀") << QString::fromUtf8("ñandú Русский 中文 😀");
    // A left-to-right mark is a single invisible character that opens nothing, so there is nothing
    // to close and the text is left without an isolate.
    QTest::newRow("marks of direction") << QString::fromUtf16(u"a\x200e" "b") << QString::fromUtf16(u"a\x200e" "b");
    // Right-to-left text is isolated.
    QTest::newRow("Hebrew") << hebrew << iso(hebrew);
    QTest::newRow("Urdu after Latin") << QString::fromUtf8("salaam اردو") << iso(QString::fromUtf8("salaam اردو"));
    QTest::newRow("Arabic digits") << QString::fromUtf8("١٢٣") << iso(QString::fromUtf8("١٢٣"));
    // These letters take two UTF-16 units each. Their direction can be seen only from the whole
    // code point, since a single surrogate has none.
    QTest::newRow("right-to-left beyond the BMP") << QString::fromUtf8("𞤀𞤁") << iso(QString::fromUtf8("𞤀𞤁"));
    // What the text opens is closed before the PDI, innermost first.
    QTest::newRow("override left open") << rlo + "gnp.exe" << iso(rlo + "gnp.exe" + pdf);
    // The override is already closed within the text, so no second PDF is added, but the text
    // still gets its isolate.
    QTest::newRow("override closed") << rlo + "ab" + pdf + "c" << iso(rlo + "ab" + pdf + "c");
    QTest::newRow("each embedding and override") << lre + rle + lro + rlo + "x" << iso(lre + rle + lro + rlo + "x" + pdf + pdf + pdf + pdf);
    QTest::newRow("isolates left open") << lri + "a" + rli + "b" + fsi + "c" << iso(lri + "a" + rli + "b" + fsi + "c" + pdi + pdi + pdi);
    // The order of the closers matters: the override was opened last, so its PDF comes first and
    // the PDI of the isolate after it.
    QTest::newRow("isolate and override inside it, open") << rli + rlo + "x" << iso(rli + rlo + "x" + pdf + pdi);
    // By the Unicode rules a PDI also ends embeddings left open inside its isolate. The RLE is
    // therefore already closed, and adding a PDF for it would be one too many.
    QTest::newRow("a PDI closes the override inside its isolate") << lri + rle + "x" + pdi + "y" << iso(lri + rle + "x" + pdi + "y");
    // A closer that would close something outside the text goes.
    QTest::newRow("PDI of its own") << pdi + rlo + "evil" << iso(rlo + "evil" + pdf);
    // The first PDI closes the LRI. The second has nothing left to close within the text and would
    // end the isolate put around it, letting "b" act on what follows, so it is dropped.
    QTest::newRow("PDI after closed isolates") << lri + "a" + pdi + pdi + "b" << iso(lri + "a" + pdi + "b");
    QTest::newRow("PDF of its own") << "a" + pdf + hebrew << iso("a" + hebrew);
    // A PDF cannot reach out of an isolate, so this one does not close the RLE before the LRI and
    // is dropped. Both are still open at the end and get PDI, then PDF.
    QTest::newRow("PDF across an open isolate") << rle + lri + "x" + pdf + "y" << iso(rle + lri + "x" + "y" + pdi + pdf);
    // Opens 200 levels, more than the 125 that the Unicode algorithm allows. Each opener must
    // still get its closer, 200 in all, so the count must not stop at that limit.
    QTest::newRow("deeper than the levels go")
        << repeated(rlo + rli, 100) + "x" << iso(repeated(rlo + rli, 100) + "x" + repeated(pdi + pdf, 100));
}
// clang-format on

void TstIrcText::isolated()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(irc::isolated(text), shown);
}

// clang-format off
void TstIrcText::userNameFromEmail_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("userName");

    QTest::newRow("plain") << "john@example.com" << "john";
    QTest::newRow("dots and plus kept") << "ali.khan+irc@example.com" << "ali.khan+irc";
    // Nothing usable before the at sign gives an empty name, in this row and the two below. The
    // caller has to be ready for that, as no substitute is supplied.
    QTest::newRow("at sign alone") << "@" << "";
    QTest::newRow("nothing before at") << "@example.com" << "";
    QTest::newRow("blanks only before at") << "   @example.com" << "";
    // A blank would end the parameter in an IRC line, and a colon at its start would turn it into
    // the last one, so both are taken out.
    QTest::newRow("blank and colon removed") << "a b:c@x" << "abc";
    // The name ends at the first at sign; cutting at the last one would leave "john@x".
    QTest::newRow("two at signs") << "john@x@y" << "john";
    QTest::newRow("control characters removed") << "jo\x01h\tn\r\n@x" << "john";
    QTest::newRow("non-ASCII kept") << QString::fromUtf8("اردو@x") << QString::fromUtf8("اردو");
}
// clang-format on

void TstIrcText::userNameFromEmail()
{
    QFETCH(QString, email);
    QFETCH(QString, userName);
    QCOMPARE(irc::userNameFromEmail(email), userName);
}

// clang-format off
void TstIrcText::userHostField_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("field");

    QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("host name") << "irc.example.net" << "irc.example.net";
    QTest::newRow("one-label name") << "vm" << "vm";
    // A parameter that starts with a colon is read as the last one of the line and swallows what
    // comes after it, so such an address is replaced by "*".
    QTest::newRow("IPv6 loopback") << "::1" << "*";
    QTest::newRow("IPv6 mapped IPv4") << "::ffff:127.0.0.1" << "*";
    // Colons further inside do no harm, as only the first character decides. The bracketed form
    // below passes for the same reason.
    QTest::newRow("IPv6, no leading colon") << "2001:db8::1" << "2001:db8::1";
    QTest::newRow("IPv6 in brackets") << "[::1]" << "[::1]";
    // An empty field would vanish between the blanks and shift the later parameters by one, so "*"
    // holds its place.
    QTest::newRow("empty") << "" << "*";
    // The whole field is replaced here, not just stripped of its blank: "myhost" would be a
    // different name.
    QTest::newRow("blank inside") << "my host" << "*";
    QTest::newRow("tab") << "a\tb" << "*";
    QTest::newRow("line break") << "a\r\nQUIT" << "*";
}
// clang-format on

void TstIrcText::userHostField()
{
    QFETCH(QString, host);
    QFETCH(QString, field);
    QCOMPARE(irc::userHostField(host), field);
}

// clang-format off
void TstIrcText::withoutLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");

    QTest::newRow("plain") << "tester" << "tester";
    QTest::newRow("CR LF") << "tes\r\nter" << "tester";
    QTest::newRow("LF at the end") << "tester\n" << "tester";
    QTest::newRow("bare CR") << "a\rb" << "ab";
    // The length is passed because the text holds a NUL; without it only "a" would reach the
    // function.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << "ab";
    QTest::newRow("tab and blank kept") << "a\tb c" << "a\tb c";
    // The words after the break stay, but now on the same line. The server sees one longer
    // parameter instead of a second command.
    QTest::newRow("injected command") << "tester\r\nQUIT :x" << "testerQUIT :x";
}
// clang-format on

void TstIrcText::withoutLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(irc::withoutLineBreaks(text), clean);
}

// clang-format off
void TstIrcText::messageFromTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("plain") << "hello" << "hello";
    // CR LF counts as a single break and gives one blank. Replacing each of the two characters
    // separately would give two.
    QTest::newRow("CR LF") << "a\r\nb" << "a b";
    QTest::newRow("LF") << "a\nb" << "a b";
    QTest::newRow("CR") << "a\rb" << "a b";
    QTest::newRow("two CR LF") << "a\r\n\r\nb" << "a  b";
    // Only CR followed by LF forms a pair. In the reverse order each is a break of its own, hence
    // two blanks.
    QTest::newRow("LF CR is two breaks") << "a\n\rb" << "a  b";
    // A NUL is no line break, so it leaves no blank behind.
    QTest::newRow("NUL removed") << QString::fromUtf16(u"a\0b", 3) << "ab";
    QTest::newRow("pasted command") << "hi\r\nQUIT :gone" << "hi QUIT :gone";
    QTest::newRow("tab kept") << "a\tb" << "a\tb";
}
// clang-format on

void TstIrcText::messageFromTyped()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(irc::messageFromTyped(text), message);
}

// clang-format off
void TstIrcText::splitMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");

    QTest::newRow("empty") << QString() << 410;
    QTest::newRow("ASCII that fits") << "hello there, how are you?" << 410;
    // 391 characters and the 19-byte head make exactly 410, so the text must stay in one piece.
    // The next row has 392 and must be split, which together pins the limit to the byte.
    QTest::newRow("ASCII exactly filling") << QString(410 - utf8Bytes(kHead), u'x') << 410;
    QTest::newRow("ASCII one byte over") << QString(411 - utf8Bytes(kHead), u'x') << 410;
    QTest::newRow("long ASCII with blanks") << repeated("lorem ipsum dolor ", 60) << 410;
    QTest::newRow("long ASCII without blanks") << QString(1000, u'x') << 410;
    // Each repeat is 9 bytes, four letters of two bytes and a blank, so the text has 400
    // characters but 720 bytes. A split that counted characters would make lines that are too
    // long.
    QTest::newRow("400 Urdu characters") << repeated(QString::fromUtf8("اردو "), 80) << 410;
    QTest::newRow("Urdu without blanks") << repeated(QString::fromUtf8("اردو"), 100) << 410;
    QTest::newRow("Urdu with vowel marks") << repeated(QString::fromUtf8("بِسْمِ "), 60) << 410;
    QTest::newRow("emoji") << repeated(QString::fromUtf8("😀"), 400) << 410;
    QTest::newRow("emoji and blanks") << repeated(QString::fromUtf8("😀 "), 200) << 410;
    // Each family is three emoji held together by two joiners: 18 bytes in UTF-8, but one
    // character to the reader.
    QTest::newRow("family emoji") << repeated(QString::fromUtf8("👨‍👩‍👧"), 60) << 410;
    // A flag is a pair of regional indicators of 4 bytes each. In a run of them the pairs are
    // counted from the start, so a cut after an odd number would tear one flag and pair up all
    // later ones wrongly.
    QTest::newRow("flags") << repeated(QString::fromUtf8("🇵🇰"), 150) << 410;
    QTest::newRow("mixed scripts") << repeated(QString::fromUtf8("Salaam اردو 😀 ok "), 30) << 410;
    // Leaves 41 bytes for text. The half-full rule below then asks for at least 21 bytes in each
    // piece but the last.
    QTest::newRow("small budget") << repeated(QString::fromUtf8("a😀b "), 20) << 60;
}
// clang-format on

void TstIrcText::splitMessage()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);

    const int budget = maxBytes - utf8Bytes(kHead);
    const QStringList pieces = irc::splitMessage(kHead, text, maxBytes);
    // The pieces must add up to the very same text, so a blank at a cut has to stay in one of them
    // and may not be dropped.
    QCOMPARE(pieces.join(QString()), text);
    // Text that fits comes back as a single piece equal to the input. This holds for the empty
    // text as well, which gives a list with one empty string and not an empty list.
    if (utf8Bytes(text) <= budget) {
        QCOMPARE(pieces, QStringList{text});
        return;
    }

    qsizetype position = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        QVERIFY2(utf8Bytes(kHead + piece) <= maxBytes, qPrintable(piece));
        QVERIFY(!piece.isEmpty());
        // No piece but the last is a half-empty line.
        if (i + 1 < pieces.size())
            QVERIFY2(utf8Bytes(piece) * 2 >= budget, qPrintable(piece));
        // Each piece is a text of its own: no half of a surrogate pair, no half of a cluster.
        QCOMPARE(QString::fromUtf8(piece.toUtf8()), piece);
        // Looks at the start of the piece within the whole text. The position is the sum of the
        // earlier piece sizes, which is right only because the pieces are known by now to join up
        // to the text.
        QVERIFY2(isGraphemeBoundary(text, position), qPrintable(QString::number(position)));
        position += piece.size();
    }
}

// clang-format off
void TstIrcText::splitMessageKeepsClustersWhole_data()
{
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<int>("offset");

    // The cluster starts at byte (budget - offset) of the first piece, so it would straddle the end.
    const struct {
        const char* name;
        QString cluster;
    } clusters[] = {
        {"emoji", QString::fromUtf8("😀")},
        {"family", QString::fromUtf8("👨‍👩‍👧")},
        {"flag", QString::fromUtf8("🇵🇰")},
        {"letter with mark", QString::fromUtf8("بِ")},
        {"thumbs up with skin tone", QString::fromUtf8("👍🏽")},
    };
    for (const auto& c : clusters) {
        // The number of rows for a cluster follows from its bytes. An offset as large as the size
        // would let it fit whole into the first piece, so the loop stops one short: the 4-byte
        // emoji gives offsets 1, 2 and 3.
        const int size = utf8Bytes(c.cluster);
        for (int offset = 1; offset < size; ++offset)
            QTest::addRow("%s, %d bytes left", c.name, offset) << c.cluster << offset;
    }
}
// clang-format on

void TstIrcText::splitMessageKeepsClustersWhole()
{
    QFETCH(QString, cluster);
    QFETCH(int, offset);

    const int maxBytes = 100;
    const int budget = maxBytes - utf8Bytes(kHead);
    // With a budget of 81 bytes and an offset of 1, this is 80 letters, the cluster and 20 more
    // letters. One byte is left in the first piece, too little for any cluster in the table. There
    // is no blank, so the cut cannot be explained by a word end.
    const QString text = QString(budget - offset, u'a') + cluster + QString(20, u'b');

    const QStringList pieces = irc::splitMessage(kHead, text, maxBytes);
    // The cluster, at most 18 bytes here, and the 20 letters after it fit easily into the second
    // piece, so a third would mean a needless cut.
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces.join(QString()), text);
    // The first piece must hold all the letters before the cluster. Stopping earlier would also
    // keep the cluster whole, but would waste room.
    QCOMPARE(pieces.at(0), QString(budget - offset, u'a'));
    QVERIFY(pieces.at(1).startsWith(cluster));
}

// clang-format off
void TstIrcText::splitMessageCutsOversizedCluster_data()
{
    QTest::addColumn<QString>("text");

    // One user-perceived character can be longer than a whole line: "Zalgo" text stacks hundreds of marks
    // on a letter, and emoji joined by ZWJ make one cluster however many there are. The line must still
    // fit, or ngIRCd ends the connection ("Request too long"); such a cluster is cut between code points.
    const QString marks(300, QChar(0x0301));
    // 130 times an emoji of 4 bytes and a joiner of 3, then a last emoji: 914 bytes in a single
    // cluster, against 391 that fit beside the head.
    QString zwjChain;
    for (int i = 0; i < 130; ++i)
        zwjChain += QString::fromUtf8("👨") + QChar(0x200d);
    zwjChain += QString::fromUtf8("👩");
    QTest::newRow("letter with 300 marks") << QStringLiteral("a") + marks;
    // The long cluster begins in the middle of the text and has ordinary text after it, so the
    // change from normal cuts to cuts inside a cluster, and back, is covered too.
    QTest::newRow("marks after a sentence") << QStringLiteral("look at this: z") + marks + QStringLiteral(" ok");
    QTest::newRow("long ZWJ chain") << zwjChain;
}
// clang-format on

void TstIrcText::splitMessageCutsOversizedCluster()
{
    QFETCH(QString, text);
    const int maxBytes = 410;
    const QStringList pieces = irc::splitMessage(kHead, text, maxBytes);
    QCOMPARE(pieces.join(QString()), text);
    // Grapheme boundaries cannot be asked for here, since no cut inside such a cluster falls on
    // one. What remains is the byte limit, progress with each piece, and no surrogate pair split
    // between two pieces.
    for (const QString& piece : pieces) {
        QVERIFY2(utf8Bytes(kHead + piece) <= maxBytes, qPrintable(QString::number(utf8Bytes(kHead + piece))));
        QVERIFY(!piece.isEmpty());
        QVERIFY(!piece.front().isLowSurrogate());
        QVERIFY(!piece.back().isHighSurrogate());
    }
}

void TstIrcText::splitMessageCutsAfterBlankNearTheEnd()
{
    const int maxBytes = 120;
    const int budget = maxBytes - utf8Bytes(kHead);
    // Every word takes 5 bytes with its blank, so 20 words make 100 of the 101 bytes that are
    // available.
    const QString text = repeated(QStringLiteral("word "), 100);

    const QStringList pieces = irc::splitMessage(kHead, text, maxBytes);
    QVERIFY(pieces.size() > 1);
    QCOMPARE(pieces.join(QString()), text);
    // The last piece is left out, as it ends where the text ends and may be short.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        QVERIFY2(piece.endsWith(u' '), qPrintable(piece));
        // Near the end: no further whole word would have fitted.
        QVERIFY2(utf8Bytes(piece) + 5 > budget, qPrintable(piece));
    }

    // A blank early in an otherwise unbroken text is not worth a half-empty line.
    const QString early = QStringLiteral("ab ") + QString(300, u'x');
    const QStringList cut = irc::splitMessage(kHead, early, maxBytes);
    QCOMPARE(cut.join(QString()), early);
    QCOMPARE(utf8Bytes(cut.at(0)), budget);
}

// clang-format off
void TstIrcText::modeChangesOf_data()
{
    QTest::addColumn<QString>("line"); // a MODE line; its parameters after the channel are read
    QTest::addColumn<QString>("changes"); // each change as +o:bob, blank-separated

    const QString inspircd = "beg,k,FHJLfjl,ACKMOPQRSTcimnprstz";
    QTest::newRow("+o") << "MODE #c +o bob" << "+o:bob";
    QTest::newRow("+ov two nicks") << "MODE #c +ov bob carol" << "+o:bob +v:carol";
    QTest::newRow("-o+v") << "MODE #c -o+v bob bob" << "-o:bob +v:bob";
    QTest::newRow("modes without arguments around") << "MODE #c +nto bob" << "+n: +t: +o:bob";
    // All three modes take an argument when given, so they use up the arguments from left to
    // right.
    QTest::newRow("key and limit take theirs") << "MODE #c +klv secret 10 bob" << "+k:secret +l:10 +v:bob";
    // A limit needs its number only when it is set. Taken away it uses none, so "bob" belongs to
    // the v; handing it to the l would leave v without a nick.
    QTest::newRow("limit taken without its argument") << "MODE #c -lv bob" << "-l: -v:bob";
    QTest::newRow("key taken with its argument") << "MODE #c -kv secret bob" << "-k:secret -v:bob";
    QTest::newRow("ban list") << "MODE #c +bo *!*@bad bob" << "+b:*!*@bad +o:bob";
    // When the arguments run out the change is still reported, with an empty argument, so callers
    // must expect that even for modes that need a nick.
    QTest::newRow("argument missing") << "MODE #c +oo bob" << "+o:bob +o:";
    // An argument without a mode to belong to is ignored.
    QTest::newRow("more arguments than modes") << "MODE #c +o bob carol" << "+o:bob";
    QTest::newRow("no sign: given") << "MODE #c o bob" << "+o:bob";
    QTest::newRow("empty") << "MODE #c" << "";
}
// clang-format on

void TstIrcText::modeChangesOf()
{
    QFETCH(QString, line);
    QFETCH(QString, changes);
    QStringList got;
    const QStringList params = irc::Message::parse(line).params;
    // The list holds views into the strings of params, so params must stay alive and unchanged
    // while they are used. The minimum keeps the start within the list even when the line had no
    // parameters at all.
    const QList<QStringView> modeParameters(params.cbegin() + std::min<qsizetype>(1, params.size()), params.cend());
    // "ov" are the modes that act on a member and take a nick. The other string has the four
    // CHANMODES groups in order: lists, modes with an argument both ways, modes with one only when
    // set, and modes without any.
    for (const irc::ModeChange& change : irc::modeChangesOf(modeParameters, u"ov", u"beI,k,l,imnpst"))
        got << (change.give ? u'+' : u'-') + QString(change.mode) + u':' + change.argument;
    QCOMPARE(got.join(u' '), changes);
}

// clang-format off
void TstIrcText::memberEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("prefixes");
    QTest::addColumn<QString>("highest"); // memberEntry of the nick with the entry's prefixes

    QTest::newRow("plain") << "bob" << "bob" << "" << "bob";
    QTest::newRow("op") << "@bob" << "bob" << "@" << "@bob";
    // The highest prefix follows from the order of the server's prefix list, not from the order in
    // the entry: "+" comes first here, but "@" ranks above it.
    QTest::newRow("multi-prefix, out of order") << "+@bob" << "bob" << "+@" << "@bob";
    // Reading of prefixes stops at the first character that is not in the list, so an unknown one
    // counts as part of the nick.
    QTest::newRow("unknown prefix stays") << "!bob" << "!bob" << "" << "!bob";
    QTest::newRow("all prefixes") << "~&@%+x" << "x" << "~&@%+" << "~x";
}
// clang-format on

void TstIrcText::memberEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, nick);
    QFETCH(QString, prefixes);
    QFETCH(QString, highest);
    QCOMPARE(irc::entryNick(entry, irc::kDefaultMemberPrefixes).toString(), nick);
    QCOMPARE(irc::entryPrefixes(entry, irc::kDefaultMemberPrefixes).toString(), prefixes);
    // Goes the other way: builds an entry from the two parts and keeps only the highest of the
    // prefixes. For "~&@%+x" the result is therefore "~x" and not the entry it came from.
    QCOMPARE(irc::memberEntry(nick, prefixes, irc::kDefaultMemberPrefixes), highest);
}

// clang-format off
void TstIrcText::targetChannel_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("isChannel");

    QTest::newRow("channel") << "#Pakistan" << "#Pakistan" << true;
    QTest::newRow("local channel") << "&ops" << "&ops" << true;
    QTest::newRow("the user") << "tester" << "tester" << false;
    // A message to the ops only is addressed with their prefix before the channel. It has to be
    // taken off, so that the message is assigned to the channel itself.
    QTest::newRow("ops of a channel") << "@#Pakistan" << "#Pakistan" << true;
    QTest::newRow("voiced of a channel") << "+#Pakistan" << "#Pakistan" << true;
    // The prefix is removed only if a channel name follows it; otherwise the target comes back
    // whole.
    QTest::newRow("prefix before a nick is no channel") << "@tester" << "@tester" << false;
    QTest::newRow("empty") << "" << "" << false;
}
// clang-format on

void TstIrcText::targetChannel()
{
    QFETCH(QString, target);
    QFETCH(QString, channel);
    QFETCH(bool, isChannel);
    const QStringView got = irc::targetChannel(target, irc::kDefaultMemberPrefixes, irc::kDefaultChannelTypes);
    QCOMPARE(got.toString(), channel);
    // Uses the result from above and not the raw target, since "@#Pakistan" does not begin with a
    // channel character until its prefix is gone.
    QCOMPARE(irc::isChannelName(got, irc::kDefaultChannelTypes), isChannel);
}

// clang-format off
void TstIrcText::alternativeNicks_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QStringList>("nicks");

    // Short nicks are lengthened: first with an underscore, then with digits counting up from 1.
    QTest::newRow("short") << "bob" << QStringList{"bob_", "bob1", "bob2", "bob3", "bob4"};
    QTest::newRow("eight characters") << "abcdefgh" << QStringList{"abcdefgh_", "abcdefgh1", "abcdefgh2", "abcdefgh3", "abcdefgh4"};
    QTest::newRow("nine characters: the end is replaced")
        << "abcdefghi" << QStringList{"abcdefgh_", "abcdefgh1", "abcdefgh2", "abcdefgh3", "abcdefgh4"};
    // The nick already has nine characters, so its last one is replaced. That would give
    // "abcdefgh1" again, the nick just refused, so it is skipped and the digits go on to 5 to
    // still make five.
    QTest::newRow("ends in a digit already") << "abcdefgh1"
                                             << QStringList{"abcdefgh_", "abcdefgh2", "abcdefgh3", "abcdefgh4", "abcdefgh5"};
    QTest::newRow("ends in _ already") << "abcdefgh_"
                                       << QStringList{"abcdefgh1", "abcdefgh2", "abcdefgh3", "abcdefgh4", "abcdefgh5"};
    // Cut to eight characters before the ending is added, so it gets the same alternatives as the
    // nick of nine characters.
    QTest::newRow("longer than the box") << "abcdefghijkl"
                                         << QStringList{"abcdefgh_", "abcdefgh1", "abcdefgh2", "abcdefgh3", "abcdefgh4"};
    QTest::newRow("one character") << "b" << QStringList{"b_", "b1", "b2", "b3", "b4"};
}
// clang-format on

void TstIrcText::alternativeNicks()
{
    QFETCH(QString, nick);
    QFETCH(QStringList, nicks);
    // Asks for five alternatives; the list must have exactly that many even when one candidate was
    // skipped.
    const QStringList got = irc::alternativeNicks(nick, 5);
    QCOMPARE(got, nicks);
    for (const QString& alternative : got)
        QVERIFY(alternative.size() <= 9);
}

// Supplies main() with a QCoreApplication and no GUI, so the test runs without a display. The moc
// file is included after it because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TstIrcText)
#include "tst_irctext.moc"
