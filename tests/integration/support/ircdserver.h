#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

/*!
    IrcdServer runs one real IRC server on 127.0.0.1 for a test: ngIRCd ("ngircd"), InspIRCd ("inspircd") or
    ircd-hybrid ("hybrid"), as installed by scripts/install-ircds.sh.

    start() runs tests/integration/ircd/start.sh, which gives the server a fresh folder, a free port and the
    loopback DNS responder, and returns once the port listens. The destructor (or stop()) ends the server by its
    PID through stop.sh and removes its folder; should the test process die first, the server ends with it.

    Options are start.sh's: "--no-motd" (the server answers 422), "--motd FILE", "--ping-cookie" (registration
    waits for "PONG :<token>"), "--notice-before-reg" (ngIRCd's NOTICE * lines before registration), "--no-ident",
    "--tls" (a second listener, TLS only, on tlsPort(), its certificate issued for 127.0.0.1 by the throw-away
    authority in tlsAuthority()).

    Every server of these configs sends PING after 10 s of silence and drops a client that has not answered
    10 s later (about 21 s after its last line); ident queries go to 127.0.0.1:113.

        REQUIRE_OR_SKIP(IrcdServer::unavailableReason("hybrid"));    // tests/support/testneeds.h
        IrcdServer server("hybrid", {"--no-motd"});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        probe.connectTo(server.port());
*/
class IrcdServer {
public:
    explicit IrcdServer(const QString& kind, const QStringList& options = {});
    ~IrcdServer();
    Q_DISABLE_COPY_MOVE(IrcdServer)

    /*!
        Starts the server; false (see errorString()) when it did not come up within \a timeoutMs. With \a port,
        on that port when it is free (a server stopped and started again), else on another one.
    */
    bool start(int timeoutMs = 60000, quint16 port = 0);
    /*! Ends the server and removes its folder; the log stays readable through logText(). */
    bool stop();
    bool isRunning() const { return m_pid > 0; }

    const QString& kind() const { return m_kind; }
    const QStringList& options() const { return m_options; }
    quint16 port() const { return m_port; }
    /*! The TLS listener's port with "--tls", else 0. */
    quint16 tlsPort() const { return m_tlsPort; }
    /*! The PEM file of the authority that issued the TLS listener's certificate. */
    const QString& tlsAuthority() const { return m_tlsAuthority; }
    qint64 pid() const { return m_pid; }
    /*! The server's folder: config, MOTD, pid and logs. */
    const QString& directory() const { return m_directory; }
    /*! The name the server gives itself in its lines' prefix ("hybrid.test"). */
    const QString& serverName() const { return m_serverName; }
    /*! How long start.sh took, from its start until the port listened. */
    int startupMs() const { return m_startupMs; }
    const QString& errorString() const { return m_errorString; }

    /*! Everything the server logged so far (its output and its log files), for failure messages. */
    QString logText() const;
    /*! The last \a lines lines of logText(). */
    QString logTail(int lines = 40) const;
    /*! One line naming the server, port, PID and folder. */
    QString describe() const;

    /*! "ngircd", "inspircd", "hybrid"; or those that BREVLO_IRCD_KINDS names (blanks or commas between), which
        is how CTest runs a test once per server kind (brevlo_add_test's PER_SERVER). */
    static QStringList kinds();
    /*! A data function's column "kind" with one row per server kind, named after it. */
    static void addKindRows();
    /*! Why servers of \a kind (or of every kind, when empty) cannot run here; empty when they can. */
    static QString unavailableReason(const QString& kind = {});
    static QString scriptsDirectory();
    static QString dnsStubPath();

private:
    QString m_kind;
    QStringList m_options;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_tlsAuthority;
    qint64 m_pid = 0;
    QString m_directory;
    QString m_serverName;
    int m_startupMs = 0;
    QString m_errorString;
    QString m_finalLog;
};
