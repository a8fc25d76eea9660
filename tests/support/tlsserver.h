#pragma once

#include "eventwait.h"
#include "scriptedserver.h"
#include "testcerts.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <functional>

/*!
    A chat server played by the test on 127.0.0.1 that speaks TLS with the certificate it is given (or, with
    an empty name, plain text). It takes one client, keeps every line the client sends after the handshake
    (without CR LF) and every byte that came in, and sends what the test hands it.
*/
class ScriptedTlsServer : public QTcpServer {
public:
    /*! \a certificate names one of TestCertificates; empty: a plain-text server, which sends \a greeting at
        once (as real servers send their first notices). */
    explicit ScriptedTlsServer(const QString& certificate, const QByteArray& greeting = {})
        : m_certificate(certificate)
        , m_greeting(greeting)
    {
        listen(QHostAddress::LocalHost, 0);
    }

    QSslSocket* client() const { return m_client; }
    bool waitForClient(int timeoutMs = 10000)
    {
        return waitFor([&] { return m_client != nullptr; }, timeoutMs);
    }
    bool waitForEncrypted(int timeoutMs = 10000)
    {
        return waitFor([&] { return m_client && m_client->isEncrypted(); }, timeoutMs);
    }
    bool waitForLine(const QString& line, int timeoutMs = 10000)
    {
        return waitFor([&] { return lines.contains(line); }, timeoutMs);
    }
    bool waitForEnd(int timeoutMs = 10000)
    {
        return waitFor([&] { return ended; }, timeoutMs);
    }
    void send(const QByteArray& bytes)
    {
        m_client->write(bytes);
        m_client->flush();
    }

    QStringList lines;
    QByteArray received; // every byte that came in (decrypted, on a TLS server)
    bool ended = false;  // the client's side is closed
    QStringList errors;  // the socket's error texts, in order
    std::function<void(const QString&)> onLine;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        m_client = socket;
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { errors << socket->errorString(); });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { ended = true; });
        connect(socket, &QIODevice::readyRead, this, [this, socket] { takeLines(socket->readAll()); });
        if (m_certificate.isEmpty()) {
            if (!m_greeting.isEmpty())
                socket->write(m_greeting);
            return;
        }
        const TestCertificates& certificates = TestCertificates::instance();
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setLocalCertificate(certificates.certificate(m_certificate));
        configuration.setPrivateKey(certificates.key());
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(configuration);
        socket->startServerEncryption();
    }

private:
    void takeLines(const QByteArray& bytes)
    {
        received += bytes;
        m_buffer += bytes;
        for (const QByteArray& line : takeWholeLines(m_buffer)) {
            lines << QString::fromUtf8(line);
            if (onLine)
                onLine(lines.last());
        }
    }

    QString m_certificate;
    QByteArray m_greeting;
    QPointer<QSslSocket> m_client;
    QByteArray m_buffer;
};
