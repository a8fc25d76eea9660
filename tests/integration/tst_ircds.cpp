// The real servers themselves, as the other integration tests meet them: each one starts, registers scripted
// clients (with and without MOTD, with the ping cookie), lets the channel's creator ban, relays a message.

#include "ircdserver.h"
#include "ircprobe.h"
#include "testneeds.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A QRegularExpression is not anchored by itself: callers write ^ and $ where the start or end of
// the line matters, and a pattern without them may hit in the middle.
QRegularExpression line(const QString& pattern)
{
    return QRegularExpression(pattern);
}

// For names put into a pattern: unescaped, the dot of a server name would match any character, so
// "a.b" would also accept "axb".
QString escaped(const QString& text)
{
    return QRegularExpression::escape(text);
}

} // namespace

// A test gets its server and probes from newServer() and newProbe() and keeps only references.
// Ownership stays here, so the objects outlive a check that fails and returns early, and their
// output can still be printed.
class TestIrcds : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void registration_data();
    void registration();
    void channel_data();
    void channel();

private:
    // The server and probes of the running test live until cleanup(), which shows them when the test failed
    // (QtTest cuts long failure messages).
    IrcdServer& newServer(const QString& kind, const QStringList& options = {});
    IrcProbe& newProbe(const QString& name);

    // Null until a test calls newServer(), which a skipped row never does.
    std::unique_ptr<IrcdServer> m_server;
    // Held by pointer so that a reference from newProbe() stays valid when the vector grows:
    // channel() uses its first probe after adding a second.
    std::vector<std::unique_ptr<IrcProbe>> m_probes;
};

// Only constructs the server; the caller starts it and checks the result. A second call within one
// test would destroy the server of the first.
IrcdServer& TestIrcds::newServer(const QString& kind, const QStringList& options)
{
    m_server = std::make_unique<IrcdServer>(kind, options);
    return *m_server;
}

IrcProbe& TestIrcds::newProbe(const QString& name)
{
    m_probes.push_back(std::make_unique<IrcProbe>(name));
    return *m_probes.back();
}

// QtTest calls this after each data row, also when the row failed or was skipped, so the next row
// begins with no server and no probes.
void TestIrcds::cleanup()
{
    if (QTest::currentTestFailed() && m_server) {
        QString text = m_server->describe() + u'\n';
        for (const auto& probe : m_probes)
            text += probe->transcript() + u'\n';
        text += QStringLiteral("server log (end):\n") + m_server->logTail(40);
        qInfo().noquote() << text;
    }
    // Probes go before the server, so none of them outlives the server it is connected to.
    m_probes.clear();
    m_server.reset();
}

void TestIrcds::registration_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("motdEnd"); // the numeric that ends the welcome

    // Three rows for each kind. 376 closes a MOTD and 422 says there is none, so only the
    // "--no-motd" row expects 422; the ping cookie leaves the MOTD in place.
    for (const QString& kind : IrcdServer::kinds()) {
        QTest::addRow("%s, MOTD", qPrintable(kind)) << kind << QStringList() << QStringLiteral("376");
        QTest::addRow("%s, no MOTD", qPrintable(kind))
            << kind << QStringList{QStringLiteral("--no-motd")} << QStringLiteral("422");
        QTest::addRow("%s, ping cookie", qPrintable(kind))
            << kind << QStringList{QStringLiteral("--ping-cookie")} << QStringLiteral("376");
    }
}

void TestIrcds::registration()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    QFETCH(QString, motdEnd);
    REQUIRE_OR_SKIP(IrcdServer::unavailableReason(kind));

    IrcdServer& server = newServer(kind, options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.port() != 0);
    QVERIFY(server.pid() > 0);

    IrcProbe& probe = newProbe(QStringLiteral("tester"));
    QVERIFY2(probe.connectTo(server.port()), qPrintable(probe.errorString()));
    // Started after the connection stands, so the time reported at the end covers registration
    // alone.
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(probe.registerAs(QStringLiteral("tester")), qPrintable(probe.errorString()));
    const qint64 registeredMs = clock.elapsed();
    QCOMPARE(probe.serverName(), server.serverName());

    const QString end =
        probe.waitForLine(line(QStringLiteral("^:%1 %2 tester ").arg(escaped(server.serverName()), motdEnd)));
    QVERIFY2(!end.isEmpty(), "see the transcript below");
    // The two numerics exclude each other: a row that expects 376 must not have received 422, and
    // the reverse. The check comes after the wait for the expected one, when the welcome is
    // complete.
    const QString otherEnd = motdEnd == QLatin1String("376") ? QStringLiteral("422") : QStringLiteral("376");
    QVERIFY2(probe.findLine(line(QStringLiteral("^\\S+ %1 ").arg(otherEnd))).isEmpty(), "see the transcript below");
    if (motdEnd == QLatin1String("376")) {
        QVERIFY2(!probe.findLine(line(QStringLiteral("^\\S+ 372 tester :.*Brevlo integration test server"))).isEmpty(),
                 "see the transcript below");
    }

    // With the cookie the server PINGs before 001, and registers the client only once it has the PONG.
    const qsizetype welcome = probe.receivedLines().indexOf(probe.findLine(line(QStringLiteral("^\\S+ 001 "))));
    // indexOf() gives -1 for a line that never came. With the lines NOTICE, PING, 001 the cookie
    // is at 1 and the welcome at 2, which passes the cookie row. In the other rows a PING may be
    // absent or follow 001, as an ordinary keepalive does.
    const qsizetype cookie = probe.receivedLines().indexOf(probe.findLine(line(QStringLiteral("^(:\\S+ )?PING "))));
    if (options.contains(QLatin1String("--ping-cookie")))
        QVERIFY2(cookie >= 0 && cookie < welcome, "see the transcript below");
    else
        QVERIFY2(cookie < 0 || cookie > welcome, "see the transcript below");

    qInfo("%s: started in %d ms, registered in %lld ms", qPrintable(server.describe()), server.startupMs(),
          registeredMs);
    QVERIFY2(probe.quit(QStringLiteral("done")), "see the transcript below");
}

