#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "eventwait.h"

#include <functional>

/*! Cuts the lines that are whole from the front of \a buffer, without their LF or CR LF. */
inline QList<QByteArray> takeWholeLines(QByteArray& buffer)
{
    QList<QByteArray> lines;
    for (qsizetype lf; (lf = buffer.indexOf('\n')) >= 0;) {
        QByteArray line = buffer.left(lf);
        buffer.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
    }
    return lines;
}

/*!
    A chat server played by the test on 127.0.0.1: it takes one client, keeps every line the client sends
    (without CR LF) and sends whatever the test hands it, as raw bytes.
*/
class ScriptedServer : public QObject {
public:
    explicit ScriptedServer(const QHostAddress& address = QHostAddress::LocalHost)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            QObject::connect(m_client, &QIODevice::readyRead, this, [this] {
                m_buffer += m_client->readAll();
                for (const QByteArray& line : takeWholeLines(m_buffer)) {
                    lines << QString::fromUtf8(line);
                    rawLines << line;
                    if (onLine)
                        onLine(lines.last());
                }
            });
        });
        m_server.listen(address, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    bool hasClient() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }
    QTcpSocket* client() const { return m_client; }

    void send(const QByteArray& bytes)
    {
        m_client->write(bytes);
        m_client->flush();
    }
    void closeClient() { m_client->disconnectFromHost(); }

    /*! Waits until the client has sent a line equal to \a line, or for \a timeoutMs. */
    bool waitForLine(const QString& line, int timeoutMs = 5000)
    {
        return waitFor([&] { return lines.contains(line); }, timeoutMs);
    }
    bool waitForLineStartingWith(const QString& start, int timeoutMs = 5000)
    {
        return waitFor(
            [&] {
                return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(start); });
            },
            timeoutMs);
    }
    bool waitForClient(int timeoutMs = 5000)
    {
        return waitFor([&] { return hasClient(); }, timeoutMs);
    }

    QStringList lines;
    QList<QByteArray> rawLines;
    std::function<void(const QString&)> onLine;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
};
