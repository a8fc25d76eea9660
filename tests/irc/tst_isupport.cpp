/*
 * Checks case folding, nick comparison and the reading of 005 lines with table-driven tests. A
 * slot ending in _data fills a table, and the slot of the same name without that ending runs once
 * per row, fetching its cells by column name. The folding and comparing tests hold the free
 * functions and the ISupport methods to the same expected value, so the two ways in can't drift
 * apart. The 005 test parses each line into a message, applies the messages in order to one
 * ISupport and then compares its fields with the row.
 */
#include "irc/irctext.h"
#include "irc/isupport.h"
#include "irc/message.h"

#include <QtTest>

using irc::CaseMapping;

// The test tables store their cells by meta-type, so the enum is declared as one before
// addColumn<CaseMapping> and QFETCH use it.
Q_DECLARE_METATYPE(irc::CaseMapping)

class TstISupport : public QObject {
    Q_OBJECT

private slots:
    // The pairing with the _data slot goes by name alone. If just one of the two is renamed, the
    // test runs without its table and QFETCH finds no data.
    void foldCase_data();
    void foldCase();
    void sameNick_data();
    void sameNick();
    void apply_data();
    void apply();
};

// clang-format off
void TstISupport::foldCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CaseMapping>("mapping");
    QTest::addColumn<QString>("folded");

    // The two ends of the letter range, then the four signs whose folding depends on the mapping.
    // In ASCII each sign lies 0x20 below its small form, as letters do: "[" is 0x5B and "{" is
    // 0x7B, "^" is 0x5E and "~" is 0x7E.
    const QString capitals = QStringLiteral("AZ[\\]^");
    QTest::newRow("rfc1459") << capitals << CaseMapping::Rfc1459 << "az{|}~";
    QTest::newRow("strict-rfc1459: the caret stays") << capitals << CaseMapping::StrictRfc1459 << "az{|}^";
    QTest::newRow("ascii: letters only") << capitals << CaseMapping::Ascii << "az[\\]^";
    QTest::newRow("small letters stay") << "az{|}~" << CaseMapping::Rfc1459 << "az{|}~";
    // These guard the edges of the folded range: "@" (0x40) lies just before "A" and "_" (0x5F)
    // just after "^". A range one too wide at either end would turn "@" into "`" or "_" into 0x7F.
    QTest::newRow("neighbours of the capitals stay") << "@`_-" << CaseMapping::Rfc1459 << "@`_-";
    QTest::newRow("beyond ASCII, rfc1459")
        << QString::fromUtf8("ZOË") << CaseMapping::Rfc1459 << QString::fromUtf8("zoë");
    // The ascii mapping leaves the bracket signs alone, yet it still folds letters beyond ASCII,
    // so the result here is the same as under rfc1459.
    QTest::newRow("beyond ASCII, ascii") << QString::fromUtf8("ZOË") << CaseMapping::Ascii << QString::fromUtf8("zoë");
    QTest::newRow("empty") << "" << CaseMapping::Rfc1459 << "";
}
// clang-format on

void TstISupport::foldCase()
{
    QFETCH(QString, name);
    QFETCH(CaseMapping, mapping);
    QFETCH(QString, folded);
    QCOMPARE(irc::foldCase(name, mapping), folded);
    // The method takes its mapping from the field, so setting caseMapping must be enough to change
    // how fold() works.
    irc::ISupport server;
    server.caseMapping = mapping;
    QCOMPARE(server.fold(name), folded);
}

