/*
 * Checks which chat events call for the user's attention, with what title and text, and whether
 * the background of a mention leaves its text legible. Qt Test feeds the rows of each _data
 * function, one at a time, to the slot of the same name without the suffix. The first pair turns a
 * row into a ChatEvent with eventOf() and compares the fields of the resulting Attention. The
 * second sets up a QPalette from a row's colours and measures contrasts against the computed
 * background.
 */
#include "transcript/attention.h"
#include "transcript/transcriptformat.h"

#include <QPalette>
#include <QtTest>

namespace {

// The kinds of event of the table, each from bob.
enum class Kind { Message, PrivateMessage, Notice, Action, Joined };

// Sets only the fields a kind has: where is dropped for a private message, and both where, text
// and own are dropped for a join.
ChatEvent eventOf(Kind kind, const QString& where, const QString& text, bool own)
{
    const QString bob = QStringLiteral("bob");
    switch (kind) {
    case Kind::Message:
        return event::Message{.nick = bob, .otherChannel = where, .text = text, .own = own};
    case Kind::PrivateMessage:
        return event::PrivateMessage{.nick = bob, .text = text, .own = own};
    case Kind::Notice:
        return event::Notice{.sender = bob, .otherChannel = where, .text = text, .own = own};
    case Kind::Action:
        return event::Action{.nick = bob, .otherChannel = where, .text = text, .own = own};
    case Kind::Joined:
        // Leaves the switch for the return below, so every path returns a value; with no default
        // label, a compiler that warns about unhandled enumerators can point out a kind added
        // later.
        break;
    }
    return event::Joined{.nick = bob};
}

} // namespace

// Lets Kind travel through QVariant-style storage in addColumn and QFETCH. The macro specializes a
// template, so it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TstAttention : public QObject {
    Q_OBJECT

private slots:
    void attentionOf_data();
    void attentionOf();
    void mentionStaysReadable_data();
    void mentionStaysReadable();
};

// clang-format off
void TstAttention::attentionOf_data()
{
    // Each row must stream its values in the order of these columns and with matching types. An
    // empty where stands for the channel that attentionOf() passes as the current one, #Pakistan.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("nick"); // the user's
    QTest::addColumn<bool>("mention");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown"); // the notification's text

    QTest::newRow("a message naming the user")
        << Kind::Message << "" << "tester: look" << false << "tester" << true << true << "bob in #Pakistan"
        << "tester: look";
    // Capitals make no difference to the match, and the title takes the event's own channel in
    // place of the current one.
    QTest::newRow("in another channel")
        << Kind::Message << "#other" << "hi Tester" << false << "tester" << true << true << "bob in #other"
        << "hi Tester";
    // The literal is split because a hex escape takes every hex digit that follows: "\x034red"
    // would begin with the single character 0x34. The colour number 4 goes with its code, which
    // leaves "tester: red".
    QTest::newRow("formatting codes around the nick")
        << Kind::Message << "" << "\x02tester\x02: \x03" "4red" << false << "tester" << true << true
        << "bob in #Pakistan" << "tester: red";
    // The nick must be a whole word: "testers" contains it but does not count.
    QTest::newRow("a message naming someone else")
        << Kind::Message << "" << "testers unite" << false << "tester" << false << false << "" << "";
    // mention and wanted are separate answers: a private message is wanted even when it does not
    // name the user.
    QTest::newRow("a private message")
        << Kind::PrivateMessage << "" << "are you there?" << false << "tester" << false << true << "bob"
        << "are you there?";
    QTest::newRow("a private message naming the user")
        << Kind::PrivateMessage << "" << "tester?" << false << "tester" << true << true << "bob" << "tester?";
    QTest::newRow("an action naming the user")
        << Kind::Action << "" << "waves at tester" << false << "tester" << true << true << "bob"
        << "* bob waves at tester";
    QTest::newRow("a notice naming the user")
        << Kind::Notice << "" << "tester, your nick" << false << "tester" << true << true << "bob"
        << "tester, your nick";
    QTest::newRow("a notice not naming the user")
        << Kind::Notice << "" << "server restarts" << false << "tester" << false << false << "" << "";
    // own wins over the nick found in the text.
    QTest::newRow("the user's own message")
        << Kind::Message << "" << "I am tester" << true << "tester" << false << false << "" << "";
    QTest::newRow("the user's own private message")
        << Kind::PrivateMessage << "" << "hi" << true << "tester" << false << false << "" << "";
    // An empty nick must match nothing, and it also holds back a private message that would
    // otherwise be wanted.
    QTest::newRow("before the welcome: no nick yet")
        << Kind::PrivateMessage << "" << "tester" << false << "" << false << false << "" << "";
    QTest::newRow("a join is no mention")
        << Kind::Joined << "" << "tester" << false << "tester" << false << false << "" << "";
}
// clang-format on

void TstAttention::attentionOf()
{
    QFETCH(Kind, kind);
    QFETCH(QString, where);
    QFETCH(QString, text);
    QFETCH(bool, own);
    QFETCH(QString, nick);
    QFETCH(bool, mention);
    QFETCH(bool, wanted);
    QFETCH(QString, title);
    QFETCH(QString, shown);

    const ChatEvent event = eventOf(kind, where, text, own);
    // Rfc1459 decides which characters count as the same letter when nicks are compared; besides
    // A-Z it pairs characters such as [ and {.
    const transcript::Attention attention =
        transcript::attentionOf(event, nick, irc::CaseMapping::Rfc1459, QStringLiteral("#Pakistan"));
    QCOMPARE(attention.mention, mention);
    QCOMPARE(attention.wanted, wanted);
    QCOMPARE(attention.title, title);
    QCOMPARE(attention.text, shown);
}

// clang-format off
void TstAttention::mentionStaysReadable_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("highlight");

    QTest::newRow("light (Fusion)") << QColor(255, 255, 255) << QColor(0, 0, 0) << QColor(48, 140, 198);
    QTest::newRow("dark (Fusion)") << QColor(42, 42, 42) << QColor(255, 255, 255) << QColor(42, 130, 218);
    // Yellow on white, like dark blue on black in the next row, puts the highlight close to the
    // base, which tests whether the mention stands out.
    QTest::newRow("light, yellow highlight") << QColor(255, 255, 255) << QColor(0, 0, 0) << QColor(255, 230, 0);
    QTest::newRow("dark, dark-blue highlight") << QColor(0, 0, 0) << QColor(230, 230, 230) << QColor(0, 0, 128);
    // Here the highlight (30) is nearer to the text (60) than to the base (200), so taking it
    // unchanged would put dark text on a darker ground.
    QTest::newRow("grey text on grey") << QColor(200, 200, 200) << QColor(60, 60, 60) << QColor(30, 30, 30);
}
// clang-format on

void TstAttention::mentionStaysReadable()
{
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    QFETCH(QColor, highlight);

    QPalette palette;
    // setColor without a colour group sets the role for all groups, so the row's colours hold
    // whichever group is read.
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Highlight, highlight);
    const QColor background = transcriptformat::mentionBackground(palette);
    // The two checks pull against each other: a stronger tint shows better but can cost the text
    // its contrast. The computed colour is printed on failure.
    QVERIFY2(transcriptformat::contrast(text, background) >= transcriptformat::kMinTextContrast,
             qPrintable(background.name()));
    // It shows: the line stands out from the others.
    QVERIFY2(transcriptformat::contrast(base, background) > 1.1, qPrintable(background.name()));
}

QTEST_GUILESS_MAIN(TstAttention)
#include "tst_attention.moc"
