#include "eventwait.h"
#include "sessionharness.h"

#include "irc/servertime.h"
#include "net/socketcontrol.h"
#include "session/chatsession.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <sys/socket.h>

#include <memory>

namespace {

const QByteArray kWelcome = serverspeak::welcome();
const QByteArray kJoin = serverspeak::joinAnswer("Pakistan");
const QString kClosed = QStringLiteral("Remote host closed the connection");
// What follows a loss: the first try again, 10 s on (the harness's schedule has no jitter).
const ChatEvent kNextTry = event::ReconnectWait{.seconds = 10, .attempt = 2};
const ChatEvent kConnecting = event::Connecting{.host = QStringLiteral("127.0.0.1")};

// How many connection losses the view was told of.
qsizetype losses(const FakeView& view)
{
    return view.eventsOf<event::Disconnected>().size();
}

bool addressSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The resident memory of this process, in KiB.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Ends the connection with a reset: no FIN, and whatever the client had not read is lost.
void reset(QTcpSocket* socket)
{
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket->abort();
}

// A session whose registration pauses take no time, with \a extraRows in its server table before the
// scripted server's row; the floods here take a while to handle.
ScriptedSessionSetup faultSetup(const QList<ServerRow>& extraRows = {})
{
    return {.extraRows = extraRows, .pauses = ScriptedSessionSetup::Pauses::Instant, .syncTimeoutMs = 20000};
}

// The window after a fault that was reported: Close restores it, says nothing more, and a new Connect
// registers and talks again.
void closeAndConnectAgain(Harness& h)
{
    const qsizetype before = h.view.events.size();
    h.session->closeClicked();
    QVERIFY(!h.view.connectedLayout);
    QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Closed));
    QCOMPARE(h.view.kinds(before), QStringList{});

    h.view.server = h.label;
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.view.connectedLayout);
    QCOMPARE(h.view.latest(1), described({kConnecting}));
    const int joins = h.lineCount(QStringLiteral("JOIN #Pakistan"));
    QVERIFY(h.sync(kWelcome));
    QCOMPARE(h.lineCount(QStringLiteral("JOIN #Pakistan")), joins + 1);
    // Nothing of the old connection's last, unfinished line is glued to the new one's first.
    const QString connecting = QStringLiteral("*** Connecting to 127.0.0.1\r\n");
    const QString shown = h.view.transcript.mid(h.view.transcript.lastIndexOf(connecting) + connecting.size());
    QVERIFY2(shown.startsWith(QString::fromUtf8(kWelcome)),
             qPrintable(shown.left(200).toUtf8().toPercentEncoding(" :!@#")));
    h.session->closeClicked();
}

ChatEvent privmsg(const QByteArray& text)
{
    return event::Message{.nick = QStringLiteral("opper"), .text = QString::fromUtf8(text)};
}

QByteArray fromOpper(const QByteArray& text)
{
    return ":opper!~john@localhost PRIVMSG #Pakistan :" + text + "\r\n";
}

// A chat server for many connections in a row: it counts those that registered (sent NICK and USER), answers
// nothing, and lets each connection go when the client does.
class CountingServer : public QObject {
    Q_OBJECT
public:
    CountingServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto* seen = new int(0); // bit 1: NICK, bit 2: USER
                auto* buffer = new QByteArray;
                connect(socket, &QObject::destroyed, this, [seen, buffer] {
                    delete seen;
                    delete buffer;
                });
                connect(socket, &QIODevice::readyRead, this, [this, socket, seen, buffer] {
                    *buffer += socket->readAll();
                    for (qsizetype lf; (lf = buffer->indexOf('\n')) >= 0; buffer->remove(0, lf + 1)) {
                        const QByteArray line = buffer->left(lf);
                        const int before = *seen;
                        *seen |= line.startsWith("NICK ") ? 1 : line.startsWith("USER ") ? 2 : 0;
                        if (before != 3 && *seen == 3) {
                            ++registrations;
                            emit registered();
                        }
                    }
                });
                connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QAbstractSocket::readChannelFinished, socket, &QAbstractSocket::disconnectFromHost);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    int registrations = 0;

signals:
    void registered();

private:
    QTcpServer m_server;
};

} // namespace

