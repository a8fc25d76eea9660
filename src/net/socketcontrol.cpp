#include "net/socketcontrol.h"

#include <QCryptographicHash>
#include <QHostInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace {

// How long a closed connection may take to hand its last lines to the network before it is dropped.
constexpr int kFlushGraceMs = 10000;

// How long the TLS handshake may take once the TCP connection stands.
constexpr int kHandshakeTimeoutMs = 30000;

QString protocolName(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::TlsV1_2:
        return QStringLiteral("TLS 1.2");
    case QSsl::TlsV1_3:
        return QStringLiteral("TLS 1.3");
    default:
        return QStringLiteral("TLS");
    }
}

// A retired socket frees itself once the connection has ended, or after the grace time.
void freeOnceClosed(QTcpSocket* socket)
{
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(kFlushGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

/*
    The end of a closed encrypted connection, kept open on a descriptor of its own: QSslSocket closes its
    descriptor as soon as the close notice has gone, and a close with unread data would make the kernel reset
    the connection and drop what the peer had not read yet (the QUIT line). Once started, it shuts the sending
    side (after everything sent so far) and reads and drops what the peer still sends, until the peer closes
    or the grace time is over.
*/
class LingeringEnd : public QObject {
public:
    LingeringEnd(int descriptor, QObject* parent)
        : QObject(parent)
        , m_descriptor(descriptor)
    {
        QTimer::singleShot(kFlushGraceMs, this, &QObject::deleteLater);
    }
    ~LingeringEnd() override { ::close(m_descriptor); }

    void start()
    {
        if (m_notifier)
            return;
        ::shutdown(m_descriptor, SHUT_WR);
        m_notifier = new QSocketNotifier(qintptr(m_descriptor), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &LingeringEnd::drain);
        drain();
    }

private:
    void drain()
    {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_descriptor, buffer, sizeof buffer);
            if (got > 0)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            m_notifier->setEnabled(false);
            deleteLater(); // the peer closed too, or the connection is gone
            return;
        }
    }

    int m_descriptor;
    QSocketNotifier* m_notifier = nullptr;
};

QString plainWords(QAbstractSocket::SocketError error, const QString& fallback)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("Remote host closed the connection");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Connection timed out");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Network unreachable or connection lost");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("Permission denied");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("Out of sockets or memory");
    default:
        return fallback;
    }
}

} // namespace

SocketControl::SocketControl(QObject* parent)
    : QObject(parent)
    , m_handshakeTimer(new QTimer(this))
{
    m_handshakeTimer->setSingleShot(true);
    connect(m_handshakeTimer, &QTimer::timeout, this,
            [this] { fail(tls::handshakeTimedOut(m_remoteHost, m_remotePort, kHandshakeTimeoutMs / 1000)); });
}

SocketControl::~SocketControl()
{
    // Give a last line (a QUIT) its chance to leave; the children go with this object.
    if (m_socket)
        m_socket->flush();
}

template <typename F> void SocketControl::post(F&& f)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, f = std::forward<F>(f)]() mutable {
            if (generation == m_generation)
                f();
        },
        Qt::QueuedConnection);
}

int SocketControl::remotePort() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return m_socket->peerPort();
    return m_remotePort;
}

int SocketControl::localPort() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return m_socket->localPort();
    return 0;
}

QString SocketControl::localHostName()
{
    return QHostInfo::localHostName();
}

void SocketControl::connectToRemote()
{
    if (m_state != Closed)
        close();
    m_state = ResolvingHost;
    m_certificateRefused = false;
    // An address needs no lookup; a name is looked up in the background. A lookup is never aborted: its
    // answer is dropped when the control has been closed since (Qt leaks an aborted lookup's callback).
    if (QHostAddress address; address.setAddress(m_remoteHost) || m_remoteHost.isEmpty()) {
        QHostInfo info;
        if (address.isNull())
            info.setError(QHostInfo::HostNotFound);
        else
            info.setAddresses({address});
        post([this, info] { startConnecting(info); });
        return;
    }
    const quint64 generation = m_generation;
    QHostInfo::lookupHost(m_remoteHost, this, [this, generation](const QHostInfo& info) {
        if (generation == m_generation)
            startConnecting(info);
    });
}

