// brevlo_findbench: the find bar's search over the history that the flood leaves.
//
// It fills a shown TranscriptView with what the client shows of the flood benchmark's privmsg profile: the
// lines of the connection and its registration, then N channel messages made by the flood's own generator
// with its seed (bench/floodtext.h), as "<nick>text" lines. Once every full block is compressed it times:
//
//   - how long decompressing every block takes, the floor of a search that reads them all;
//   - the search alone (TranscriptSearch, as the find bar starts it: backwards from the end), for a word that
//     is nowhere ("pineapple") and for one that only the oldest block holds ("connecting", in the first line),
//     each run 5 times: the first run and the median; and a word outside ASCII that is nowhere ("ärger"),
//     which is searched in the decoded text;
//   - the find bar (FindBar over the view): each of those words typed into its box letter by letter, every
//     key from its press to the repaint of the view that shows the match or the "Not found": the slowest key
//     and the sum of all.
//
//   brevlo_findbench [--lines N]      default 1,000,000
//
// It runs on any Qt platform: offscreen (QT_QPA_PLATFORM=offscreen) or a real display (scripts/bench.sh runs
// it under its Xvfb). One result line goes to stdout.

#include "document/findbar.h"
#include "document/transcriptview.h"
#include "floodtext.h"
#include "transcript/shownlines.h"
#include "transcript/transcriptsearch.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// What the window shows before the flood: the connection, the registration's raw lines, the join.
const char* const kPreamble = "*** Connecting to 127.0.0.1\r\n"
                              ":irc.bench.invalid 001 bench :Welcome to the flood bench\r\n"
                              ":irc.bench.invalid 376 bench :End of /MOTD command.\r\n"
                              "*** Now talking in #Pakistan\r\n";

struct Timing {
    double first = 0;
    double median = 0;
    bool found = false;
};

Timing timeSearch(const TranscriptHistory& history, const QString& word)
{
    TranscriptSearch search(history);
    const FindText text(word);
    std::vector<double> runs;
    Timing timing;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        const FoundText found = search.find(text, history.endPosition(), TranscriptSearch::Direction::Backward);
        runs.push_back(clock.nsecsElapsed() / 1e6);
        timing.found = found.found();
    }
    timing.first = runs.front();
    std::sort(runs.begin(), runs.end());
    timing.median = runs[runs.size() / 2];
    return timing;
}

struct Typed {
    double slowest = 0;
    double total = 0;
    bool found = false;
};

// Opens the bar afresh, types \a word into it a key at a time, each key timed up to the repaint it causes.
Typed typeIntoBar(TranscriptView& view, FindBar& bar, const QString& word)
{
    bar.close();
    bar.findBox()->clear();
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    bar.open();
    QCoreApplication::processEvents();
    Typed typed;
    for (QChar c : word) {
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(bar.findBox(), &press);
        view.viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(bar.findBox(), &release);
        typed.slowest = std::max(typed.slowest, ms);
        typed.total += ms;
    }
    typed.found = bar.current().found();
    return typed;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the find bar's search over the flood's history."));
    parser.addHelpOption();
    const QCommandLineOption linesOption(QStringLiteral("lines"), QStringLiteral("How many flood lines."),
                                         QStringLiteral("N"), QStringLiteral("1000000"));
    parser.addOption(linesOption);
    parser.process(app);
    const int lines = parser.value(linesOption).toInt();

    TranscriptView view;
    view.resize(361, 238);
    view.show();
    FindBar bar(&view);
    QCoreApplication::processEvents();

    // The flood as its server makes it (the same draws from the same seed), shown as the client shows it.
    Lines gen(1);
    Channel channel = makeChannel(gen, "#Pakistan", "bench", 1000);
    QElapsedTimer clock;
    clock.start();
    view.appendText(QString::fromLatin1(kPreamble));
    QString chunk;
    for (int i = 0; i < lines - 1; ++i) {
        const QByteArray& nick = channel.present[size_t(gen.below(int(channel.present.size())))];
        chunk += transcript::channelMessageLine(QString::fromUtf8(nick), QString::fromUtf8(gen.text()));
        if (chunk.size() > 64 * 1024) {
            view.appendText(chunk);
            chunk.clear();
            QCoreApplication::processEvents();
        }
    }
    chunk += transcript::channelMessageLine(u"floodend", u"end of the flood");
    view.appendText(chunk);
    // What the view takes a block at a time as the thread finishes it, taken at once.
    const_cast<TranscriptHistory&>(view.history()).finishCompression();
    QCoreApplication::processEvents();
    const double fillSeconds = clock.nsecsElapsed() / 1e9;
    const TranscriptHistory& history = view.history();

    // The floor of a search that reads every block: decompressing them all, one buffer for all.
    QByteArray buffer;
    clock.restart();
    for (qsizetype block = 0; block < history.blockCount(); ++block)
        history.blockText(block, buffer);
    const double decompressMs = clock.nsecsElapsed() / 1e6;

    const Timing absent = timeSearch(history, QStringLiteral("pineapple"));
    const Timing oldest = timeSearch(history, QStringLiteral("connecting"));
    const Timing wide = timeSearch(history, QStringLiteral("\u00E4rger"));
    const Typed typedAbsent = typeIntoBar(view, bar, QStringLiteral("pineapple"));
    const Typed typedOldest = typeIntoBar(view, bar, QStringLiteral("connecting"));

    std::printf(
        "find platform=%s lines=%lld dropped=%lld blocks=%lld stored_mib=%.1f fill_s=%.1f "
        "decompress_ms=%.1f absent_first_ms=%.1f absent_ms=%.1f absent_found=%d oldest_first_ms=%.1f oldest_ms=%.1f "
        "oldest_found=%d wide_first_ms=%.1f wide_ms=%.1f typed_absent_key_max_ms=%.1f typed_absent_total_ms=%.1f "
        "typed_oldest_key_max_ms=%.1f typed_oldest_total_ms=%.1f typed_oldest_found=%d\n",
        qPrintable(QGuiApplication::platformName()), qint64(history.lineCount()), qint64(history.droppedLines()),
        qint64(history.blockCount()), history.storedBytes() / 1048576.0, fillSeconds, decompressMs, absent.first,
        absent.median, int(absent.found), oldest.first, oldest.median, int(oldest.found), wide.first, wide.median,
        typedAbsent.slowest, typedAbsent.total, typedOldest.slowest, typedOldest.total, int(typedOldest.found));
    return 0;
}
