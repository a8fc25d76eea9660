/*
 * Checks how a CTCP request hidden in a message text is read and answered. ctcpOf() splits the
 * text into command and argument, ctcpReplyText() turns that result into the reply text or a null
 * string for no reply, and isReplyTarget() decides whether a nick may be used as the target. The
 * functions keep no state between rows, and program name and time are passed in, so the expected
 * replies are fixed.
 */
#include "irc/ctcp.h"
#include "irc/isupport.h"

#include <QtTest>

class TstCtcp : public QObject {
    Q_OBJECT

private slots:
    void ctcpOf_data();
    void ctcpOf();
    void ctcpReplyText_data();
    void ctcpReplyText();
    void isReplyTarget_data();
    void isReplyTarget();
};

// clang-format off
void TstCtcp::ctcpOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isCtcp");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("argument");

    // The literal is cut after the escape because "A" and "C" are hex digits and would be taken
    // into it. "\x01VERSION" needs no cut, as "V" is not one.
    QTest::newRow("ACTION") << "\x01" "ACTION waves\x01" << true << "ACTION" << "waves";
    QTest::newRow("ACTION with blanks") << "\x01" "ACTION waves at  you\x01" << true << "ACTION" << "waves at  you";
    QTest::newRow("VERSION") << "\x01VERSION\x01" << true << "VERSION" << "";
    // The closing 0x01 is optional, so a text cut short on its way is still read.
    QTest::newRow("VERSION without closing 0x01") << "\x01VERSION" << true << "VERSION" << "";
    QTest::newRow("PING with token") << "\x01PING 1797908468 123\x01" << true << "PING" << "1797908468 123";
    QTest::newRow("small letters") << "\x01version\x01" << true << "VERSION" << "";
    // An empty request still counts as CTCP, with an empty command. It must not fall through and
    // be shown as ordinary text.
    QTest::newRow("empty") << "\x01\x01" << true << "" << "";
    QTest::newRow("0x01 alone") << "\x01" << true << "" << "";
    // Reading stops at the second 0x01, so one message yields one command and the VERSION behind
    // it is dropped.
    QTest::newRow("nested 0x01: read to the first") << "\x01" "ACTION a\x01VERSION\x01" << true << "ACTION" << "a";
    QTest::newRow("DCC") << "\x01" "DCC SEND file 2130706433 5000 10\x01" << true << "DCC"
                         << "SEND file 2130706433 5000 10";
    // Only a 0x01 at the very start makes a text CTCP.
    QTest::newRow("plain text") << "hello \x01VERSION\x01" << false << "" << "";
    QTest::newRow("empty text") << "" << false << "" << "";
}
// clang-format on

void TstCtcp::ctcpOf()
{
    QFETCH(QString, text);
    QFETCH(bool, isCtcp);
    QFETCH(QString, command);
    QFETCH(QString, argument);
    const std::optional<irc::Ctcp> ctcp = irc::ctcpOf(text);
    QCOMPARE(ctcp.has_value(), isCtcp);
    // The optional is empty for plain text and must not be dereferenced then; those rows check
    // has_value() alone.
    if (ctcp) {
        QCOMPARE(ctcp->command, command);
        QCOMPARE(ctcp->argument, argument);
    }
}

// clang-format off
void TstCtcp::ctcpReplyText_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");

    QTest::newRow("VERSION") << "\x01VERSION\x01" << "\x01VERSION Brevlo 0.1.0\x01";
    QTest::newRow("PING comes back") << "\x01PING 1797908468 123\x01" << "\x01PING 1797908468 123\x01";
    QTest::newRow("PING without token") << "\x01PING\x01" << "\x01PING\x01";
    // 0x02 and 0x03 are taken out of the token before it goes back, which leaves "abc".
    QTest::newRow("PING with control characters")
        << "\x01PING a\x02" "b\x03" "c\x01" << "\x01PING abc\x01";
    // The sender chooses the token, so its length is limited: of 100 characters, 64 are returned,
    // and the closing 0x01 is still added after the cut.
    QTest::newRow("PING cut at 64") << "\x01PING " + QString(100, u'x') + "\x01" << "\x01PING " + QString(64, u'x') + "\x01";
    QTest::newRow("TIME") << "\x01TIME\x01" << "\x01TIME Thu, 24 Dec 2026 18:00:00 +0000\x01";
    QTest::newRow("CLIENTINFO") << "\x01" "CLIENTINFO\x01" << "\x01" "CLIENTINFO ACTION CLIENTINFO PING TIME VERSION\x01";
    // A null string means that nothing is to be sent. CLIENTINFO above does not list DCC either.
    QTest::newRow("DCC") << "\x01" "DCC SEND x 1 2 3\x01" << QString();
    QTest::newRow("FINGER") << "\x01" "FINGER\x01" << QString();
    QTest::newRow("empty") << "\x01\x01" << QString();
}
// clang-format on

void TstCtcp::ctcpReplyText()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    // ctcpOf() is dereferenced without a check, so each request in the rows has to begin with
    // 0x01.
    const QString got = irc::ctcpReplyText(*irc::ctcpOf(request), u"Brevlo 0.1.0", u"Thu, 24 Dec 2026 18:00:00 +0000");
    QCOMPARE(got, reply);
    // QCOMPARE treats a null and an empty QString as equal, so the difference between no reply and
    // an empty one needs its own check.
    QCOMPARE(got.isNull(), reply.isNull());
}

// clang-format off
void TstCtcp::isReplyTarget_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<bool>("target");

    QTest::newRow("nick") << "bob" << true;
    QTest::newRow("nick with specials") << "[b0b]`_^{|}-" << true;
    QTest::newRow("empty") << "" << false;
    // IRC splits targets at commas, so a reply to this nick would also go to the channel.
    QTest::newRow("comma makes two targets") << "bob,#Pakistan" << false;
    QTest::newRow("channel") << "#Pakistan" << false;
    QTest::newRow("colon in front") << ":bob" << false;
    QTest::newRow("wildcard") << "b*" << false;
    QTest::newRow("mask") << "bob!u@h" << false;
    QTest::newRow("control character") << "bo\x01" "b" << false;
}
// clang-format on

void TstCtcp::isReplyTarget()
{
    QFETCH(QString, nick);
    QFETCH(bool, target);
    // The channel types tell which first characters make a name a channel; "#Pakistan" is refused
    // on that account.
    QCOMPARE(irc::isReplyTarget(nick, irc::kDefaultChannelTypes), target);
}

QTEST_GUILESS_MAIN(TstCtcp)
#include "tst_ctcp.moc"
