/*
 * Starts and stops a real IRC server for the tests by running shell scripts through bash. The
 * KEY=VALUE lines that start.sh prints become the object's directory, pid, ports and TLS
 * authority, and stop.sh is later given that directory to end the server. The logs are read from
 * the directory while the server runs and from a copy taken by stop() afterwards. Before a test
 * starts a kind of server, unavailableReason() can ask the same start.sh whether that kind runs
 * here.
 */
#include "ircdserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace {

// ok stays false unless the script exits normally with code 0; errors holds its standard error, or
// why it could not be run to its end.
struct ScriptResult {
    bool ok = false;
    QString output;
    QString errors;
};

// Blocks until the script ends. timeoutMs applies to the start and to the finish separately, so a
// call can take longer than timeoutMs. A port of 0 adds no BREVLO_IRCD_PORT to the inherited
// environment.
ScriptResult runScript(const QString& script, const QStringList& arguments, int timeoutMs, quint16 port = 0)
{
    ScriptResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVLO_DNSSTUB"), IrcdServer::dnsStubPath());
    if (port != 0)
        environment.insert(QStringLiteral("BREVLO_IRCD_PORT"), QString::number(port));
    process.setProcessEnvironment(environment);
    // Run through bash, the script file needs no executable permission of its own.
    process.start(QStringLiteral("/bin/bash"), QStringList{IrcdServer::scriptsDirectory() + u'/' + script} + arguments);
    if (!process.waitForStarted(timeoutMs)) {
        result.errors = QStringLiteral("cannot run %1: %2").arg(script, process.errorString());
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.errors = QStringLiteral("%1 did not finish within %2 ms").arg(script).arg(timeoutMs);
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

// Splits at the first "=" alone: "A=b=c" gives A the value "b=c". Lines without "=" or with
// nothing before it are skipped, and a repeated key keeps its last value.
QHash<QString, QString> keyValues(const QString& output)
{
    QHash<QString, QString> values;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    return values;
}

QString readLogs(const QString& directory)
{
    // An empty path would make QDir mean the current directory, whose logs are not the server's.
    if (directory.isEmpty())
        return {};
    QString text;
    const QDir dir(directory);
    QStringList files{QStringLiteral("server.out")};
    files += dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        text += QStringLiteral("--- %1\n").arg(name);
        text += QString::fromUtf8(file.readAll());
        // Keeps the next file's "---" header on a line of its own.
        if (!text.endsWith(u'\n'))
            text += u'\n';
    }
    return text;
}

} // namespace

IrcdServer::IrcdServer(const QString& kind, const QStringList& options)
    : m_kind(kind)
    , m_options(options)
{
}

IrcdServer::~IrcdServer()
{
    stop();
}

bool IrcdServer::start(int timeoutMs, quint16 port)
{
    if (isRunning()) {
        m_errorString = QStringLiteral("%1 is running already").arg(describe());
        return false;
    }
    QStringList arguments{m_kind};
    arguments += m_options;
    arguments += {QStringLiteral("--dnsstub"), dnsStubPath(), QStringLiteral("--owner"),
                  QString::number(QCoreApplication::applicationPid())};
    const ScriptResult result = runScript(QStringLiteral("start.sh"), arguments, timeoutMs, port);
    // Parsed even when the script failed, so that a server whose pid was printed can still be
    // stopped below. A missing key reads as empty, and as 0 for the numbers.
    const QHash<QString, QString> values = keyValues(result.output);
    m_directory = values.value(QStringLiteral("DIR"));
    m_pid = values.value(QStringLiteral("PID")).toLongLong();
    m_port = quint16(values.value(QStringLiteral("PORT")).toUInt());
    m_tlsPort = quint16(values.value(QStringLiteral("TLS_PORT")).toUInt());
    m_tlsAuthority = values.value(QStringLiteral("TLS_CA"));
    m_serverName = values.value(QStringLiteral("SERVER_NAME"));
    m_startupMs = values.value(QStringLiteral("STARTUP_MS")).toInt();
    if (!result.ok || m_pid <= 0 || m_port == 0) {
        m_errorString = QStringLiteral("%1 %2 did not start: %3")
                            .arg(m_kind, m_options.join(u' '),
                                 result.errors.isEmpty() ? QStringLiteral("no PORT/PID from start.sh") : result.errors);
        if (m_pid > 0)
            stop();
        m_pid = 0;
        return false;
    }
    m_errorString.clear();
    m_finalLog.clear();
    return true;
}

