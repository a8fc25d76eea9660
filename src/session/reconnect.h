#pragma once

#include <QString>
#include <QStringView>

#include <functional>

/*!
    Why a connection ended, as far as coming back is concerned. A loss the user did not ask for is Lost and
    is tried again; the others need the user, and the window says why.
*/
enum class Ending {
    Lost,               // closed by the server, ERROR, a failed read or write, refused, not resolved, no answer
    UserClosed,         // Close, /quit
    Killed,             // an operator's kill, named as such by the server
    Banned,             // a ban from the server: a K-line or G-line, ERROR or 465
    CertificateRefused, // the server's certificate was not accepted
};

/*! What an ERROR line's text says of the connection's end: Killed, Banned or plainly Lost. */
Ending endingOfError(QStringView text);

/*! True when a connection that ended so is tried again on its own. */
constexpr bool comesBack(Ending ending)
{
    return ending == Ending::Lost;
}

/*!
    ReconnectSchedule is the wait before each try to connect again: 10 seconds before the first, doubled
    after each try that failed up to 10 minutes, each wait moved by up to 20 % either way so that many clients
    dropped at once do not return at once. A registration that reaches the welcome starts the schedule over.

    Tries are counted as the window shows them: the Connect that made the connection was the first, so the
    first try again is the second.

    Nothing here waits; the jitter is drawn from a function the caller may replace, which returns a number in
    [-1, 1].
*/
class ReconnectSchedule {
public:
    using Jitter = std::function<double()>;

    static constexpr double kFirstWait = 10;
    static constexpr double kLongestWait = 600;
    static constexpr double kJitter = 0.2;

    /*! A schedule whose jitter is drawn at random, evenly (randomJitter()). */
    ReconnectSchedule();
    /*! Waits of \a first seconds doubled up to \a longest (shorter ones for tests), moved by \a jitter. */
    explicit ReconnectSchedule(Jitter jitter, double first = kFirstWait, double longest = kLongestWait);

    /*! A number drawn evenly from [-1, 1]. */
    static double randomJitter();

    /*! The number the next try is shown with: 2 for the first try again. */
    int nextTry() const { return m_tries + 2; }
    /*! The wait before the next try, in seconds, counting that try: the next wait is longer. */
    double takeWait();
    /*! The wait before the next try without its jitter: what takeWait() moves. */
    double plainWait() const;
    /*! The connection registered: the next loss waits the first wait again. */
    void registered() { m_tries = 0; }

private:
    Jitter m_jitter;
    double m_first;
    double m_longest;
    int m_tries = 0; // tries again since the last registration
};

/*!
    DeadLinkCheck notices a connection that carries nothing any more. When nothing has come from the server
    for quiet() seconds, a PING of the client's own is due; when nothing at all comes answer() seconds after
    that, the connection counts as lost. Any line from the server counts as an answer.

    A probe() asks the same at once with a shorter wait: after the machine wakes from a suspend, say.

    Times are seconds on a steady clock that the caller reads; nothing here waits.
*/
class DeadLinkCheck {
public:
    static constexpr double kQuiet = 120;
    static constexpr double kAnswer = 60;

    enum class Due { Nothing, Ping, Lost };

    DeadLinkCheck()
        : DeadLinkCheck(kQuiet, kAnswer)
    {
    }
    DeadLinkCheck(double quiet, double answer);

    double quiet() const { return m_quiet; }
    double answer() const { return m_answer; }

    /*! The connection was made, or a line came from the server, at \a now. */
    void heard(double now);
    /*! A PING goes now, whatever the quiet: a lost connection is noticed \a within seconds. */
    void probe(double now, double within);

    /*!
        What is due at \a now: a PING (then sent, and the answer awaited from here on), the loss, or nothing.
        A Ping is due once for each quiet time.
    */
    Due check(double now);
    /*! Seconds from \a now until check() has something to do: when to look again. */
    double untilDue(double now) const;
    /*! How long nothing has come from the server at \a now, in seconds: for the line that says so. */
    double silentFor(double now) const { return now - m_lastHeard; }

    /*! The token of the client's own PINGs, which its PONG echoes. */
    static QString pingToken();

private:
    double m_quiet;
    double m_answer;
    double m_lastHeard = 0;
    double m_pingedAt = -1; // when the PING that waits for its answer went; -1 when none waits
    double m_within = 0;    // how long that PING's answer may take
};
