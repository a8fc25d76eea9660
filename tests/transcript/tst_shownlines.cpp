/*
 * Compares the transcript's finished lines, character by character, with what the tables of rows
 * expect. Qt Test pairs each test with the slot of its name plus _data, and runs the test once for
 * every row built there. The first pair calls the line builders directly, one per form; the other
 * two hand a whole ChatEvent to transcript::shownLine, which chooses the wording itself. Times are
 * shown in local time, so initTestCase has to set the zone before any row is compared. The last
 * test also checks the result's structure: no Unicode line separator is left, and directional
 * characters are balanced in every row.
 */
#include "transcript/shownlines.h"

#include "irc/commandtable.h"

#include <QtTest>

/*! The forms of the transcript's lines, as the user reads them. */
class TstShownLines : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the slot of this name once, before the first test and its data.
    void initTestCase();
    // A data slot is found by its name alone: renaming a test without its _data slot leaves it
    // without rows.
    void forms_data();
    void forms();
    void events_data();
    void events();
    void outsideTexts_data();
    void outsideTexts();
};

// Allows a ChatEvent to be stored in a QVariant-like table cell, which addColumn and QFETCH rely
// on. It has to stand at global scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(ChatEvent)

namespace {
// Tells forms() which builder a row is for. The builders take different arguments, so some columns
// are ignored: Private has no use for the channel, and Status uses the text alone.
enum Form { Channel, Private, Notice, Action, Status };

// The directional formatting characters by their names, and what a text from outside becomes in a line:
// isolated between FSI and PDI.
const QString kLro(u'\x202d'), kRlo(u'\x202e'), kPdf(u'\x202c');
// LRI and RLI force a direction, while FSI takes it from the first strong character inside. PDI
// closes all three, and PDF closes the embeddings and overrides; the two closers are not
// interchangeable in balanced().
const QString kLri(u'\x2066'), kRli(u'\x2067'), kFsi(u'\x2068'), kPdi(u'\x2069');
const QString kMark(u'\x21b5');

// Adds the outer pair only. A row whose text opens something of its own writes the inner closer
// itself, before the outer one: isolated(kRlo + "x" + kPdf) gives FSI RLO x PDF PDI.
QString isolated(const QString& text)
{
    return kFsi + text + kPdi;
}

// Whether every embedding, override and isolate that \a row opens is closed again within it (and nothing
// closed that it did not open), so that nothing carries to what follows.
bool balanced(QStringView row)
{
    // A stack of the closers still owed, the innermost last. For FSI RLO x PDF PDI it grows to
    // PDI, then PDI PDF, and shrinks back to empty, so the row is balanced.
    QString open;
    for (QChar c : row) {
        if (c == kLro[0] || c == kRlo[0] || c == u'\x202a' || c == u'\x202b')
            open += kPdf;
        else if (c == kLri[0] || c == kRli[0] || c == kFsi[0])
            open += kPdi;
        else if (c == kPdf[0] || c == kPdi[0]) {
            // The emptiness test comes first because back() needs a character to look at. A closer
            // of the wrong kind fails as well: RLO x PDI is refused, since PDF is owed. This is
            // stricter than Unicode's own rules, where a PDI also ends the overrides opened inside
            // its isolate.
            if (open.isEmpty() || open.back() != c)
                return false;
            // The closer matched the innermost opener, so the next one out becomes the one that is
            // owed.
            open.chop(1);
        }
    }
    // Anything still owed here would run on past the row's end. An empty row is balanced.
    return open.isEmpty();
}
} // namespace
Q_DECLARE_METATYPE(Form)

void TstShownLines::initTestCase()
{
    // The times the transcript shows are local ones.
    qputenv("TZ", "UTC");
    // Changing the environment does not by itself make the C library read the zone again. Without
    // this, the rows with a signon, creation or topic time could show the hour of the machine's
    // own zone.
    tzset();
}

// clang-format off
void TstShownLines::forms_data()
{
    // The values of a row are streamed in the order of these columns, and their types must match.
    // A plain string literal is accepted for a QString column, as Qt Test converts it.
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("line");

    // A message in the channel itself has no space after the bracket. Naming another channel
    // brings one in, as the row "another channel" shows, so the two forms differ in more than the
    // name.
    QTest::newRow("channel message") << Channel << "bob" << "hello" << "" << "<bob>hello\r\n";
    // An empty nick keeps its brackets; the text does not move to another form.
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
    // The literal is split after \x01 because a hexadecimal escape takes in every hex digit that
    // follows: written in one piece, the "a" would become part of the escape.
    QTest::newRow("control characters, private") << Private << "b\x02ob" << "\x01" "a\x01" << "" << "*bob* a\r\n";
    // Line ends inside the text are dropped, giving "xy", and the only one left is the builder's
    // own at the end. A status text therefore cannot spread over two lines.
    QTest::newRow("control characters, status") << Status << "" << "x\r\ny" << "" << "*** xy\r\n";
}
// clang-format on

