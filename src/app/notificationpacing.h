#pragma once

#include <QString>

#include <limits>
#include <optional>

/*!
    NotificationPacing keeps the desktop's notifications to one every kInterval seconds of a steady clock. The
    first goes at once; one that comes sooner waits until the interval is over, and of several that came in
    the meantime the last one goes, counting the others ("and 2 more"). The clock is the caller's: each call
    says what time it is.
*/
class NotificationPacing {
public:
    static constexpr double kInterval = 5;

    struct Notification {
        QString title;
        QString text;
        /*! How many earlier ones, never sent, this one stands for. */
        int more = 0;
        /*! The text, and a line "(and N more)" when it stands for others. */
        QString body() const;
        bool operator==(const Notification&) const = default;
    };

    /*! A notification wanted at \a now: returned when it goes at once; held (nothing returned) otherwise. */
    std::optional<Notification> offer(const QString& title, const QString& text, double now);
    /*! When the held notification may go; nothing while none waits. */
    std::optional<double> dueAt() const;
    /*! The held notification, once \a now has reached its time; nothing before, or when none waits. */
    std::optional<Notification> release(double now);

private:
    double m_lastSent = -std::numeric_limits<double>::infinity();
    std::optional<Notification> m_held;
};
