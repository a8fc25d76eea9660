/*
 * Checks Tab completion of nicks and the list of recent speakers that ranks the candidates, by
 * direct calls without an event loop. A line and its cursor are one string here: lineOf() splits
 * it into text and position, and marked() joins them again. Each row of tab_data() is run by
 * tab(), which feeds every result back in as the next line, because the completion object carries
 * its cycle from call to call. RecentSpeakers is tested apart from it; the Tab rows pass a plain
 * list in latest-first order.
 */
#include "session/nickcompletion.h"
#include "session/recentspeakers.h"

#include <QtTest>

using irc::CaseMapping;

Q_DECLARE_METATYPE(irc::CaseMapping)

namespace {

// Lines are written with the cursor as "‸".
const QChar kCursor(0x2038);

// Nothing before the marker moves when it is taken out, so its index is the cursor's: "hi bo‸ and
// you" gives the text "hi bo and you" and cursor 5.
NickCompletion::Line lineOf(const QString& marked)
{
    const qsizetype cursor = marked.indexOf(kCursor);
    Q_ASSERT(cursor >= 0);
    QString text = marked;
    text.remove(cursor, 1);
    return {text, cursor};
}

// The inverse of lineOf(). A cursor past the end shows in the result, since QString::insert()
// fills the gap with blanks.
QString marked(const NickCompletion::Line& line)
{
    QString text = line.text;
    text.insert(line.cursor, kCursor);
    return text;
}

} // namespace

/*! Tab in the outgoing box, and the speakers it offers first. */
class TestNickCompletion : public QObject {
    Q_OBJECT
private slots:
    void tab_data();
    void tab();
    void changedLineStartsAfresh();
    void recentSpeakers();
    void recentSpeakersKeepTheLatest();
};

