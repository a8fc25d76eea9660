/*
 * Sends Notify calls over D-Bus without blocking, at the pace NotificationPacing allows. The full
 * constructor asks the service once for its capabilities, and the answer, which arrives later
 * through the event loop, settles whether bodies are escaped. notify() either sends at once or
 * leaves the text held and makes sure one alarm runs, whose end leads through sendHeld() to
 * send().
 */
#include "app/desktopnotifier.h"

#include "session/chatsession.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(
          QDBusConnection::sessionBus(), &SessionOptions::steadySeconds, [](int milliseconds) { return milliseconds; },
          parent)
{
}

// m_clock copies the clock before m_alarm moves it away. Members are built in the order of their
// declaration, so m_clock must stay declared ahead of m_alarm.
DesktopNotifier::DesktopNotifier(QDBusConnection bus, Alarm::Clock clock, Alarm::Delay delay, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_clock(clock)
    , m_alarm(std::move(clock), std::move(delay))
{
    if (!m_bus.isConnected())
        return;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QStringList> reply = *call;
        // An error reply leaves m_markup true, so bodies go on being escaped.
        if (reply.isValid()) {
            m_markup = reply.value().contains(QStringLiteral("body-markup"));
            m_capabilitiesKnown = true;
        }
        call->deleteLater();
    });
}

void DesktopNotifier::notify(const QString& title, const QString& text)
{
    // While the alarm runs, a newer text only replaces the held one. The due time hangs on the
    // last send, so the running alarm still fits.
    if (const auto now = m_pacing.offer(title, text, m_clock()))
        send(*now);
    else if (const auto due = m_pacing.dueAt(); due && !m_alarm.isActive())
        m_alarm.start(*due - m_clock(), [this] { sendHeld(); });
}

void DesktopNotifier::sendHeld()
{
    if (const auto held = m_pacing.release(m_clock()))
        send(*held);
}

void DesktopNotifier::send(const NotificationPacing::Notification& notification)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QString body = notification.body();
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(BREVLO_APP_ID)},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    // The id 0 replaces no earlier notification, and -1 leaves the expiry to the service.
    call << QStringLiteral("Brevlo") << uint(0) << QStringLiteral(BREVLO_APP_ID) << notification.title
         << (m_markup ? body.toHtmlEscaped() : body) << QStringList() << hints << int(-1);
    // No answer is awaited: an absent service costs nothing but the error reply, which nobody reads.
    m_bus.asyncCall(call);
}