void SocketControl::startConnecting(const QHostInfo& info)
{
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        fail(QStringLiteral("Host not found"));
        return;
    }
    m_state = HostResolved;
    m_addresses = info.addresses();
    connectToNextAddress();
}

void SocketControl::connectToNextAddress()
{
    m_remoteAddress = m_addresses.takeFirst();
    m_state = Connecting;
    m_firstBytesChecked = false;
    if (m_tls) {
        connectEncrypted();
        return;
    }
    auto* socket = new QTcpSocket(this);
    adoptSocket(socket);
    connect(socket, &QAbstractSocket::connected, this, [this] {
        m_state = Connected;
        m_addresses.clear();
        post([this] { emit connected(); });
    });
    socket->connectToHost(m_remoteAddress, quint16(m_remotePort));
}

void SocketControl::setTls(bool on, const TlsPolicy& policy)
{
    m_tls = on;
    m_tlsPolicy = policy;
}

void SocketControl::connectEncrypted()
{
    auto* socket = new QSslSocket(this);
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_tlsPolicy.authorities.isEmpty())
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_tlsPolicy.authorities);
    if (m_tlsPolicy.clientCertificate && m_tlsPolicy.clientKey) {
        configuration.setLocalCertificate(*m_tlsPolicy.clientCertificate);
        configuration.setPrivateKey(*m_tlsPolicy.clientKey);
    }
    socket->setSslConfiguration(configuration);
    m_tlsRefusal.clear();
    m_tlsSummary.clear();
    m_tlsNotice.clear();
    adoptSocket(socket);
    connect(socket, &QSslSocket::sslErrors, this, &SocketControl::onSslErrors);
    connect(socket, &QSslSocket::encrypted, this, &SocketControl::onEncrypted);
    connect(socket, &QAbstractSocket::connected, this, [this] {
        // This address answered; from here on a failure is the handshake's, and no other address is tried.
        m_addresses.clear();
        m_handshakeTimer->start(kHandshakeTimeoutMs);
    });
    // The address is connected to; the certificate must name the host that was asked for.
    socket->connectToHostEncrypted(m_remoteAddress.toString(), quint16(m_remotePort), m_remoteHost);
}

void SocketControl::onSslErrors(const QList<QSslError>& errors)
{
    auto* socket = qobject_cast<QSslSocket*>(m_socket);
    if (!socket)
        return;
    const QSslCertificate shown = socket->peerCertificate();
    if (!m_tlsPolicy.pinnedSha256.isEmpty()) {
        // The pinned certificate is trusted for itself, whoever issued it and whatever it names.
        if (shown.digest(QCryptographicHash::Sha256) == m_tlsPolicy.pinnedSha256) {
            socket->ignoreSslErrors();
            return;
        }
        m_tlsRefusal = tls::pinMismatch(m_remoteHost, shown);
        return;
    }
    // The handshake fails right after this; its error reports the refusal.
    m_tlsRefusal = tls::certificateRefusal(errors, m_remoteHost, shown);
}

void SocketControl::onEncrypted()
{
    auto* socket = qobject_cast<QSslSocket*>(m_socket);
    if (!socket || m_state != Connecting)
        return;
    const QSslCertificate shown = socket->peerCertificate();
    if (!m_tlsPolicy.pinnedSha256.isEmpty() && shown.digest(QCryptographicHash::Sha256) != m_tlsPolicy.pinnedSha256) {
        m_certificateRefused = true;
        fail(tls::pinMismatch(m_remoteHost, shown));
        return;
    }
    m_handshakeTimer->stop();
    m_tlsSummary = protocolName(socket->sessionProtocol()) + QStringLiteral(", ") + socket->sessionCipher().name();
    // A pinned certificate is accepted out of its dates too, but not in silence.
    if (!m_tlsPolicy.pinnedSha256.isEmpty())
        m_tlsNotice = tls::pinnedOutOfDates(m_remoteHost, shown, QDateTime::currentDateTimeUtc());
    m_state = Connected;
    post([this] { emit connected(); });
}