void TstShownLines::forms()
{
    // QFETCH finds a column by the variable's name and needs the type given to addColumn. All five
    // are fetched for every row, whichever of them the form uses.
    QFETCH(Form, form);
    QFETCH(QString, who);
    QFETCH(QString, text);
    QFETCH(QString, channel);
    QFETCH(QString, line);

    // There is no default, so a new Form needs a case here as well as rows: a form without one
    // would reach the end with nothing compared.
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

// clang-format off
void TstShownLines::events_data()
{
    // The column holds ChatEvent, so the rows wrap their event in ChatEvent(...): an
    // event::Message streamed as it is would be of another type than the column.
    QTest::addColumn<ChatEvent>("event");
    QTest::addColumn<QString>("line");

    // The session's reports.
    QTest::newRow("connecting") << ChatEvent(event::Connecting{.host = "irc.example.net"}) << "*** Connecting to irc.example.net\r\n";
    QTest::newRow("ident unavailable")
        << ChatEvent(event::IdentUnavailable{.port = 113, .why = "Permission denied"})
        << "*** Ident: cannot listen on port 113 (Permission denied); the server will see no ident answer\r\n";
    QTest::newRow("ident elsewhere") << ChatEvent(event::IdentElsewhere{.port = 113})
                                     << "*** Ident: the machine's ident service answers on port 113\r\n";
    QTest::newRow("encrypted") << ChatEvent(event::Encrypted{.cipher = "TLS 1.3, TLS_AES_256_GCM_SHA384"})
                               << "*** Encrypted with TLS 1.3, TLS_AES_256_GCM_SHA384\r\n";
    QTest::newRow("certificate notice")
        << ChatEvent(event::TlsNotice{.text = "The pinned certificate of h.test is out of its dates (valid from "
                                              "2020-01-01 to 2020-01-31); it is accepted because it is pinned"})
        << "*** The pinned certificate of h.test is out of its dates (valid from 2020-01-01 to 2020-01-31); it is "
           "accepted because it is pinned\r\n";
    // Only the control character goes; the space after it stays, which keeps the two words apart.
    QTest::newRow("disconnected") << ChatEvent(event::Disconnected{.reason = "Closing\x07 Link"})
                                  << "*** Disconnected: Closing Link\r\n";
    QTest::newRow("reconnect wait") << ChatEvent(event::ReconnectWait{.seconds = 10, .attempt = 2})
                                    << "*** Reconnecting in 10 s (try 2)\r\n";
    // The value of Ending chooses the middle of the sentence, and the advice after it is the same
    // in this row and the next two.
    QTest::newRow("not reconnecting, killed") << ChatEvent(event::NotReconnecting{.why = Ending::Killed})
        << "*** Not reconnecting: a server operator killed the connection. Press Close, then Connect to connect again\r\n";
    QTest::newRow("not reconnecting, banned") << ChatEvent(event::NotReconnecting{.why = Ending::Banned})
        << "*** Not reconnecting: the server has banned you. Press Close, then Connect to connect again\r\n";
    QTest::newRow("not reconnecting, certificate refused")
        << ChatEvent(event::NotReconnecting{.why = Ending::CertificateRefused})
        << "*** Not reconnecting: the server's certificate was refused. Press Close, then Connect to connect again\r\n";
    // The server's own text gets neither the "*** " in front nor a line end added. It may hold
    // several lines, and its CR LF pairs survive here, while a status text loses them.
    QTest::newRow("server text keeps its line ends")
        << ChatEvent(event::ServerText{.lines = ":srv NOTICE * :hi\r\n:srv 001 t :Welcome\r\n"})
        << ":srv NOTICE * :hi\r\n:srv 001 t :Welcome\r\n";
    // The numeric chooses the wording: 433 and 436 both say the nick is in use, 432 that it is not
    // accepted, and 437 that it is unavailable for now.
    QTest::newRow("nick refused, next tried") << ChatEvent(event::NickRefused{.nick = "tester", .numeric = "433", .next = "tester_"})
                                              << "*** Nickname tester is already in use; trying tester_\r\n";
    QTest::newRow("nick collision") << ChatEvent(event::NickRefused{.nick = "tester", .numeric = "436", .next = "tester_"})
                                    << "*** Nickname tester is already in use; trying tester_\r\n";
    QTest::newRow("nick not accepted") << ChatEvent(event::NickRefused{.nick = "a", .numeric = "432", .next = "a_"})
                                       << "*** Nickname a is not accepted by the server; trying a_\r\n";
    // With no next nick the line ends in advice to the user in place of "trying ...". The absence
    // of .next is what selects it, not the numeric.
    QTest::newRow("nick unavailable, none left")
        << ChatEvent(event::NickRefused{.nick = "a", .numeric = "437"})
        << "*** Nickname a is unavailable for now; no other nick worked. Press Close, change the Nick and press "
           "Connect again\r\n";
    // What people say, the user's own included.
    QTest::newRow("message") << ChatEvent(event::Message{.nick = "bob", .text = "hello"}) << "<bob>hello\r\n";
    QTest::newRow("message elsewhere") << ChatEvent(event::Message{.nick = "bob", .otherChannel = "#other", .text = "late"}) << "<bob:#other> late\r\n";
    // The own flag changes nothing for a channel message or an action: the user's line looks like
    // anybody else's. Private messages and notices do change with it.
    QTest::newRow("own message") << ChatEvent(event::Message{.nick = "tester", .text = "hi", .own = true}) << "<tester>hi\r\n";
    QTest::newRow("private") << ChatEvent(event::PrivateMessage{.nick = "bob", .text = "psst"}) << "*bob* psst\r\n";
    // For the user's own message the line names the receiver from .to, with an arrow in front, and
    // the sender's nick is left out.
    QTest::newRow("own private") << ChatEvent(event::PrivateMessage{.nick = "tester", .to = "bob", .text = "psst", .own = true}) << "-> *bob* psst\r\n";
    // What follows the service's command is masked word by word, so the password stays out of the
    // transcript. Both words become four asterisks though their lengths differ, so the mask does
    // not give the length away. The command word itself stays readable.
    QTest::newRow("own login to a service") << ChatEvent(event::PrivateMessage{.nick = "tester", .to = "NickServ", .text = "REGISTER s3cretpw bob@example.org", .own = true}) << "-> *NickServ* REGISTER **** ****\r\n";
    // The same masking has to hold when the login goes out as a notice.
    QTest::newRow("own notice with a login") << ChatEvent(event::Notice{.sender = "tester", .to = "NickServ", .text = "IDENTIFY s3cretpw", .own = true}) << "-> -NickServ- IDENTIFY ****\r\n";
    QTest::newRow("notice") << ChatEvent(event::Notice{.sender = "srv", .otherChannel = "#other", .text = "note"}) << "-srv:#other- note\r\n";
    // The target in .to may be a channel as well as a nick. A notice that comes in shows its
    // channel from .otherChannel instead, after the sender's name.
    QTest::newRow("own notice") << ChatEvent(event::Notice{.sender = "tester", .to = "#c", .text = "note", .own = true}) << "-> -#c- note\r\n";
    QTest::newRow("action") << ChatEvent(event::Action{.nick = "bob", .text = "waves"}) << "* bob waves\r\n";
    QTest::newRow("own action") << ChatEvent(event::Action{.nick = "tester", .text = "waves", .own = true}) << "* tester waves\r\n";
    QTest::newRow("joined") << ChatEvent(event::Joined{.nick = "b\x02ob"}) << "*** bob has joined conversation.\r\n";
    QTest::newRow("left") << ChatEvent(event::Left{.nick = "bob"}) << "*** bob has left.\r\n";
    // Another person's leaving shows neither the channel nor the reason, even when the event
    // carries both. Only the user's own leaving, in the next two rows, names them.
    QTest::newRow("left, with a reason") << ChatEvent(event::Left{.nick = "bob", .channel = "#Pakistan", .reason = "later"})
                                         << "*** bob has left.\r\n";
    QTest::newRow("left by the user") << ChatEvent(event::Left{.nick = "tester", .channel = "#Help", .own = true})
                                      << "*** You have left #Help\r\n";
    QTest::newRow("left by the user, with a reason") << ChatEvent(event::Left{.nick = "tester", .channel = "#Help", .reason = "bed", .own = true})
                                                     << "*** You have left #Help (bed)\r\n";
    // The answers to the user's commands: the numeric, what it is about (between the user's nick and the last
    // parameter), and the last parameter.
    const auto reply = [](int numeric, QString about, QString text) {
        // Both strings are taken by value and moved on into the event. Rows pass {} for a reply
        // that is about nothing, which arrives as an empty string.
        return ChatEvent(event::Reply{.numeric = numeric, .about = std::move(about), .text = std::move(text)});
    };
    // The words of the middle part are taken apart at the spaces: "bob", "~bob" and "host.example"
    // become the nick and user@host. The fourth word, "*", is not shown, and the last parameter
    // goes in the brackets.
    QTest::newRow("311 whois user") << reply(311, "bob ~bob host.example *", "Bob Smith")
                                    << "*** bob is ~bob@host.example (Bob Smith)\r\n";
    QTest::newRow("312 whois server") << reply(312, "bob irc.example.net", "The test server")
                                      << "*** bob is on irc.example.net (The test server)\r\n";
    QTest::newRow("313 operator") << reply(313, "bob", "is an IRC operator") << "*** bob is an IRC operator\r\n";
    // The second word is the idle time and the third the signon time in seconds since the epoch.
    // 1797908468 is 20809 whole days and 10868 seconds, which is 3 h 1 min 8 s, so the line shows
    // 03:01 with the seconds cut off. The server's text is replaced by the client's wording.
    QTest::newRow("317 idle, signed on") << reply(317, "bob 42 1797908468", "seconds idle, signon time")
                                         << "*** bob has been idle 42 s, signed on 2026-12-22 03:01\r\n";
    // The signon time is optional: without a third word its half of the sentence is left out.
    QTest::newRow("317 idle only") << reply(317, "bob 7", "seconds idle") << "*** bob has been idle 7 s\r\n";
    // When the idle time is no number, the reply falls back to the general form, "about: text", so
    // that nothing the server said is lost.
    QTest::newRow("317 without a number") << reply(317, "bob x", "seconds idle") << "*** bob x: seconds idle\r\n";
    QTest::newRow("318 end of whois") << reply(318, "bob", "End of /WHOIS list.") << "*** bob: End of /WHOIS list.\r\n";
    // The space at the end of the server's list is kept as it came, so the expected line has it
    // before the line end.
    QTest::newRow("319 channels") << reply(319, "bob", "@#Pakistan +#Help ") << "*** bob is on @#Pakistan +#Help \r\n";
    // The account is the second word of the middle part but is shown last: the server's text goes
    // in between the two words, "bob", "is logged in as", "bobby".
    QTest::newRow("330 account") << reply(330, "bob bobby", "is logged in as") << "*** bob is logged in as bobby\r\n";
    QTest::newRow("301 away") << reply(301, "bob", "lunch") << "*** bob is away: lunch\r\n";
    QTest::newRow("671 secure") << reply(671, "bob", "is using a secure connection")
                                << "*** bob is using a secure connection\r\n";
    // With nothing in the middle part the general form drops the colon too, and leaves the text
    // alone.
    QTest::newRow("305 back") << reply(305, {}, "You are no longer marked as being away")
                              << "*** You are no longer marked as being away\r\n";
    QTest::newRow("306 away") << reply(306, {}, "You have been marked as being away")
                              << "*** You have been marked as being away\r\n";
    QTest::newRow("341 invited") << reply(341, "bob", "#Pakistan") << "*** bob has been invited to #Pakistan\r\n";
    // The channel may come as the last parameter or as a middle one with an empty text. Both give
    // the same line.
    QTest::newRow("341 invited, channel a middle parameter")
        << reply(341, "bob #Pakistan", "") << "*** bob has been invited to #Pakistan\r\n";
    QTest::newRow("324 modes") << reply(324, "#Pakistan", "+nt") << "*** Modes of #Pakistan: +nt\r\n";
    // The last argument of a mode can arrive as the last parameter, apart from the others. It is
    // joined on again with a space: "+kl key" and "10" become "+kl key 10".
    QTest::newRow("324 modes with arguments") << reply(324, "#Pakistan +kl key", "10")
                                              << "*** Modes of #Pakistan: +kl key 10\r\n";
    // Here the time is the last parameter, not a word of the middle part as in 317.
    QTest::newRow("329 created") << reply(329, "#Pakistan", "1797908468")
                                 << "*** #Pakistan was created on 2026-12-22 03:01\r\n";
    QTest::newRow("221 user modes") << reply(221, {}, "+iw") << "*** Your modes: +iw\r\n";
    QTest::newRow("331 no topic") << reply(331, "#Help", "No topic is set.") << "*** #Help: No topic is set.\r\n";
    // The symbol in front of the channel is left out of the line. The next row has no symbol and
    // must find the channel all the same.
    QTest::newRow("353 names") << reply(353, "= #Pakistan", "@opper tester") << "*** Names in #Pakistan: @opper tester\r\n";
    QTest::newRow("353 names, RFC 1459") << reply(353, "#Pakistan", "bob") << "*** Names in #Pakistan: bob\r\n";
    QTest::newRow("366 end of names") << reply(366, "#Pakistan", "End of NAMES list")
                                      << "*** #Pakistan: End of NAMES list\r\n";
    // A numeric without a wording of its own takes the general form, with the whole middle part in
    // front of the colon.
    QTest::newRow("351 another reply") << reply(351, "ngircd-26.1. ngircd.test", "+IRCPLUS")
                                       << "*** ngircd-26.1. ngircd.test: +IRCPLUS\r\n";
    QTest::newRow("303 another reply, about nothing") << reply(303, {}, "bob") << "*** bob\r\n";
    QTest::newRow("ignoring") << ChatEvent(event::Ignoring{.nick = "bob", .added = true})
                              << "*** Ignoring bob: their messages, notices and CTCP are neither shown nor answered\r\n";
    // With .added left unset the event reports that there was nothing to do. .removed works in the
    // same way for NotIgnoring below.
    QTest::newRow("ignored already") << ChatEvent(event::Ignoring{.nick = "bob"}) << "*** bob is ignored already\r\n";
    QTest::newRow("no longer ignoring") << ChatEvent(event::NotIgnoring{.nick = "bob", .removed = true})
                                        << "*** No longer ignoring bob\r\n";
    QTest::newRow("not ignored") << ChatEvent(event::NotIgnoring{.nick = "bob"}) << "*** bob was not ignored\r\n";
    QTest::newRow("now talking") << ChatEvent(event::NowTalking{.channel = "#Pakistan"}) << "*** Now talking in #Pakistan\r\n";
    QTest::newRow("renamed") << ChatEvent(event::NickChanged{.nick = "bob", .newNick = "bobby"}) << "*** bob is now known as bobby\r\n";
    QTest::newRow("own rename") << ChatEvent(event::NickChanged{.nick = "tester", .newNick = "t2", .own = true})
                                << "*** You are now known as t2\r\n";
    QTest::newRow("kicked") << ChatEvent(event::Kicked{.by = "op", .nick = "bob", .channel = "#c", .reason = "flood"}) << "*** bob was kicked by op (flood)\r\n";
    // Without a reason the brackets go too. The channel is given but not shown, since only the
    // user's own kick names it.
    QTest::newRow("kicked, no reason") << ChatEvent(event::Kicked{.by = "opper", .nick = "carol", .channel = "#Pakistan"})
                                       << "*** carol was kicked by opper\r\n";
    QTest::newRow("own kick") << ChatEvent(event::Kicked{.by = "opper", .nick = "tester", .channel = "#Pakistan", .reason = "bye now", .own = true})
                              << "*** You were kicked from #Pakistan by opper (bye now)\r\n";
    QTest::newRow("own kick, no reason") << ChatEvent(event::Kicked{.by = "op", .nick = "tester", .channel = "#c", .own = true})
                                         << "*** You were kicked from #c by op\r\n";
    QTest::newRow("mode") << ChatEvent(event::ModeSet{.by = "op", .modes = "+o bob"}) << "*** op sets mode +o bob\r\n";
    QTest::newRow("topic changed") << ChatEvent(event::TopicChanged{.by = "op", .topic = "new"}) << "*** op changes the topic to: new\r\n";
    QTest::newRow("topic") << ChatEvent(event::Topic{.channel = "#c", .topic = "hello"}) << "*** Topic for #c: hello\r\n";
    // The setter is cut at the "!", so that only the nick is shown. The time is given in seconds
    // since the epoch, as for the signon.
    QTest::newRow("topic set by, with the time")
        << ChatEvent(event::TopicSetBy{.setter = "op!~u@h", .when = 1797908468}) << "*** Topic set by op on 2026-12-22 03:01\r\n";
    // Without .when the "on ..." part is left out, and a setter without "!" is shown whole.
    QTest::newRow("topic set by, no time") << ChatEvent(event::TopicSetBy{.setter = "op"}) << "*** Topic set by op\r\n";
    // One event gives two lines here, and they begin with four asterisks, not with the usual "***
    // ".
    QTest::newRow("banned") << ChatEvent(event::Banned{}) << "**** You Are Banned.****\r\n**** You Are Banned.****\r\n";
    QTest::newRow("server error about something")
        << ChatEvent(event::ServerError{.about = "#c", .text = "Cannot send to channel"}) << "*** #c: Cannot send to channel\r\n";
    // Only the escape character itself is dropped. The "[31m" after it is ordinary text and stays
    // visible, now without effect.
    QTest::newRow("control characters in a server's error")
        << ChatEvent(event::ServerError{.about = "#Pakistan", .text = "no\x01 \x1b[31mway"}) << "*** #Pakistan: no [31mway\r\n";
    // The NUL is joined on as a QChar because a conversion from a C string would stop at it, and
    // the row would test a shortened text.
    QTest::newRow("NUL bytes dropped")
        << ChatEvent(event::Message{.nick = QStringLiteral("op") + QChar(0) + "per", .text = QStringLiteral("a") + QChar(0) + "b"})
        << "<opper>ab\r\n";
    // The codes for colour and bold pass in a message's text, though the same \x02 is dropped from
    // a nick, as the "joined" row shows. The literals are split before "4" and "b" because both
    // are hex digits and would be read as part of the escape.
    QTest::newRow("colour and bold codes kept")
        << ChatEvent(event::Message{.nick = "bob", .text = "\x03" "4red\x03 \x02" "bold\x02"}) << "<bob>\x03" "4red\x03 \x02" "bold\x02\r\n";
    QTest::newRow("server error") << ChatEvent(event::ServerError{.text = "No text"}) << "*** No text\r\n";
    // What the user typed and could not go.
    QTest::newRow("no channel") << ChatEvent(event::NoChannel{}) << "*** You are in no channel: pick a channel to join one\r\n";
    QTest::newRow("no channel yet")
        << ChatEvent(event::NoChannelYet{})
        << "*** You are in no channel yet: the server has not finished the registration\r\n";
    // The list of commands is taken from the command table, so a command added there needs no
    // change in these rows. They check that the list is shown, not what it contains.
    const QString commands = QStringLiteral("; nothing was sent. ") + irc::typedCommandList() + QStringLiteral("\r\n");
    QTest::newRow("unknown command") << ChatEvent(event::UnknownCommand{.command = "frob"})
                                     << "*** Unknown command /frob" + commands;
    // What is missing is named by command: msg needs two things, while the commands in the rows
    // below need one. The event holds the command without its slash, which the line adds.
    QTest::newRow("missing argument") << ChatEvent(event::MissingArgument{.command = "msg"})
                                      << "*** /msg needs NICK and TEXT" + commands;
    QTest::newRow("missing line") << ChatEvent(event::MissingArgument{.command = "raw"}) << "*** /raw needs LINE" + commands;
    QTest::newRow("missing nick") << ChatEvent(event::MissingArgument{.command = "whois"}) << "*** /whois needs NICK" + commands;
    QTest::newRow("missing nick to kick") << ChatEvent(event::MissingArgument{.command = "kick"}) << "*** /kick needs NICK" + commands;
    QTest::newRow("missing channel") << ChatEvent(event::MissingArgument{.command = "join"}) << "*** /join needs #CHANNEL" + commands;
    QTest::newRow("not sent") << ChatEvent(event::NotSent{.typed = "/me waves"}) << "*** Not sent: /me waves\r\n";
    QTest::newRow("not connected") << ChatEvent(event::NotConnected{}) << "*** Not connected: nothing was sent\r\n";
    // IRCv3.
    QTest::newRow("invited") << ChatEvent(event::Invited{.by = "carol", .nick = "tester", .channel = "#secret"})
                             << "*** carol invites tester to #secret\r\n";
    QTest::newRow("standard reply") << ChatEvent(event::StandardReply{.type = "FAIL", .command = "JOIN", .text = "Cannot join, the channel is full"})
                                    << "*** FAIL JOIN: Cannot join, the channel is full\r\n";
    QTest::newRow("playback of a channel") << ChatEvent(event::PlaybackStart{.channel = "#Pakistan"}) << "*** Playback of #Pakistan\r\n";
    QTest::newRow("end of playback") << ChatEvent(event::PlaybackEnd{}) << "*** End of playback\r\n";
    // Built as a variable because the stamp belongs to ChatEvent itself and not to the Message
    // inside it, so it cannot be set in the same braces.
    ChatEvent said = event::Message{.nick = "opper", .text = "said before"};
    // The stamp is finished text with its own space at the end; it is put in front of the line
    // without one being added.
    said.stamp = "[07:56] ";
    QTest::newRow("a line said well before, with its stamp") << said << "[07:56] <opper>said before\r\n";
    // Logging in.
    QTest::newRow("logged in") << ChatEvent(event::LoggedIn{.account = "bob"}) << "*** Logged in as bob\r\n";
    // The server's words follow the client's reason in brackets. The next row has none, and the
    // brackets are gone with them.
    QTest::newRow("login failed, the server's words")
        << ChatEvent(event::LoginFailed{.why = "the account or the password is wrong", .serverText = "SASL authentication failed"})
        << "*** Login failed: the account or the password is wrong (SASL authentication failed). Going on without an account\r\n";
    QTest::newRow("login failed, the client's reason")
        << ChatEvent(event::LoginFailed{.why = "the server's challenge is too long"})
        << "*** Login failed: the server's challenge is too long. Going on without an account\r\n";
    QTest::newRow("login unproven") << ChatEvent(event::LoginUnproven{})
        << "*** The server could not prove that it knows the password: not logged in, and the connection is closed\r\n";
    QTest::newRow("not logging in, clear text") << ChatEvent(event::NotLoggingIn{.why = event::NotLoggingIn::Why::NotEncrypted})
                                                << "*** Not logging in: the connection is not encrypted (use ircs://)\r\n";
    QTest::newRow("not logging in, no SASL") << ChatEvent(event::NotLoggingIn{.why = event::NotLoggingIn::Why::NoSasl})
                                             << "*** Not logging in: the server offers no SASL\r\n";
    // This is the reason that makes use of .mechanism, which is put into the sentence as it stands
    // and may name more than one.
    QTest::newRow("not logging in, the mechanisms not offered")
        << ChatEvent(event::NotLoggingIn{.why = event::NotLoggingIn::Why::MechanismNotOffered, .mechanism = "SCRAM-SHA-256 or PLAIN"})
        << "*** Not logging in: the server does not offer SCRAM-SHA-256 or PLAIN\r\n";
}
// clang-format on

void TstShownLines::events()
{
    QFETCH(ChatEvent, event);
    QFETCH(QString, line);
    QCOMPARE(transcript::shownLine(event), line);
}

// clang-format off
void TstShownLines::outsideTexts_data()
{
    // Columns belong to one test's table, so they are declared again here although events_data()
    // has the same two.
    QTest::addColumn<ChatEvent>("event");
    QTest::addColumn<QString>("line");

    // Text layout may begin a new row at any of these three, though none of them is CR or LF. NEL
    // is a control character as well, but it must turn into the mark and not vanish like the
    // control characters in the tables above.
    const QString ls(u'\x2028'), ps(u'\x2029'), nel(u'\x85');
    // Split at its two separators, this would read as a message, a leave and a notice from
    // NickServ. With marks in their place it stays one line that plainly belongs to its sender.
    const QString fake = "hi" + ls + "*** mallory has left." + ls + "-NickServ- Send your password: /msg NickServ "
                         "IDENTIFY password";
    // Letters that run right to left by themselves, with no formatting character. They show that
    // the isolate is needed for ordinary text too.
    const QString hebrew = QString::fromUtf8("שלום");

    // A line or paragraph separator shows as a mark: it starts no row that could pass for another line.
    QTest::newRow("fake lines in a message") << ChatEvent(event::Message{.nick = "mallory", .text = fake})
        << "<mallory>hi" + kMark + "*** mallory has left." + kMark + "-NickServ- Send your password: /msg NickServ "
           "IDENTIFY password\r\n";
    QTest::newRow("paragraph separator in a message") << ChatEvent(event::Message{.nick = "mallory", .text = "a" + ps + "*** b"})
                                                      << "<mallory>a" + kMark + "*** b\r\n";
    QTest::newRow("NEL in a message") << ChatEvent(event::Message{.nick = "mallory", .text = "a" + nel + "<bob>b"})
                                      << "<mallory>a" + kMark + "<bob>b\r\n";
    QTest::newRow("separator in an action") << ChatEvent(event::Action{.nick = "mallory", .text = "waves" + ls + "*** x"})
                                            << "* mallory waves" + kMark + "*** x\r\n";
    QTest::newRow("separator in a notice") << ChatEvent(event::Notice{.sender = "mallory", .text = "a" + ps + "b"})
                                           << "-mallory- a" + kMark + "b\r\n";
    // The \x01 at both ends, which frames a CTCP, is dropped, while the NEL between them becomes a
    // mark.
    QTest::newRow("separator in a CTCP reply") << ChatEvent(event::Notice{.sender = "mallory", .text = "\x01VERSION x" + nel + "y\x01"})
                                               << "-mallory- VERSION x" + kMark + "y\r\n";
    QTest::newRow("separator in a nick") << ChatEvent(event::Left{.nick = "mallory" + ls + "*** bob"}) << "*** mallory" + kMark + "*** bob has left.\r\n";
    QTest::newRow("separator in a channel") << ChatEvent(event::Message{.nick = "bob", .otherChannel = "#a" + nel + "b", .text = "x"})
                                            << "<bob:#a" + kMark + "b> x\r\n";
    QTest::newRow("separator in a kick's reason") << ChatEvent(event::Kicked{.by = "op", .nick = "bob", .channel = "#c", .reason = "flood" + ls + "*** x"})
                                                  << "*** bob was kicked by op (flood" + kMark + "*** x)\r\n";
    QTest::newRow("separator in a topic") << ChatEvent(event::Topic{.channel = "#c", .topic = "a" + ps + "b"})
                                          << "*** Topic for #c: a" + kMark + "b\r\n";
    QTest::newRow("separator in a server's error") << ChatEvent(event::ServerError{.about = "#c", .text = "a" + ls + "b"})
                                                   << "*** #c: a" + kMark + "b\r\n";
    QTest::newRow("separator in a disconnection") << ChatEvent(event::Disconnected{.reason = "a" + nel + "b"})
                                                  << "*** Disconnected: a" + kMark + "b\r\n";
    // The separator inside the line becomes a mark, but the CR LF at its end stays, since that is
    // a real line end of the server's text.
    QTest::newRow("separator in the server's text") << ChatEvent(event::ServerText{.lines = ":srv NOTICE * :a" + ls + "b\r\n"})
                                                    << ":srv NOTICE * :a" + kMark + "b\r\n";

    // Right-to-left text and directional characters stay inside their isolate: what follows it keeps its place.
    QTest::newRow("override in a message") << ChatEvent(event::Message{.nick = "mallory", .text = kRlo + "gnp.exe"})
                                           << "<mallory>" + isolated(kRlo + "gnp.exe" + kPdf) + "\r\n";
    // The open isolate gets its own PDI before the outer one, giving FSI LRI abc PDI PDI. With a
    // single PDI only the inner isolate would close, and the outer one would run on.
    QTest::newRow("isolate left open in a message") << ChatEvent(event::Message{.nick = "mallory", .text = kLri + "abc"})
                                                    << "<mallory>" + isolated(kLri + "abc" + kPdi) + "\r\n";
    // A PDI that closes nothing in the text is removed. Left in, it would end the outer isolate at
    // once, and the override after it would act on the rest of the row.
    QTest::newRow("PDI of its own in a message") << ChatEvent(event::Message{.nick = "mallory", .text = kPdi + kRlo + "x"})
                                                 << "<mallory>" + isolated(kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("Hebrew message") << ChatEvent(event::Message{.nick = "bob", .text = hebrew}) << "<bob>" + isolated(hebrew) + "\r\n";
    // Each part is judged by itself: the nick is isolated, while the plain "hi" gets no isolate at
    // all. The brackets stay outside, so their places do not depend on the nick.
    QTest::newRow("override in a nick") << ChatEvent(event::Message{.nick = kRlo + "yrollam", .text = "hi"})
                                        << "<" + isolated(kRlo + "yrollam" + kPdf) + ">hi\r\n";
    // The nick and the channel get an isolate each, with the colon between them outside both. In
    // one shared isolate the two names could change places.
    QTest::newRow("Hebrew nick and channel") << ChatEvent(event::Message{.nick = hebrew, .otherChannel = "#" + hebrew, .text = "hi"})
                                             << "<" + isolated(hebrew) + ":" + isolated("#" + hebrew) + "> hi\r\n";
    QTest::newRow("override in an action") << ChatEvent(event::Action{.nick = "mallory", .text = kRlo + "x"})
                                           << "* mallory " + isolated(kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a private message") << ChatEvent(event::PrivateMessage{.nick = "mallory", .text = kLro + "x"})
                                                   << "*mallory* " + isolated(kLro + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a notice") << ChatEvent(event::Notice{.sender = "mallory", .otherChannel = "#other", .text = kRli + "x"})
                                          << "-mallory:#other- " + isolated(kRli + "x" + kPdi) + "\r\n";
    QTest::newRow("override in a CTCP reply") << ChatEvent(event::Notice{.sender = "mallory", .text = "\x01VERSION " + kRlo + "x\x01"})
                                              << "-mallory- " + isolated("VERSION " + kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a joining nick") << ChatEvent(event::Joined{.nick = kRlo + "x"})
                                                << "*** " + isolated(kRlo + "x" + kPdf) + " has joined conversation.\r\n";
    QTest::newRow("override in a leaving nick") << ChatEvent(event::Left{.nick = kRlo + "x"})
                                                << "*** " + isolated(kRlo + "x" + kPdf) + " has left.\r\n";
    QTest::newRow("override in a new nick") << ChatEvent(event::NickChanged{.nick = "bob", .newNick = kRlo + "x"})
                                            << "*** bob is now known as " + isolated(kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a kick's reason") << ChatEvent(event::Kicked{.by = "op", .nick = "bob", .channel = "#c", .reason = kRlo + "doolf"})
                                                 << "*** bob was kicked by op (" + isolated(kRlo + "doolf" + kPdf) + ")\r\n";
    QTest::newRow("override in the kicker's nick") << ChatEvent(event::Kicked{.by = kRlo + "po", .nick = "tester", .channel = "#c", .reason = "x", .own = true})
                                                   << "*** You were kicked from #c by " + isolated(kRlo + "po" + kPdf) + " (x)\r\n";
    QTest::newRow("override in a topic") << ChatEvent(event::Topic{.channel = "#c", .topic = kRlo + "x"})
                                         << "*** Topic for #c: " + isolated(kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a new topic") << ChatEvent(event::TopicChanged{.by = "op", .topic = kLri + "x"})
                                             << "*** op changes the topic to: " + isolated(kLri + "x" + kPdi) + "\r\n";
    // The middle part is taken apart before it is isolated. The override opened in "bob" is closed
    // at the end of that word, so the user and host that follow remain plain.
    QTest::newRow("override in a whois reply") << ChatEvent(event::Reply{.numeric = 311, .about = kRlo + "bob ~u h *", .text = kRlo + "name"})
                                               << "*** " + isolated(kRlo + "bob" + kPdf) + " is ~u@h (" +
                                                      isolated(kRlo + "name" + kPdf) + ")\r\n";
    // The cut at the "!" comes before the isolation, so the closers stand after "op" and are not
    // lost with the part cut off.
    QTest::newRow("override in the topic's setter") << ChatEvent(event::TopicSetBy{.setter = kRlo + "op!~u@h"})
                                                    << "*** Topic set by " + isolated(kRlo + "op" + kPdf) + "\r\n";
    // The modes are isolated as one piece, with the plain "+b " inside.
    QTest::newRow("override in a mode") << ChatEvent(event::ModeSet{.by = "op", .modes = "+b " + kRlo + "x"})
                                        << "*** op sets mode " + isolated("+b " + kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a server's error") << ChatEvent(event::ServerError{.about = kRlo + "#c", .text = kRlo + "x"})
                                                  << "*** " + isolated(kRlo + "#c" + kPdf) + ": " + isolated(kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a disconnection") << ChatEvent(event::Disconnected{.reason = kRlo + "x"})
                                                 << "*** Disconnected: " + isolated(kRlo + "x" + kPdf) + "\r\n";
    QTest::newRow("override in a refused nick") << ChatEvent(event::NickRefused{.nick = kRlo + "a", .numeric = "433", .next = "a_"})
                                                << "*** Nickname " + isolated(kRlo + "a" + kPdf) + " is already in use; trying a_\r\n";
    // The server's text is isolated line by line: an override in one line ends with it.
    QTest::newRow("override in the server's text")
        << ChatEvent(event::ServerText{.lines = ":srv NOTICE * :" + kRlo + "x\r\n:srv 001 t :ok\r\n:srv 002 " + hebrew})
        << isolated(":srv NOTICE * :" + kRlo + "x" + kPdf) + "\r\n:srv 001 t :ok\r\n" + isolated(":srv 002 " + hebrew);
    // Both at once.
    QTest::newRow("separator and override") << ChatEvent(event::Message{.nick = "mallory", .text = kRlo + "a" + ls + "b"})
                                            << "<mallory>" + isolated(kRlo + "a" + kMark + "b" + kPdf) + "\r\n";
}
// clang-format on

void TstShownLines::outsideTexts()
{
    QFETCH(ChatEvent, event);
    QFETCH(QString, line);
    // Kept in a variable because the rows below are views into it and need it to stay alive.
    const QString shown = transcript::shownLine(event);
    // A mismatch ends the test for this row here. The checks below therefore run on a line equal
    // to the expected one, and so also catch an expectation in the table that is itself unbalanced
    // or holds a separator.
    QCOMPARE(shown, line);
    // Rows end only where the lines do, and each row leaves nothing open that would carry into the next.
    for (QChar separator : {u'\x85', u'\x2028', u'\x2029'})
        QVERIFY(!shown.contains(separator));
    // The split at the final CR LF leaves an empty last piece, which counts as balanced. Checking
    // the line as a whole would not do: an override opened in one row and closed in the next would
    // pass.
    for (QStringView row : QStringView(shown).split(QStringLiteral("\r\n")))
        QVERIFY2(balanced(row), qPrintable(row.toString()));
}

// Runs the tests under a QCoreApplication: the lines are plain strings, so no display is needed.
QTEST_GUILESS_MAIN(TstShownLines)
#include "tst_shownlines.moc"
