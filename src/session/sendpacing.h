#pragma once

/*!
    SendPacing is the schedule of the lines the user starts: a burst of up to burst() lines leaves at once,
    then one line every interval() seconds, as irssi paces its commands (cmds_max_at_once 5,
    cmd_queue_speed 2200 ms) and as RFC 1459 8.10's message timer does on the server's side.

    The defaults keep the user inside what servers allow with their shipped flood settings: ircd-hybrid
    parses 5 lines of a client at once and then about one a second, and drops a client whose unread lines
    pass 2,560 bytes; InspIRCd counts one penalty second for each command, forgets one a second, and holds
    back (or drops) a client past 10. Five lines and then one every 2.2 seconds never comes near either.

    Times are seconds on a steady clock that the caller reads; nothing here waits.
*/
class SendPacing {
public:
    SendPacing() = default;
    SendPacing(int burst, double interval);

    int burst() const { return m_burst; }
    double interval() const { return m_interval; }

    /*! Seconds from \a now until the next line may leave: 0 when it may leave now. */
    double wait(double now) const;
    /*! A line left at \a now. */
    void sent(double now);
    /*! Forgets every line sent: a full burst may leave at once again. */
    void reset();

private:
    int m_burst = 5;
    double m_interval = 2.2;
    bool m_idle = true;
    double m_timer = 0; // when the lines sent so far are paid for; nothing is owed when it lies in the past
};