void SocketControl::adoptSocket(QTcpSocket* socket)
{
    m_socket = socket;
    socket->setParent(this);
    socket->setReadBufferSize(kReadAheadBytes);
    connect(socket, &QIODevice::readyRead, this, &SocketControl::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &SocketControl::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &SocketControl::onDisconnected);
}

void SocketControl::onReadyRead()
{
    if (m_arrivalPosted)
        return;
    m_arrivalPosted = true;
    post([this] {
        m_arrivalPosted = false;
        if (tlsCameOnPlainPort())
            return;
        const qint64 available = bytesAvailable();
        if (available <= 0)
            return;
        emit dataArrival(available);
        // A handler that took only part of it gets the rest on a later pass of the event loop, after the
        // events that came in the meantime (the user's keys and paints among them).
        const qint64 left = bytesAvailable();
        if (left > 0 && left < available)
            onReadyRead();
    });
}

bool SocketControl::tlsCameOnPlainPort()
{
    // Only the first bytes of a plain-text connection this control opened are looked at.
    if (m_firstBytesChecked || m_tls)
        return false;
    QByteArray first = m_inbox.left(3);
    if (m_socket && first.size() < 3)
        first += m_socket->peek(3 - first.size());
    if (first.isEmpty())
        return false; // nothing came yet
    // A TLS record comes whole in its first segment: fewer than three bytes are text for the owner.
    m_firstBytesChecked = true;
    if (!tls::looksLikeTls(first))
        return false;
    // What the server sent is no text for the conversation.
    m_inbox.clear();
    if (m_socket)
        m_socket->readAll();
    fail(tls::tlsOnPlainPort(m_remoteHost, m_remotePort));
    return true;
}

void SocketControl::onSocketError()
{
    if (!m_socket)
        return;
    const auto error = m_socket->error();
    if (m_tls && m_state == Connecting && m_addresses.isEmpty()) {
        // The TCP connection stood; the handshake failed, or the server left during it.
        m_certificateRefused = error == QAbstractSocket::SslHandshakeFailedError && !m_tlsRefusal.isEmpty();
        if (error == QAbstractSocket::SslHandshakeFailedError)
            fail(m_tlsRefusal.isEmpty() ? tls::handshakeFailure(m_remoteHost, m_remotePort, m_socket->errorString())
                                        : m_tlsRefusal);
        else if (error == QAbstractSocket::RemoteHostClosedError)
            fail(tls::closedDuringHandshake(m_remoteHost, m_remotePort));
        else
            fail(plainWords(error, m_socket->errorString()));
        return;
    }
    if (m_state == Connecting && !m_addresses.isEmpty()) {
        // This address did not answer; the host has others.
        QTcpSocket* dead = std::exchange(m_socket, nullptr);
        dead->disconnect(this);
        dead->abort();
        dead->deleteLater();
        connectToNextAddress();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError && m_state == Connected)
        return; // onDisconnected() reports it, after the last data
    fail(plainWords(error, m_socket->errorString()));
}

void SocketControl::onDisconnected()
{
    if (!m_socket || m_state != Connected)
        return;
    m_inbox += m_socket->readAll();
    if (tlsCameOnPlainPort())
        return;
    const bool silent = !m_tls && !m_firstBytesChecked && m_inbox.isEmpty();
    m_peerCloseReason = silent ? tls::closedWithoutAWord(m_remoteHost, m_remotePort)
                               : plainWords(QAbstractSocket::RemoteHostClosedError, QString());
    QTcpSocket* gone = std::exchange(m_socket, nullptr);
    gone->disconnect(this);
    gone->deleteLater();
    m_state = PeerClosing;
    post([this] {
        if (!m_inbox.isEmpty())
            emit dataArrival(m_inbox.size());
        emit closedByPeer();
    });
}

