#pragma once

#include <QObject>

class DocChat;
class QWidget;

/*!
    PaintTrace tells the flood benchmark when the member list and the transcript have been painted. With
    BREVLO_PAINT_TRACE=1 in the environment, main() installs it on the window; it writes to stderr, for every
    paint of either, once the window's update that held it has been painted and flushed:

        brevlo-paint names COUNT T LAST
        brevlo-paint transcript LINES T TEXT
        brevlo-paint dropped DROPPED T KEPT

    COUNT is the number of entries the member list held and LAST its last entry, LINES the transcript's line count and TEXT one of its last
    finished lines (a report for each of the last four, the last one last), DROPPED the lines its history let go to stay in its budget and KEPT the lines it holds; T is CLOCK_MONOTONIC in nanoseconds, the clock the benchmark reads too. Without the variable
    nothing is installed and nothing changes.
*/
class PaintTrace : public QObject {
public:
    PaintTrace(QWidget& window, DocChat& chat);

    static bool wanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void flush();

    QWidget& m_window;
    DocChat& m_chat;
    bool m_namesPainted = false;
    bool m_transcriptPainted = false;
    bool m_inUpdate = false;
};