// clang-format off
void TestNickCompletion::tab_data()
{
    // The line before the first Tab, and the line after each Tab in turn; no lines after it when the first
    // Tab completes nothing.
    QTest::addColumn<QStringList>("nicks");
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<CaseMapping>("mapping");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("after");

    const CaseMapping rfc = CaseMapping::Rfc1459;
    // Sorted without regard to case, the "bo" nicks run bob, bobby, Bonnie; neither this list's
    // order nor plain character order, which puts capitals first, gives that.
    const QStringList bobs{"alice", "bob", "Bonnie", "bobby"};
    // The second Tab has one candidate and comes round to it, though the cursor now stands after a
    // blank, where a fresh start would complete nothing.
    QTest::newRow("start of the line: addressed") << bobs << QStringList{} << rfc << "ali‸"
                                                  << QStringList{"alice: ‸", "alice: ‸"};
    QTest::newRow("later in the line: the nick alone") << bobs << QStringList{} << rfc << "hi ali‸"
                                                       << QStringList{"hi alice‸"};
    QTest::newRow("a command's argument") << bobs << QStringList{} << rfc << "/msg ali‸ hi"
                                          << QStringList{"/msg alice‸ hi"};
    QTest::newRow("cycles alphabetically, round") << bobs << QStringList{} << rfc << "bo‸"
        << QStringList{"bob: ‸", "bobby: ‸", "Bonnie: ‸", "bob: ‸"};
    QTest::newRow("the latest speaker first") << bobs << QStringList{"bobby", "alice"} << rfc << "bo‸"
        << QStringList{"bobby: ‸", "bob: ‸", "Bonnie: ‸", "bobby: ‸"};
    QTest::newRow("speakers in their order, then the rest") << bobs << QStringList{"Bonnie", "alice", "bobby"}
        << rfc << "hi bo‸" << QStringList{"hi Bonnie‸", "hi bobby‸", "hi bob‸"};
    // The speaker list gives only the rank: the spelling comes from the member list, and the next
    // Tab goes on to bob instead of offering bobby twice.
    QTest::newRow("a speaker known in another case") << bobs << QStringList{"BOBBY"} << rfc << "bo‸"
                                                     << QStringList{"bobby: ‸", "bob: ‸"};
    QTest::newRow("a speaker who left is not offered") << bobs << QStringList{"bodo"} << rfc << "bo‸"
                                                       << QStringList{"bob: ‸"};
    QTest::newRow("a whole nick typed: it and the longer ones") << bobs << QStringList{} << rfc << "bob‸"
        << QStringList{"bob: ‸", "bobby: ‸", "bob: ‸"};
    QTest::newRow("the word in another case: the member's") << bobs << QStringList{} << rfc << "BON‸"
                                                            << QStringList{"Bonnie: ‸"};
    QTest::newRow("cursor mid-line") << bobs << QStringList{} << rfc << "hi bo‸ and you"
        << QStringList{"hi bob‸ and you", "hi bobby‸ and you"};
    // The blank already there serves as the one after the colon: the result is "alice: hello" with
    // cursor 7, not a line with two blanks.
    QTest::newRow("cursor mid-line, at the start: one blank") << bobs << QStringList{} << rfc << "ali‸ hello"
        << QStringList{"alice: ‸hello"};
    QTest::newRow("cursor inside a word: what stands before it") << bobs << QStringList{} << rfc << "al‸x"
        << QStringList{"alice: ‸x"};
    // Both spellings fold to one nick, and the one listed last is expected. The second Tab stays
    // on it instead of stepping to bob.
    QTest::newRow("a member listed twice is offered once") << QStringList{"bob", "Bob"} << QStringList{} << rfc
        << "b‸" << QStringList{"Bob: ‸", "Bob: ‸"};

    // Under rfc1459 [ and { are one letter in two cases, so "[b" folds to "{b", the start of {bot}
    // but not of [away].
    QTest::newRow("rfc1459: brackets are capital braces") << QStringList{"{bot}", "[away]"} << QStringList{}
        << rfc << "[b‸" << QStringList{"{bot}: ‸"};
    QTest::newRow("rfc1459: braces are small brackets") << QStringList{"{bot}", "[away]"} << QStringList{} << rfc
        << "x {A‸" << QStringList{"x [away]‸"};
    QTest::newRow("rfc1459: caret is the capital of tilde") << QStringList{"x~y"} << QStringList{} << rfc << "X^‸"
                                                            << QStringList{"x~y: ‸"};
    QTest::newRow("strict-rfc1459: brackets") << QStringList{"{bot}"} << QStringList{}
        << CaseMapping::StrictRfc1459 << "[B‸" << QStringList{"{bot}: ‸"};
    // strict-rfc1459 folds the brackets but keeps ^ and ~ apart, so what matched x~y under rfc1459
    // matches nothing here.
    QTest::newRow("strict-rfc1459: caret apart") << QStringList{"x~y"} << QStringList{}
        << CaseMapping::StrictRfc1459 << "x^‸" << QStringList{};
    QTest::newRow("ascii: brackets apart") << QStringList{"{bot}"} << QStringList{} << CaseMapping::Ascii
                                           << "[b‸" << QStringList{};
    QTest::newRow("ascii: letters") << QStringList{"Bot"} << QStringList{} << CaseMapping::Ascii << "bO‸"
                                    << QStringList{"Bot: ‸"};

    QTest::newRow("no match") << bobs << QStringList{"bob"} << rfc << "zed‸" << QStringList{};
    QTest::newRow("the nick's middle is no start") << bobs << QStringList{} << rfc << "lice‸" << QStringList{};
    // An empty word is the start of every nick; it must complete nothing rather than offer the
    // whole list, even with bob as a recent speaker.
    QTest::newRow("empty box") << bobs << QStringList{"bob"} << rfc << "‸" << QStringList{};
    QTest::newRow("after a blank") << bobs << QStringList{"bob"} << rfc << "hi ‸" << QStringList{};
    QTest::newRow("at the start of a text") << bobs << QStringList{} << rfc << "‸bo" << QStringList{};
    QTest::newRow("no members") << QStringList{} << QStringList{"bob"} << rfc << "bo‸" << QStringList{};
}
// clang-format on

void TestNickCompletion::tab()
{
    QFETCH(QStringList, nicks);
    QFETCH(QStringList, recent);
    QFETCH(CaseMapping, mapping);
    QFETCH(QString, line);
    QFETCH(QStringList, after);

    NickCompletion completion;
    NickCompletion::Line shown = lineOf(line);
    if (after.isEmpty()) {
        QCOMPARE(completion.tab(shown, nicks, recent, mapping), std::nullopt);
        return;
    }
    QStringList seen;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const std::optional<NickCompletion::Line> next = completion.tab(shown, nicks, recent, mapping);
        QVERIFY2(next, qPrintable(QStringLiteral("Tab %1 completed nothing").arg(i + 1)));
        // The line goes back exactly as returned, so that the object takes it for its own result
        // and steps on. Otherwise "bob: ‸" would be a line ending in a blank, with no word to
        // complete.
        shown = *next;
        seen << marked(shown);
    }
    QCOMPARE(seen, after);
}