void SocketControl::fail(const QString& text)
{
    m_handshakeTimer->stop();
    if (m_socket) {
        m_inbox += m_socket->readAll();
        QTcpSocket* dead = std::exchange(m_socket, nullptr);
        dead->disconnect(this);
        dead->abort();
        dead->deleteLater();
    }
    m_addresses.clear();
    m_state = Error;
    post([this, text] {
        if (!m_inbox.isEmpty())
            emit dataArrival(m_inbox.size());
        emit errorOccurred(text);
    });
}

bool SocketControl::accept(QTcpSocket* socket)
{
    if (!socket)
        return false;
    if (m_state != Closed)
        close();
    adoptSocket(socket);
    m_remoteAddress = socket->peerAddress();
    m_remoteHost = m_remoteAddress.toString();
    m_state = Connected;
    m_tls = false;
    m_firstBytesChecked = true; // an accepted peer may say anything
    if (socket->state() != QAbstractSocket::ConnectedState) {
        onDisconnected(); // the peer left before it was accepted
    } else if (socket->bytesAvailable() > 0) {
        onReadyRead();
    }
    return true;
}

QByteArray SocketControl::getData(qint64 maxBytes)
{
    if (maxBytes < 0 || maxBytes >= bytesAvailable()) {
        QByteArray data = std::exchange(m_inbox, QByteArray());
        if (m_socket)
            data += m_socket->readAll();
        return data;
    }
    if (!m_inbox.isEmpty()) {
        QByteArray data = m_inbox.left(maxBytes);
        m_inbox.remove(0, data.size());
        return data;
    }
    return m_socket ? m_socket->read(maxBytes) : QByteArray();
}

void SocketControl::getData(QByteArray& data, qint64 maxBytes)
{
    if (!m_inbox.isEmpty() || !m_socket) {
        data = getData(maxBytes);
        return;
    }
    data.resize(qsizetype(std::min(maxBytes, m_socket->bytesAvailable())));
    const qint64 read = m_socket->read(data.data(), data.size());
    data.resize(qsizetype(std::max<qint64>(read, 0)));
}

qint64 SocketControl::bytesAvailable() const
{
    return m_inbox.size() + (m_socket ? m_socket->bytesAvailable() : 0);
}

bool SocketControl::sendData(const QByteArray& data)
{
    if (m_state != Connected || !m_socket)
        return false;
    return m_socket->write(data) == data.size();
}

void SocketControl::retireSocket()
{
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    socket->disconnect(this);
    auto* tlsSocket = qobject_cast<QSslSocket*>(socket);
    if (socket->state() != QAbstractSocket::ConnectedState || (tlsSocket && !tlsSocket->isEncrypted())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (tlsSocket) {
        retireEncrypted(tlsSocket);
        return;
    }
    // What was written goes out first, then only the sending side is shut, and the peer's data is drained
    // until it closes too: a close with unread data would make the kernel reset the connection and drop
    // what it had not sent yet (the QUIT line of a busy channel). The socket frees itself once closed.
    const auto shutWhenFlushed = [socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QIODevice::bytesWritten, socket, shutWhenFlushed);
    freeOnceClosed(socket);
    socket->readAll();
    socket->flush();
    shutWhenFlushed();
}

void SocketControl::retireEncrypted(QSslSocket* socket)
{
    // What was written goes out first, then the TLS close notice; the connection then ends as a plain one
    // does (see retireSocket), on a second descriptor that outlives the one QSslSocket closes.
    const int descriptor = ::dup(int(socket->socketDescriptor()));
    if (descriptor >= 0) {
        auto* end = new LingeringEnd(descriptor, this);
        connect(socket, &QAbstractSocket::disconnected, end, &LingeringEnd::start);
        connect(socket, &QAbstractSocket::errorOccurred, end, &LingeringEnd::start);
    }
    freeOnceClosed(socket);
    socket->readAll();
    socket->disconnectFromHost();
}

void SocketControl::close()
{
    ++m_generation;
    m_handshakeTimer->stop();
    m_arrivalPosted = false;
    retireSocket();
    m_inbox.clear();
    m_addresses.clear();
    m_remoteAddress = QHostAddress();
    m_state = Closed;
}
