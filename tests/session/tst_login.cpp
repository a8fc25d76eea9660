#include "eventwait.h"
#include "fakeview.h"
#include "scriptedserver.h"
#include "testpause.h"

#include "session/chatsession.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kMotd = ":irc.test 001 tester :Welcome to testnet\r\n"
                         ":irc.test 376 tester :End of message of the day.\r\n";
const QByteArray kJoin = ":tester!john@localhost JOIN :#Pakistan\r\n"
                         ":irc.test 353 tester = #Pakistan :tester @opper\r\n"
                         ":irc.test 366 tester #Pakistan :End of NAMES list\r\n";

// A session against the scripted server, logging in with what the test gives.
struct Harness {
    FakeView view;
    ScriptedServer server;
    TestPause pause;
    QTemporaryDir dir;
    std::unique_ptr<ChatSession> session;
    QStringList told; // what the session says it sent

    explicit Harness(LoginOptions login = {})
    {
        SessionOptions options;
        const QString label = QStringLiteral("127.0.0.1:%1").arg(server.port());
        options.servers.prepend({label, QStringLiteral("127.0.0.1"), server.port()});
        options.identPort = 0;
        options.pause = pause.make();
        options.reconnect = false;
        options.login = std::move(login);
        view.server = label;
        session = std::make_unique<ChatSession>(view, std::move(options));
        view.session = session.get();
        QObject::connect(session.get(), &ChatSession::lineSent, [this](const QString& line) { told << line; });
    }

    QString secretFile(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file.fileName();
    }

    bool connectAndRegister()
    {
        view.connectClicked();
        return server.waitForClient() && server.waitForLineStartingWith(QStringLiteral("USER "));
    }
};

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
    void noCapRegistersAsBefore();
    void ircv3Lines();
    void playbackInTheWelcomesWrite();
};

