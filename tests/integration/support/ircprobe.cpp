/*
 * Speaks IRC as raw lines over one QSslSocket, plain or TLS, and lets a test wait for the server's
 * answers. Incoming bytes pass from onReadyRead(), which cuts them into lines, to handleLine(),
 * which stores each line, answers PING and emits lineReceived(). That signal wakes waitUntil(),
 * whose condition usually searches the stored lines through takeLine(). The line list and its
 * handed-out flags grow together and are emptied together by connectTo(), so an index found by a
 * wait holds until the next connect. Connect first, then register, then join.
 */
#include "ircprobe.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// Numerics that refuse a JOIN: no such channel, too many channels, full, invite only, banned, bad key,
// registered-only, TLS-only.
const QSet<QString> kJoinRefusals{QStringLiteral("403"), QStringLiteral("405"), QStringLiteral("471"),
                                  QStringLiteral("473"), QStringLiteral("474"), QStringLiteral("475"),
                                  QStringLiteral("477"), QStringLiteral("489")};

// Numerics that refuse NICK or USER during registration.
const QSet<QString> kRegistrationRefusals{QStringLiteral("431"), QStringLiteral("432"), QStringLiteral("433"),
                                          QStringLiteral("436"), QStringLiteral("437"), QStringLiteral("461"),
                                          QStringLiteral("462"), QStringLiteral("468")};

// The parameters of a line, after its prefix and command; the trailing one (after " :") stays one word, without
// its colon.
QStringList paramsOf(const QString& line)
{
    // For ":hybrid.test 474 opper #test :Cannot join channel" the prefix goes first, then "474",
    // and the words are "opper", "#test" and "Cannot join channel". A line that ends after its
    // prefix or command gives an empty list.
    QString rest = line;
    if (rest.startsWith(u':')) {
        const qsizetype space = rest.indexOf(u' ');
        rest = space < 0 ? QString() : rest.mid(space + 1);
    }
    const qsizetype afterCommand = rest.indexOf(u' ');
    rest = afterCommand < 0 ? QString() : rest.mid(afterCommand + 1);
    QStringList words;
    while (!rest.isEmpty()) {
        if (rest.startsWith(u':')) {
            words.append(rest.mid(1));
            break;
        }
        const qsizetype space = rest.indexOf(u' ');
        if (space < 0) {
            words.append(rest);
            break;
        }
        // A blank at position 0 comes from a run of blanks; it is skipped and adds no empty
        // parameter.
        if (space > 0)
            words.append(rest.left(space));
        rest = rest.mid(space + 1);
    }
    return words;
}

} // namespace

IrcProbe::IrcProbe(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_socket(new QSslSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &IrcProbe::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // The server's last lines may still wait in the socket.
        if (m_socket->bytesAvailable() > 0)
            onReadyRead();
        m_transcript.append(QStringLiteral("-- closed"));
        emit disconnected();
    });
}

IrcProbe::~IrcProbe()
{
    // Ends the connection while the members that the disconnected handler writes to still exist;
    // the socket itself goes later, as a child, in QObject's destructor.
    m_socket->abort();
}

bool IrcProbe::connectEncrypted(quint16 port, const QString& authority, int timeoutMs)
{
    QSslConfiguration configuration = m_socket->sslConfiguration();
    // Replaces the default authorities instead of adding to them, so a certificate from any other
    // issuer fails the handshake. It has to be set before the connection starts.
    configuration.setCaCertificates(QSslCertificate::fromPath(authority));
    m_socket->setSslConfiguration(configuration);
    m_encrypted = true;
    const bool connected = connectTo(port, timeoutMs);
    // The flag matters during connectTo() alone; reset here, also after a failure, it leaves the
    // next plain connectTo() plain.
    m_encrypted = false;
    if (!connected)
        return false;
    // connectTo() returns once TCP is up, with the handshake still to come. This second wait has
    // its own full timeoutMs, so the whole call may take up to twice that time. A refused
    // handshake closes the socket and ends the wait early.
    if (!waitUntil([this] { return m_socket->isEncrypted(); }, timeoutMs)) {
        fail(QStringLiteral("no TLS with 127.0.0.1:%1: %2").arg(port).arg(m_socket->errorString()));
        return false;
    }
    return true;
}