// clang-format off
void TstISupport::sameNick_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<CaseMapping>("mapping");
    QTest::addColumn<bool>("same");

    QTest::newRow("equal") << "bob"
                           << "bob" << CaseMapping::Rfc1459 << true;
    QTest::newRow("case") << "Bob"
                          << "bOB" << CaseMapping::Rfc1459 << true;
    QTest::newRow("brackets are capital braces") << "[bob]"
                                                 << "{bob}" << CaseMapping::Rfc1459 << true;
    // Both sides fold to "a|~": "\" becomes "|" on the left, "^" becomes "~" on the right, and the
    // letter differs in case.
    QTest::newRow("backslash and bar, tilde and caret") << "a\\~"
                                                        << "A|^" << CaseMapping::Rfc1459 << true;
    QTest::newRow("caret is the capital of tilde") << "b^b"
                                                   << "b~b" << CaseMapping::Rfc1459 << true;
    // "@" and "`" are also 0x20 apart, like a capital and its small letter. A comparison that just
    // ignored that bit would wrongly take them for equal.
    QTest::newRow("other ASCII signs are no letters") << "b@b"
                                                      << "b`b" << CaseMapping::Rfc1459 << false;
    QTest::newRow("beyond ASCII") << QString::fromUtf8("Zoë") << QString::fromUtf8("ZOË") << CaseMapping::Rfc1459
                                  << true;
    // The first three characters match, so this row fails if the comparison stops at the end of
    // the shorter name.
    QTest::newRow("prefix of the other") << "bob"
                                         << "bob_" << CaseMapping::Rfc1459 << false;
    QTest::newRow("different") << "bob"
                               << "rob" << CaseMapping::Rfc1459 << false;
    QTest::newRow("both empty") << ""
                                << "" << CaseMapping::Rfc1459 << true;
    // The strict mapping still pairs the brackets and the backslash with the braces and the bar.
    // It differs from rfc1459 in the caret, which the next row shows.
    QTest::newRow("strict: brackets are capital braces") << "[B\\]"
                                                         << "{b|}" << CaseMapping::StrictRfc1459 << true;
    QTest::newRow("strict: caret is no capital") << "b^b"
                                                 << "b~b" << CaseMapping::StrictRfc1459 << false;
    QTest::newRow("ascii: case") << "Bob"
                                 << "bOB" << CaseMapping::Ascii << true;
    QTest::newRow("ascii: brackets are no capitals") << "[bob]"
                                                     << "{bob}" << CaseMapping::Ascii << false;
    QTest::newRow("ascii: caret is no capital") << "b^b"
                                                << "b~b" << CaseMapping::Ascii << false;
    QTest::newRow("ascii: beyond ASCII") << QString::fromUtf8("Zoë") << QString::fromUtf8("ZOË") << CaseMapping::Ascii
                                         << true;
}
// clang-format on

void TstISupport::sameNick()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(CaseMapping, mapping);
    QFETCH(bool, same);
    QCOMPARE(irc::sameNick(a, b, mapping), same);
    // The order of the two names must not matter. The rows list each pair one way round, and this
    // line covers the other.
    QCOMPARE(irc::sameNick(b, a, mapping), same);
    // Two names are the same exactly when their folded forms are equal. Code that compares folded
    // names and code that calls sameNick therefore reach the same answer.
    QCOMPARE(irc::foldCase(a, mapping) == irc::foldCase(b, mapping), same);
    irc::ISupport server;
    server.caseMapping = mapping;
    QCOMPARE(server.same(a, b), same);
    // Without a mapping argument, and in a fresh ISupport, rfc1459 applies. The rows of the other
    // mappings would not fit these two checks, so they are left out.
    if (mapping == CaseMapping::Rfc1459) {
        QCOMPARE(irc::sameNick(a, b), same);
        QCOMPARE(irc::ISupport().same(a, b), same);
    }
}

