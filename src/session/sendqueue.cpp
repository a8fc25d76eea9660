/*
 * Holds lines back until the pacing lets them go. A new line and the single-shot timer both lead
 * to sendDue(), which sends until the queue is empty, the connection is gone or a wait is due, and
 * sets the timer only for a wait.
 */
#include "session/sendqueue.h"

#include <algorithm>
#include <cmath>
#include <utility>

SendQueue::SendQueue(SendPacing pacing, std::function<double()> clock, Sink sink, QObject* parent)
    : QObject(parent)
    , m_pacing(pacing)
    , m_clock(std::move(clock))
    , m_sink(std::move(sink))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SendQueue::sendDue);
}

void SendQueue::enqueue(const QString& line, std::optional<ChatEvent> echo)
{
    m_lines.append({line, std::move(echo)});
    sendDue();
}

void SendQueue::clear()
{
    m_lines.clear();
    m_timer.stop();
    m_pacing.reset();
}

QList<SendQueue::Queued> SendQueue::takeAll()
{
    QList<Queued> taken = std::exchange(m_lines, {});
    clear();
    return taken;
}

void SendQueue::sendDue()
{
    while (!m_lines.isEmpty()) {
        if (!m_sink.connected()) {
            m_timer.stop(); // the connection has gone: the session takes what is left
            return;
        }
        const double now = m_clock();
        if (const double wait = m_pacing.wait(now); wait > 0) {
            // Rounded up so that the timer is not set short: 0.0123 s becomes 13 ms, not 12.
            m_timer.start(std::max(1, int(std::ceil(wait * 1000.0))));
            return;
        }
        const Queued next = m_lines.takeFirst();
        // Counted before send() answers, so a line that fails uses up its turn too.
        m_pacing.sent(now);
        if (m_sink.send(next.line) && next.echo)
            m_sink.show(*next.echo);
    }
}
