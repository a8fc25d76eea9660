#pragma once

#include <QString>

/*! What a bind helper handed over: a listening socket, or why there is none. */
struct HandedListener {
    /*! The listening socket's descriptor, close-on-exec, owned by the caller; -1 when none came. */
    int descriptor = -1;
    /*! Why none came, in the helper's words or ours. */
    QString error;
};

/*!
    Starts the program \a helperPath with no arguments, an empty environment and one end of a fresh socket pair
    as its standard input, and takes the one message it sends back: a listening TCP socket (SCM_RIGHTS), or the
    reason it has none. Waits at most \a timeoutMs for it; a helper that takes longer is killed. The socket is
    kept only when it really listens on \a expectedPort.
*/
HandedListener receiveListenerFrom(const QString& helperPath, int expectedPort, int timeoutMs = 5000);

/*! The port that the listening socket \a descriptor is bound to, or -1 when it is no listening TCP socket. */
int listeningPort(int descriptor);
