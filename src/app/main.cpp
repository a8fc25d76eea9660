#include "app/hostwindow.h"
#include "app/options.h"
#include "app/painttrace.h"
#include "app/systemwatch.h"
#include "document/docchat.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <malloc.h>

int main(int argc, char* argv[])
{
    // Buffers of 128 KiB and more (the transcript's blocks, the socket's reads) are mapped each on its own and
    // given back to the system when freed. Left to itself, the allocator raises that limit once such a buffer
    // is freed, and the blocks then leave holes in the heap that the process keeps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    // Options are settled first: --help and bad options print and leave before any window exists.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    ParsedCommandLine parsed = parseCommandLine(arguments);
    if (parsed.outcome != ParsedCommandLine::Outcome::Start)
        return finishWithoutWindow(parsed);

    // Qt sees only the program's name: it would take --name as its own X11 option.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevlo"));
    // The certificates of --tls-ca are read once the application stands; a file without one still leaves
    // before any window.
    parsed = loadTlsAuthorities(std::move(parsed), arguments);
    if (parsed.outcome != ParsedCommandLine::Outcome::Start)
        return finishWithoutWindow(parsed);
    const StartOptions& options = parsed.options;
    HostWindow window(options.session);
    DocChat& chat = window.docChat();
    chat.txtNick()->setText(options.nick);
    chat.txtName()->setText(options.name);
    chat.txtLogin()->setText(options.email);
    // The network's return and the wake from a suspend reach the session from here.
    SystemWatch system;
    QObject::connect(&system, &SystemWatch::networkOnline, &chat.session(), &ChatSession::networkOnline);
    QObject::connect(&system, &SystemWatch::wokeFromSleep, &chat.session(), &ChatSession::wokeFromSleep);
    if (PaintTrace::wanted())
        new PaintTrace(window, chat); // for the flood benchmark; owned by the window
    window.show();
    if (options.connect)
        QTimer::singleShot(0, chat.cmdConnect(), &QPushButton::click);
    return app.exec();
}
