/*
 * Turns two system notifications into Qt signals, both hooked up in the constructor; each source
 * is tried on its own, so one failing leaves the other working.
 */
#include "app/systemwatch.h"

#include <QDBusConnection>
#include <QNetworkInformation>

SystemWatch::SystemWatch(QObject* parent)
    : QObject(parent)
{
    using Info = QNetworkInformation;
    // Any backend that reports reachability: NetworkManager's where it runs, GLib's network monitor otherwise.
    if (Info::loadBackendByFeatures(Info::Feature::Reachability) && Info::instance()) {
        m_network = true;
        // With this as context object, Qt drops the connection when the watch is destroyed.
        connect(Info::instance(), &Info::reachabilityChanged, this, [this](Info::Reachability reachability) {
            if (reachability == Info::Reachability::Online)
                emit networkOnline();
        });
    }

    // The slot is matched by its text signature, so renaming it or changing its parameter still
    // compiles but breaks the connection at run time.
    QDBusConnection bus = QDBusConnection::systemBus();
    m_sleep = bus.isConnected() &&
              bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                          SLOT(onPrepareForSleep(bool)));
}

void SystemWatch::onPrepareForSleep(bool goingToSleep)
{
    if (!goingToSleep)
        emit wokeFromSleep();
}
