// brevlo_dnsstub: the loopback name server for the IRC servers under test. They look up every client's address;
// this answers those lookups at once from loopback (see DnsAnswer), so that no query leaves the machine and no
// server holds a registration while it waits for a name server that does not answer.

#include "dnsanswer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cstdio>

#include <unistd.h>

namespace {

// Flushes after each line, so that the log is current even when stdout is a file or a pipe, which
// would otherwise be buffered in blocks.
void say(const QString& text)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

// Runs in a fixed order: arguments, bind, pid file, then the event loop. Wrong arguments end it
// with 2, a failed bind or pid file with 1.
int main(int argc, char* argv[])
{
    // The responder outlives whatever started it; a descriptor it inherited (a caller's lock) must not.
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    // Created only after the loop above, which would also close descriptors that Qt had opened for
    // itself.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevlo_dnsstub"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Answers loopback host-name lookups on a loopback UDP port."));
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Loopback address to listen on (default 127.0.0.1)."),
                                           QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("UDP port (default 53)."),
                                        QStringLiteral("port"), QStringLiteral("53"));
    const QCommandLineOption pidFileOption(QStringLiteral("pid-file"),
                                           QStringLiteral("Write the process id here once listening."),
                                           QStringLiteral("file"));
    parser.addOptions({addressOption, portOption, pidFileOption});
    parser.process(app);

    const QHostAddress address(parser.value(addressOption));
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Text that is no address gives a null QHostAddress, which is not loopback and so is refused
    // here too. The upper limit matters because 70000 parses as a uint but would wrap to 4464 in
    // the cast to quint16 below.
    if (!address.isLoopback() || !portOk || port == 0 || port > 65535) {
        std::fputs("brevlo_dnsstub: needs a loopback address and a port from 1 to 65535\n", stderr);
        return 2;
    }

    QUdpSocket socket;
    if (!socket.bind(address, quint16(port))) {
        std::fprintf(stderr, "brevlo_dnsstub: cannot listen on %s:%u: %s\n", qPrintable(address.toString()), port,
                     qPrintable(socket.errorString()));
        return 1;
    }
    // Written only after the bind succeeded, so a starter that waits for the process id finds the
    // port already taken. Queries arriving before the event loop runs wait in the socket. The file
    // is closed at the end of this block, which flushes it.
    if (parser.isSet(pidFileOption)) {
        QFile pidFile(parser.value(pidFileOption));
        if (!pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            pidFile.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n') < 0) {
            std::fprintf(stderr, "brevlo_dnsstub: cannot write %s\n", qPrintable(pidFile.fileName()));
            return 1;
        }
    }
    say(QStringLiteral("listening on %1:%2").arg(address.toString()).arg(port));

    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket] {
        // One signal may stand for several datagrams, and QUdpSocket does not signal again while
        // one is left unread, so the queue is emptied here.
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            const QByteArray reply = DnsAnswer::reply(datagram.data());
            if (!reply.isEmpty())
                socket.writeDatagram(datagram.makeReply(reply));
            // The description goes in last, since it holds a name chosen by the asker: a "%3" in
            // it would be replaced by a later arg().
            say(QStringLiteral("%1:%2 %3")
                    .arg(datagram.senderAddress().toString())
                    .arg(datagram.senderPort())
                    .arg(DnsAnswer::describe(datagram.data(), reply)));
        }
    });
    return app.exec();
}