/*!
    What the client does when the chat server misbehaves or the network fails: it never crashes, keeps what
    was said before the fault, reports the end of the connection once, and the window stays usable: Close
    restores it and a new Connect works.
*/
class TestServerFaults : public QObject {
    Q_OBJECT
private slots:
    void serverFault_data();
    void serverFault();
    void endlessLineStaysBounded_data();
    void endlessLineStaysBounded();
    void namesReplyOfThirtyThousand();
    void playbackBatches_data();
    void playbackBatches();
    void silentServer();
    void closeWhileConnecting();
    void connectionFails_data();
    void connectionFails();
    void thousandConnectCloseCycles();
};

// clang-format off
void TestServerFaults::serverFault_data()
{
    QTest::addColumn<QByteArray>("sent");   // after the join; the client has read it all before the end comes
    QTest::addColumn<QByteArray>("tail");   // sent just before the end
    QTest::addColumn<bool>("resets");       // the end is a reset instead of a close
    QTest::addColumn<QList<ChatEvent>>("shown"); // what the session shows before the report
    QTest::addColumn<QString>("report");          // the reason the loss is reported with

    const QByteArray whole = fromOpper("a whole line");
    const QByteArray half = ":opper!~john@localhost PRIVMSG #Pakistan :half a li";
    // A line that the server did not finish is not shown as if it were whole.
    QTest::newRow("closes in the middle of a line") << whole << half << false << QList<ChatEvent>{privmsg("a whole line")} << kClosed;
    QTest::newRow("closes after an ERROR")
        << whole + "ERROR :Closing Link: localhost.localdomain (Ping timeout: 60 seconds)\r\n" << QByteArray() << false
        << QList<ChatEvent>{privmsg("a whole line")}
        << "Closing Link: localhost.localdomain (Ping timeout: 60 seconds)";
    QTest::newRow("resets the connection") << whole << QByteArray() << true << QList<ChatEvent>{privmsg("a whole line")} << kClosed;
    QTest::newRow("resets in the middle of a line") << whole << half << true << QList<ChatEvent>{privmsg("a whole line")} << kClosed;

    // Invalid UTF-8 is read as Windows-1252, byte by byte; nothing is dropped but control characters.
    QTest::newRow("invalid UTF-8")
        << fromOpper("caf\xe9") + fromOpper("\xc3\x28 lone lead") + fromOpper("\x80\xbf lone continuations") +
               fromOpper("\xc0\xaf overlong") + fromOpper("\xf5\x80\x80\x80 past U+10FFFF") +
               fromOpper("\xed\xa0\x80 surrogate") + fromOpper("\xe2\x82 cut short")
        << QByteArray() << false
        << QList<ChatEvent>{privmsg("café"), privmsg("Ã( lone lead"), privmsg("€¿ lone continuations"),
                            privmsg("À¯ overlong"), privmsg("õ€€€ past U+10FFFF"), privmsg("í\u00a0€ surrogate"),
                            privmsg("â‚ cut short")}
        << kClosed;
    const QByteArray nul(1, '\0');
    QTest::newRow("NUL bytes")
        << fromOpper("a" + nul + "b") + ":op" + nul + "per!~john@localhost PRIVMSG #Pakistan :x\r\n" + nul + nul +
               "\r\n" + ":z!x PRIVMSG #Pakistan :" + nul + "\r\n"
        << nul + nul << false
        << QList<ChatEvent>{privmsg("a" + nul + "b"), event::Message{.nick = QString::fromLatin1("op" + nul + "per"), .text = "x"},
                            event::Message{.nick = QStringLiteral("z"), .text = nul}}
        << kClosed;

    const QByteArray head = ":opper!~john@localhost PRIVMSG #Pakistan :";
    const QByteArray fill512 = QByteArray("512 ").repeated(200).left(512 - 2 - head.size());
    QTest::newRow("512-byte line") << fromOpper(fill512) << QByteArray() << false << QList<ChatEvent>{privmsg(fill512)} << kClosed;
    const QByteArray fill8k = QByteArray("8 KiB line ").repeated(800).left(8192 - 2 - head.size());
    QTest::newRow("8 KiB line") << fromOpper(fill8k) << QByteArray() << false << QList<ChatEvent>{privmsg(fill8k)} << kClosed;

    QByteArray mebibyte;
    QList<ChatEvent> shown;
    for (int i = 0; mebibyte.size() < 1024 * 1024; ++i) {
        const QByteArray text = "line " + QByteArray::number(i) + " of a flood that comes in one write";
        mebibyte += fromOpper(text);
        shown << privmsg(text);
    }
    QTest::newRow("1 MiB arrival of lines") << mebibyte << QByteArray() << false << shown << kClosed;
    // A line past 64 KiB is cut there: the first 64 KiB are the message, marked as cut; the rest is dropped.
    const QByteArray huge = QByteArray("x").repeated(1024 * 1024);
    QTest::newRow("1 MiB line") << head + huge + "\r\n" + whole << QByteArray() << false
                                << QList<ChatEvent>{privmsg(huge.left(64 * 1024 - head.size()) + "\u2026 [cut]"),
                                                    privmsg("a whole line")}
                                << kClosed;
}
// clang-format on

