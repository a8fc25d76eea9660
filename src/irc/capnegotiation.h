#pragma once

#include "irc/message.h"

#include <QHash>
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

    A multi-line LS is read for at most kLsLines lines and kLsChars characters of lists in all: past that
    the negotiation goes on as if the LS had ended with what was read (it requests from that), and the rest
    of the LS is not read. The enabled set is a hash, whatever the number of names an ACK gives.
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

    /*! The most of an LS that is read: its lines, and the characters of their lists in all. */
    static constexpr int kLsLines = 100;
    static constexpr qsizetype kLsChars = 64 * 1024;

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

    bool enabled(QStringView name) const;
    /*! The enabled capabilities, in the order they were enabled. */
    QStringList enabledList() const;
    /*! How many times the enabled sets of the program have compared two names, for the tests of their work. */
    static qint64 namesCompared();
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
    /*! The LS has ended, or has been read as far as it is read: the wanted and offered are requested. */
    Step endLs();
    bool isEnabled(const QString& name) const;
    void enable(const QString& name);
    void disable(const QString& name);

    QStringList m_wanted;
    std::function<bool(const QString&, const QString&)> m_accept;
    State m_state = State::AwaitingLs;
    QMap<QString, QString> m_offered;
    static void countComparison();
    // A name in the enabled set; its comparisons are counted.
    struct EnabledName {
        QString name;
        bool operator==(const EnabledName& other) const
        {
            countComparison();
            return name == other.name;
        }
        friend size_t qHash(const EnabledName& key, size_t seed) { return qHash(key.name, seed); }
    };
    QHash<EnabledName, quint64> m_enabled; // each name with the count of enablings when it was enabled: its order
    quint64 m_enablings = 0;
    int m_lsLines = 0;            // the LS lines read
    qsizetype m_lsChars = 0;      // the characters of their lists
    QList<QStringList> m_pending; // requests sent and not answered yet, in order
};

} // namespace irc