void TestIrcds::channel_data()
{
    IrcdServer::addKindRows();
}

void TestIrcds::channel()
{
    QFETCH(QString, kind);
    REQUIRE_OR_SKIP(IrcdServer::unavailableReason(kind));

    IrcdServer& server = newServer(kind);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    IrcProbe& a = newProbe(QStringLiteral("opper"));
    IrcProbe& b = newProbe(QStringLiteral("visitor"));
    // Captures by reference, so each call reads the probes' errors as they are at that moment. The
    // returned bytes live until the end of the full expression, long enough for constData() in the
    // check.
    const auto why = [&] { return (a.errorString() + u' ' + b.errorString()).toUtf8(); };

    QVERIFY2(a.connectTo(server.port()), why().constData());
    QVERIFY2(a.registerAs(QStringLiteral("opper")), why().constData());
    QVERIFY2(a.join(QStringLiteral("#test")), why().constData());
    // The creator of the channel holds ops.
    QVERIFY2(!a.findLine(line(QStringLiteral("^\\S+ 353 opper [=*@] #test :(.* )?@opper( |$)"))).isEmpty(),
             why().constData());

    QVERIFY2(b.connectTo(server.port()), why().constData());
    QVERIFY2(b.registerAs(QStringLiteral("visitor")), why().constData());
    QVERIFY2(b.join(QStringLiteral("#test")), why().constData());
    // The colon before the last parameter is optional in IRC and servers differ in sending it,
    // hence ":?" here and in the patterns below.
    QVERIFY2(!a.waitForLine(line(QStringLiteral("^:visitor!\\S+@\\S+ JOIN :?#test$"))).isEmpty(), why().constData());

    a.send(QStringLiteral("PRIVMSG #test :hello from opper"));
    const QString relayed = b.waitForLine(line(QStringLiteral(" PRIVMSG #test :hello from opper$")));
    QVERIFY2(!relayed.isEmpty(), why().constData());
    QVERIFY2(relayed.contains(line(QStringLiteral("^:opper!~?\\w+@\\S+ PRIVMSG "))), why().constData());

    // The visitor has to be out of the channel before the ban: a JOIN from someone still in it
    // would not be put to the test.
    b.send(QStringLiteral("PART #test"));
    QVERIFY2(!b.waitForLine(line(QStringLiteral("^:visitor!\\S+ PART :?#test"))).isEmpty(), why().constData());
    QVERIFY2(!a.waitForLine(line(QStringLiteral("^:visitor!\\S+ PART :?#test"))).isEmpty(), why().constData());

    a.send(QStringLiteral("MODE #test +b visitor!*@*"));
    // Waiting for the MODE to come back proves that the ban stands before the visitor tries again.
    // The two probes have separate connections, so without this wait the JOIN could overtake the
    // ban.
    QVERIFY2(!a.waitForLine(line(QStringLiteral("^:opper!\\S+ MODE #test \\+b :?visitor!\\*@\\*$"))).isEmpty(),
             why().constData());

    QString reply;
    // Here join() has to fail, and the reply tells why: 474 is the refusal for a banned client, so
    // a timeout or another refusal does not pass.
    QVERIFY2(!b.join(QStringLiteral("#test"), 10000, &reply), why().constData());
    QVERIFY2(reply.contains(line(QStringLiteral("^:%1 474 visitor #test :").arg(escaped(server.serverName())))),
             qPrintable(reply));

    QVERIFY2(a.quit(), why().constData());
    QVERIFY2(b.quit(), why().constData());
}

BREVLO_TEST_GUILESS_MAIN(TestIrcds)
#include "tst_ircds.moc"