void TestServerFaults::serverFault()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, tail);
    QFETCH(bool, resets);
    QFETCH(QList<ChatEvent>, shown);
    QFETCH(QString, report);

    Harness h(faultSetup());
    QVERIFY(h.joinChannel());
    const qsizetype before = h.view.events.size();
    QVERIFY(h.sync(sent));
    if (!tail.isEmpty())
        h.server.send(tail);
    if (resets)
        reset(h.server.client());
    else
        h.server.closeClient();

    BREVLO_WAIT(losses(h.view) > 0, 20000);
    QCOMPARE(h.view.eventsFrom(before),
             described(shown + QList<ChatEvent>{event::Disconnected{.reason = report}, kNextTry}));
    QCoreApplication::processEvents();
    QCOMPARE(losses(h.view), 1);
    QVERIFY(h.view.connectedLayout);     // the user leaves with Close, or the session tries again
    QVERIFY(h.view.members().isEmpty()); // no longer known
    closeAndConnectAgain(h);
}

// clang-format off
void TestServerFaults::endlessLineStaysBounded_data()
{
    QTest::addColumn<bool>("registered");
    // During registration every chunk is echoed raw; after it the line is a channel message. Either way the
    // line is shown once, cut at 64 KiB and marked, and the rest of it is dropped as it comes.
    QTest::newRow("during registration") << false;
    QTest::newRow("in the channel") << true;
}
// clang-format on

void TestServerFaults::endlessLineStaysBounded()
{
    QFETCH(bool, registered);
    Harness h(faultSetup());
    if (registered)
        QVERIFY(h.joinChannel());
    else
        QVERIFY(h.connectAndRegister());
    QTcpSocket* peer = h.server.client();
    const qsizetype shownBefore = h.view.transcript.size();

    // 64 MiB without a line end, written as the socket takes it, while the client's memory is watched.
    constexpr qint64 kTotal = 64 * 1024 * 1024;
    const QByteArray slice = QByteArray("endless ").repeated(8 * 1024);
    peer->write(":opper!~john@localhost PRIVMSG #Pakistan :");
    qint64 written = 0;
    qint64 sentWhenTyped = -1;
    qint64 sentWhenReceived = -1;
    const qint64 baseline = residentKiB();
    qint64 peak = baseline;
    const auto feed = [&] {
        peak = std::max(peak, residentKiB());
        while (written < kTotal && peer->bytesToWrite() < 4 * slice.size()) {
            peer->write(slice);
            written += slice.size();
        }
        // Half way, the user types a line (one that needs no channel, as registration may not be over): it goes
        // out while the flood goes on.
        if (sentWhenTyped < 0 && written >= kTotal / 2) {
            sentWhenTyped = written;
            QTimer::singleShot(0, h.session.get(), [&] {
                h.view.outgoing = QStringLiteral("/msg opper still here");
                h.view.enter();
            });
        }
    };
    h.server.onLine = [&](const QString& line) {
        if (line == QStringLiteral("PRIVMSG opper :still here"))
            sentWhenReceived = written;
    };
    const QMetaObject::Connection pacing = connect(peer, &QIODevice::bytesWritten, peer, feed);
    feed();
    QVERIFY(waitFor([&] { return written >= kTotal && peer->bytesToWrite() == 0; }, 240000));
    disconnect(pacing);

    QVERIFY2(sentWhenReceived > 0 && sentWhenReceived < kTotal,
             qPrintable(QStringLiteral("the typed line came after %1 of %2 bytes").arg(sentWhenReceived).arg(kTotal)));
    QCOMPARE(h.view.transcript.count(QStringLiteral("still here\r\n")), 1);
    QCOMPARE(h.view.transcript.count(QStringLiteral("\u2026 [cut]\r\n")), 1);
    QVERIFY(h.view.transcript.size() - shownBefore < 66 * 1024);
    if (registered)
        QVERIFY(h.view.transcript.contains(QStringLiteral("<opper>endless endless")));
    qInfo("resident memory during the endless line: at most %lld KiB more than before it", peak - baseline);
    if (!addressSanitized()) {
        // The client keeps at most one line's worth (64 KiB) and one read of the flood, never the flood.
        QVERIFY2(peak - baseline < 16 * 1024,
                 qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(peak - baseline)));
    }

    // The line ends; the client reads on as before, and the close is reported once.
    QVERIFY(h.sync("\r\n" + (registered ? fromOpper("after the flood") : kWelcome + kJoin)));
    if (registered)
        QCOMPARE(h.view.latest(1), described({privmsg("after the flood")}));
    else
        QVERIFY(h.session->namesDone());
    h.server.closeClient();
    const QStringList closed = described({event::Disconnected{.reason = kClosed}, kNextTry});
    BREVLO_WAIT(h.view.latest(2) == closed, 20000);
    QCOMPARE(losses(h.view), 1);
    closeAndConnectAgain(h);
}

