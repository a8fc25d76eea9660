#include "eventwait.h"
#include "sessionharness.h"

#include "irc/servertime.h"
#include "session/chatsession.h"

#include <QtTest>

#include <memory>

namespace {

// InspIRCd is the server here that logs in with SASL; its notices of the lookups came before the negotiation.
const QByteArray kWelcome = serverspeak::from001(serverspeak::welcome(serverspeak::Ircd::Inspircd));
const QByteArray kJoin = serverspeak::joinAnswer("Pakistan");

// A session against the scripted server, made at the first Connect, so that a test can give it a login first
// (written in the harness's own folder).
ScriptedSessionSetup loginFirst()
{
    return {.reconnect = false, .lateSession = true};
}

LoginOptions plainLogin(Harness& h, const QByteArray& password)
{
    LoginOptions login;
    login.account = QStringLiteral("bob");
    login.passwordFile = h.secretFile(QStringLiteral("password"), password + "\n");
    return login;
}

} // namespace

class TstLogin : public QObject {
    Q_OBJECT

private slots:
    void plainLogsIn();
    void wrongPasswordGoesOn();
    void serverPasswordFirst();
    void noCapRegistersAsBefore_data();
    void noCapRegistersAsBefore();
    void ircv3Lines();
    void ownLinesWithEchoMessage_data();
    void ownLinesWithEchoMessage();
    void playbackBeforeTheNames_data();
    void playbackBeforeTheNames();
    void playbackInTheWelcomesWrite();
    void rawLinesWithoutTheirTags();
};

