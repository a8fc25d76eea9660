#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace irc {

/*!
    The ident protocol (RFC 1413) as the responder reads and answers it. A query names one TCP connection by
    its two ports, the responder's side first:

        <request> ::= <port-pair> <EOL>
        <port-pair> ::= <integer-port> "," <integer-port>

    with optional blanks around the comma ("53024 , 16767", "55598,16768", "35406, 16770").
*/
struct IdentPorts {
    int local = 0;
    int remote = 0;

    friend bool operator==(const IdentPorts&, const IdentPorts&) = default;
};

/*! Every port pair in \a request, in order; digits that run on into other digits do not count. */
QList<IdentPorts> identQueries(QStringView request);

/*! True when \a request asks about the connection between \a localPort and \a remotePort, exactly. */
bool asksFor(QStringView request, int localPort, int remotePort);

/*! The answer line, without its line end: "L,R:USERID:UNIX:user". */
QString identAnswer(int localPort, int remotePort, const QString& userName);

/*!
    The answer to a query about a connection that is not this responder's, without its line end: RFC 1413's
    error reply, the query's ports echoed, "L , R : ERROR : NO-USER".
*/
QString identNoUser(const IdentPorts& ports);

/*!
    What the user is told when the responder cannot listen on \a port: the server's ident query then goes
    unanswered. \a reason is the system's own word for the failure.
*/
QString identListenFailure(int port, const QString& reason);

/*! What the user is told when another ident service of the machine holds \a port: it answers the query. */
QString identServiceElsewhere(int port);

} // namespace irc
