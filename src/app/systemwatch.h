#pragma once

#include <QObject>

/*!
    SystemWatch tells what the system says of the network and of suspending, for the session to stay
    connected: the network's reachability turning online (QNetworkInformation), and the machine waking from a
    suspend (logind's PrepareForSleep(false) on the system bus). Where the system has neither (no backend for
    the network's state, no system bus), it tells nothing, and nothing else changes.
*/
class SystemWatch : public QObject {
    Q_OBJECT
public:
    explicit SystemWatch(QObject* parent = nullptr);

    /*! Whether the network's reachability is watched: a backend loaded that reports it. */
    bool watchesNetwork() const { return m_network; }
    /*! Whether logind's sleep signal is watched: the system bus answered. */
    bool watchesSleep() const { return m_sleep; }

signals:
    void networkOnline();
    void wokeFromSleep();

private slots:
    void onPrepareForSleep(bool goingToSleep);

private:
    bool m_network = false;
    bool m_sleep = false;
};