void TestServerFaults::namesReplyOfThirtyThousand()
{
    Harness h(faultSetup());
    QVERIFY(h.connectAndRegister());
    QVERIFY(h.sync(kWelcome));

    // As servers send a big channel: 353 lines of at most 400 bytes, in one flood, then 366.
    QStringList nicks;
    QByteArray reply;
    QByteArray line;
    const QByteArray head = ":ngircd.test 353 tester = #Pakistan :";
    for (int i = 0; i < 30000; ++i) {
        const QByteArray nick = (i % 7 == 0 ? "@" : i % 5 == 0 ? "+" : "") + QByteArray("user") + QByteArray::number(i);
        if (line.size() + nick.size() + 1 > 400 - head.size() - 2) {
            reply += head + line.trimmed() + "\r\n";
            line.clear();
        }
        line += nick + ' ';
        nicks << QString::fromLatin1(nick);
    }
    reply += head + line.trimmed() + "\r\n:ngircd.test 366 tester #Pakistan :End of NAMES list\r\n";
    QVERIFY(h.sync(reply));
    QVERIFY(h.session->namesDone());
    QCOMPARE(h.view.members().size(), 30000);
    QCOMPARE(h.view.members(), nicks);
    QCOMPARE(h.session->memberIndex(), 0);

    // The list still follows the channel.
    QVERIFY(h.sync(":user29999!~u@h QUIT :bye\r\n:new!~u@h JOIN :#Pakistan\r\n"));
    QCOMPARE(h.view.members().size(), 30000);
    QCOMPARE(h.view.members().last(), QStringLiteral("new"));
    QVERIFY(!h.view.members().contains(QStringLiteral("user29999")));
}

