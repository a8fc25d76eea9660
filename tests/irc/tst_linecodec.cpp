/*
 * Checks the way from received bytes to text lines and from a text line back to bytes. LineFramer
 * collects pushed bytes, returns the lines that are complete, keeps the open tail for the next
 * push and cuts lines that grow too long. decodeLine turns raw bytes into text, withoutLineEnd
 * strips the end that framing and decoding leave in place, and encodeLine builds the bytes to
 * send. The framer carries state between pushes, so its tests start with a fresh one and feed it
 * in order.
 */
#include "irc/linecodec.h"

#include <QtTest>

namespace {

using Lines = QList<QByteArray>;

} // namespace

class TstIrcWire : public QObject {
    Q_OBJECT

private slots:
    void framerCutsLines_data();
    void framerCutsLines();
    void framerKeepsTailForNextPush();
    void framerCutsOverlongLines_data();
    void framerCutsOverlongLines();
    void framerStaysBoundedOverManyPushes();
    void framerCutNeverSplitsCharacter_data();
    void framerCutNeverSplitsCharacter();
    void decodeLine_data();
    void decodeLine();
    void withoutLineEnd_data();
    void withoutLineEnd();
    void encodeLine_data();
    void encodeLine();
};

// clang-format off
void TstIrcWire::framerCutsLines_data()
{
    // The pieces in the order they arrive; the next columns hold the lines that all pushes return
    // together and the bytes still held at the end. A cell must have exactly its column's type,
    // hence qsizetype(0) rather than a plain 0.
    QTest::addColumn<Lines>("pushes");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<qsizetype>("pending");

    QTest::newRow("one line") << Lines{"PING :srv\r\n"} << Lines{"PING :srv\r\n"} << qsizetype(0);
    QTest::newRow("split across two pushes") << Lines{":srv 001 tes", "ter :Welcome\r\n"}
                                             << Lines{":srv 001 tester :Welcome\r\n"} << qsizetype(0);
    // A CR at the end of a push decides nothing yet. It is held back until the LF arrives, so the
    // line comes out with both.
    QTest::newRow("split between CR and LF") << Lines{"PING :a\r", "\nPING :b\r\n"}
                                             << Lines{"PING :a\r\n", "PING :b\r\n"} << qsizetype(0);
    QTest::newRow("several lines in order") << Lines{"one\r\ntwo\r\nthree\r\n"}
                                            << Lines{"one\r\n", "two\r\n", "three\r\n"} << qsizetype(0);
    QTest::newRow("bare LF and CR LF") << Lines{"a\nb\r\nc\n"} << Lines{"a\n", "b\r\n", "c\n"} << qsizetype(0);
    QTest::newRow("empty lines") << Lines{"\r\n\r\nx\r\n\n"} << Lines{"\r\n", "\r\n", "x\r\n", "\n"}
                                 << qsizetype(0);
    // Lines end at LF, with or without a CR before it. A CR in the middle is ordinary content.
    QTest::newRow("bare CR ends no line") << Lines{"a\rb\r\n"} << Lines{"a\rb\r\n"} << qsizetype(0);
    QTest::newRow("tail after the last end") << Lines{"one\r\ntw"} << Lines{"one\r\n"} << qsizetype(2);
    QTest::newRow("no line end at all") << Lines{"PING :sr"} << Lines{} << qsizetype(8);
    QTest::newRow("byte by byte") << Lines{"a", "b", "\r", "\n", "c", "\n"} << Lines{"ab\r\n", "c\n"}
                                  << qsizetype(0);
    QTest::newRow("empty pushes") << Lines{"", "x\r", "", "\n", ""} << Lines{"x\r\n"} << qsizetype(0);
    // The bytes d8 a7 form one character and arrive in different pushes. The framer must join
    // bytes before they are decoded, or each half would be invalid by itself.
    QTest::newRow("UTF-8 split inside a character")
        << Lines{QByteArray("PRIVMSG #c :\xd8"), QByteArray("\xa7\xd8\xb1\r\n")}
        << Lines{QByteArray("PRIVMSG #c :\xd8\xa7\xd8\xb1\r\n")} << qsizetype(0);
}
// clang-format on

