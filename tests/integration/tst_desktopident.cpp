#include "realclient.h"
#include "sessionsocket.h"

#include "net/socketcontrol.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using namespace realclient;

/*!
    The ident answer for an ordinary user, as a user runs the client, on every real server with ident lookups
    on:
    \list
    \li the installed client (BREVLO_INSTALLED_CLIENT, /usr/bin/brevlo of the package), run as the ordinary user
        BREVLO_TEST_USER, a member of brevlo-ident (the group that may run the helper), answers through the
        package's bind helper: the server shows the user name without "~";
    \li the client of the build tree, which has no helper beside it, run as the same user, says that ident is
        not available, goes on and registers with "~". It runs in a child process of this test, as that user,
        so that its transcript can be read.
    \endlist
    The test runs as root (it starts the servers). tests/package/check.sh creates the user, installs the
    package (in a throw-away root) and runs it; it is not one of CTest's tests, since it needs the package
    installed.
*/
class TestDesktopIdent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedClientAnswers_data() { kinds(); }
    void installedClientAnswers();
    void buildTreeClientHasNoIdent_data() { kinds(); }
    void buildTreeClientHasNoIdent();

private:
    static void kinds();
    QProcess* startAsUser(const QString& program, const QStringList& arguments);
    QString m_user;
    QTemporaryDir m_home;
};

namespace {

constexpr char kChildMode[] = "--build-tree-client-on-port";
const QString kDone = QStringLiteral("done, thank you");

// Why the running process \a pid holds some privilege: a capability, or secure-execution mode (AT_SECURE,
// which would cut the session bus, accessibility and the environment short); empty when it holds none.
QString privilegeOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + status.fileName();
    QStringList held;
    for (const QByteArray& line : status.readAll().split('\n')) {
        for (const char* set : {"CapPrm:", "CapEff:", "CapAmb:"}) {
            if (line.startsWith(set) && line.mid(qstrlen(set)).trimmed().toULongLong(nullptr, 16) != 0)
                held << QString::fromLatin1(line);
        }
    }
    QFile auxv(QStringLiteral("/proc/%1/auxv").arg(pid));
    if (!auxv.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + auxv.fileName();
    // The auxiliary vector: pairs of words, type then value.
    const QByteArray raw = auxv.readAll();
    std::vector<quint64> words(std::size_t(raw.size()) / sizeof(quint64));
    if (!words.empty())
        std::memcpy(words.data(), raw.constData(), words.size() * sizeof(quint64));
    constexpr quint64 kAtSecure = 23;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        if (words[i] == kAtSecure && words[i + 1] != 0)
            held << QStringLiteral("AT_SECURE=%1").arg(words[i + 1]);
    }
    return held.join(QStringLiteral(", "));
}

// The child: the build tree's window, connected to 127.0.0.1:PORT as the ordinary user. It waits for the
// "ident not available" line and its own registration, then for the test's word in the channel, and closes.
int runBuildTreeClient(quint16 port)
{
    auto window = makeWindow(port, kIdentPort);
    fillAndConnect(*window);
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "build-tree client: %s; its transcript:\n%s\n", what, qPrintable(transcript(*window)));
        return 1;
    };
    if (!waitForTranscript(*window, QStringLiteral("ident is not available")))
        return fail("no \"ident is not available\" line");
    if (!waitFor([&] { return members(*window).contains(QStringLiteral("tester")); }, 40000))
        return fail("never joined the channel");
    if (!waitForTranscript(*window, kDone, 1, 60000))
        return fail("the test never said it was done");
    window->cmdClose()->click();
    // The QUIT goes out before the process ends: the closed connection's socket is gone once the server has
    // closed its side too.
    const SocketControl& chat = winsockOf(window->session());
    if (!waitFor([&] { return chat.findChildren<QAbstractSocket*>().isEmpty(); }, 15000))
        return fail("the closed connection never ended");
    return 0;
}

} // namespace

void TestDesktopIdent::kinds()
{
    IrcdServer::addKindRows();
}

