#pragma once

#include <QByteArray>
#include <QString>

/*!
    The answers of the loopback name server that the IRC servers under test ask for their clients' host names.

    Every loopback address has the name "localhost.localdomain": a PTR query for any 127.x.y.z (in-addr.arpa) or for
    ::1 (ip6.arpa) gets that name, and the name has the A record 127.0.0.1 and the AAAA record ::1 ("localhost" has
    the same records). Every other name does not exist (NXDOMAIN). Two labels, because InspIRCd refuses a host name
    of one label as a malformed answer.
*/
namespace DnsAnswer {

inline constexpr char kLoopbackName[] = "localhost.localdomain";

/*! The reply to one UDP query; empty when \a query is not a query worth answering (too short, or a reply). */
QByteArray reply(const QByteArray& query);

/*! One line that tells what \a query asked and what \a reply said, for the responder's log. */
QString describe(const QByteArray& query, const QByteArray& reply);

} // namespace DnsAnswer