bool IrcdServer::stop()
{
    if (!isRunning())
        return true;
    // Taken before stop.sh runs, so it lacks what the server logs while shutting down.
    m_finalLog = readLogs(m_directory);
    const ScriptResult result = runScript(QStringLiteral("stop.sh"), {m_directory}, 30000);
    if (!result.ok)
        m_errorString = QStringLiteral("stopping %1: %2").arg(describe(), result.errors);
    // Cleared after describe() has put the pid in the error text, and also when stop.sh failed;
    // the return value tells the two apart.
    m_pid = 0;
    return result.ok;
}

QString IrcdServer::logText() const
{
    return isRunning() ? readLogs(m_directory) : m_finalLog;
}

QString IrcdServer::logTail(int lines) const
{
    // A log that ends in a line end splits into a last, empty element, which counts: for "a\nb\n",
    // logTail(2) gives "b\n".
    const QStringList all = logText().split(u'\n');
    return all.mid(qMax(0, all.size() - lines)).join(u'\n');
}

QString IrcdServer::describe() const
{
    return QStringLiteral("%1 (%2) on 127.0.0.1:%3, pid %4, in %5")
        .arg(m_kind, m_options.isEmpty() ? QStringLiteral("default") : m_options.join(u' '))
        .arg(m_port)
        .arg(m_pid)
        .arg(m_directory);
}

// The variable's names are split at commas and spaces and kept in order, unchecked: "ngircd,
// hybrid" gives two kinds. Unset or blank, it gives all three.
QStringList IrcdServer::kinds()
{
    const QStringList all{QStringLiteral("ngircd"), QStringLiteral("inspircd"), QStringLiteral("hybrid")};
    const QStringList chosen = qEnvironmentVariable("BREVLO_IRCD_KINDS")
                                   .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    return chosen.isEmpty() ? all : chosen;
}

// For a test's data function: the test fetches the column "kind", and each row is named after its
// kind.
void IrcdServer::addKindRows()
{
    QTest::addColumn<QString>("kind");
    for (const QString& kind : kinds())
        QTest::newRow(qPrintable(kind)) << kind;
}

// An empty kind asks about all of kinds() and gives the first reason found. Answers are kept for
// the life of the process, so the check runs once per kind.
QString IrcdServer::unavailableReason(const QString& kind)
{
    static QHash<QString, QString> reasons;
    const QStringList wanted = kind.isEmpty() ? kinds() : QStringList{kind};
    for (const QString& one : wanted) {
        if (!reasons.contains(one)) {
            QString reason;
            if (!QFileInfo(dnsStubPath()).isExecutable()) {
                reason = QStringLiteral("the loopback DNS responder %1 is missing").arg(dnsStubPath());
            } else {
                const ScriptResult result =
                    runScript(QStringLiteral("start.sh"), {one, QStringLiteral("--check")}, 30000);
                if (!result.ok)
                    reason =
                        result.errors.isEmpty() ? QStringLiteral("start.sh %1 --check failed").arg(one) : result.errors;
            }
            // An empty reason is stored too, which is why contains() decides above whether to
            // check.
            reasons.insert(one, reason.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(one, reason));
        }
        if (!reasons.value(one).isEmpty())
            return reasons.value(one);
    }
    return {};
}

QString IrcdServer::scriptsDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("BREVLO_IRCD_SCRIPTS");
    return fromEnvironment.isEmpty() ? QStringLiteral(BREVLO_IRCD_SCRIPTS_DIR) : fromEnvironment;
}

// The environment variable wins over the path built in at compile time; set but empty, it counts
// as unset.
QString IrcdServer::dnsStubPath()
{
    const QString fromEnvironment = qEnvironmentVariable("BREVLO_DNSSTUB");
    return fromEnvironment.isEmpty() ? QStringLiteral(BREVLO_DNSSTUB_PATH) : fromEnvironment;
}