// clang-format off
void TstISupport::apply_data()
{
    // The 005 lines, applied in turn; then what they set, null where none of them says it (the default stays).
    QTest::addColumn<QStringList>("lines");
    // The signs come before the letters here, while the token has them the other way round:
    // PREFIX=(ov)@+ gives "@+" in this column and "ov" in the next.
    QTest::addColumn<QString>("prefixes");
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QString>("channelModes");
    QTest::addColumn<QString>("channelTypes");
    QTest::addColumn<CaseMapping>("mapping");

    // A null string means that the default stays, while "" in a row means that the server set the
    // value to empty. The two must not be swapped, as apply() tells them apart with isNull().
    const QString none;
    QTest::newRow("no 005: the defaults") << QStringList{} << none << none << none << none << CaseMapping::Rfc1459;
    // The tokens are spread over two lines: PREFIX comes in the first, CHANTYPES and CHANMODES in
    // the second. What the first line set must survive the second.
    QTest::newRow("ircd-hybrid")
        << QStringList{":hybrid.test 005 tester CALLERID=g CASEMAPPING=rfc1459 DEAF=D KICKLEN=180 MODES=4 "
                       "PREFIX=(ov)@+ STATUSMSG=@+ EXCEPTS=e INVEX=I NICKLEN=30 NETWORK=Test MAXLIST=beI:100 "
                       "MAXTARGETS=4 :are supported by this server",
                       ":hybrid.test 005 tester CHANTYPES=# CHANLIMIT=#:25 CHANNELLEN=50 TOPICLEN=300 "
                       "CHANMODES=beI,k,l,cimnprstuCLMNORST AWAYLEN=180 WHOX ETRACE SAFELIST ELIST=CMNTU KNOCK "
                       "MONITOR=100 :are supported by this server"}
        << "@+"
        << "ov"
        << "beI,k,l,cimnprstuCLMNORST"
        << "#" << CaseMapping::Rfc1459;
    QTest::newRow("ircd-hybrid, one line")
        << QStringList{":hybrid.test 005 tester CHANTYPES=# CHANMODES=beI,k,l,cimnprstuCLMNORST PREFIX=(ov)@+ "
                       ":are supported by this server"}
        << "@+"
        << "ov"
        << "beI,k,l,cimnprstuCLMNORST"
        << "#" << CaseMapping::Rfc1459;
    QTest::newRow("ngIRCd")
        << QStringList{":ngircd.test 005 tester RFC2812 IRCD=ngIRCd CHARSET=UTF-8 CASEMAPPING=ascii "
                       "PREFIX=(qaohv)~&@%+ CHANTYPES=#&+ CHANMODES=beI,k,l,imMnOPQRstVz CHANLIMIT=#&+:10 "
                       ":are supported on this server",
                       ":ngircd.test 005 tester CHANNELLEN=50 NICKLEN=9 TOPICLEN=490 AWAYLEN=127 KICKLEN=400 "
                       "MODES=5 MAXLIST=beI:50 EXCEPTS=e INVEX=I PENALTY FNC :are supported on this server"}
        << "~&@%+"
        << "qaohv"
        << "beI,k,l,imMnOPQRstVz"
        << "#&+" << CaseMapping::Ascii;
    // Letters and signs pair up by position, so both strings need the same length and order: "Y"
    // goes with "!", "q" with "~", and so on to "v" with "+". The CHANMODES value is kept whole,
    // with its commas.
    QTest::newRow("InspIRCd")
        << QStringList{":insp.test 005 tester AWAYLEN=200 CASEMAPPING=rfc1459 CHANLIMIT=#:20 "
                       "CHANMODES=IXbeg,k,FHJLfjl,ACKMOPQRSTcimnprstz CHANNELLEN=64 CHANTYPES=# ELIST=CMNTU "
                       "ESILENCE=CcdiNnPpTtx EXCEPTS=e EXTBAN=,ACNOQRSTUcmz HOSTLEN=64 INVEX=I "
                       ":are supported by this server",
                       ":insp.test 005 tester KEYLEN=32 KICKLEN=255 LINELEN=512 MAXLIST=I:100,X:100,b:100 "
                       "MAXTARGETS=20 MODES=20 MONITOR=30 NAMELEN=128 NAMESX NETWORK=Test NICKLEN=30 "
                       "PREFIX=(Yqaohv)!~&@%+ :are supported by this server"}
        << "!~&@%+"
        << "Yqaohv"
        << "IXbeg,k,FHJLfjl,ACKMOPQRSTcimnprstz"
        << "#" << CaseMapping::Rfc1459;
    QTest::newRow("CASEMAPPING=strict-rfc1459")
        << QStringList{":srv 005 tester CASEMAPPING=strict-rfc1459 :are supported"} << none << none << none << none
        << CaseMapping::StrictRfc1459;
    // The other spelling of the strict mapping, which must give the same result as the row before.
    QTest::newRow("CASEMAPPING=rfc1459-strict")
        << QStringList{":srv 005 tester CASEMAPPING=rfc1459-strict :are supported"} << none << none << none << none
        << CaseMapping::StrictRfc1459;
    // An unknown name must leave the mapping alone. The first line sets ascii so that a fall back
    // to the rfc1459 default would show.
    QTest::newRow("CASEMAPPING unknown: the last known stays")
        << QStringList{":srv 005 tester CASEMAPPING=ascii :are supported",
                       ":srv 005 tester CASEMAPPING=rfc8265 :are supported"}
        << none << none << none << none << CaseMapping::Ascii;
    // The expected value is also the default, so the ascii line has to come first. Without it the
    // row would pass even if the rfc1459 token were ignored.
    QTest::newRow("CASEMAPPING=rfc1459 after ascii")
        << QStringList{":srv 005 tester CASEMAPPING=ascii :are supported",
                       ":srv 005 tester CASEMAPPING=rfc1459 :are supported"}
        << none << none << none << none << CaseMapping::Rfc1459;
    QTest::newRow("ov")
        << QStringList{":srv 005 tester CHANTYPES=# PREFIX=(ov)@+ NETWORK=Test :are supported by this server"} << "@+"
        << "ov" << none << "#" << CaseMapping::Rfc1459;
    QTest::newRow("qaohv") << QStringList{":srv 005 tester CHANMODES=b,k,l,imnpst PREFIX=(qaohv)~&@%+ :are supported"}
                           << "~&@%+"
                           << "qaohv"
                           << "b,k,l,imnpst" << none << CaseMapping::Rfc1459;
    QTest::newRow("PREFIX first") << QStringList{":srv 005 tester PREFIX=(ohv)@%+ :are supported"} << "@%+"
                                  << "ohv" << none << none << CaseMapping::Rfc1459;
    QTest::newRow("no PREFIX") << QStringList{":srv 005 tester CHANTYPES=# NETWORK=Test :are supported"} << none << none
                               << none << "#" << CaseMapping::Rfc1459;
    // An empty value is still a value: it clears both the signs and the letters instead of leaving
    // the defaults.
    QTest::newRow("PREFIX without value") << QStringList{":srv 005 tester PREFIX= NETWORK=Test :are supported"} << ""
                                          << "" << none << none << CaseMapping::Rfc1459;
    // Without the parentheses the letters can't be told from the signs, so both fields end up
    // empty; neither "ov@+" nor the defaults are kept.
    QTest::newRow("PREFIX without parentheses") << QStringList{":srv 005 tester PREFIX=ov@+ :are supported"} << ""
                                                << "" << none << none << CaseMapping::Rfc1459;
    // CHANTYPESX begins with a known name but is another token. A search for CHANTYPES that did
    // not also look for the "=" would take it.
    QTest::newRow("none of the tokens") << QStringList{":x 005 tester NICKLEN=30 CHANTYPESX=#& :are supported"} << none
                                        << none << none << none << CaseMapping::Rfc1459;
    QTest::newRow("empty values") << QStringList{":x 005 tester CHANTYPES= PREFIX= :are supported"} << ""
                                  << "" << none << "" << CaseMapping::Rfc1459;
    // A bare name without "=" changes nothing, unlike "PREFIX=" above, which clears the fields.
    QTest::newRow("token without =") << QStringList{":x 005 tester PREFIX CHANTYPES :are supported"} << none << none
                                     << none << none << CaseMapping::Rfc1459;
    // Within one line the first of two equal tokens wins. Across lines the later one wins, as the
    // next row shows with CHANTYPES.
    QTest::newRow("of two equal tokens the first")
        << QStringList{":x 005 tester PREFIX=(o)@ PREFIX=(v)+ :are supported"} << "@"
        << "o" << none << none << CaseMapping::Rfc1459;
    QTest::newRow("a later line changes only its own tokens")
        << QStringList{":x 005 tester PREFIX=(ov)@+ CHANTYPES=# :are supported",
                       ":x 005 tester CHANTYPES=&  :are supported"}
        << "@+"
        << "ov" << none << "&" << CaseMapping::Rfc1459;
    // PREFIX follows the colon directly and is not taken, while CHANTYPES has a blank before it
    // and counts. The next row puts a blank before PREFIX, and then it counts too.
    QTest::newRow("a token in the trailing text, past its first word")
        << QStringList{":x 005 tester :PREFIX=(o)@ CHANTYPES=& are supported"} << none << none << none << "&"
        << CaseMapping::Rfc1459;
    QTest::newRow("a trailing text that starts with a blank") << QStringList{":x 005 tester : PREFIX=(o)@"} << "@"
                                                              << "o" << none << none << CaseMapping::Rfc1459;
}
// clang-format on

