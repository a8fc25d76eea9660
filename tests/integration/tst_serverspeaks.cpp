#include "realclient.h"

#include <QtTest>

using namespace realclient;

namespace {

// A line the client sent, as a member of the channel sees it: ":<nick>!user@host <rest>".
QRegularExpression fromClient(const QString& nick, const QString& rest)
{
    return QRegularExpression(QStringLiteral("^:") + QRegularExpression::escape(nick) + QStringLiteral("!\\S+ ") +
                              rest);
}

void typeLine(DocChat& window, const QString& text)
{
    window.txtOutgoing()->setText(text);
    QTest::keyClick(window.txtOutgoing(), Qt::Key_Return);
}

} // namespace

/*!
    What the real servers and their other users say reaches the user, and the member list follows it: a nick
    that is taken, private messages, notices, CTCP, a rename, a MODE, two kicks and a moderated channel.
*/
class TestServerSpeaks : public QObject {
    Q_OBJECT
private slots:
    void serverSpeaks_data();
    void serverSpeaks();
};

// clang-format off
void TestServerSpeaks::serverSpeaks_data()
{
    IrcdServer::addKindRows();
}
// clang-format on

void TestServerSpeaks::serverSpeaks()
{
    QFETCH(QString, kind);

    RealSession session(kind);
    PREPARE_SESSION(session);
    IrcProbe& opper = session.opper;
    IrcProbe muslim(QStringLiteral("muslim"));
    QVERIFY2(session.ready(muslim, QStringLiteral("muslim"), {QStringLiteral("#Muslims")}),
             qPrintable(muslim.errorString()));
    muslim.send(QStringLiteral("MODE #Muslims +m"));
    QVERIFY(!muslim.waitForLine(QRegularExpression(QStringLiteral(" MODE #Muslims :?\\+m"))).isEmpty());
    // Someone holds the nick the user types.
    IrcProbe holder(QStringLiteral("holder"));
    QVERIFY2(session.ready(holder, QStringLiteral("tester"), {}), qPrintable(holder.errorString()));

    // The user gets a working nick, and is told so.
    DocChat& window = session.connectWindow();
    SESSION_STEP(session.waitForJoin(QStringLiteral("tester_")));
    QVERIFY(transcript(window).contains(QStringLiteral("*** Nickname tester is already in use; trying tester_\n")));
    QCOMPARE(window.session().nickInUse(), QStringLiteral("tester_"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** Now talking in #Pakistan")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@opper")}));
    typeLine(window, QStringLiteral("hello all"));
    QVERIFY(!opper.waitForLine(fromClient(QStringLiteral("tester_"), QStringLiteral("PRIVMSG #Pakistan :hello all$")))
                 .isEmpty());
    QVERIFY(transcript(window).contains(QStringLiteral("<tester_>hello all\n")));

    IrcProbe third(QStringLiteral("third"));
    QVERIFY(session.ready(third, QStringLiteral("third"), {QStringLiteral("#Pakistan")}));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@opper"), QStringLiteral("third")}));

    // Private message, notice, action.
    opper.send(QStringLiteral("PRIVMSG tester_ :are you there?"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*opper* are you there?\n")));
    opper.send(QStringLiteral("NOTICE tester_ :psst"));
    QVERIFY(waitForTranscript(window, QStringLiteral("-opper- psst\n")));
    opper.send(QStringLiteral("NOTICE #Pakistan :to all"));
    QVERIFY(waitForTranscript(window, QStringLiteral("-opper- to all\n")));
    opper.send(QStringLiteral("PRIVMSG #Pakistan :\x01"
                              "ACTION waves\x01"));
    QVERIFY(waitForTranscript(window, QStringLiteral("* opper waves\n")));

    // CTCP VERSION: the NOTICE reply reaches the asker, and nothing shows.
    opper.send(QStringLiteral("PRIVMSG tester_ :\x01VERSION\x01"));
    const QString reply = opper.waitForLine(
        QRegularExpression(QStringLiteral("^:tester_!\\S+ NOTICE opper :\x01VERSION Brevlo \\S+\x01$")));
    QVERIFY2(!reply.isEmpty(), qPrintable(opper.transcript()));
    QVERIFY(!transcript(window).contains(QStringLiteral("VERSION")));

    // A rename keeps the prefix; op given; a kick of another member, then of the user.
    opper.send(QStringLiteral("NICK chief"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** opper is now known as chief\n")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@chief"), QStringLiteral("third")}));
    opper.send(QStringLiteral("MODE #Pakistan +v third"));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@chief"), QStringLiteral("+third")}));
    opper.send(QStringLiteral("MODE #Pakistan +o third"));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@chief"), QStringLiteral("@third")}));
    opper.send(QStringLiteral("MODE #Pakistan -o third"));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@chief"), QStringLiteral("+third")}));
    opper.send(QStringLiteral("KICK #Pakistan third :too loud"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** third was kicked by chief (too loud)\n")));
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@chief")}));
    opper.send(QStringLiteral("KICK #Pakistan tester_ :bye now"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** You were kicked from #Pakistan by chief (bye now)\n")));
    QVERIFY(waitForMembers(window, {}));

    // Enter now says that the user is in no channel, and sends nothing.
    typeLine(window, QStringLiteral("anyone?"));
    QVERIFY(waitForTranscript(window, QStringLiteral("*** You are in no channel: pick a channel to join one\n")));
    QCOMPARE(window.txtOutgoing()->text(), QStringLiteral("anyone?"));

    // A moderated channel refuses the user's line, and the transcript says so.
    window.cboChannels()->setCurrentIndex(window.cboChannels()->findText(QStringLiteral("Muslims")));
    window.session().channelPicked();
    QVERIFY(!muslim.waitForLine(fromClient(QStringLiteral("tester_"), QStringLiteral("JOIN :?#Muslims$"))).isEmpty());
    QVERIFY(waitForMembers(window, {QStringLiteral("tester_"), QStringLiteral("@muslim")}));
    typeLine(window, QStringLiteral("may I speak?"));
    QVERIFY2(waitForTranscript(window, QStringLiteral("*** #Muslims: ")), qPrintable(transcript(window)));
    qInfo("%s: %s", qPrintable(kind),
          qPrintable(transcript(window).section(QStringLiteral("*** #Muslims: "), 1).section(u'\n', 0, 0)));
    QVERIFY(!muslim.findLine(QRegularExpression(QStringLiteral("may I speak"))).size());

    window.cmdClose()->click();
}

BREVLO_TEST_MAIN(TestServerSpeaks)
#include "tst_serverspeaks.moc"