void TstLogin::plainLogsIn()
{
    Harness h;
    h.session.reset();
    Harness g(plainLogin(h, "sesame"));
    QVERIFY(g.connectAndRegister());
    QCOMPARE(g.server.lines.first(), QStringLiteral("CAP LS 302"));
    g.server.send(":irc.test CAP * LS * :multi-prefix sasl=PLAIN,EXTERNAL\r\n:irc.test CAP * LS :server-time\r\n");
    QVERIFY2(g.server.waitForLine(QStringLiteral("CAP REQ :multi-prefix server-time sasl")),
             qPrintable(g.server.lines.join(u'|')));
    g.server.send(":irc.test CAP tester ACK :multi-prefix server-time sasl\r\n");
    QVERIFY(g.server.waitForLine(QStringLiteral("AUTHENTICATE PLAIN")));
    g.server.send("AUTHENTICATE +\r\n");
    const QString payload =
        QStringLiteral("AUTHENTICATE ") + QString::fromLatin1(QByteArray("bob\0bob\0sesame", 14).toBase64());
    QVERIFY(g.server.waitForLine(payload));
    QVERIFY(!g.server.lines.contains(QStringLiteral("CAP END")));
    g.server.send(":irc.test 900 tester tester!john@localhost bob :You are now logged in as bob\r\n"
                  ":irc.test 903 tester :SASL authentication successful\r\n");
    QVERIFY(g.server.waitForLine(QStringLiteral("CAP END")));
    g.server.send(kMotd);
    QVERIFY(g.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    const QString& shown = g.view.transcript;
    QCOMPARE(shown.count(QStringLiteral("*** Logged in as bob\r\n")), 1);
    // The negotiation and the login are not shown raw, and the secret shows nowhere.
    QVERIFY2(!shown.contains(u"CAP ") && !shown.contains(u"AUTHENTICATE") && !shown.contains(u"90"), qPrintable(shown));
    QVERIFY(!shown.contains(u"sesame"));
    QVERIFY(!g.told.contains(payload));
    QVERIFY(g.told.contains(QStringLiteral("AUTHENTICATE PLAIN")));
}

void TstLogin::wrongPasswordGoesOn()
{
    Harness h;
    h.session.reset();
    Harness g(plainLogin(h, "wrong"));
    QVERIFY(g.connectAndRegister());
    g.server.send(":irc.test CAP * LS :sasl=PLAIN\r\n");
    QVERIFY(g.server.waitForLine(QStringLiteral("CAP REQ :sasl")));
    g.server.send(":irc.test CAP tester ACK :sasl\r\n");
    QVERIFY(g.server.waitForLine(QStringLiteral("AUTHENTICATE PLAIN")));
    g.server.send("AUTHENTICATE +\r\n");
    QVERIFY(g.server.waitForLineStartingWith(QStringLiteral("AUTHENTICATE Ym9i")));
    g.server.send(":irc.test 904 tester :SASL authentication failed\r\n");
    QVERIFY(g.server.waitForLine(QStringLiteral("CAP END")));
    QVERIFY2(g.view.transcript.contains(QStringLiteral("*** Login failed: the account or the password is wrong (SASL "
                                                       "authentication failed). Going on without an account\r\n")),
             qPrintable(g.view.transcript));
}

void TstLogin::serverPasswordFirst()
{
    Harness h;
    h.session.reset();
    LoginOptions login;
    login.serverPasswordFile = h.secretFile(QStringLiteral("server"), "bob/local:sesame\r\n");
    Harness g(login);
    QVERIFY(g.connectAndRegister());
    QCOMPARE(g.server.lines.mid(0, 3), (QStringList{QStringLiteral("PASS bob/local:sesame"),
                                                    QStringLiteral("CAP LS 302"), QStringLiteral("NICK tester")}));
    QVERIFY(!g.told.join(u'\n').contains(u"sesame"));
    QVERIFY(!g.view.transcript.contains(u"sesame"));
}

void TstLogin::noCapRegistersAsBefore()
{
    Harness h;
    QVERIFY(h.connectAndRegister());
    h.server.send(":old.test 421 * CAP :Unknown command\r\n" + kMotd);
    QVERIFY(h.server.waitForLine(QStringLiteral("JOIN #Pakistan")));
    QVERIFY(!h.server.lines.contains(QStringLiteral("CAP END")));
    QVERIFY(!h.view.transcript.contains(u"421"));
}

void TstLogin::ircv3Lines()
{
    Harness h;
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.test CAP * LS :server-time batch standard-replies invite-notify\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :invite-notify server-time batch standard-replies")));
    h.server.send(":irc.test CAP * ACK :invite-notify server-time batch standard-replies\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));
    h.server.send(kMotd);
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

// A bouncer sends its welcome, the channel it holds and that channel's playback in one write: the lines after the
// end of the message of the day are the conversation's, shown with their times, not raw.
void TstLogin::playbackInTheWelcomesWrite()
{
    Harness h;
    QVERIFY(h.connectAndRegister());
    h.server.send(":irc.znc.in CAP unknown-nick LS :batch server-time\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP REQ :server-time batch")));
    h.server.send(":irc.znc.in CAP unknown-nick ACK :server-time batch\r\n");
    QVERIFY(h.server.waitForLine(QStringLiteral("CAP END")));

    const QDateTime said = QDateTime::currentDateTimeUtc().addSecs(-600);
    const QString stamp = said.toLocalTime().date() == QDate::currentDate()
                              ? said.toLocalTime().toString(u"[HH:mm] ")
                              : said.toLocalTime().toString(u"[yyyy-MM-dd HH:mm] ");
    h.server.send(kMotd + kJoin + ":znc.in BATCH +p1 znc.in/playback #Pakistan\r\n@batch=p1;time=" +
                  said.toString(Qt::ISODateWithMs).toUtf8() +
                  " :opper!o@h PRIVMSG #Pakistan :said while away\r\n:znc.in BATCH -p1\r\n");
    QVERIFY(waitFor([&] { return h.view.transcript.contains(u"End of playback"); }, 5000));
    const QString expected = QStringLiteral("*** Playback of #Pakistan\r\n") + stamp +
                             QStringLiteral("<opper>said while away\r\n*** End of playback\r\n");
    QVERIFY2(h.view.transcript.endsWith(expected), qPrintable(h.view.transcript));
    QVERIFY2(!h.view.transcript.contains(u"@batch"), qPrintable(h.view.transcript));
    QVERIFY2(h.view.transcript.contains(u":irc.test 376 tester :End of message of the day.\r\n"),
             qPrintable(h.view.transcript));
}

QTEST_MAIN(TstLogin)
#include "tst_login.moc"