void TstIrcWire::framerCutsLines()
{
    QFETCH(Lines, pushes);
    QFETCH(Lines, lines);
    QFETCH(qsizetype, pending);

    LineFramer framer;
    Lines got;
    // The results are joined, so this test does not tell which push returned a line;
    // framerKeepsTailForNextPush checks that.
    for (const QByteArray& push : pushes)
        got += framer.push(push);
    QCOMPARE(got, lines);
    QCOMPARE(framer.pendingBytes(), pending);
}

void TstIrcWire::framerKeepsTailForNextPush()
{
    LineFramer framer;
    // The tail "sec" is held back here, and "ond" completes it in the next push.
    QCOMPARE(framer.push("first\r\nsec"), Lines{"first\r\n"});
    QCOMPARE(framer.push("ond\r\nthi"), Lines{"second\r\n"});
    QCOMPARE(framer.push("rd\n"), Lines{"third\n"});
    QCOMPARE(framer.pendingBytes(), 0);

    // clear() must drop the held bytes, or the next line would come out as "stalefresh".
    framer.push("stale");
    framer.clear();
    QCOMPARE(framer.push("fresh\r\n"), Lines{"fresh\r\n"});
}

// clang-format off
void TstIrcWire::framerCutsOverlongLines_data()
{
    QTest::addColumn<Lines>("pushes");
    QTest::addColumn<Lines>("lines");

    const qsizetype max = LineFramer::kMaxLineBytes;
    const QByteArray head = QByteArray(max, 'a');
    // A line of exactly the limit is whole; one byte more is cut, and the rest up to its LF is dropped.
    QTest::newRow("exactly the limit") << Lines{head + "\r\n"} << Lines{head + "\r\n"};
    QTest::newRow("one byte over") << Lines{head + "b\r\nPING :x\r\n"} << Lines{head, "PING :x\r\n"};
    QTest::newRow("over, with a bare LF") << Lines{head + "bbb\nnext\n"} << Lines{head, "next\n"};
    // The piece is handed over once, and everything up to the LF is dropped across three more
    // pushes. Only then does normal framing start again, with "next".
    QTest::newRow("endless, then its end in a later push")
        << Lines{head + "bbbb", QByteArray(5000, 'c'), QByteArray(3 * max, 'd'), "dd\r\nnext\r\n"}
        << Lines{head, "next\r\n"};
    // The first push leaves room for 10 bytes, so 10 of the 20 that follow fit and the other 10
    // are dropped.
    QTest::newRow("the end falls in the push that passes the limit")
        << Lines{QByteArray(max - 10, 'a'), QByteArray(20, 'b') + "\r\nnext\r\n"}
        << Lines{QByteArray(max - 10, 'a') + QByteArray(10, 'b'), "next\r\n"};
    QTest::newRow("two overlong lines in one push")
        << Lines{head + "x\r\n" + head + "y\r\nend\r\n"} << Lines{head, head, "end\r\n"};
    // The CR may be the first half of a line end, which doesn't count towards the limit. The
    // framer therefore has to hold one byte more than the limit before it can decide.
    QTest::newRow("open line of the limit and a CR waits for its LF") << Lines{head + "\r", "\n"}
                                                                       << Lines{head + "\r\n"};
}
// clang-format on

void TstIrcWire::framerCutsOverlongLines()
{
    QFETCH(Lines, pushes);
    QFETCH(Lines, lines);

    LineFramer framer;
    Lines got;
    for (const QByteArray& push : pushes) {
        got += framer.push(push);
        // The extra byte is a CR that may still be waiting for its LF after a line of full length.
        QVERIFY(framer.pendingBytes() <= LineFramer::kMaxLineBytes + 1);
    }
    // Comparing the sizes first keeps lines[i] within range in the loop below.
    QCOMPARE(got.size(), lines.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i], lines[i]);
        // A cut piece is recognised by its missing LF, so the expected line itself says whether
        // isCut must be true.
        QCOMPARE(LineFramer::isCut(got[i]), !lines[i].endsWith('\n'));
    }
    QCOMPARE(framer.pendingBytes(), 0);
}

