#include "app/painttrace.h"

#include "document/docchat.h"
#include "document/transcriptview.h"

#include <QEvent>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// How many of the transcript's last lines a paint report names.
constexpr qsizetype kLinesTold = 4;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

} // namespace

PaintTrace::PaintTrace(QWidget& window, DocChat& chat)
    : QObject(&window)
    , m_window(window)
    , m_chat(chat)
{
    m_window.installEventFilter(this);
    m_chat.lstNames()->viewport()->installEventFilter(this);
    m_chat.rtxtInput()->viewport()->installEventFilter(this);
}

bool PaintTrace::wanted()
{
    return qEnvironmentVariableIntValue("BREVLO_PAINT_TRACE") == 1;
}

bool PaintTrace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        if (watched == m_chat.lstNames()->viewport())
            m_namesPainted = true;
        else if (watched == m_chat.rtxtInput()->viewport())
            m_transcriptPainted = true;
        if (!m_inUpdate) // painted outside an update (the first expose): done now
            QMetaObject::invokeMethod(
                this, [this] { flush(); }, Qt::QueuedConnection);
        return false;
    }
    // The window's update paints every dirty widget and flushes the result to the screen; it is run here, so
    // that the time is taken once it is over.
    if (watched == &m_window && event->type() == QEvent::UpdateRequest && !m_inUpdate) {
        m_inUpdate = true;
        const bool handled = static_cast<QObject&>(m_window).event(event);
        m_inUpdate = false;
        flush();
        return handled;
    }
    return false;
}

void PaintTrace::flush()
{
    if (!m_namesPainted && !m_transcriptPainted)
        return;
    const long long now = monotonicNs();
    if (m_namesPainted) {
        const QAbstractItemModel& list = *m_chat.lstNames()->model();
        const int rows = list.rowCount();
        const QString last = rows > 0 ? list.index(rows - 1, 0).data().toString() : QString();
        std::fprintf(stderr, "brevlo-paint names %d %lld %s\n", rows, now, qPrintable(last));
    }
    if (m_transcriptPainted) {
        const TranscriptView& view = *m_chat.rtxtInput();
        const qsizetype lines = view.lineCount();
        // The last few complete lines, the last one last: one paint may show several lines that came at once
        // (the view lays out new text at most once a frame).
        const qsizetype last = std::max<qsizetype>(lines - 2, 0);
        for (qsizetype line = std::max(last - (kLinesTold - 1), view.droppedLines()); line <= last; ++line)
            std::fprintf(stderr, "brevlo-paint transcript %lld %lld %s\n", (long long)lines, now,
                         qPrintable(view.lineText(line)));
        // How many lines the transcript's history dropped, and how many it keeps.
        std::fprintf(stderr, "brevlo-paint dropped %lld %lld %lld\n", (long long)view.droppedLines(), now,
                     (long long)(lines - view.droppedLines()));
    }
    std::fflush(stderr);
    m_namesPainted = false;
    m_transcriptPainted = false;
}
