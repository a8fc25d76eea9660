/*
 * Runs the client's half of the CAP exchange as a state machine: a server line goes in through
 * feed(), and the lines to send come back in a Step. An LS fills m_offered until its last line or
 * the limits, then endLs() turns the wanted names into REQ lines and records each line as one
 * entry of m_pending. An ACK or NAK takes an entry off, and settle() moves on once the list is
 * empty, to SASL or to CAP END. When a step has startSasl set, CAP END waits for saslFinished().
 */
#include "irc/capnegotiation.h"

#include "irc/outline.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace irc {

namespace {

// A REQ stays well below the line limit of 512 bytes, whatever the names' lengths.
constexpr qsizetype kRequestChars = 400;

QStringList words(const QString& list)
{
    return list.split(u' ', Qt::SkipEmptyParts);
}

// A capability's name as an ACK gives it: without the "-" of one disabled, or the older "~" and "=".
QString capName(QStringView word)
{
    // A loop, since a word may carry several marks: "~=a" becomes "a".
    while (!word.isEmpty() && (word[0] == u'-' || word[0] == u'~' || word[0] == u'='))
        word = word.mid(1);
    return word.toString();
}

// One count for the whole program, never reset: work is measured as the difference between two
// readings.
qint64 g_namesCompared = 0;

// Takes copies because it sorts them. Repeats count: "a a" is not the same set as "a".
bool sameSet(QStringList a, QStringList b)
{
    a.sort();
    b.sort();
    return a == b;
}

} // namespace

CapNegotiation::CapNegotiation(QStringList wanted, std::function<bool(const QString&, const QString&)> accept)
    : m_wanted(std::move(wanted))
    , m_accept(std::move(accept))
{
}

QString CapNegotiation::lsLine()
{
    return out::capLs(QStringLiteral("302")).text();
}

CapNegotiation::Step CapNegotiation::feed(const Message& message)
{
    // The first parameter of a 421 is the nick, the second the command the server does not know.
    // One that comes after an LS has begun changes nothing.
    if (message.command == u"421" && message.param(1).compare(u"CAP", Qt::CaseInsensitive) == 0) {
        if (m_state == State::AwaitingLs)
            m_state = State::Off;
        return {};
    }
    if (message.command == u"001") {
        // A welcome before any CAP reply: the server has registered the user without negotiating.
        if (m_state == State::AwaitingLs)
            m_state = State::Off;
        return {};
    }
    if (!message.is(u"CAP") || m_state == State::Off)
        return {};

    const QString sub = message.param(1).toUpper();
    // "CAP nick SUB * :list" says that more lines follow; the list is always the last parameter.
    const bool more = message.params.size() >= 4 && message.param(2) == u"*";
    // With fewer than three parameters the last one is the subcommand itself, not a list.
    const QString list = message.params.size() >= 3 ? message.last() : QString();
    if (sub == u"LS")
        return onLs(message.params, more);
    if (sub == u"ACK")
        return onAck(list);
    if (sub == u"NAK")
        return onNak(list);
    if (sub == u"NEW")
        return onNew(list);
    if (sub == u"DEL")
        onDel(list);
    return {};
}

CapNegotiation::Step CapNegotiation::onLs(const QStringList& params, bool more)
{
    // LS lines that come once the requests are out are dropped, among them the rest of an LS cut
    // short below.
    if (m_state != State::AwaitingLs && m_state != State::ReadingLs)
        return {};
    m_state = State::ReadingLs;
    const QString list = params.size() >= 3 ? params.last() : QString();
    // An LS without end (or one of too many names) is read no further than this: the negotiation goes on
    // with what it has read.
    if (m_lsLines >= kLsLines || m_lsChars + list.size() > kLsChars)
        return endLs();
    ++m_lsLines;
    m_lsChars += list.size();
    for (const QString& word : words(list)) {
        const qsizetype equals = word.indexOf(u'=');
        if (equals < 0)
            m_offered.insert(word, QString());
        else
            m_offered.insert(word.left(equals), word.mid(equals + 1));
    }
    if (more)
        return {};
    return endLs();
}

CapNegotiation::Step CapNegotiation::endLs()
{
    // Set before settle() is called, which acts in this state only. When nothing offered is
    // wanted, no request is pending and CAP END goes out at once.
    m_state = State::Requesting;
    Step step;
    step.send = requestsFor(m_wanted);
    if (m_pending.isEmpty())
        return settle();
    return step;
}

QStringList CapNegotiation::requestsFor(const QStringList& names)
{
    QStringList lines;
    QStringList request;
    qsizetype chars = 0;
    // Adds the line and its entry in m_pending together, so that each REQ has one entry for its
    // answer to take off. An empty request adds neither.
    const auto flush = [&] {
        if (request.isEmpty())
            return;
        lines << out::capReq(request.join(u' ')).text();
        m_pending << request;
        request.clear();
        chars = 0;
    };
    // Goes through the wanted names, not the offered ones: the requests keep the order of
    // m_wanted, and a name the client does not want is passed over.
    for (const QString& name : m_wanted) {
        if (!names.contains(name) || !m_offered.contains(name) || isEnabled(name))
            continue;
        if (m_accept && !m_accept(name, m_offered.value(name)))
            continue;
        // Each name counts with one blank. At 395 characters, a name of 6 would make 402, so the
        // 395 are sent first and the name opens the next request. A name longer than the limit
        // still goes out, alone.
        if (chars + name.size() + 1 > kRequestChars)
            flush();
        request << name;
        chars += name.size() + 1;
    }
    flush();
    return lines;
}

