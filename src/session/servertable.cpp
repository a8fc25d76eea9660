/*
 * Builds the list of built-in chat servers and finds a server by its label. The labels handed out
 * by labels() are the keys that lookup() compares, so a picked label must come back unchanged,
 * blanks and commas included. The order of the rows matters: the last one answers for every label
 * that no other row matches.
 */
#include "session/servertable.h"

namespace {

constexpr int kDalnetPort = 7000;
constexpr int kIrcPort = 6667;

// IRCnet's rows are labelled by their host names: capitals, with a blank for every dot.
ServerRow labelledByHost(const QString& host)
{
    // toUpper() makes a new string, so replacing the dots leaves the host as it was:
    // "us.ircnet.org" gets the label "US IRCNET ORG" and still connects to "us.ircnet.org".
    return {host.toUpper().replace(QLatin1Char('.'), QLatin1Char(' ')), host, kIrcPort};
}

} // namespace

ServerTable ServerTable::standard()
{
    ServerTable table;
    table.m_rows = {
        {QStringLiteral("DAL NET"), QStringLiteral("irc.dal.net"), kDalnetPort},
        {QStringLiteral("EU DAL NET"), QStringLiteral("irc.eu.dal.net"), kDalnetPort},
        labelledByHost(QStringLiteral("us.ircnet.org")),
        labelledByHost(QStringLiteral("open.ircnet.net")),
        labelledByHost(QStringLiteral("au.ircnet.org")),
        {QStringLiteral("SWEDEN, LUND"), QStringLiteral("halcyon.dal.net"), kDalnetPort},
        {QStringLiteral("SWEDEN, STOCKHOLM"), QStringLiteral("lion.dal.net"), kDalnetPort},
        {QStringLiteral("US, FLORIDA"), QStringLiteral("punch.dal.net"), kDalnetPort},
        {QStringLiteral("US, OHIO"), QStringLiteral("broadway.dal.net"), kDalnetPort},
        {QStringLiteral("US, CA"), QStringLiteral("irc.libera.chat"), kIrcPort},
        {QStringLiteral("CANADA, BC, VANCOUVER"), QStringLiteral("vancouver.bc.ca.undernet.org"), kIrcPort},
        {QStringLiteral("EUROPE,UK, LONDON"), QStringLiteral("london.uk.eu.undernet.org"), kIrcPort},
        {QStringLiteral("US,ARIZONA, PHOENIX"), QStringLiteral("phoenix.az.us.undernet.org"), kIrcPort},
        {QStringLiteral("US,GEORGIA, ATLANTA"), QStringLiteral("atlanta.ga.us.undernet.org"), kIrcPort},
        {QStringLiteral("US,KANAS, MANHATTAN"), QStringLiteral("manhattan.ks.us.undernet.org"), kIrcPort},
        {QStringLiteral("BRAZIL,BA, SALVADOR"), QStringLiteral("irc.brasnet.org"), kIrcPort},
        {QStringLiteral("BRAZIL,PE, CURUARA"), QStringLiteral("irc.brasirc.com.br"), kIrcPort},
        {QStringLiteral("US,OHIO, CINCINNATI"), QStringLiteral("cincinnati.oh.us.starlink-irc.org"), kIrcPort},
        {QStringLiteral("US,COLUMBIA, ASPEN"), QStringLiteral("aspen.co.us.starlink-irc.org"), kIrcPort},
        {QStringLiteral("US,MICHIGAN, ROCHESTER"), QStringLiteral("rochester.mi.us.starlink-irc.org"), kIrcPort},
        {QStringLiteral("US, ATLANTA"), QStringLiteral("irc.galaxynet.org"), kIrcPort},
    };
    return table;
}

QStringList ServerTable::labels() const
{
    QStringList labels;
    labels.reserve(m_rows.size());
    for (const ServerRow& row : m_rows)
        labels << row.label;
    return labels;
}

ServerRow ServerTable::lookup(const QString& label) const
{
    // last() must not be called on an empty list; an empty table gives a row without a host and
    // with port 0.
    if (m_rows.isEmpty())
        return {};
    // Stops one short of the end, since the last row is returned below whether it matches or not.
    // Of two rows with the same label the earlier wins, so a prepended row hides a built-in one of
    // that name.
    for (qsizetype i = 0; i + 1 < m_rows.size(); ++i) {
        if (m_rows[i].label == label)
            return m_rows[i];
    }
    return m_rows.last();
}