void TstISupport::apply()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, prefixes);
    QFETCH(QString, modes);
    QFETCH(QString, channelModes);
    QFETCH(QString, channelTypes);
    QFETCH(CaseMapping, mapping);

    // One object takes all lines of the row. A new one per line would lose what earlier lines set.
    irc::ISupport server;
    for (const QString& line : lines)
        server.apply(irc::Message::parse(line));
    // The test is for null and not for empty: with isEmpty() a row that expects a cleared field
    // would be compared with the default instead.
    const auto orDefault = [](const QString& told, QStringView fallback) {
        return told.isNull() ? fallback.toString() : told;
    };
    QCOMPARE(server.memberPrefixes, orDefault(prefixes, irc::kDefaultMemberPrefixes));
    QCOMPARE(server.memberModes, orDefault(modes, irc::kDefaultMemberModes));
    QCOMPARE(server.channelModes, orDefault(channelModes, irc::kDefaultChannelModes));
    QCOMPARE(server.channelTypes, orDefault(channelTypes, irc::kDefaultChannelTypes));
    // An enum has no null state, so each row names its mapping outright, even where it is the
    // default.
    QCOMPARE(server.caseMapping, mapping);
}

// Makes a main() with a core application and no GUI, so the tests need no display. The moc output
// is included below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TstISupport)
#include "tst_isupport.moc"
