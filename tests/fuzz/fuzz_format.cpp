// The mIRC formatting reader over arbitrary text: codes in any order, cut short, digits and commas anywhere.

#include "fuzzinput.h"

#include "irc/ircformat.h"

#include <QString>

namespace {

void checkParsed(QStringView line, const irc::FormattedText& parsed)
{
    // The plain text is the line less codes and their digits: nothing added, no code left.
    FUZZ_CHECK(parsed.text.size() <= line.size());
    FUZZ_CHECK(!irc::hasFormatting(parsed.text));
    FUZZ_CHECK(irc::withoutFormatting(line) == parsed.text);
    FUZZ_CHECK(irc::hasFormatting(line) || (parsed.text == line && parsed.runs.isEmpty()));
    // The runs lie in the text, in order, without overlap, never empty, never plain.
    qsizetype end = 0;
    for (const irc::StyledRun& run : parsed.runs) {
        FUZZ_CHECK(run.start >= end);
        FUZZ_CHECK(run.length > 0);
        FUZZ_CHECK(run.start + run.length <= parsed.text.size());
        FUZZ_CHECK(!run.style.isPlain());
        FUZZ_CHECK(run.style.foreground >= irc::kDefaultColour && run.style.foreground <= 0xffffff);
        FUZZ_CHECK(run.style.background >= irc::kDefaultColour && run.style.background <= 0xffffff);
        end = run.start + run.length;
    }
    // Reading the plain text again finds nothing to take out.
    const irc::FormattedText again = irc::parseFormatting(parsed.text);
    FUZZ_CHECK(again.text == parsed.text && again.runs.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    // Two pieces, each read as UTF-8 and as one character a byte (so every code and digit is reachable).
    const QByteArray a = input.arrival();
    const QByteArray b = input.arrival();
    for (const QString& first : {QString::fromUtf8(a), QString::fromLatin1(a)}) {
        const irc::FormattedText parsedA = irc::parseFormatting(first);
        checkParsed(first, parsedA);
        const QString second = QString::fromLatin1(b);
        const irc::FormattedText parsedB = irc::parseFormatting(second);
        checkParsed(second, parsedB);

        // A reset between two pieces ends every style and code of the first: the whole reads as the two apart.
        const QString joined = first + QChar(0x0F) + second;
        const irc::FormattedText parsed = irc::parseFormatting(joined);
        checkParsed(joined, parsed);
        FUZZ_CHECK(parsed.text == parsedA.text + parsedB.text);
        QList<irc::StyledRun> runs = parsedA.runs;
        for (irc::StyledRun run : parsedB.runs) {
            run.start += parsedA.text.size();
            // Equal styles that meet across the reset read as one run.
            if (!runs.isEmpty() && runs.last().style == run.style &&
                runs.last().start + runs.last().length == run.start)
                runs.last().length += run.length;
            else
                runs << run;
        }
        FUZZ_CHECK(parsed.runs == runs);
    }
    return 0;
}
