/*
 * Checks whether a text names a nick as a word of its own, under the case mapping given. One table
 * covers where the nick stands, what may touch it, how case and the bracket signs fold, and empty
 * input. Its rows go one by one through a single call of namesNick.
 */
#include "irc/mention.h"

#include <QtTest>

using irc::CaseMapping;

Q_DECLARE_METATYPE(irc::CaseMapping)

class TstMention : public QObject {
    Q_OBJECT

private slots:
    void namesNick_data();
    void namesNick();
};

// clang-format off
void TstMention::namesNick_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<CaseMapping>("mapping");
    QTest::addColumn<bool>("named");

    const CaseMapping rfc = CaseMapping::Rfc1459;
    QTest::newRow("the whole text") << "tester" << "tester" << rfc << true;
    QTest::newRow("at the start, with a colon") << "tester: are you there?" << "tester" << rfc << true;
    QTest::newRow("at the end") << "hello tester" << "tester" << rfc << true;
    QTest::newRow("in the middle") << "so tester said" << "tester" << rfc << true;
    QTest::newRow("other case") << "TeStEr, hi" << "tester" << rfc << true;
    QTest::newRow("punctuation around") << "(tester)!" << "tester" << rfc << true;
    QTest::newRow("at sign in front") << "ask @tester." << "tester" << rfc << true;
    QTest::newRow("possessive") << "tester's line" << "tester" << rfc << true;
    // Square brackets can be part of a nick, but around the name they still count as punctuation.
    // The underscore, dash and caret further down do not: they make it a longer word.
    QTest::newRow("square brackets around") << "[tester]" << "tester" << rfc << true;
    // The hit inside "testers" is rejected, and the search must go on from there instead of giving
    // up.
    QTest::newRow("later match after one inside a word") << "testers and tester" << "tester" << rfc << true;
    QTest::newRow("the start of a longer word") << "testers" << "tester" << rfc << false;
    QTest::newRow("the end of a longer word") << "protester" << "tester" << rfc << false;
    QTest::newRow("a digit after it") << "tester2 joined" << "tester" << rfc << false;
    QTest::newRow("an underscore after it") << "tester_ is away" << "tester" << rfc << false;
    QTest::newRow("a dash after it") << "tester-bot" << "tester" << rfc << false;
    QTest::newRow("a caret after it") << "tester^ hi" << "tester" << rfc << false;
    QTest::newRow("a letter beyond ASCII after it") << QString::fromUtf8("testerä") << "tester" << rfc << false;
    // U+212A is the Kelvin sign, whose small form is the plain letter "k". The text has to be
    // folded in full, since a search for "k" or "K" alone would miss it.
    QTest::newRow("a capital beyond ASCII that folds into its letter")
        << QString::fromUtf8("hi \u212Aevin") << "kevin" << rfc << true;
    // Many false starts before the real hit. The "tester" inside "ttester" doesn't count either,
    // as a letter stands before it.
    QTest::newRow("the first letter often, the nick last") << "tttt ttest ttester tester" << "tester" << rfc << true;
    QTest::newRow("not there") << "nobody here" << "tester" << rfc << false;
    QTest::newRow("shorter text") << "test" << "tester" << rfc << false;
    // An empty string is found at every position, so without a case of its own this nick would
    // match any text.
    QTest::newRow("empty nick") << "anything" << "" << rfc << false;
    QTest::newRow("empty text") << "" << "tester" << rfc << false;
    // rfc1459 takes "[]\\^" for the capitals of "{}|~".
    QTest::newRow("rfc1459: brackets for braces") << "hi {b|ob}~" << "[B\\OB]^" << rfc << true;
    QTest::newRow("rfc1459: braces for brackets") << "[b\\ob]^: hi" << "{b|ob}~" << rfc << true;
    // The strict mapping folds the nick to "{b|ob}^", which differs from the text in its last
    // character.
    QTest::newRow("strict-rfc1459: the caret is no tilde")
        << "hi {b|ob}~" << "[B\\OB]^" << CaseMapping::StrictRfc1459 << false;
    QTest::newRow("strict-rfc1459: brackets for braces")
        << "hi {b|ob}" << "[B\\OB]" << CaseMapping::StrictRfc1459 << true;
    QTest::newRow("ascii: brackets are not braces") << "hi {b|ob}" << "[B\\OB]" << CaseMapping::Ascii << false;
    QTest::newRow("ascii: letters still") << "hi [B\\OB]" << "[b\\ob]" << CaseMapping::Ascii << true;
    // The nick begins and ends with signs instead of letters, so a word edge defined by letters
    // alone would miss it. The full stop after it doesn't lengthen the word.
    QTest::newRow("nick of specials, as a word") << "ok `^_^`." << "`^_^`" << rfc << true;
}
// clang-format on

void TstMention::namesNick()
{
    QFETCH(QString, text);
    QFETCH(QString, nick);
    QFETCH(CaseMapping, mapping);
    QFETCH(bool, named);
    QCOMPARE(irc::namesNick(text, nick, mapping), named);
}

QTEST_GUILESS_MAIN(TstMention)
#include "tst_mention.moc"