void TestDesktopIdent::initTestCase()
{
    m_user = qEnvironmentVariable("BREVLO_TEST_USER");
    QVERIFY2(!m_user.isEmpty(), "BREVLO_TEST_USER names no user (tests/package/check.sh sets it)");
    const passwd* entry = ::getpwnam(qPrintable(m_user));
    QVERIFY2(entry && entry->pw_uid != 0, "BREVLO_TEST_USER must be an ordinary user of this machine");
    QVERIFY2(::geteuid() == 0, "the test runs as root: it starts the servers and runs the client as the user");
    QVERIFY(m_home.isValid());
    QVERIFY(::chown(qPrintable(m_home.path()), entry->pw_uid, entry->pw_gid) == 0);
    // Without this the ordinary user could bind port 113 directly, and nothing here would show the helper.
    QFile start(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (start.open(QIODevice::ReadOnly))
        QVERIFY2(start.readAll().trimmed().toInt() > kIdentPort,
                 "ordinary users may bind port 113 on this machine (net.ipv4.ip_unprivileged_port_start)");
}

QProcess* TestDesktopIdent::startAsUser(const QString& program, const QStringList& arguments)
{
    auto* process = new QProcess(this);
    // setpriv leaves no capability and the user's own groups (brevlo-ident among them, for the helper); the
    // environment is a fresh user's on a headless machine.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("USER"), m_user);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_home.path());
    process->start(QStringLiteral("setpriv"),
                   QStringList{QStringLiteral("--reuid=") + m_user, QStringLiteral("--regid=") + m_user,
                               QStringLiteral("--init-groups"), QStringLiteral("--inh-caps=-all"), QStringLiteral("--"),
                               program} +
                       arguments);
    return process;
}

void TestDesktopIdent::installedClientAnswers()
{
    QFETCH(QString, kind);
    const QString installed = qEnvironmentVariable("BREVLO_INSTALLED_CLIENT", QStringLiteral("/usr/bin/brevlo"));
    QVERIFY2(QFileInfo(installed).isExecutable(), qPrintable(installed + " is not installed"));
    // A real server with ident lookups on; port 113 held for this test, so the client's listener (or its try)
    // is the only one; and opper in #Pakistan, to see the client join and to ask WHOIS. What is missing fails
    // the test, never skips it. The client is a process of its own.
    RealSession session(kind, {.serverOptions = {}, .ident = true});
    SESSION_STEP(session.setUp());
    IrcdServer& server = session.server;
    IrcProbe& opper = session.opper;

    QProcess* client =
        startAsUser(installed, {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(server.port()),
                                QStringLiteral("--nick"), QStringLiteral("tester"), QStringLiteral("--name"),
                                QStringLiteral("Real Name"), QStringLiteral("--email"),
                                QStringLiteral("john@example.org"), QStringLiteral("--connect")});
    QVERIFY2(client->waitForStarted(10000), qPrintable(client->errorString()));
    const QString joined = opper.waitForLine(kClientJoined, 40000);
    const QByteArray output = client->readAllStandardError();
    QVERIFY2(!joined.isEmpty(), qPrintable(server.logTail() + QLatin1Char('\n') + QString::fromLocal8Bit(output)));
    const Whois seen = whois(opper, QStringLiteral("tester"));
    const QString privilege = privilegeOf(client->processId());
    client->terminate();
    QVERIFY(client->waitForFinished(10000) || (client->kill(), client->waitForFinished(5000)));
    // The server took the ident answer: the user name carries no "~".
    QCOMPARE(seen.user, QStringLiteral("john"));
    // And the window's process held nothing for it: the helper did the binding.
    QVERIFY2(privilege.isEmpty(), qPrintable(privilege));
}

void TestDesktopIdent::buildTreeClientHasNoIdent()
{
    QFETCH(QString, kind);
    RealSession session(kind, {.serverOptions = {}, .ident = true}); // as installedClientAnswers()
    SESSION_STEP(session.setUp());
    IrcdServer& server = session.server;
    IrcProbe& opper = session.opper;

    QProcess* child = startAsUser(QCoreApplication::applicationFilePath(),
                                  {QLatin1String(kChildMode), QString::number(server.port())});
    QVERIFY2(child->waitForStarted(10000), qPrintable(child->errorString()));
    const bool joined = opper.waitForLine(kClientJoined, 40000).size() > 0;
    const Whois seen = joined ? whois(opper, QStringLiteral("tester")) : Whois{};
    opper.send(QStringLiteral("PRIVMSG #Pakistan :") + kDone);
    const bool finished = child->waitForFinished(60000);
    const QString errors = QString::fromLocal8Bit(child->readAllStandardError());
    if (!finished)
        child->kill();
    QVERIFY2(joined, qPrintable(server.logTail() + QLatin1Char('\n') + errors));
    QVERIFY2(finished && child->exitCode() == 0, qPrintable(errors));
    // No ident answer came: the server marks the user name with "~".
    QCOMPARE(seen.user, QStringLiteral("~john"));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kChildMode) == 0)
        return runBuildTreeClient(quint16(QByteArray(argv[2]).toUInt()));
    TestDesktopIdent test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopident.moc"
