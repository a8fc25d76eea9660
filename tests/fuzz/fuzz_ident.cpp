// The ident query parser, against a plain reading of the protocol's grammar.

#include "fuzzinput.h"

#include "irc/identprotocol.h"
#include "irc/linecodec.h"

#include <QList>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

struct Run {
    qsizetype start;
    qsizetype end;
};

// The same pairs, found another way: cut the request into maximal runs of digits, and take a pair where a
// run of 1 to 5 digits naming a port is followed by blanks, a comma, blanks and a second such run.
// A run that ended a pair does not start the next one.
QList<irc::IdentPorts> referenceQueries(QStringView request)
{
    QList<Run> runs;
    for (qsizetype i = 0; i < request.size();) {
        if (!isDigit(request[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < request.size() && isDigit(request[end]))
            ++end;
        runs.append({i, end});
        i = end;
    }
    const auto port = [&](const Run& run) {
        if (run.end - run.start > 5)
            return 0;
        const int value = request.mid(run.start, run.end - run.start).toInt();
        return value >= 1 && value <= 65535 ? value : 0;
    };
    QList<irc::IdentPorts> pairs;
    for (qsizetype r = 0; r + 1 < runs.size(); ++r) {
        const int local = port(runs[r]);
        const int remote = port(runs[r + 1]);
        if (!local || !remote)
            continue;
        qsizetype p = runs[r].end;
        while (p < runs[r + 1].start && isBlank(request[p]))
            ++p;
        if (p >= runs[r + 1].start || request[p] != u',')
            continue;
        ++p;
        while (p < runs[r + 1].start && isBlank(request[p]))
            ++p;
        if (p != runs[r + 1].start)
            continue;
        pairs.append({local, remote});
        ++r;
    }
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString request = irc::decodeLine(bytes);
    const QList<irc::IdentPorts> queries = irc::identQueries(request);
    FUZZ_CHECK(queries == referenceQueries(request));
    for (const irc::IdentPorts& ports : queries) {
        FUZZ_CHECK(ports.local >= 1 && ports.local <= 65535);
        FUZZ_CHECK(ports.remote >= 1 && ports.remote <= 65535);
    }
    // Each pair found is asked for (the first few: each look is another pass over the request).
    for (const irc::IdentPorts& ports : queries.mid(0, 4)) {
        FUZZ_CHECK(irc::asksFor(request, ports.local, ports.remote));
        FUZZ_CHECK(request.contains(QString::number(ports.remote)));
    }

    // Ports the request does not name are never asked for, the swapped pair among them.
    if (size >= 4) {
        const int local = (data[0] << 8 | data[1]) & 0xffff;
        const int remote = (data[2] << 8 | data[3]) & 0xffff;
        FUZZ_CHECK(irc::asksFor(request, local, remote) == queries.contains(irc::IdentPorts{local, remote}));
    }

    // The answer names the pair and the user, and nothing else: one line, "L,R:USERID:UNIX:user".
    for (const irc::IdentPorts& ports : queries.mid(0, 4)) {
        const QString answer = irc::identAnswer(ports.local, ports.remote, QStringLiteral("john"));
        FUZZ_CHECK(answer == QString::number(ports.local) + u',' + QString::number(ports.remote) +
                                 QStringLiteral(":USERID:UNIX:john"));
        FUZZ_CHECK(irc::identQueries(answer) == QList<irc::IdentPorts>{ports});
    }
    return 0;
}