void TestNickCompletion::changedLineStartsAfresh()
{
    const QStringList nicks{"alice", "bob", "bobby"};
    NickCompletion completion;
    std::optional<NickCompletion::Line> line = completion.tab(lineOf("bo‸"), nicks, {}, CaseMapping::Rfc1459);
    QCOMPARE(marked(*line), QStringLiteral("bob: ‸"));

    // Typed on: the next Tab completes the new word, and cycles from there.
    line = completion.tab(lineOf("bob: hi al‸"), nicks, {}, CaseMapping::Rfc1459);
    QVERIFY(line);
    QCOMPARE(marked(*line), QStringLiteral("bob: hi alice‸"));

    // After reset() the same line is a new start: its word completed, the first match again, not the next.
    line = completion.tab(lineOf("hi bo‸"), nicks, {}, CaseMapping::Rfc1459);
    QCOMPARE(marked(*line), QStringLiteral("hi bob‸"));
    completion.reset();
    // Without the reset this Tab would step on to bobby. After it, "bob" is read as a typed word
    // that both bob and bobby start with, and bob comes first.
    line = completion.tab(*line, nicks, {}, CaseMapping::Rfc1459);
    QVERIFY(line);
    QCOMPARE(marked(*line), QStringLiteral("hi bob‸"));
    line = completion.tab(*line, nicks, {}, CaseMapping::Rfc1459);
    QCOMPARE(marked(*line), QStringLiteral("hi bobby‸"));
}

void TestNickCompletion::recentSpeakers()
{
    // spoke() is given no case mapping, so spellings are merged under the mapping passed to
    // latestFirst().
    RecentSpeakers speakers;
    QCOMPARE(speakers.latestFirst(CaseMapping::Rfc1459), QStringList{});
    speakers.spoke(QStringLiteral("alice"));
    speakers.spoke(QStringLiteral("bob"));
    speakers.spoke(QStringLiteral("[carol]"));
    QCOMPARE(speakers.latestFirst(CaseMapping::Rfc1459), (QStringList{"[carol]", "bob", "alice"}));

    // Speaking again moves a speaker to the front; the same nick in another case is the same speaker, and
    // the last form seen is kept.
    speakers.spoke(QStringLiteral("ALICE"));
    speakers.spoke(QStringLiteral("{Carol}"));
    QCOMPARE(speakers.latestFirst(CaseMapping::Rfc1459), (QStringList{"{Carol}", "ALICE", "bob"}));

    // A new nick keeps the speaker's place; a rename of someone who never spoke changes nothing.
    speakers.renamed(u"Bob", QStringLiteral("robert"), CaseMapping::Rfc1459);
    speakers.renamed(u"dave", QStringLiteral("david"), CaseMapping::Rfc1459);
    QCOMPARE(speakers.latestFirst(CaseMapping::Rfc1459), (QStringList{"{Carol}", "ALICE", "robert"}));

    // An empty nick is not recorded: the count stays at three.
    speakers.spoke(QStringLiteral(""));
    QCOMPARE(speakers.latestFirst(CaseMapping::Rfc1459).size(), 3);
    speakers.clear();
    QCOMPARE(speakers.latestFirst(CaseMapping::Rfc1459), QStringList{});
}

void TestNickCompletion::recentSpeakersKeepTheLatest()
{
    // One speaker's long run of lines does not push the others out.
    RecentSpeakers chatty;
    chatty.spoke(QStringLiteral("quiet"));
    // Far more lines than kRemembered: if each took a place of its own, quiet would have been
    // pushed out.
    for (int i = 0; i < 10 * RecentSpeakers::kRemembered; ++i)
        chatty.spoke(QStringLiteral("chatty"));
    QCOMPARE(chatty.latestFirst(CaseMapping::Rfc1459), (QStringList{"chatty", "quiet"}));

    // A flood of speakers: the latest kKept stay, in order, whatever came before them.
    RecentSpeakers speakers;
    const int count = 1000;
    for (int i = 0; i < count; ++i)
        speakers.spoke(QStringLiteral("n%1").arg(i));
    speakers.spoke(QStringLiteral("n3")); // an old one speaks again
    const QStringList latest = speakers.latestFirst(CaseMapping::Rfc1459);
    QCOMPARE(latest.size(), RecentSpeakers::kKept);
    QCOMPARE(latest.constFirst(), QStringLiteral("n3"));
    QCOMPARE(latest.at(1), QStringLiteral("n%1").arg(count - 1));
    // n3 takes one of the kKept places, so kKept - 1 remain for the latest of the flood. With a
    // kKept of 10 they would run from n999 down to n991, which is 1000 - 10 + 1.
    QCOMPARE(latest.constLast(), QStringLiteral("n%1").arg(count - RecentSpeakers::kKept + 1));
}

QTEST_APPLESS_MAIN(TestNickCompletion)
#include "tst_nickcompletion.moc"
