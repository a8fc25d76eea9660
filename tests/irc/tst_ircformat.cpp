/*
 * Checks the parser for IRC formatting codes and the colour palette behind it. Each row of the
 * data table pairs a raw line with the text left once the codes are gone and the styled runs
 * expected over that text. One test body puts the row through the parser and then holds the two
 * shortcuts, stripping and detecting, to the same expectation, so the three functions cannot drift
 * apart. Run positions refer to the stripped text, not to the raw line. The palette has a test of
 * its own that probes its ends.
 */
#include "irc/ircformat.h"

#include <QtTest>

using Runs = QList<irc::StyledRun>;
// Lets a list of runs travel as a column of the data table, where values are stored by meta-type.
Q_DECLARE_METATYPE(irc::StyledRun)

namespace {

// The colour defaults let a row that tests only switches leave colours out and still expect both
// to be unset.
irc::StyledRun run(qsizetype start, qsizetype length, quint8 flags, qint32 fg = irc::kDefaultColour,
                   qint32 bg = irc::kDefaultColour)
{
    return {start, length, {flags, fg, bg}};
}

constexpr qint32 kNone = irc::kDefaultColour;
constexpr qint32 kRed = 0xff0000;       // palette 4
constexpr qint32 kLightBlue = 0x0000fc; // palette 12

} // namespace

class TstIrcFormat : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls the slot with the _data suffix first, then the slot of the same name once per
    // row, so each pair must keep matching names.
    void parse_data();
    void parse();
    void palette();
};

