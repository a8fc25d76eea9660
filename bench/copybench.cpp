// brevlo_copybench: the cost of copying the whole of a huge transcript.
//
// It fills a shown TranscriptView with N characters of a few repeated chat lines (which the history keeps in
// little memory, so the whole of it stays), then presses Ctrl+A and Ctrl+C in it and asks the clipboard for
// the copied text as the bytes that a program pasting it gets. It reports the time each step took, the
// resident memory after each, and the peak of the resident memory from just before Ctrl+A on (the kernel's
// high-water mark, reset there), all in one result line on stdout.
//
//   brevlo_copybench [--characters N]      default 1,280,000,000
//
// It runs on any Qt platform: offscreen (QT_QPA_PLATFORM=offscreen) or a real display (scripts/bench.sh runs
// it under its Xvfb).

#include "document/transcriptview.h"
#include "procstatus.h"

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>

#include <cstdio>

namespace {

// A field of this process's /proc/self/status, in KiB.
qint64 statusKib(const char* field)
{
    return statusField(QStringLiteral("self"), field);
}

// Starts the high-water mark of the resident memory again from the memory resident now.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double press(QWidget* widget, Qt::Key key)
{
    QElapsedTimer clock;
    clock.start();
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(widget, &event);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
    QApplication::sendEvent(widget, &release);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times Ctrl+A, Ctrl+C and the paste of a huge transcript."));
    parser.addHelpOption();
    const QCommandLineOption characters(QStringLiteral("characters"),
                                        QStringLiteral("How many characters the transcript holds."),
                                        QStringLiteral("N"), QStringLiteral("1280000000"));
    parser.addOption(characters);
    parser.process(app);
    const qint64 wanted = parser.value(characters).toLongLong();

    TranscriptView view;
    view.resize(640, 480);
    view.show();
    QCoreApplication::processEvents();

    // 64 KiB appends of ten lines that come again and again.
    QString chunk;
    for (int i = 0; chunk.size() < 64 * 1024; ++i)
        chunk += QStringLiteral("<nick%1>the same words again and again, line %2\r\n").arg(i % 10).arg(i % 10);
    QElapsedTimer clock;
    clock.start();
    while (view.textLength() < wanted)
        view.appendText(chunk);
    QCoreApplication::processEvents();
    const double fillSeconds = clock.nsecsElapsed() / 1e9;
    const qint64 length = view.textLength() - view.history().firstPosition();

    const bool peakReset = resetPeak();
    const qint64 rssBefore = statusKib("VmRSS");
    const double selectMs = press(&view, Qt::Key_A);
    const qint64 rssSelected = statusKib("VmRSS");
    const double copyMs = press(&view, Qt::Key_C);
    const qint64 rssCopied = statusKib("VmRSS");
    const qint64 peakCopied = statusKib("VmHWM");

    clock.restart();
    qint64 pasted = -1;
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        pasted = data->data(QStringLiteral("text/plain")).size();
    const double askMs = clock.nsecsElapsed() / 1e6;
    const qint64 rssAsked = statusKib("VmRSS");
    const qint64 peakAsked = statusKib("VmHWM");

    std::printf("copy platform=%s characters=%lld dropped=%lld fill_s=%.1f select_ms=%.1f copy_ms=%.1f ask_ms=%.1f "
                "pasted_bytes=%lld rss_before_kib=%lld rss_selected_kib=%lld rss_copied_kib=%lld "
                "hwm_copied_kib=%lld rss_asked_kib=%lld hwm_asked_kib=%lld%s\n",
                qPrintable(QGuiApplication::platformName()), length, qint64(view.droppedLines()), fillSeconds, selectMs,
                copyMs, askMs, pasted, rssBefore, rssSelected, rssCopied, peakCopied, rssAsked, peakAsked,
                peakReset ? "" : " hwm_na=\"clear_refs not writable: the peaks count the fill too\"");
    return 0;
}