void TstLogin::plainLogsIn()
{
    Harness h(loginFirst());
    h.options.login = plainLogin(h, "sesame");
    QVERIFY(h.connectAndRegister());
    QCOMPARE(h.server.lines.first(), QStringLiteral("CAP LS 302"));
    h.server.send(":irc.test CAP * LS * :multi-prefix sasl=PLAIN,EXTERNAL\r\n:irc.test CAP * LS :server-time\r\n");
    QVERIFY2(h.server.waitForLine(QStringLiteral("CAP REQ :multi-prefix server-time sasl")),
             qPrintable(h.server.lines.join(u'|')));
    h.server.send(":irc.test CAP tester ACK :multi-prefix server-time sasl\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("AUTHENTICATE PLAIN")));
    h.server.send("AUTHENTICATE +\r\n");
    const QString payload =
        QStringLiteral("AUTHENTICATE ") + QString::fromLatin1(QByteArray("bob\0bob\0sesame", 14).toBase64());
    QVERIFY(h.server.waitForLine(payload));
    QVERIFY(!h.server.lines.contains(QStringLiteral("CAP END")));
    h.server.send(":irc.test 900 tester tester!john@localhost bob :You are now logged in as bob\r\n"
                  ":irc.test 903 tester :SASL authentication successful\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    const QString& shown = h.view.transcript;
    QCOMPARE(shown.count(QStringLiteral("*** Logged in as bob\r\n")), 1);
    // The negotiation and the login are not shown raw, and the secret shows nowhere.
    QVERIFY2(!shown.contains(u"CAP ") && !shown.contains(u"AUTHENTICATE") && !shown.contains(u"90"), qPrintable(shown));
    QVERIFY(!shown.contains(u"sesame"));
    QVERIFY(!h.told.contains(payload));
    QVERIFY(h.told.contains(QStringLiteral("AUTHENTICATE PLAIN")));
}

void TstLogin::wrongPasswordGoesOn()
{
    Harness h(loginFirst());
    h.options.login = plainLogin(h, "wrong");
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :sasl=PLAIN\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :sasl")));
    h.server.send(":irc.test CAP tester ACK :sasl\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("AUTHENTICATE PLAIN")));
    h.server.send("AUTHENTICATE +\r\n");
    QVERIFY(h.server.waitForLineStartingWith(QStringLiteral("AUTHENTICATE Ym9i")));
    h.server.send(":irc.test 904 tester :SASL authentication failed\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    QVERIFY2(h.view.transcript.contains(QStringLiteral("*** Login failed: the account or the password is wrong (SASL "
                                                       "authentication failed). Going on without an account\r\n")),
             qPrintable(h.view.transcript));
}

void TstLogin::serverPasswordFirst()
{
    Harness h(loginFirst());
    h.options.login.serverPasswordFile = h.secretFile(QStringLiteral("server"), "bob/local:sesame\r\n");
    QVERIFY(h.connectAndRegister());
    QCOMPARE(h.server.lines.mid(0, 3), (QStringList{QStringLiteral("PASS bob/local:sesame"),
                                                    QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester")}));
    QVERIFY(!h.told.join(u'\n').contains(u"sesame"));
    QVERIFY(!h.view.transcript.contains(u"sesame"));
}

// clang-format off
void TstLogin::noCapRegistersAsBefore_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");

    QTest::newRow("421") << QByteArray(":old.test 421 * CAP :Unknown command\r\n") << "";
    QTest::newRow("silent") << QByteArray() << "";
    QTest::newRow("451, not registered")
        << QByteArray(":old.test 451 * :You have not registered\r\n") << ":old.test 451 * :You have not registered\r\n";
}
// clang-format on

void TstLogin::noCapRegistersAsBefore()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    Harness h(loginFirst());
    // NICK and USER go out before the server has said anything: nothing waits for a CAP reply.
    QVERIFY(h.connectAndRegister());
    const QString user = h.server.lines.last();
    QCOMPARE(h.server.lines, (QStringList{QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester"), user}));
    // A CAP reply after the welcome is too late to negotiate: nothing is asked for.
    h.server.send(answer + kWelcome + ":old.test CAP tester LS :server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    h.server.send("PING :sync\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :sync")));
    QCOMPARE(h.server.lines.mid(3), (QStringList{QStringLiteral("JOIN #Pakistan"), QStringLiteral("PONG :sync")}));
    QVERIFY2(h.view.transcript.startsWith(QStringLiteral("*** Connecting to 127.0.0.1\r\n") + shown + kWelcome),
             qPrintable(h.view.transcript));
}

void TstLogin::ircv3Lines()
{
    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :server-time batch standard-replies invite-notify\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :invite-notify server-time batch standard-replies")));
    h.server.send(":irc.test CAP * ACK :invite-notify server-time batch standard-replies\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    h.server.send(kJoin);
    QVERIFY(waitFor([&] { return h.session->namesDone(); }, 5000));

    const QDateTime said = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString time = said.toString(Qt::ISODateWithMs);
    const QString local = said.toLocalTime().toString(u"HH:mm");
    const QString day = said.toLocalTime().toString(u"yyyy-MM-dd HH:mm");
    const bool today = said.toLocalTime().date() == QDate::currentDate();
    h.server.send((":irc.test BATCH +h1 chathistory #Pakistan\r\n"
                   "@batch=h1;time=" +
                   time +
                   " :opper!o@h PRIVMSG #Pakistan :said before\r\n"
                   ":irc.test BATCH -h1\r\n"
                   "@time=" +
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                   " :opper!o@h PRIVMSG #Pakistan :said now\r\n"
                   ":irc.test FAIL JOIN CHANNEL_FULL #other :Cannot join, the channel is full\r\n"
                   ":opper!o@h INVITE tester #secret\r\n")
                      .toUtf8());
    QVERIFY(waitFor([&] { return h.view.transcript.contains(u"invites"); }, 5000));
    const QString stamp = today ? u'[' + local + QStringLiteral("] ") : u'[' + day + QStringLiteral("] ");
    const QString expected = QStringLiteral("*** Playback of #Pakistan\r\n") + stamp +
                             QStringLiteral("<opper>said before\r\n*** End of playback\r\n<opper>said now\r\n"
                                            "*** FAIL JOIN: Cannot join, the channel is full\r\n"
                                            "*** opper invites tester to #secret\r\n");
    QVERIFY2(h.view.transcript.endsWith(expected), qPrintable(h.view.transcript));
}

// clang-format off
void TstLogin::ownLinesWithEchoMessage_data()
{
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("answer"); // what the server says once the lines have come
    QTest::addColumn<QString>("shownAtOnce");
    QTest::addColumn<QString>("shownAfter");

    QTest::newRow("a line shows when it comes back")
        << QByteArray("echo-message") << QStringList{"hello"} << QStringList{"PRIVMSG #Pakistan :hello"}
        << QByteArray("@label=a1 :tester!john@localhost PRIVMSG #Pakistan :hello\r\n")
        << "" << "<tester>hello\r\n";
    QTest::newRow("a refused line never shows as said")
        << QByteArray("echo-message") << QStringList{"hello"} << QStringList{"PRIVMSG #Pakistan :hello"}
        << QByteArray(":irc.test 404 tester #Pakistan :Cannot send to channel\r\n")
        << "" << "*** #Pakistan: Cannot send to channel\r\n";
    QTest::newRow("an action, a private message and a notice")
        << QByteArray("echo-message") << QStringList{"/me waves", "/msg bob hi", "/notice bob psst"}
        << QStringList{"PRIVMSG #Pakistan :\x01" "ACTION waves\x01", "PRIVMSG bob :hi", "NOTICE bob :psst"}
        << QByteArray(":tester!john@localhost PRIVMSG #Pakistan :\x01" "ACTION waves\x01\r\n"
                      ":tester!john@localhost PRIVMSG bob :hi\r\n:tester!john@localhost NOTICE bob :psst\r\n")
        << "" << "* tester waves\r\n-> *bob* hi\r\n-> -bob- psst\r\n";
    QTest::newRow("the echo of an answer to a CTCP request is not shown")
        << QByteArray("echo-message") << QStringList{} << QStringList{}
        << QByteArray(":tester!john@localhost NOTICE bob :\x01PING 42\x01\r\n") << "" << "";
    QTest::newRow("another's line as before")
        << QByteArray("echo-message") << QStringList{} << QStringList{}
        << QByteArray(":opper!o@h PRIVMSG #Pakistan :hello\r\n:opper!o@h PRIVMSG tester :hi\r\n") << ""
        << "<opper>hello\r\n*opper* hi\r\n";
    // Some servers send a line to the user's own nick back twice: the echo, and the line delivered.
    QTest::newRow("a message to oneself shows once")
        << QByteArray("echo-message") << QStringList{"/msg tester hi", "/notice tester psst"}
        << QStringList{"PRIVMSG tester :hi", "NOTICE tester :psst"}
        << QByteArray(":tester!john@localhost PRIVMSG tester :hi\r\n:tester!john@localhost PRIVMSG tester :hi\r\n"
                      ":tester!john@localhost NOTICE tester :psst\r\n:tester!john@localhost NOTICE tester :psst\r\n")
        << "" << "-> *tester* hi\r\n-> -tester- psst\r\n";
    QTest::newRow("a message to oneself with its msgid shows once")
        << QByteArray("echo-message") << QStringList{"/msg tester hi", "/msg tester hi"}
        << QStringList{"PRIVMSG tester :hi", "PRIVMSG tester :hi"}
        << QByteArray("@msgid=m1 :tester!john@localhost PRIVMSG tester :hi\r\n"
                      "@msgid=m1 :tester!john@localhost PRIVMSG tester :hi\r\n"
                      "@msgid=m2 :tester!john@localhost PRIVMSG tester :hi\r\n")
        << "" << "-> *tester* hi\r\n-> *tester* hi\r\n";
    QTest::newRow("without echo-message a line shows as it leaves")
        << QByteArray("server-time") << QStringList{"hello", "/msg bob hi"}
        << QStringList{"PRIVMSG #Pakistan :hello", "PRIVMSG bob :hi"}
        << QByteArray(":irc.test 404 tester #Pakistan :Cannot send to channel\r\n")
        << "<tester>hello\r\n-> *bob* hi\r\n" << "*** #Pakistan: Cannot send to channel\r\n";
}
// clang-format on

void TstLogin::ownLinesWithEchoMessage()
{
    QFETCH(QByteArray, offered);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shownAtOnce);
    QFETCH(QString, shownAfter);

    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :" + offered + "\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :") + QString::fromLatin1(offered)));
    h.server.send(":irc.test CAP tester ACK :" + offered + "\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    h.server.send(kJoin);
    QVERIFY(waitFor([&] { return h.session->namesDone(); }, 5000));

    const QString before = h.view.transcript;
    const qsizetype linesBefore = h.server.lines.size();
    for (const QString& line : typed) {
        h.view.outgoing = line;
        h.view.enter();
    }
    QVERIFY2(waitFor([&] { return h.server.lines.size() >= linesBefore + sent.size(); }, 5000),
             qPrintable(h.server.lines.join(u'|')));
    QCOMPARE(h.server.lines.mid(linesBefore), sent);
    QCOMPARE(h.view.transcript.mid(before.size()), shownAtOnce);
    h.server.send(answer + "PING :sync\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :sync")));
    QCOMPARE(h.view.transcript.mid(before.size()), shownAtOnce + shownAfter);
}

// clang-format off
void TstLogin::playbackBeforeTheNames_data()
{
    // %1 stands for a time two hours before now, as the tag gives it, "[T] " for how the transcript shows it;
    // %2 for now.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a server's history, between the join and the names (InspIRCd)")
        << QByteArray(":tester!john@localhost JOIN :#Pakistan\r\n"
                      ":irc.test BATCH +h1 chathistory #Pakistan\r\n"
                      "@batch=h1;time=%1 :opper!o@h PRIVMSG #Pakistan :first\r\n"
                      "@batch=h1;time=%1 :opper!o@h PRIVMSG #Pakistan :\x01" "ACTION second\x01\r\n"
                      ":irc.test BATCH -h1\r\n"
                      ":irc.test 353 tester = #Pakistan :tester @opper\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n"
                      ":opper!o@h PRIVMSG #Pakistan :live\r\n")
        << "*** Now talking in #Pakistan\r\n*** Playback of #Pakistan\r\n[T] <opper>first\r\n"
           "[T] * opper second\r\n*** End of playback\r\n<opper>live\r\n";
    QTest::newRow("a bouncer's playback before the join is answered (ZNC)")
        << QByteArray(":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      "@batch=z1;time=%1 :bob!b@h PRIVMSG #Pakistan :while you were away\r\n"
                      ":irc.test BATCH -z1\r\n"
                      ":tester!john@localhost JOIN :#Pakistan\r\n"
                      ":irc.test 353 tester = #Pakistan :tester @opper bob\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n")
        << "*** Playback of #Pakistan\r\n[T] <bob>while you were away\r\n*** End of playback\r\n"
           "*** Now talking in #Pakistan\r\n";
    QTest::newRow("a line with an earlier time, in no batch")
        << QByteArray(":tester!john@localhost JOIN :#Pakistan\r\n"
                      "@time=%1 :bob!b@h PRIVMSG #Pakistan :said before\r\n"
                      ":irc.test 353 tester = #Pakistan :tester bob\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n")
        << "*** Now talking in #Pakistan\r\n[T] <bob>said before\r\n";
    QTest::newRow("another channel's history")
        << QByteArray(":irc.test BATCH +h2 chathistory #Muslims\r\n"
                      "@batch=h2;time=%1 :bob!b@h PRIVMSG #Muslims :over there\r\n"
                      ":irc.test BATCH -h2\r\n")
        << "*** Playback of #Muslims\r\n[T] <bob:#Muslims> over there\r\n*** End of playback\r\n";
    QTest::newRow("a live line before the names: not shown, as ever")
        << QByteArray(":tester!john@localhost JOIN :#Pakistan\r\n"
                      ":bob!b@h PRIVMSG #Pakistan :too early\r\n"
                      "@time=%2 :bob!b@h PRIVMSG #Pakistan :too early, with its time\r\n"
                      ":irc.test BATCH +n1 netsplit irc.a irc.b\r\n"
                      "@batch=n1 :bob!b@h PRIVMSG #Pakistan :in another batch\r\n"
                      ":irc.test BATCH -n1\r\n"
                      ":irc.test 353 tester = #Pakistan :tester bob\r\n"
                      ":irc.test 366 tester #Pakistan :End of NAMES list\r\n")
        << "*** Now talking in #Pakistan\r\n";
}
// clang-format on

void TstLogin::playbackBeforeTheNames()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, shown);

    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :server-time batch message-tags\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :server-time batch message-tags")));
    h.server.send(":irc.test CAP tester ACK :server-time batch message-tags\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kWelcome);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime said = now.addSecs(-7200);
    const QString stamp = irc::timePrefix(said, now);
    QVERIFY(!stamp.isEmpty());
    const QString before = h.view.transcript;
    lines.replace("%1", said.toString(Qt::ISODateWithMs).toUtf8());
    lines.replace("%2", now.toString(Qt::ISODateWithMs).toUtf8());
    h.server.send(lines + "PING :sync\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("PONG :sync")));
    QCOMPARE(h.view.transcript.mid(before.size()), QString(shown).replace(QStringLiteral("[T] "), stamp));
}

// A bouncer sends its welcome, the channel it holds and that channel's playback in one write: the lines after the
// end of the message of the day are the conversation's, shown with their times, not raw.
void TstLogin::playbackInTheWelcomesWrite()
{
    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.znc.in CAP unknown-nick LS :batch server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :server-time batch")));
    h.server.send(":irc.znc.in CAP unknown-nick ACK :server-time batch\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));

    const QDateTime said = QDateTime::currentDateTimeUtc().addSecs(-600);
    const QString stamp = said.toLocalTime().date() == QDate::currentDate()
                              ? said.toLocalTime().toString(u"[HH:mm] ")
                              : said.toLocalTime().toString(u"[yyyy-MM-dd HH:mm] ");
    h.server.send(kWelcome + kJoin + ":znc.in BATCH +p1 znc.in/playback #Pakistan\r\n@batch=p1;time=" +
                  said.toString(Qt::ISODateWithMs).toUtf8() +
                  " :opper!o@h PRIVMSG #Pakistan :said while away\r\n:znc.in BATCH -p1\r\n");
    QVERIFY(waitFor([&] { return h.view.transcript.contains(u"End of playback"); }, 5000));
    const QString expected = QStringLiteral("*** Playback of #Pakistan\r\n") + stamp +
                             QStringLiteral("<opper>said while away\r\n*** End of playback\r\n");
    QVERIFY2(h.view.transcript.endsWith(expected), qPrintable(h.view.transcript));
    QVERIFY2(!h.view.transcript.contains(u"@batch"), qPrintable(h.view.transcript));
    QVERIFY2(h.view.transcript.contains(u":inspircd.test 376 tester :End of message of the day.\r\n"),
             qPrintable(h.view.transcript));
}

// The registration's lines show as the server sent them, but for the tags that server-time puts in front.
void TstLogin::rawLinesWithoutTheirTags()
{
    Harness h(loginFirst());
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :server-time")));
    h.server.send(":irc.test CAP tester ACK :server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    const QString before = h.view.transcript;
    h.server.send("@time=2026-12-26T07:56:51.003Z :irc.test 001 tester :Welcome to testnet\r\n"
                  "@time=2026-12-26T07:56:51.003Z;msgid=x  :irc.test 375 tester :- Message of the day\r\n"
                  "@time=2026-12-26T07:56:51.003Z :irc.test 376 tester :End of message of the day.\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    QCOMPARE(h.view.transcript.mid(before.size()),
             QStringLiteral(":irc.test 001 tester :Welcome to testnet\r\n:irc.test 375 tester :- Message of the day\r\n"
                            ":irc.test 376 tester :End of message of the day.\r\n"));
}

QTEST_MAIN(TstLogin)
#include "tst_login.moc"
