#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include <sys/types.h>

class QSocketNotifier;

/*! What a bind helper handed over: a listening socket, or why there is none. */
struct HandedListener {
    /*! The listening socket's descriptor, close-on-exec, owned by the receiver; -1 when none came. */
    int descriptor = -1;
    /*! Why none came, in the helper's words or ours. */
    QString error;
    /*! The system's error number behind the helper's words (EADDRINUSE, EACCES, EPERM), 0 when they name none
        of those. */
    int errorNumber = 0;
};

/*!
    BindHelperClient asks a bind helper for a listening socket without blocking.

    start() starts the program with no arguments, an empty environment and one end of a fresh socket pair as
    its standard input, and returns at once. The helper's one message (a listening TCP socket attached with
    SCM_RIGHTS, or the reason it has none) is read when the socket pair says it has come, and the helper is
    reaped once it has exited; then the continuation gets the outcome, from the event loop. A helper that
    takes longer than its time is killed and reaped. The socket is kept only when it really listens on the
    port asked for.

    A later start(), cancel() or the client's destruction drops the hand-over in progress: the helper is
    killed and reaped, whatever it handed over is closed, and the continuation never runs. The continuation
    may itself start another hand-over or destroy the client.
*/
class BindHelperClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const HandedListener& handed)>;

    static constexpr int kDefaultTimeoutMs = 5000;

    explicit BindHelperClient(QObject* parent = nullptr);
    ~BindHelperClient() override;

    /*!
        Starts \a helperPath to hand over a socket listening on \a expectedPort, dropping the hand-over in
        progress. True when the helper runs: \a done gets the outcome within about \a timeoutMs. False when
        it cannot be started (startError() says why); \a done never runs then.
    */
    bool start(const QString& helperPath, int expectedPort, Done done, int timeoutMs = kDefaultTimeoutMs);
    /*! Drops the hand-over in progress. */
    void cancel();
    bool isActive() const { return m_child > 0; }
    /*! Why the last start() returned false. */
    const QString& startError() const { return m_startError; }

private:
    void onReadable();
    /*! The helper's end of the socket pair is closed: done once the helper is reaped. */
    void awaitExit();
    void tryReap();
    void onDeadline();
    /*! Hands the outcome to the continuation, the helper reaped with \a status (\a exited when by itself). */
    void complete(bool exited, int status, bool timedOut);
    /*! Closes the socket pair and what came over it; kills and reaps the helper when it still runs. */
    void release();

    QString m_startError;
    Done m_done;
    int m_expectedPort = 0;
    int m_timeoutMs = 0;
    int m_channel = -1;
    pid_t m_child = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_deadline;
    QTimer m_reapRetry; // the helper's end closed before the helper became reapable
    bool m_gotMessage = false;
    QByteArray m_text;
    int m_descriptor = -1;
};

/*! The port that the listening socket \a descriptor is bound to, or -1 when it is no listening TCP socket. */
int listeningPort(int descriptor);
