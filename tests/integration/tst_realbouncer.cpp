#include "loginsetup.h"

#include <QtTest>

using namespace realclient;
using namespace logins;

/*!
    The ZNC bouncer (Debian's znc) in front of InspIRCd: the client logs in with the server password
    "user/network:password" from --server-password-file, and what was said in the channel while no client was
    attached is played back to it with the time it was said.
*/
class TestRealBouncer : public QObject {
    Q_OBJECT
private slots:
    void serverPasswordAndPlayback();
};

void TestRealBouncer::serverPasswordAndPlayback()
{
    // ZNC's clock ten minutes behind: the line it keeps is stamped as said ten minutes ago.
    constexpr int kOffset = 600;
    RealSession session(QStringLiteral("inspircd"), {.serverOptions = {QStringLiteral("--no-ident")}});
    const QStringList bouncerOptions{QStringLiteral("--clock-offset"), QString::number(kOffset)};
    for (const QString& why : {IrcdServer::unavailableReason(QStringLiteral("inspircd")),
                               IrcdServer::unavailableReason(QStringLiteral("znc"), bouncerOptions)})
        QVERIFY2(why.isEmpty(), qPrintable(why));
    SESSION_STEP(session.startServer());
    SESSION_STEP(session.readyOpper());

    IrcdServer bouncer(QStringLiteral("znc"), bouncerOptions + QStringList{QStringLiteral("--upstream"),
                                                                           QString::number(session.server.port())});
    QVERIFY2(bouncer.start(), qPrintable(bouncer.errorString()));
    // ZNC connects by itself, as the user's nick, and joins the channel.
    SESSION_STEP(session.waitForJoin(QStringLiteral("tester"), 60000));

    const QDateTime before = QDateTime::currentDateTime();
    session.opper.send(QStringLiteral("PRIVMSG #Pakistan :said while you were away"));
    session.opper.send(QStringLiteral("PING :kept"));
    QVERIFY(!session.opper.waitForLine(QRegularExpression(QStringLiteral(" PONG \\S+ :?kept$"))).isEmpty());
    const QDateTime after = QDateTime::currentDateTime();

    QTemporaryDir secrets;
    QVERIFY(secrets.isValid());
    const QString passwordFile =
        writeSecret(secrets, QStringLiteral("bouncer"),
                    QStringLiteral("%1/%2:%3")
                        .arg(bouncer.value(QStringLiteral("ZNC_USER")), bouncer.value(QStringLiteral("ZNC_NETWORK")),
                             bouncer.value(QStringLiteral("ZNC_PASSWORD"))));
    QVERIFY(!passwordFile.isEmpty());
    QString error;
    session.window = windowFor({QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(bouncer.port()),
                                QStringLiteral("--server-password-file"), passwordFile},
                               &error);
    QVERIFY2(session.window, qPrintable(error));
    session.connectWindow();
    DocChat& window = *session.window;

    const QString away = QStringLiteral("<opper>said while you were away");
    const bool played = waitForTranscript(window, away, 1, 30000);
    QVERIFY2(played, qPrintable(transcript(window) + u'\n' + bouncer.logTail()));
    const QString line = lineEndingWith(window, away);
    const QStringList stamps = stampsBetween(before, after, kOffset);
    QVERIFY2(stamps.contains(line.chopped(away.size())),
             qPrintable(QStringLiteral("%1 (stamps expected: %2)").arg(line, stamps.join(u'|'))));

    // Through the bouncer the client is in the channel: what it says reaches the others.
    window.txtOutgoing()->setText(QStringLiteral("back again"));
    QTest::keyClick(window.txtOutgoing(), Qt::Key_Return);
    QVERIFY(
        !session.opper.waitForLine(QRegularExpression(QStringLiteral("^:tester!\\S+ PRIVMSG #Pakistan :back again$")))
             .isEmpty());
    QCOMPARE(session.sentStartingWith(QStringLiteral("PASS ")), 1);
    QVERIFY2(!transcript(window).contains(bouncer.value(QStringLiteral("ZNC_PASSWORD"))),
             qPrintable(transcript(window)));
}

QTEST_MAIN(TestRealBouncer)
#include "tst_realbouncer.moc"