// clang-format off
void TestServerFaults::playbackBatches_data()
{
    // %1 stands for a time two hours before now, as the tag gives it, a stamp of "[T] " for the one it is shown with.
    QTest::addColumn<QByteArray>("lines");   // after the join of #Pakistan, whose names are tester @opper bob
    QTest::addColumn<QString>("ending");     // then: "drop" the server closes, "close" the user does
    QTest::addColumn<QList<ChatEvent>>("shown");
    QTest::addColumn<QStringList>("members"); // at the end

    const QStringList now{"tester", "@opper", "bob"};
    // What a bouncer keeps of a channel: who came, went and was renamed or kicked, the user too.
    const QByteArray membership = ":old!o@h JOIN :#Pakistan\r\n"
                                  ":bob!b@h PART #Pakistan :later\r\n"
                                  ":opper!o@h QUIT :gone\r\n"
                                  ":bob!b@h NICK :robert\r\n"
                                  ":opper!o@h KICK #Pakistan tester :back then\r\n"
                                  ":tester!j@h PART #Pakistan :away\r\n"
                                  ":tester!j@h NICK :other\r\n"
                                  ":x!x@h JOIN :#Muslims\r\n";
    const auto membershipShown = [](const QString& stamp) {
        QList<ChatEvent> shown{event::Joined{.nick = "old"},
                               event::Left{.nick = "bob", .channel = "#Pakistan", .reason = "later"},
                               event::Left{.nick = "opper"},
                               event::NickChanged{.nick = "bob", .newNick = "robert"},
                               event::Kicked{.by = "opper", .nick = "tester", .channel = "#Pakistan", .reason = "back then", .own = true},
                               event::Left{.nick = "tester", .channel = "#Pakistan", .reason = "away", .own = true},
                               event::NickChanged{.nick = "tester", .newNick = "other", .own = true}};
        for (ChatEvent& one : shown)
            one.stamp = stamp;
        return shown;
    };
    const ChatEvent playback = event::PlaybackStart{.channel = "#Pakistan"};
    const ChatEvent end = event::PlaybackEnd{};
    const auto bob = [](const QString& text) { return ChatEvent(event::Message{.nick = "bob", .text = text}); };
    const ChatEvent opperLeft = event::Left{.nick = "opper"};
    const auto tagged = [](const QByteArray& lines, const QByteArray& tags) {
        QByteArray out;
        for (const QByteArray& line : lines.split('\n')) {
            if (!line.isEmpty())
                out += "@" + tags + " " + line + "\n";
        }
        return out;
    };
    QTest::newRow("a bouncer's playback of joins, parts, quits, nicks and kicks")
        << ":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n" + tagged(membership, "batch=z1;time=%1") +
               ":irc.test BATCH -z1\r\n:bob!b@h PRIVMSG #Pakistan :live\r\n"
        << QString() << QList<ChatEvent>{playback} + membershipShown("[T] ") + QList<ChatEvent>{end, bob("live")}
        << now;
    QTest::newRow("the same lines with their earlier times, in no batch")
        << tagged(membership, "time=%1") << QString() << membershipShown("[T] ") << now;
    QTest::newRow("the same lines in a playback, without times")
        << ":irc.test BATCH +h1 chathistory #Pakistan\r\n" + tagged(membership, "batch=h1") + ":irc.test BATCH -h1\r\n"
        << QString() << QList<ChatEvent>{playback} + membershipShown({}) + QList<ChatEvent>{end}
        << now;
    QTest::newRow("a live quit in a netsplit batch still leaves")
        << QByteArray(":irc.test BATCH +n1 netsplit irc.a irc.b\r\n@batch=n1 :opper!o@h QUIT :irc.a irc.b\r\n"
                      ":irc.test BATCH -n1\r\n")
        << QString() << QList<ChatEvent>{opperLeft} << QStringList{"tester", "bob"};

    QTest::newRow("a batch inside the playback, closed")
        << QByteArray(":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      "@batch=z1 :irc.test BATCH +h1 chathistory #Pakistan\r\n"
                      "@batch=h1 :bob!b@h PRIVMSG #Pakistan :inner\r\n"
                      "@batch=h1 :opper!o@h QUIT :inner\r\n"
                      ":irc.test BATCH -h1\r\n"
                      "@batch=z1 :opper!o@h PRIVMSG #Pakistan :outer\r\n"
                      ":irc.test BATCH -z1\r\n")
        << QString()
        << QList<ChatEvent>{playback, bob("inner"), opperLeft, event::Message{.nick = "opper", .text = "outer"}, end}
        << now;
    QTest::newRow("a batch inside the playback, never closed: it ends with the outermost")
        << QByteArray(":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      "@batch=z1 :irc.test BATCH +h1 chathistory #Pakistan\r\n"
                      "@batch=h1 :bob!b@h PRIVMSG #Pakistan :inner\r\n"
                      ":irc.test BATCH -z1\r\n"
                      "@batch=h1 :opper!o@h QUIT :after its end\r\n"
                      ":irc.test BATCH -h1\r\n")
        << QString() << QList<ChatEvent>{playback, bob("inner"), end, opperLeft}
        << QStringList{"tester", "bob"};
    QByteArray deep = ":irc.test BATCH +d0 znc.in/playback #Pakistan\r\n";
    for (int i = 1; i < 100; ++i)
        deep += "@batch=d" + QByteArray::number(i - 1) + " :irc.test BATCH +d" + QByteArray::number(i) + " chathistory #Pakistan\r\n";
    QTest::newRow("a hundred batches, each inside the one before")
        << deep + "@batch=d5 :bob!b@h PRIVMSG #Pakistan :deep\r\n:irc.test BATCH -d0\r\n"
        << QString() << QList<ChatEvent>{playback, bob("deep"), end} << now;
    QTest::newRow("a playback never closed, then another")
        << QByteArray(":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      "@batch=z1 :bob!b@h PRIVMSG #Pakistan :first\r\n"
                      ":irc.test BATCH +z2 znc.in/playback #Muslims\r\n"
                      "@batch=z2 :bob!b@h PRIVMSG #Muslims :second\r\n"
                      ":irc.test BATCH -z2\r\n"
                      ":irc.test BATCH -z1\r\n"
                      "@batch=z1 :opper!o@h QUIT :after its end\r\n")
        << QString()
        << QList<ChatEvent>{playback, bob("first"), end, event::PlaybackStart{.channel = "#Muslims"},
                            event::Message{.nick = "bob", .otherChannel = "#Muslims", .text = "second"}, end, opperLeft}
        << QStringList{"tester", "bob"};
    QTest::newRow("the end of a batch never opened")
        << QByteArray(":irc.test BATCH -z9\r\n:irc.test BATCH -\r\n:irc.test BATCH +\r\n"
                      ":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      ":irc.test BATCH -z9\r\n"
                      "@batch=z1 :bob!b@h PRIVMSG #Pakistan :still in it\r\n"
                      ":irc.test BATCH -z1\r\n:irc.test BATCH -z1\r\n:bob!b@h PRIVMSG #Pakistan :live\r\n")
        << QString() << QList<ChatEvent>{playback, bob("still in it"), end, bob("live")}
        << now;
    QTest::newRow("a playback never closed, when the server closes")
        << QByteArray(":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      "@batch=z1 :bob!b@h PRIVMSG #Pakistan :first\r\n")
        << "drop"
        << QList<ChatEvent>{playback, bob("first"), end, event::Disconnected{.reason = kClosed},
                            event::ReconnectWait{.seconds = 10, .attempt = 2}}
        << QStringList();
    QTest::newRow("a playback never closed, when the user closes")
        << QByteArray(":irc.test BATCH +z1 znc.in/playback #Pakistan\r\n"
                      "@batch=z1 :bob!b@h PRIVMSG #Pakistan :first\r\n")
        << "close" << QList<ChatEvent>{playback, bob("first"), end} << now;
}
// clang-format on

void TestServerFaults::playbackBatches()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, ending);
    QFETCH(QList<ChatEvent>, shown);
    QFETCH(QStringList, members);

    Harness h(faultSetup());
    QVERIFY(h.joinChannel(serverspeak::joinAnswer("Pakistan", "tester @opper bob")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime said = now.addSecs(-7200);
    const QString stamp = irc::timePrefix(said, now);
    QVERIFY(!stamp.isEmpty());
    const qsizetype before = h.view.events.size();
    QVERIFY(h.sync(lines.replace("%1", said.toString(Qt::ISODateWithMs).toUtf8())));
    if (ending == u"drop")
        QVERIFY(h.drop());
    else if (ending == u"close")
        h.session->closeClicked();
    for (ChatEvent& expected : shown) {
        if (expected.stamp == u"[T] ")
            expected.stamp = stamp;
    }
    QCOMPARE(h.view.eventsFrom(before), described(shown));
    QCOMPARE(h.view.members(), members);
    if (ending.isEmpty()) {
        // The channel is still the user's, by the nick the server knows now.
        QVERIFY(h.session->inChannel());
        QCOMPARE(h.view.nicksShown.last(), QStringLiteral("tester"));
        QCOMPARE(h.type(QStringLiteral("still here")), QStringList{QStringLiteral("PRIVMSG #Pakistan :still here")});
    }
}

void TestServerFaults::silentServer()
{
    // The server takes the connection and never says a word.
    Harness h(faultSetup());
    QVERIFY(h.connectAndRegister());
    QCOMPARE(h.view.eventsFrom(0), described({kConnecting}));
    QVERIFY(h.view.connectedLayout);
    QVERIFY(!h.session->registered());

    // The window stays usable, and says plainly that a typed line reaches nobody yet; it stays in the box.
    h.view.outgoing = QStringLiteral("anyone?");
    h.view.enter();
    QCOMPARE(h.view.eventsFrom(0), described({kConnecting, event::NoChannelYet{}}));
    QCOMPARE(h.view.outgoing, QStringLiteral("anyone?"));

    // Close says goodbye and reports nothing; a new Connect registers again.
    h.session->closeClicked();
    QVERIFY(h.server.waitForLine(QStringLiteral("QUIT :Brevlo available at https://brevlo.org")));
    QVERIFY(!h.view.connectedLayout);
    QCOMPARE(losses(h.view), 0);
    QVERIFY(h.connectAndRegister());
    QCOMPARE(h.lineCount(QStringLiteral("NICK tester")), 2);
    h.session->closeClicked();
}

void TestServerFaults::closeWhileConnecting()
{
    // Close at once, while the host is still being looked up (a few times: the lookup is quick), then while the
    // connection is being made.
    Harness h(faultSetup());
    constexpr int kTries = 20;
    for (int i = 0; i < kTries; ++i) {
        h.view.connectClicked();
        h.session->closeClicked();
        QVERIFY(!h.view.connectedLayout);
        QCOMPARE(winsockOf(*h.session).state(), int(SocketControl::Closed));
    }
    QVERIFY(h.connectAndRegister());
    h.session->closeClicked();
    BREVLO_WAIT(!h.server.hasClient());
    QCOMPARE(h.view.eventsFrom(0), described(QList<ChatEvent>(kTries + 1, kConnecting)));
    QCOMPARE(h.lineCount(QStringLiteral("NICK tester")), 1);

    // The window may also go while a connection is under way.
    h.view.connectClicked();
    h.session.reset();
}

// clang-format off
void TestServerFaults::connectionFails_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 0: a port where nothing listens
    QTest::addColumn<QString>("report"); // the reason the loss is reported with

    QTest::newRow("connection refused") << "127.0.0.1" << 0 << "Connection refused";
    QTest::newRow("connection refused, IPv6") << "::1" << 0 << "Connection refused";
    // The one name lookup that fails without asking any resolver: no name at all.
    QTest::newRow("host name lookup fails") << "" << 6667 << "Host not found";
}
// clang-format on