void TstIrcWire::framerStaysBoundedOverManyPushes()
{
    // 10 MiB without a line end: one capped piece is handed over, nothing is kept beyond one push.
    LineFramer framer;
    Lines got;
    // 160 pushes of 64 KiB make the 10 MiB.
    const QByteArray chunk(64 * 1024, 'e');
    for (int i = 0; i < 160; ++i) {
        got += framer.push(chunk);
        QVERIFY(framer.pendingBytes() <= LineFramer::kMaxLineBytes + 1);
    }
    QCOMPARE(got.size(), 1);
    QVERIFY(LineFramer::isCut(got[0]));
    // The framer is still inside the overlong line, so this CR LF ends it silently and "next" is
    // the first line returned.
    QCOMPARE(framer.push("\r\nnext\r\n"), Lines{"next\r\n"});
    framer.push(QByteArray(2 * LineFramer::kMaxLineBytes, 'x'));
    // After the push above the framer is dropping the rest of a line. clear() must end that state
    // as well as empty the buffer, or "fresh" would be swallowed as part of the old line.
    framer.clear();
    QCOMPARE(framer.push("fresh\r\n"), Lines{"fresh\r\n"});
}

// clang-format off
void TstIrcWire::framerCutNeverSplitsCharacter_data()
{
    QTest::addColumn<QByteArray>("character");
    QTest::addColumn<int>("shift");

    const struct {
        const char* name;
        QByteArray bytes;
    } characters[] = {
        {"e acute", QByteArray("\xc3\xa9")},
        {"euro", QByteArray("\xe2\x82\xac")},
        {"Urdu alef", QByteArray("\xd8\xa7")},
        {"emoji", QByteArray("\xf0\x9f\x98\x80")},
    };
    // The character starts \a shift bytes before the 64 KiB mark, so the mark falls inside it or right after.
    for (const auto& c : characters) {
        // For the three bytes of the euro sign, shifts 1 and 2 put the mark inside the character.
        // Shift 3 ends it exactly at the mark, where it must be kept whole.
        for (int shift = 1; shift <= c.bytes.size(); ++shift)
            QTest::addRow("%s, %d before the mark", c.name, shift) << c.bytes << shift;
    }
}
// clang-format on

void TstIrcWire::framerCutNeverSplitsCharacter()
{
    QFETCH(QByteArray, character);
    QFETCH(int, shift);

    const qsizetype max = LineFramer::kMaxLineBytes;
    // The filler places the first character, and the repeats then carry the text well past the
    // limit, so that a cut is certain.
    QByteArray text = QByteArray(max - shift, 'a') + character;
    while (text.size() < max + 100)
        text += character;

    LineFramer framer;
    Lines lines = framer.push(text);
    lines += framer.push("\r\n");
    QCOMPARE(lines.size(), 1);
    const QByteArray& cut = lines[0];
    QVERIFY(LineFramer::isCut(cut));
    // UTF-8 characters have at most four bytes, so at most three can lie before the mark and be
    // given up. The emoji at shift 3 gives a cut of max - 3 bytes, the shortest allowed.
    QVERIFY(cut.size() <= max && cut.size() > max - 4);
    // Together with the check for valid UTF-8 this shows that bytes were only taken off the end,
    // not changed or replaced.
    QVERIFY(text.startsWith(cut));
    QVERIFY2(QByteArrayView(cut).isValidUtf8(), qPrintable(QString::number(cut.size())));
}