// clang-format off
void TstIrcFormat::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Runs>("runs");

    QTest::newRow("no codes") << "just text" << "just text" << Runs{};
    QTest::newRow("empty") << "" << "" << Runs{};

    // Each switch, on and off again.
    QTest::newRow("bold") << "a\x02" "b\x02" "c" << "abc" << Runs{run(1, 1, irc::Bold)};
    // The literals are split after an escape because a hex escape takes in every hex digit that
    // follows: "\x1db" would be read as one character.
    QTest::newRow("italic") << "a\x1d" "b\x1d" "c" << "abc" << Runs{run(1, 1, irc::Italic)};
    QTest::newRow("underline") << "a\x1f" "b\x1f" "c" << "abc" << Runs{run(1, 1, irc::Underline)};
    QTest::newRow("strikethrough") << "a\x1e" "b\x1e" "c" << "abc" << Runs{run(1, 1, irc::Strikethrough)};
    QTest::newRow("monospace") << "a\x11" "b\x11" "c" << "abc" << Runs{run(1, 1, irc::Monospace)};
    QTest::newRow("reverse") << "a\x16" "b\x16" "c" << "abc" << Runs{run(1, 1, irc::Reverse)};
    QTest::newRow("switches add up") << "\x02" "a\x1d" "b\x02" "c" << "abc"
                                     << Runs{run(0, 1, irc::Bold), run(1, 1, irc::Bold | irc::Italic),
                                             run(2, 1, irc::Italic)};
    QTest::newRow("unterminated bold runs to the end") << "\x02" "bold to the end" << "bold to the end"
                                                       << Runs{run(0, 15, irc::Bold)};
    QTest::newRow("reset mid-line") << "\x02\x1d\x03" "4ab\x0f" "cd" << "abcd"
                                    << Runs{run(0, 2, irc::Bold | irc::Italic, kRed)};
    QTest::newRow("codes that cancel leave one run") << "\x02" "a\x1d\x1d" "b" << "ab" << Runs{run(0, 2, irc::Bold)};

    // Colours.
    QTest::newRow("foreground and background") << "\x03" "04,12hi" << "hi" << Runs{run(0, 2, 0, kRed, kLightBlue)};
    QTest::newRow("one digit") << "\x03" "4red" << "red" << Runs{run(0, 3, 0, kRed)};
    // A colour number takes two digits at most: 04 is the colour and 1234 remains as text.
    QTest::newRow("digits that follow the colour are text") << "\x03" "041234" << "1234" << Runs{run(0, 4, 0, kRed)};
    QTest::newRow("digits that follow the background are text")
        << "\x03" "4,12345" << "345" << Runs{run(0, 3, 0, kRed, kLightBlue)};
    QTest::newRow("colour code alone resets the colours") << "\x03" "4a\x03" "b" << "ab" << Runs{run(0, 1, 0, kRed)};
    QTest::newRow("colour code alone at the end") << "abc\x03" << "abc" << Runs{};
    QTest::newRow("comma without a background is text") << "\x03" "4,x" << ",x" << Runs{run(0, 2, 0, kRed)};
    QTest::newRow("comma without a foreground is text") << "\x03" ",5x" << ",5x" << Runs{};
    QTest::newRow("background kept when only the foreground changes")
        << "\x03" "4,12a\x03" "1b" << "ab" << Runs{run(0, 1, 0, kRed, kLightBlue), run(1, 1, 0, 0x000000, kLightBlue)};
    QTest::newRow("99 is the window's colour") << "\x03" "99,99x" << "x" << Runs{};
    QTest::newRow("extended palette") << "\x03" "52a\x03" "98b" << "ab"
                                      << Runs{run(0, 1, 0, 0xff0000), run(1, 1, 0, 0xffffff)};
    QTest::newRow("hex colours") << "\x04" "ff8800,001122x" << "x" << Runs{run(0, 1, 0, 0xff8800, 0x001122)};
    QTest::newRow("hex foreground only") << "\x04" "A0b0C0x" << "x" << Runs{run(0, 1, 0, 0xa0b0c0)};
    // Four hex digits are too few for a colour, so the code only ends the red and the run covers
    // just the a.
    QTest::newRow("short hex resets and stays text") << "\x03" "4a\x04" "fffb" << "afffb" << Runs{run(0, 1, 0, kRed)};
    QTest::newRow("hex background cut short is text") << "\x04" "ff0000,12x" << ",12x" << Runs{run(0, 4, 0, kRed)};
    QTest::newRow("colour and bold together") << "\x02\x03" "4,1x" << "x" << Runs{run(0, 1, irc::Bold, kRed, 0x000000)};
    QTest::newRow("other control characters are text") << "a\tb\x01" "c" << "a\tb\x01" "c" << Runs{};
    // The emoji is a surrogate pair, so bold starts at 2, not 1, and covers the four letters after
    // it.
    QTest::newRow("UTF-16 positions") << QString::fromUtf8("😀\x02" "اردو") << QString::fromUtf8("😀اردو")
                                      << Runs{run(2, 4, irc::Bold)};
}
// clang-format on

void TstIrcFormat::parse()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QFETCH(Runs, runs);

    const irc::FormattedText parsed = irc::parseFormatting(line);
    QCOMPARE(parsed.text, text);
    QCOMPARE(parsed.runs, runs);
    QCOMPARE(irc::withoutFormatting(line), text);
    // Holds because no row has a code that leaves the text unchanged: a line differs from its text
    // exactly when it carries codes.
    QCOMPARE(irc::hasFormatting(line), line != text);
}

void TstIrcFormat::palette()
{
    QCOMPARE(irc::paletteColour(0), 0xffffff);
    QCOMPARE(irc::paletteColour(1), 0x000000);
    QCOMPARE(irc::paletteColour(15), 0xd2d2d2);
    QCOMPARE(irc::paletteColour(16), 0x470000);
    QCOMPARE(irc::paletteColour(98), 0xffffff);
    // 98 is the last entry; 99 and numbers outside the table give the default colour instead of
    // reading past the end.
    QCOMPARE(irc::paletteColour(99), kNone);
    QCOMPARE(irc::paletteColour(-1), kNone);
}

QTEST_APPLESS_MAIN(TstIrcFormat)
#include "tst_ircformat.moc"
