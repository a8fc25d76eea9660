/*
 * Finds port pairs in an ident request and words the answers and the user's notices.
 * identQueries() scans the whole text and leaves out what does not read as a pair; asksFor() looks
 * for one exact pair in its result. Nothing is kept between calls.
 */
#include "irc/identprotocol.h"

namespace irc {

namespace {

constexpr int kMaxPortDigits = 5;
constexpr int kMaxPort = 65535;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Reads a port at \a pos: 1 to 5 digits, not preceded or followed by another digit, 1 to 65535.
bool readPort(QStringView text, qsizetype& pos, int& port)
{
    if (pos > 0 && isDigit(text[pos - 1]))
        return false;
    qsizetype end = pos;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    // The length is checked before the conversion, so toInt() gets at most 99999 and cannot
    // overflow.
    if (end == pos || end - pos > kMaxPortDigits)
        return false;
    port = text.mid(pos, end - pos).toInt();
    pos = end;
    return port >= 1 && port <= kMaxPort;
}

} // namespace

QList<IdentPorts> identQueries(QStringView request)
{
    QList<IdentPorts> queries;
    for (qsizetype start = 0; start < request.size(); ++start) {
        // A number is tried from its first digit only; otherwise "123456", refused as too long,
        // would be read again as 23456.
        if (!isDigit(request[start]) || (start > 0 && isDigit(request[start - 1])))
            continue;
        qsizetype pos = start;
        IdentPorts ports;
        if (!readPort(request, pos, ports.local))
            continue;
        while (pos < request.size() && isBlank(request[pos]))
            ++pos;
        if (pos >= request.size() || request[pos] != u',')
            continue;
        ++pos;
        while (pos < request.size() && isBlank(request[pos]))
            ++pos;
        // With no digit after the comma the pair is dropped, and the scan goes on from the
        // character after start.
        if (pos >= request.size() || !isDigit(request[pos]) || !readPort(request, pos, ports.remote))
            continue;
        queries << ports;
        // The loop's own increment then lands just past the second port, so that port is not
        // reused: "1,2,3" gives the pair 1,2 and no pair 2,3.
        start = pos - 1;
    }
    return queries;
}

bool asksFor(QStringView request, int localPort, int remotePort)
{
    return identQueries(request).contains(IdentPorts{localPort, remotePort});
}

QString identAnswer(int localPort, int remotePort, const QString& userName)
{
    return QString::number(localPort) + u',' + QString::number(remotePort) + QStringLiteral(":USERID:UNIX:") + userName;
}

QString identNoUser(const IdentPorts& ports)
{
    return QString::number(ports.local) + QStringLiteral(" , ") + QString::number(ports.remote) +
           QStringLiteral(" : ERROR : NO-USER");
}

QString identListenFailure(int port, const QString& reason)
{
    return QStringLiteral("*** Ident: cannot listen on port %1 (%2); the server will see no ident answer")
        .arg(port)
        .arg(reason);
}

QString identServiceElsewhere(int port)
{
    return QStringLiteral("*** Ident: the machine's ident service answers on port %1").arg(port);
}

} // namespace irc