CapNegotiation::Step CapNegotiation::onAck(const QString& list)
{
    QStringList names;
    for (const QString& word : words(list)) {
        const QString name = capName(word);
        names << name;
        // "-a" in an ACK says that "a" is now off; other words switch their capability on.
        if (word.startsWith(u'-'))
            disable(name);
        else
            enable(name);
    }
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (sameSet(m_pending[i], names)) {
            m_pending.removeAt(i);
            return settle();
        }
    }
    // An ACK that matches no request counts as the answer to the oldest one; otherwise that entry
    // would stay and settle() would go on waiting.
    if (!m_pending.isEmpty())
        m_pending.removeFirst();
    return settle();
}

CapNegotiation::Step CapNegotiation::onNak(const QString& list)
{
    QStringList names;
    for (const QString& word : words(list))
        names << capName(word);
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_pending.size() && at < 0; ++i) {
        if (sameSet(m_pending[i], names))
            at = i;
    }
    // As for an ACK, a refusal that matches no request is taken for the oldest.
    if (at < 0 && !m_pending.isEmpty())
        at = 0;
    Step step;
    if (at >= 0) {
        const QStringList refused = m_pending.takeAt(at);
        // A request is refused whole: each of several is asked for again on its own, to keep the others.
        if (refused.size() > 1) {
            // A refused "a b" becomes REQ a and REQ b, each pending by itself. A name refused
            // alone is not asked for again, so the retries come to an end.
            for (const QString& name : refused) {
                step.send << out::capReq(name).text();
                m_pending << QStringList{name};
            }
            return step;
        }
    }
    Step settled = settle();
    step.send << settled.send;
    step.startSasl = settled.startSasl;
    return step;
}

CapNegotiation::Step CapNegotiation::onNew(const QString& list)
{
    QStringList names;
    for (const QString& word : words(list)) {
        const qsizetype equals = word.indexOf(u'=');
        const QString name = equals < 0 ? word : word.left(equals);
        m_offered.insert(name, equals < 0 ? QString() : word.mid(equals + 1));
        names << name;
    }
    // A login belongs to registration: "sasl" offered later is not taken up.
    if (m_state == State::Ended)
        names.removeAll(QStringLiteral("sasl"));
    Step step;
    // While the LS is still being read, a new name is only stored among the offered; endLs()
    // requests from there.
    if (m_state == State::Ended || m_state == State::Requesting)
        step.send = requestsFor(names);
    return step;
}

void CapNegotiation::onDel(const QString& list)
{
    for (const QString& word : words(list)) {
        const QString name = capName(word);
        m_offered.remove(name);
        disable(name);
    }
}

void CapNegotiation::countComparison()
{
    ++g_namesCompared;
}

qint64 CapNegotiation::namesCompared()
{
    return g_namesCompared;
}

bool CapNegotiation::enabled(QStringView name) const
{
    return isEnabled(name.toString());
}

bool CapNegotiation::isEnabled(const QString& name) const
{
    return m_enabled.contains(EnabledName{name});
}

void CapNegotiation::enable(const QString& name)
{
    // A name that is already on keeps its number, so a repeated ACK does not move it. Switched off
    // and on again, it gets a new number and goes to the end.
    if (!m_enabled.contains(EnabledName{name}))
        m_enabled.insert(EnabledName{name}, m_enablings++);
}

void CapNegotiation::disable(const QString& name)
{
    m_enabled.remove(EnabledName{name});
}

QStringList CapNegotiation::enabledList() const
{
    // The hash has no order of its own, so the names are sorted by their enabling numbers. No two
    // numbers are equal, so the names themselves never decide.
    std::vector<std::pair<quint64, QString>> ordered;
    ordered.reserve(size_t(m_enabled.size()));
    for (auto it = m_enabled.cbegin(); it != m_enabled.cend(); ++it)
        ordered.emplace_back(it.value(), it.key().name);
    std::sort(ordered.begin(), ordered.end());
    QStringList names;
    names.reserve(qsizetype(ordered.size()));
    for (const auto& [order, name] : ordered)
        names << name;
    return names;
}

CapNegotiation::Step CapNegotiation::settle()
{
    // An ACK for something requested after CAP END also comes here; the check on the state keeps
    // it from sending a second CAP END.
    if (m_state != State::Requesting || !m_pending.isEmpty())
        return {};
    Step step;
    if (enabled(u"sasl")) {
        m_state = State::InSasl;
        step.startSasl = true;
        return step;
    }
    m_state = State::Ended;
    step.send << out::capEnd().text();
    return step;
}

CapNegotiation::Step CapNegotiation::saslFinished()
{
    // Calls outside the login give an empty step, so a repeated call sends nothing.
    if (m_state != State::InSasl)
        return {};
    m_state = State::Ended;
    return {{out::capEnd().text()}};
}

} // namespace irc
