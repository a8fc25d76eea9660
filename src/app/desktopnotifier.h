#pragma once

#include "app/notificationpacing.h"
#include "ident/alarm.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

/*!
    DesktopNotifier shows the desktop's notifications: the Notify call of org.freedesktop.Notifications on the
    session bus, with the title as its summary and the text as its body, paced by NotificationPacing (one every
    five seconds, the rest counted into the next). The calls do not wait for an answer: with no bus or no
    notification service on it, nothing shows and nothing else changes.

    The body is escaped for markup unless the service says it takes none (GetCapabilities without
    "body-markup"): a text with "<" or "&" shows as it was said.
*/
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    /*! On the session bus, paced by the steady clock. */
    explicit DesktopNotifier(QObject* parent = nullptr);
    /*! On \a bus, paced by \a clock, its waits made by \a delay (as Alarm's: tests give their own). */
    DesktopNotifier(QDBusConnection bus, Alarm::Clock clock, Alarm::Delay delay, QObject* parent = nullptr);

    void notify(const QString& title, const QString& text);
    /*! The service has answered what it takes (GetCapabilities). */
    bool capabilitiesKnown() const { return m_capabilitiesKnown; }

private:
    void send(const NotificationPacing::Notification& notification);
    void sendHeld();

    QDBusConnection m_bus;
    Alarm::Clock m_clock;
    NotificationPacing m_pacing;
    Alarm m_alarm;
    bool m_markup = true; // until the service says otherwise
    bool m_capabilitiesKnown = false;
};
