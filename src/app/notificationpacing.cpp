/*
 * Decides when a notification may go, with a single slot for one that waits: offer() fills or
 * clears it, release() empties it.
 */
#include "app/notificationpacing.h"

#include <utility>

QString NotificationPacing::Notification::body() const
{
    return more > 0 ? text + QStringLiteral("\n(and %1 more)").arg(more) : text;
}

std::optional<NotificationPacing::Notification> NotificationPacing::offer(const QString& title, const QString& text,
                                                                          double now)
{
    // The one waiting, if any, is counted into this one.
    const int more = m_held ? m_held->more + 1 : 0;
    Notification notification{title, text, more};
    // After a send at 10, offers at 11 and 12 are held, the second with more = 1; an offer at 15
    // goes at once with more = 2.
    if (now < m_lastSent + kInterval) {
        m_held = std::move(notification);
        return std::nullopt;
    }
    m_held.reset();
    m_lastSent = now;
    return notification;
}

std::optional<double> NotificationPacing::dueAt() const
{
    if (!m_held)
        return std::nullopt;
    return m_lastSent + kInterval;
}

std::optional<NotificationPacing::Notification> NotificationPacing::release(double now)
{
    if (!m_held || now < m_lastSent + kInterval)
        return std::nullopt;
    m_lastSent = now;
    // Emptying the slot here keeps the same notification from going twice.
    return std::exchange(m_held, std::nullopt);
}
