#include "session/reconnect.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

Ending endingOfError(QStringView text)
{
    // ngIRCd: "Killed by nick: reason"; InspIRCd: "Closing link: (user@host) [Killed (nick (reason))]";
    // ircd-hybrid: "Closing Link: host (Killed (nick (reason)))". Bans: "K-Lined", "G-Lined", "Z-Lined",
    // InspIRCd's "[K-Lined: reason]", hybrid's "(K-lined)", and ngIRCd's "G-Line"/"K-Line" kinds.
    const auto has = [text](const char* word) { return text.contains(QLatin1String(word), Qt::CaseInsensitive); };
    if (has("-lined") || has("-line:") || has("banned"))
        return Ending::Banned;
    if (has("killed"))
        return Ending::Killed;
    return Ending::Lost;
}

ReconnectSchedule::ReconnectSchedule()
    : ReconnectSchedule(&ReconnectSchedule::randomJitter)
{
}

ReconnectSchedule::ReconnectSchedule(Jitter jitter, double first, double longest)
    : m_jitter(std::move(jitter))
    , m_first(first)
    , m_longest(std::max(first, longest))
{
}

double ReconnectSchedule::randomJitter()
{
    return QRandomGenerator::global()->bounded(2.0) - 1.0;
}

double ReconnectSchedule::plainWait() const
{
    // 10, 20, 40, ... seconds; past the longest wait the doubling stops (and cannot overflow).
    const int doublings = std::min(m_tries, 16);
    return std::min(m_first * std::ldexp(1.0, doublings), m_longest);
}

double ReconnectSchedule::takeWait()
{
    const double jitter = std::clamp(m_jitter ? m_jitter() : 0.0, -1.0, 1.0);
    const double wait = plainWait() * (1.0 + kJitter * jitter);
    ++m_tries;
    return wait;
}

DeadLinkCheck::DeadLinkCheck(double quiet, double answer)
    : m_quiet(quiet)
    , m_answer(answer)
{
}

void DeadLinkCheck::heard(double now)
{
    m_lastHeard = now;
    m_pingedAt = -1;
}

void DeadLinkCheck::probe(double now, double within)
{
    m_pingedAt = now;
    m_within = within;
}

DeadLinkCheck::Due DeadLinkCheck::check(double now)
{
    if (m_pingedAt >= 0)
        return now - m_pingedAt >= m_within ? Due::Lost : Due::Nothing;
    if (now - m_lastHeard < m_quiet)
        return Due::Nothing;
    probe(now, m_answer);
    return Due::Ping;
}

double DeadLinkCheck::untilDue(double now) const
{
    const double due = m_pingedAt >= 0 ? m_pingedAt + m_within : m_lastHeard + m_quiet;
    return std::max(0.0, due - now);
}

QString DeadLinkCheck::pingToken()
{
    return QStringLiteral("brevlo-alive");
}
