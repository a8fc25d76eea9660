#pragma once

#include "irc/message.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace irc {

/*!
    The client's side of IRCv3 capability negotiation (CAP, version 302), fed the server's lines and
    answering with the lines to send. It sends nothing itself.

        client: CAP LS 302, NICK, USER
        server: CAP * LS * :a b=1,2 c          (a '*' before the list: more lines follow)
        server: CAP * LS :d
        client: CAP REQ :a c                    (what the client wants among what is offered)
        server: CAP * ACK :a c                  (or NAK: none of that request is enabled)
        client: (SASL, when "sasl" was enabled) CAP END

    A server that answers CAP with 421, or welcomes the user (001) before any CAP reply, knows no CAP: the
    negotiation is off and registration goes on as without it. After CAP END, CAP NEW and CAP DEL keep the
    offered and enabled sets current; what is newly offered and wanted is requested then.
*/
class CapNegotiation {
public:
    /*!
        Wants the capabilities \a wanted, in that order. \a accept, when set, may still turn down an offered
        one by its value (the "sasl" of a server that lists no usable mechanism).
    */
    explicit CapNegotiation(QStringList wanted = {},
                            std::function<bool(const QString& name, const QString& value)> accept = {});

    /*! The line that opens the negotiation, sent before NICK and USER. */
    static QString lsLine();

    struct Step {
        QStringList send;
        /*! "sasl" has been enabled during registration: the caller logs in, then calls saslFinished(). */
        bool startSasl = false;
    };
    /*! One line from the server; a line of no concern to the negotiation gives an empty step. */
    Step feed(const Message& message);
    /*! The SASL login has ended, well or not: the negotiation ends with CAP END. */
    Step saslFinished();

    /*! True when the server answered CAP (the negotiation holds registration until CAP END). */
    bool answered() const { return m_state != State::AwaitingLs && m_state != State::Off; }
    /*! True once the negotiation no longer holds registration: CAP END sent, or the server knows no CAP. */
    bool ended() const { return m_state == State::Ended || m_state == State::Off; }
    bool off() const { return m_state == State::Off; }

    bool enabled(QStringView name) const { return m_enabled.contains(name.toString()); }
    const QStringList& enabledList() const { return m_enabled; }
    bool offered(QStringView name) const { return m_offered.contains(name.toString()); }
    /*! The value an offered capability came with ("PLAIN,EXTERNAL" of "sasl=PLAIN,EXTERNAL"); empty if none. */
    QString value(QStringView name) const { return m_offered.value(name.toString()); }

private:
    enum class State { AwaitingLs, ReadingLs, Requesting, InSasl, Ended, Off };

    Step onLs(const QStringList& params, bool more);
    Step onAck(const QString& list);
    Step onNak(const QString& list);
    Step onNew(const QString& list);
    void onDel(const QString& list);
    /*! REQ lines for the wanted among \a names that are offered and not enabled; counts them as pending. */
    QStringList requestsFor(const QStringList& names);
    /*! Once nothing is pending during registration: SASL, or CAP END. */
    Step settle();

    QStringList m_wanted;
    std::function<bool(const QString&, const QString&)> m_accept;
    State m_state = State::AwaitingLs;
    QMap<QString, QString> m_offered;
    QStringList m_enabled;
    QList<QStringList> m_pending; // requests sent and not answered yet, in order
};

} // namespace irc
