#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

class QSslSocket;

/*!
    IrcProbe is a scripted raw IRC client on 127.0.0.1 for the integration tests: it plays the other users of a
    channel next to the client under test, or checks what a server says.

    Every wait runs a local event loop until its condition holds, the connection ends or the time is up; nothing
    sleeps. Received lines are kept (receivedLines()) without their CR LF. waitForLine() hands each received line
    out at most once: it returns the earliest line not yet handed out that matches, so a line that arrived during
    an earlier wait is still found, and two waits for the same text find two different lines. registerAs() and
    join() hand out the lines that end their waits (001, 366 or the error numeric) in the same way.

    PING is answered at once with "PONG :<token>" (also the registration ping cookie) unless
    setAnswerPings(false).

        IrcProbe op("op");
        QVERIFY2(op.connectTo(server.port()), qPrintable(op.errorString()));
        QVERIFY2(op.registerAs("opper"), qPrintable(op.errorString()));
        QVERIFY2(op.join("#test"), qPrintable(op.errorString()));
        op.send("MODE #test +b tester!*@*");
        QVERIFY(!op.waitForLine(QRegularExpression(" MODE #test \\+b ")).isEmpty());
*/
class IrcProbe : public QObject {
    Q_OBJECT
public:
    explicit IrcProbe(const QString& name = QStringLiteral("probe"), QObject* parent = nullptr);
    ~IrcProbe() override;

    /*! Connects to 127.0.0.1:\a port; the lines of an earlier connection are forgotten (not the transcript). */
    bool connectTo(quint16 port, int timeoutMs = 10000);
    /*! The same over TLS, trusting the authority in the PEM file \a authority; true once the handshake is done. */
    bool connectEncrypted(quint16 port, const QString& authority, int timeoutMs = 10000);
    /*! Sends NICK and USER and waits for 001 (answering the ping cookie); false on 43x, ERROR or close. */
    bool registerAs(const QString& nick, const QString& user = QStringLiteral("probe"),
                    const QString& realName = QStringLiteral("Brevlo probe"), int timeoutMs = 30000);
    /*!
        Sends JOIN and waits for the end of the names list (366, true) or a numeric that refuses the join (403,
        405, 471, 473, 474, 475, 477, 489: false). \a reply, when given, gets the line that ended the wait.
    */
    bool join(const QString& channel, int timeoutMs = 10000, QString* reply = nullptr);
    /*! Sends one line; CR LF is added. */
    void send(const QString& line);
    /*! The earliest line not yet handed out that matches \a pattern, waiting for it; empty on timeout or close. */
    QString waitForLine(const QRegularExpression& pattern, int timeoutMs = 10000);
    /*! Any line received so far that matches \a pattern (handed out or not); empty when none. */
    QString findLine(const QRegularExpression& pattern) const;
    /*! Sends QUIT (with \a message when not empty) and waits until the server closes the connection. */
    bool quit(const QString& message = {}, int timeoutMs = 10000);
    /*! Waits until the server closes the connection. */
    bool waitForDisconnected(int timeoutMs = 10000);
    /*! Drops the connection at once, without QUIT. */
    void abort();

    bool isConnected() const;
    bool isRegistered() const { return m_registered; }
    const QString& nick() const { return m_nick; }
    /*! The prefix of 001 (the server's own name), once registered. */
    const QString& serverName() const { return m_serverName; }
    const QStringList& receivedLines() const { return m_lines; }
    /*! Every line sent ("<< ") and received (">> ") so far, for failure messages. */
    QString transcript() const;
    const QString& errorString() const { return m_errorString; }

    void setAnswerPings(bool answer) { m_answerPings = answer; }

    /*! The command word of a raw line ("PRIVMSG", "001"), after an optional ":prefix". */
    static QString commandOf(const QString& line);
    /*! The nick of a raw line's ":nick!user@host" prefix; empty when there is none. */
    static QString nickOf(const QString& line);

signals:
    void lineReceived(const QString& line);
    void disconnected();

private:
    void onReadyRead();
    void handleLine(const QString& line);
    /*! Runs the event loop until \a done holds, the connection ends or \a timeoutMs pass; returns done(). */
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    /*! Hands out the earliest line not yet handed out that \a accept takes; -1 when none. */
    qsizetype takeLine(const std::function<bool(const QString&)>& accept);
    void fail(const QString& message);

    QString m_name;
    QSslSocket* m_socket = nullptr;
    QByteArray m_buffer;
    QStringList m_lines;
    QList<bool> m_handedOut;
    QStringList m_transcript;
    QString m_nick;
    QString m_serverName;
    QString m_errorString;
    bool m_registered = false;
    bool m_answerPings = true;
    bool m_encrypted = false; // the connection being made is a TLS one
};