// clang-format off
void TstIrcWire::decodeLine_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << QByteArray(":srv 001 tester :Welcome\r\n") << ":srv 001 tester :Welcome\r\n";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("UTF-8 e acute") << QByteArray("caf\xc3\xa9") << QString::fromUtf8("café");
    QTest::newRow("UTF-8 Urdu") << QString::fromUtf8("PRIVMSG #c :اردو زبان").toUtf8()
                                << QString::fromUtf8("PRIVMSG #c :اردو زبان");
    QTest::newRow("UTF-8 emoji") << QString::fromUtf8("hi 😀👨‍👩‍👧").toUtf8() << QString::fromUtf8("hi 😀👨‍👩‍👧");
    // The byte 80 can't start a UTF-8 character, so the line is not valid UTF-8 and is read as
    // 1252, where it is the euro sign.
    QTest::newRow("1252 euro") << QByteArray("\x80 5") << QString::fromUtf8("€ 5");
    QTest::newRow("1252 quotes") << QByteArray("\x93quoted\x94") << QString::fromUtf8("“quoted”");
    QTest::newRow("1252 e acute") << QByteArray("caf\xe9") << QString::fromUtf8("café");
    // The literal is split because a hex escape takes all hex digits that follow: "\x96b" would be
    // read as one escape, not as a dash and the letter b.
    QTest::newRow("1252 dashes and ellipsis") << QByteArray("a\x96" "b\x97" "c\x85") << QString::fromUtf8("a–b—c…");
    QTest::newRow("1252 high letters") << QByteArray("\xc4\xd6\xdc\xdf\xff") << QString::fromUtf8("ÄÖÜßÿ");
    // One bad byte decides for the whole line. The good pair c3 a9 is then read as two 1252
    // letters as well, which gives "Ã©" rather than "é".
    QTest::newRow("invalid UTF-8 decodes all of the line as 1252")
        << QByteArray("caf\xc3\xa9 caf\xe9") << QString::fromUtf8("cafÃ© café");
    QTest::newRow("truncated UTF-8 sequence") << QByteArray("a\xe2\x82") << QString::fromUtf8("aâ‚");
    // The bytes c0 af spell "/" in two bytes where one is enough. UTF-8 forbids such forms, so
    // they must come out as two 1252 characters and not as a slash.
    QTest::newRow("overlong UTF-8") << QByteArray("\xc0\xaf") << QString::fromUtf8("À¯");
    QTest::newRow("encoded surrogate is not UTF-8") << QByteArray("\xed\xa0\x80") << QString::fromUtf8("í\u00a0€");
    // These four bytes would stand for U+110000, one past the last code point. In the 1252 reading
    // the byte 90 has no character of its own and comes out as U+0090.
    QTest::newRow("beyond U+10FFFF is not UTF-8") << QByteArray("\xf4\x90\x80\x80")
                                                  << QString::fromUtf8("ô\u0090€€");
    QTest::newRow("line end kept") << QByteArray("caf\xe9\r\n") << QString::fromUtf8("café\r\n");
}
// clang-format on

void TstIrcWire::decodeLine()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    QCOMPARE(irc::decodeLine(raw), text);
}

// clang-format off
void TstIrcWire::withoutLineEnd_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stripped");

    QTest::newRow("CR LF") << "PING :x\r\n" << "PING :x";
    QTest::newRow("LF") << "PING :x\n" << "PING :x";
    QTest::newRow("no end") << "PING :x" << "PING :x";
    QTest::newRow("empty line") << "\r\n" << "";
    // One line end is taken off per call, so an earlier one stays in the text.
    QTest::newRow("only one end") << "a\r\n\r\n" << "a\r\n";
    QTest::newRow("empty") << "" << "";
}
// clang-format on

void TstIrcWire::withoutLineEnd()
{
    QFETCH(QString, line);
    QFETCH(QString, stripped);
    QCOMPARE(irc::withoutLineEnd(line).toString(), stripped);
}

// clang-format off
void TstIrcWire::encodeLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII") << "NICK tester" << QByteArray("NICK tester\r\n");
    QTest::newRow("empty") << "" << QByteArray("\r\n");
    QTest::newRow("UTF-8") << QString::fromUtf8("PRIVMSG #c :اردو 😀 é")
                           << QByteArray("PRIVMSG #c :\xd8\xa7\xd8\xb1\xd8\xaf\xd9\x88 \xf0\x9f\x98\x80 \xc3\xa9\r\n");
    // A line break inside the text would start a second command at the server. It is removed, so
    // "QUIT :bye" stays part of the message.
    QTest::newRow("embedded CR LF") << "PRIVMSG #c :hi\r\nQUIT :bye" << QByteArray("PRIVMSG #c :hiQUIT :bye\r\n");
    QTest::newRow("bare LF and CR") << "a\nb\rc" << QByteArray("abc\r\n");
    // The length is passed because the string would otherwise end at its NUL, and the row would
    // test just "a".
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << QByteArray("ab\r\n");
    QTest::newRow("own line end not doubled") << "PONG :x\r\n" << QByteArray("PONG :x\r\n");
}
// clang-format on

void TstIrcWire::encodeLine()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, bytes);
    const QByteArray encoded = irc::encodeLine(line);
    QCOMPARE(encoded, bytes);
    // Whatever the input holds, the result has exactly one CR, one LF and no NUL, so one call
    // sends one line.
    QCOMPARE(encoded.count('\n'), 1);
    QCOMPARE(encoded.count('\r'), 1);
    QVERIFY(!encoded.contains('\0'));
}

QTEST_GUILESS_MAIN(TstIrcWire)
#include "tst_linecodec.moc"
