// Microbenchmarks of the client's hot text path, without widgets: framing and decoding an arrival,
// classifying a line, reading a names reply, and the session's own handling of a channel flood.

#include "faketime.h"
#include "fakeview.h"

#include "irc/irctext.h"
#include "irc/linecodec.h"
#include "irc/message.h"
#include "session/chatsession.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <random>

namespace {

// An upper bound, not the size of an arrival: privmsgArrival stops before the line that would pass
// it, so throughput is worked out from arrival.size() instead.
constexpr qsizetype kArrivalBytes = 64 * 1024;

// 32 words of plain ASCII, the longest of them 8 bytes, which bounds how far privmsgLine can run
// past its target length.
const char* const kWords[] = {"hello",  "everyone", "kya",  "haal",    "hai",     "sab",    "theek", "thanks",
                              "for",    "the",      "link", "did",     "you",     "see",    "match", "last",
                              "night",  "what",     "a",    "great",   "innings", "anyone", "from",  "Karachi",
                              "Lahore", "here",     "good", "morning", "brb",     "lol",    "chai",  "time"};

// The number at the end keeps the nicks distinct although the stems repeat after eight. For
// example 4 gives "Omar_4" and 12 gives "Omar12", since the underscore is left out for multiples
// of 3. \a i must not be negative, as it indexes the stems.
QByteArray nickOf(int i)
{
    static const char* const stems[] = {"Ali", "Sana", "Bilal", "Ayesha", "Omar", "Fatima", "Hamza", "Zara"};
    return QByteArray(stems[i % 8]) + (i % 3 ? "_" : "") + QByteArray::number(i);
}

// Draws from \a rng in a fixed order (sender, length, words, host), so the same generator state
// gives the same line; a draw added or moved changes the lines that follow. \a members must be
// above 0, being the divisor that picks the sender.
QByteArray privmsgLine(std::mt19937& rng, int members)
{
    const QByteArray nick = nickOf(int(rng() % unsigned(members)));
    QByteArray text;
    // The target is 72 to 88 bytes. Words are added whole until it is reached, so a text at 87 of
    // 88 bytes can still take a space and "everyone" and end at 96, the longest possible.
    const qsizetype target = 72 + rng() % 17;
    while (text.size() < target) {
        if (!text.isEmpty())
            text += ' ';
        text += kWords[rng() % std::size(kWords)];
    }
    return ':' + nick + "!~" + nick.toLower() + "@user-" + QByteArray::number(int(rng() % 997)) +
           ".bench.invalid PRIVMSG #Pakistan :" + text + "\r\n";
}

// Whole PRIVMSG lines, as many as fit in 64 KiB.
QByteArray privmsgArrival(int* lineCount)
{
    // The fixed seed gives the same arrival in each run, so the benchmarks built on it work on
    // equal bytes and their figures can be compared.
    std::mt19937 rng(1);
    QByteArray arrival;
    int count = 0;
    for (;;) {
        const QByteArray line = privmsgLine(rng, 1000);
        // The line that does not fit is dropped whole, so the arrival ends in CR LF. A framer fed
        // the same arrival again and again then carries no partial line from one push to the next,
        // and the line count holds for each iteration.
        if (arrival.size() + line.size() > kArrivalBytes)
            break;
        arrival += line;
        ++count;
    }
    *lineCount = count;
    return arrival;
}

// A names reply of \a members names for #Pakistan, each 353 line at most 400 bytes, then 366.
QByteArray namesBurst(int members, int* nameLines)
{
    // The head is repeated on each 353 line and counts towards the 400 bytes.
    const QByteArray head = ":irc.bench.invalid 353 bench = #Pakistan :";
    QByteArray burst;
    QByteArray line;
    int lines = 0;
    for (int i = 0; i < members; ++i) {
        // Index 0 is the client's own nick. Otherwise 33 gives "@Sana33" and 14 gives "+Hamza_14";
        // 462, a multiple of both, gets only the "@", because that test comes first.
        const QByteArray name = i == 0 ? QByteArray("bench") : (i % 33 == 0 ? "@" : i % 14 == 0 ? "+" : "") + nickOf(i);
        // The 1 is the space before the name and the 2 the CR LF still to come, so a finished line
        // can be exactly 400 bytes. An empty line is never flushed; it marks that the next name
        // must be preceded by the head.
        if (!line.isEmpty() && line.size() + 1 + name.size() + 2 > 400) {
            burst += line + "\r\n";
            ++lines;
            line.clear();
        }
        line += line.isEmpty() ? head + name : ' ' + name;
    }
    // The name that caused the last flush has already begun a new line, so with at least one
    // member there is always a line left to write here.
    burst += line + "\r\n";
    ++lines;
    burst += ":irc.bench.invalid 366 bench #Pakistan :End of /NAMES list.\r\n";
    if (nameLines)
        *nameLines = lines;
    return burst;
}

// The nick bench stands here in the numerics and the JOIN, and in namesBurst as the addressee and
// first name; these have to stay the same. PREFIX announces the two marks, @ and +, that
// namesBurst puts before names.
const QByteArray kRegistration = ":irc.bench.invalid NOTICE * :*** Looking up your hostname...\r\n"
                                 ":irc.bench.invalid 001 bench :Welcome to the Bench IRC Network bench\r\n"
                                 ":irc.bench.invalid 005 bench PREFIX=(ov)@+ CHANTYPES=# :are supported\r\n"
                                 ":irc.bench.invalid 375 bench :- irc.bench.invalid Message of the Day -\r\n"
                                 ":irc.bench.invalid 372 bench :- Welcome.\r\n"
                                 ":irc.bench.invalid 376 bench :End of /MOTD command.\r\n"
                                 ":bench!~bench@user-0.bench.invalid JOIN #Pakistan\r\n";

// A view that makes each line as the window does and keeps only counts, so what is measured is the session's
// own work per line and the making of its line.
class CountingView : public FakeView {
public:
    void show(const ChatEvent& event) override
    {
        ++appended;
        characters += transcript::shownLine(event).size();
    }
    // Counts from the view's creation, registration included, so a caller that wants the lines of
    // one phase takes the difference.
    qint64 appended = 0;
    qint64 characters = 0;
};

SessionOptions quietOptions()
{
    SessionOptions options;
    options.pause = instantPause();
    return options;
}

// --- framing and decoding ---------------------------------------------------------------------------

void BM_FrameAndDecode(benchmark::State& state)
{
    int lineCount = 0;
    const QByteArray arrival = privmsgArrival(&lineCount);
    // The framer lives across iterations, as it would on one connection.
    LineFramer framer;
    for (auto _ : state) {
        const QList<QByteArray> raw = framer.push(arrival);
        for (const QByteArray& bytes : raw) {
            QString line = irc::decodeLine(bytes);
            benchmark::DoNotOptimize(line);
        }
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
    state.SetBytesProcessed(state.iterations() * arrival.size());
    state.counters["lines_per_arrival"] = lineCount;
}
BENCHMARK(BM_FrameAndDecode);

// The same arrival without decodeLine; the gap between this time and that of BM_FrameAndDecode is
// roughly the cost of decoding.
void BM_FrameOnly(benchmark::State& state)
{
    int lineCount = 0;
    const QByteArray arrival = privmsgArrival(&lineCount);
    LineFramer framer;
    for (auto _ : state) {
        QList<QByteArray> raw = framer.push(arrival);
        benchmark::DoNotOptimize(raw);
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
    state.SetBytesProcessed(state.iterations() * arrival.size());
}
BENCHMARK(BM_FrameOnly);

// --- classification ----------------------------------------------------------------------------------

const char* const kClassified[] = {
    ":Ali_12!~ali_12@user-5.bench.invalid PRIVMSG #Pakistan :kya haal hai sab theek hai thanks for the link",
    "PING :irc.bench.invalid",
    ":irc.bench.invalid 353 bench = #Pakistan :bench @Ali0 +Sana1 Bilal2 Ayesha3",
    ":Omar_4!~omar_4@user-9.bench.invalid JOIN :#Pakistan",
    ":Zara7!~zara7@user-2.bench.invalid QUIT :Quit: Connection closed",
    ":irc.bench.invalid 372 bench :- Welcome to the bench network.",
};
// Labels for kClassified by index: both arrays must keep the same order and length.
const char* const kClassifiedNames[] = {"privmsg", "ping", "353", "join", "quit", "372"};

void BM_Classify(benchmark::State& state)
{
    const QString line = QString::fromUtf8(kClassified[state.range(0)]);
    state.SetLabel(kClassifiedNames[state.range(0)]);
    // Parsed before the loop, so the time is that of classify alone.
    const QString command = irc::Message::parse(line).command;
    for (auto _ : state) {
        irc::LineKind kind = irc::classify(command);
        benchmark::DoNotOptimize(kind);
    }
    state.SetItemsProcessed(state.iterations());
}
// DenseRange includes its upper end, hence the minus 1; a line added to kClassified is picked up
// by itself.
BENCHMARK(BM_Classify)->DenseRange(0, int(std::size(kClassified)) - 1);

// Taking a line apart once, as every line is when it arrives, and classifying it by its command.
void BM_ParseMessage(benchmark::State& state)
{
    const QString line = QString::fromUtf8(kClassified[state.range(0)]);
    state.SetLabel(kClassifiedNames[state.range(0)]);
    for (auto _ : state) {
        const irc::Message message = irc::Message::parse(line);
        irc::LineKind kind = irc::classify(message.command);
        benchmark::DoNotOptimize(kind);
        // Makes the parameters count as used too, not just the command that classify reads.
        benchmark::DoNotOptimize(message.params.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseMessage)->DenseRange(0, int(std::size(kClassified)) - 1);

// The same lines with the message tags of a server that sends them (IRCv3 server-time and msgid).
void BM_ParseTaggedMessage(benchmark::State& state)
{
    // The doubled backslashes put \s and \: into the line, the tag escapes for a space and a
    // semicolon, so the msgid value is one that contains escapes.
    const QString line = QStringLiteral("@time=2026-12-24T18:00:00.000Z;msgid=Zx8\\sAq\\:1 ") +
                         QString::fromUtf8(kClassified[state.range(0)]);
    state.SetLabel(kClassifiedNames[state.range(0)]);
    for (auto _ : state) {
        const irc::Message message = irc::Message::parse(line);
        benchmark::DoNotOptimize(message.tags.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTaggedMessage)->Arg(0);

// --- names -------------------------------------------------------------------------------------------

void BM_NamesOf10k(benchmark::State& state)
{
    int nameLines = 0;
    const QByteArray burst = namesBurst(10000, &nameLines);
    QStringList lines;
    // Splitting at LF leaves the CR on each piece, which chopped(1) removes. The 366 line and the
    // empty piece after the last LF do not contain " 353 " and are left out.
    for (const QByteArray& raw : burst.split('\n')) {
        if (raw.contains(" 353 "))
            lines << QString::fromUtf8(raw.chopped(1));
    }
    for (auto _ : state) {
        qsizetype names = 0;
        for (const QString& line : lines)
            names += irc::namesOf(irc::Message::parse(line)).size();
        benchmark::DoNotOptimize(names);
    }
    // An item is a name here, not a line.
    state.SetItemsProcessed(state.iterations() * 10000);
    state.counters["lines_353"] = double(lines.size());
}
BENCHMARK(BM_NamesOf10k)->Unit(benchmark::kMicrosecond);

// --- the session ---------------------------------------------------------------------------------------

// A 64 KiB PRIVMSG arrival through ChatSession::handleArrival, after registration and the names reply.
void BM_SessionPrivmsgArrival(benchmark::State& state)
{
    int lineCount = 0;
    const QByteArray arrival = privmsgArrival(&lineCount);
    CountingView view;
    ChatSession session(view, quietOptions());
    // The view and the session refer to each other: the session takes the view when it is built,
    // so the view can be given its session only afterwards, and before the first arrival.
    view.session = &session;
    session.setPickedChannel(QStringLiteral("Pakistan"));
    session.handleArrival(kRegistration);
    // 1000 is also the range privmsgArrival draws senders from, so the senders are listed members,
    // except Ali0, whose index is bench in the names reply.
    session.handleArrival(namesBurst(1000, nullptr));
    if (!session.namesDone()) {
        state.SkipWithError("the names reply did not complete");
        return;
    }
    const qint64 before = view.appended;
    for (auto _ : state)
        session.handleArrival(arrival);
    // An exact match: a line shown twice fails the run just as a missing one does. The lines shown
    // during registration are taken off through the earlier count.
    if (view.appended - before != qint64(state.iterations()) * lineCount)
        state.SkipWithError("not every line reached the transcript");
    state.SetItemsProcessed(state.iterations() * lineCount);
    state.SetBytesProcessed(state.iterations() * arrival.size());
}
BENCHMARK(BM_SessionPrivmsgArrival);

// The names reply of a 10,000-member channel through the session into the fake member list.
void BM_SessionNames10k(benchmark::State& state)
{
    const QByteArray burst = namesBurst(10000, nullptr);
    CountingView view;
    ChatSession session(view, quietOptions());
    view.session = &session;
    session.setPickedChannel(QStringLiteral("Pakistan"));
    session.handleArrival(kRegistration);
    for (auto _ : state)
        session.handleArrival(burst);
    // The same burst is replayed in each iteration, so this also checks that repeated replies
    // leave the count at 10,000 rather than adding the names again. It relies on namesBurst giving
    // distinct names.
    if (session.members().count() != 10000)
        state.SkipWithError("the member list does not hold 10,000 names");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SessionNames10k)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The session's sockets are QObjects; they want an application object, though no event loop runs.
    QCoreApplication app(argc, argv);
    // Initialize takes the flags it knows out of argc and argv; what is left is then reported as
    // unrecognized and ends the program with 1, before a benchmark has run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