bool IrcProbe::connectTo(quint16 port, int timeoutMs)
{
    // Comes before the clearing: ending an old connection can run the disconnected handler, which
    // may still take in lines, and those must not count for the new connection.
    m_socket->abort();
    m_buffer.clear();
    m_lines.clear();
    m_handedOut.clear();
    m_registered = false;
    m_serverName.clear();
    m_transcript.append(QStringLiteral("-- connect 127.0.0.1:%1").arg(port));
    // An address, never a host name: nothing here may ask a name server.
    if (m_encrypted)
        m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    else
        m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool ok = waitUntil(
        [this] {
            return m_socket->state() == QAbstractSocket::ConnectedState ||
                   m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    // A true result says that the attempt ended, not how: a refused connection satisfies the
    // condition too, so the state decides.
    if (!ok || m_socket->state() != QAbstractSocket::ConnectedState) {
        fail(QStringLiteral("cannot connect to 127.0.0.1:%1: %2").arg(port).arg(m_socket->errorString()));
        return false;
    }
    return true;
}

bool IrcProbe::registerAs(const QString& nick, const QString& user, const QString& realName, int timeoutMs)
{
    m_nick = nick;
    send(QStringLiteral("NICK ") + nick);
    send(QStringLiteral("USER %1 0 * :%2").arg(user, realName));
    qsizetype index = -1;
    const auto ended = [&] {
        // Lines that are none of these, such as early notices, stay available to later waits. A
        // refusal is handed out here, so another registerAs() on the same connection does not stop
        // at the old one.
        index = takeLine([](const QString& line) {
            const QString command = commandOf(line);
            return command == QLatin1String("001") || command == QLatin1String("ERROR") ||
                   kRegistrationRefusals.contains(command);
        });
        return index >= 0;
    };
    if (!waitUntil(ended, timeoutMs)) {
        fail(isConnected() ? QStringLiteral("no 001 within %1 ms").arg(timeoutMs)
                           : QStringLiteral("the server closed the connection before 001"));
        return false;
    }
    const QString& line = m_lines.at(index);
    if (commandOf(line) != QLatin1String("001")) {
        fail(QStringLiteral("registration refused: ") + line);
        return false;
    }
    m_registered = true;
    // In ":hybrid.test 001 opper :Welcome" the first blank is at 12, so mid(1, 11) gives
    // "hybrid.test".
    m_serverName = line.startsWith(u':') ? line.mid(1, line.indexOf(u' ') - 1) : QString();
    // The first parameter of 001 is the nick as the server holds it, which replaces the one asked
    // for.
    const QStringList params = paramsOf(line);
    if (!params.isEmpty())
        m_nick = params.first();
    return true;
}

bool IrcProbe::join(const QString& channel, int timeoutMs, QString* reply)
{
    send(QStringLiteral("JOIN ") + channel);
    qsizetype index = -1;
    const auto ended = [&] {
        index = takeLine([&channel](const QString& line) {
            const QString command = commandOf(line);
            if (command != QLatin1String("366") && !kJoinRefusals.contains(command))
                return false;
            // The channel must be a single name, since it is compared whole with the second
            // parameter. Case is ignored because the server may spell the channel differently.
            // Answers about other channels are left for their own waits.
            const QStringList params = paramsOf(line);
            // "366 nick #channel :End of NAMES list", "474 nick #channel :Cannot join channel"
            return params.size() >= 2 && params.at(1).compare(channel, Qt::CaseInsensitive) == 0;
        });
        return index >= 0;
    };
    if (!waitUntil(ended, timeoutMs)) {
        // Cleared so that the caller does not take an earlier call's text for this answer.
        if (reply)
            reply->clear();
        fail(QStringLiteral("no answer to JOIN %1 within %2 ms").arg(channel).arg(timeoutMs));
        return false;
    }
    const QString& line = m_lines.at(index);
    if (reply)
        *reply = line;
    if (commandOf(line) != QLatin1String("366")) {
        fail(QStringLiteral("JOIN %1 refused: %2").arg(channel, line));
        return false;
    }
    return true;
}

void IrcProbe::send(const QString& line)
{
    m_transcript.append(QStringLiteral("<< ") + line);
    m_socket->write(line.toUtf8() + "\r\n");
    // Starts the write now, without waiting for the caller to run an event loop.
    m_socket->flush();
}

QString IrcProbe::waitForLine(const QRegularExpression& pattern, int timeoutMs)
{
    qsizetype index = -1;
    const auto found = [&] {
        index = takeLine([&pattern](const QString& line) { return pattern.match(line).hasMatch(); });
        return index >= 0;
    };
    // An empty result does not set errorString(), which still holds any earlier failure.
    return waitUntil(found, timeoutMs) ? m_lines.at(index) : QString();
}

QString IrcProbe::findLine(const QRegularExpression& pattern) const
{
    for (const QString& line : m_lines) {
        if (pattern.match(line).hasMatch())
            return line;
    }
    return {};
}

bool IrcProbe::quit(const QString& message, int timeoutMs)
{
    // With no connection there is nothing to end, which counts as success.
    if (!isConnected())
        return true;
    send(message.isEmpty() ? QStringLiteral("QUIT") : QStringLiteral("QUIT :") + message);
    return waitForDisconnected(timeoutMs);
}

bool IrcProbe::waitForDisconnected(int timeoutMs)
{
    if (waitUntil([this] { return !isConnected(); }, timeoutMs))
        return true;
    fail(QStringLiteral("still connected after %1 ms").arg(timeoutMs));
    return false;
}

void IrcProbe::abort()
{
    m_socket->abort();
}

bool IrcProbe::isConnected() const
{
    // Under TLS this already holds while the handshake is still running.
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QString IrcProbe::transcript() const
{
    return QStringLiteral("%1:\n  %2").arg(m_name, m_transcript.join(QStringLiteral("\n  ")));
}

QString IrcProbe::commandOf(const QString& line)
{
    qsizetype start = 0;
    if (line.startsWith(u':')) {
        start = line.indexOf(u' ');
        if (start < 0)
            return {};
        ++start;
    }
    // In ":hybrid.test 001 opper" start is 13 and end is 16, which gives "001". With no further
    // blank the rest of the line is the command; upper case lets callers compare with one
    // spelling.
    const qsizetype end = line.indexOf(u' ', start);
    return line.mid(start, end < 0 ? -1 : end - start).toUpper();
}

QString IrcProbe::nickOf(const QString& line)
{
    if (!line.startsWith(u':'))
        return {};
    const qsizetype space = line.indexOf(u' ');
    // For ":tester!john@host JOIN" the prefix is "tester!john@host" and the nick its first 6
    // characters. A server's prefix has no "!" and gives an empty nick.
    const QString prefix = line.mid(1, space < 0 ? -1 : space - 1);
    const qsizetype bang = prefix.indexOf(u'!');
    return bang < 0 ? QString() : prefix.left(bang);
}

void IrcProbe::onReadyRead()
{
    // A read may end inside a line: "PING :a" stays in the buffer until a later read brings the
    // line's end. Decoding whole lines also keeps a UTF-8 character split between two reads
    // intact.
    m_buffer += m_socket->readAll();
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            break;
        QByteArray raw = m_buffer.left(end);
        // The line leaves the buffer before it is handled, because a slot of lineReceived() may
        // run an event loop and re-enter this method.
        m_buffer.remove(0, end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        handleLine(QString::fromUtf8(raw));
    }
}

void IrcProbe::handleLine(const QString& line)
{
    // Stored before the signal below, since the waits it wakes search these lists. PING lines are
    // stored too, so a test can wait for them.
    m_lines.append(line);
    m_handedOut.append(false);
    m_transcript.append(QStringLiteral(">> ") + line);
    if (m_answerPings && commandOf(line) == QLatin1String("PING")) {
        const QStringList params = paramsOf(line);
        send(QStringLiteral("PONG :") + (params.isEmpty() ? QString() : params.first()));
    }
    emit lineReceived(line);
}

bool IrcProbe::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // done() may hand out a line: once it has held, it is not asked again.
    bool satisfied = false;
    const auto holds = [&] {
        if (!satisfied)
            satisfied = done();
        return satisfied;
    };
    const auto over = [this] { return m_socket->state() == QAbstractSocket::UnconnectedState; };
    // Asked before any loop runs: the line may have arrived earlier, and an unconnected socket
    // would send no signal to wake the loop.
    if (holds() || over())
        return satisfied;

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (holds() || over())
            loop.quit();
    };
    // Everything a wait may wait for comes with one of these: a line, a change of the connection's state, the
    // end of the TLS handshake.
    connect(this, &IrcProbe::lineReceived, &loop, check);
    connect(m_socket, &QTcpSocket::stateChanged, &loop, check);
    connect(m_socket, &QSslSocket::encrypted, &loop, check);
    timer.start(timeoutMs);
    loop.exec();
    // After a timeout or a close this looks once more, so a line that came in at the very end
    // still counts.
    return holds();
}

qsizetype IrcProbe::takeLine(const std::function<bool(const QString&)>& accept)
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // The flag is tested first, so accept sees unclaimed lines alone. With two matching lines
        // at 0 and 1, three calls return 0, 1 and -1.
        if (!m_handedOut.at(i) && accept(m_lines.at(i))) {
            m_handedOut[i] = true;
            return i;
        }
    }
    return -1;
}

void IrcProbe::fail(const QString& message)
{
    // Keeps the latest failure; a later success does not clear it.
    m_errorString = QStringLiteral("%1: %2").arg(m_name, message);
}