void TestServerFaults::connectionFails()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, report);

    const ServerRow failing{QStringLiteral("failing"), host, port ? port : int(unusedPort())};
    Harness h(faultSetup({failing}));
    h.view.server = failing.label;
    h.view.connectClicked();
    BREVLO_WAIT(losses(h.view) > 0, 20000);
    const QStringList reported = described({event::Disconnected{.reason = report}, kNextTry});
    QCOMPARE(h.view.eventsFrom(0), described({event::Connecting{.host = host}}) + reported);
    QCoreApplication::processEvents();
    QCOMPARE(losses(h.view), 1);
    QVERIFY(h.view.connectedLayout);
    QVERIFY(h.view.boxes.isEmpty());

    // A second try fails the same way, reported once more; then another server works.
    h.session->closeClicked();
    h.view.connectClicked();
    BREVLO_WAIT(losses(h.view) == 2, 20000);
    QCOMPARE(losses(h.view), 2);
    QCOMPARE(h.view.latest(2), reported); // the user's Connect started the schedule over
    closeAndConnectAgain(h);
    QCOMPARE(losses(h.view), 2);
}

// The sockets of closed connections are deleted from the event loop: deletes them now.
static void letRetiredConnectionsGo()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestServerFaults::thousandConnectCloseCycles()
{
    CountingServer server;
    FakeView view;
    SessionOptions options;
    view.server = QStringLiteral("local");
    options.servers.prepend({view.server, QStringLiteral("127.0.0.1"), server.port()});
    options.identPort = 0;
    options.pause = instantPause();
    ChatSession session(view, std::move(options));
    view.session = &session;
    QSignalSpy registered(&server, &CountingServer::registered);

    constexpr int kCycles = 1000;
    constexpr int kWarmUp = 100;
    qint64 afterWarmUp = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        view.connectClicked();
        QVERIFY2(registered.count() >= cycle || registered.wait(10000), qPrintable(QString::number(cycle)));
        session.closeClicked();
        QVERIFY(!view.connectedLayout);
        if (cycle == kWarmUp) {
            letRetiredConnectionsGo();
            afterWarmUp = residentKiB();
        }
    }
    QCOMPARE(server.registrations, kCycles);
    QCOMPARE(view.eventsOf<event::Connecting>().size(), kCycles);
    QCOMPARE(view.kinds().count(QStringLiteral("Connecting")), view.events.size()); // nothing else: no loss
    letRetiredConnectionsGo();
    const qint64 growth = residentKiB() - afterWarmUp;
    qInfo("resident memory after %d cycles: %lld KiB more than after %d", kCycles, growth, kWarmUp);
    if (!addressSanitized())
        QVERIFY2(growth < 5 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(growth)));
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
