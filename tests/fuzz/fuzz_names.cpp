// Names parsing and the plain functions that take an incoming line apart.

#include "fuzzinput.h"

#include "irc/irctext.h"
#include "irc/linecodec.h"
#include "irc/message.h"

namespace {

bool inside(QStringView part, QStringView whole)
{
    return part.isEmpty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString decoded = irc::decodeLine(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QStringView line = irc::withoutLineEnd(decoded);

    // The command: one word, taken from the line itself; the classification follows it exactly.
    const QStringView command = irc::commandOf(line);
    FUZZ_CHECK(inside(command, line));
    FUZZ_CHECK(!command.contains(u' '));
    const irc::LineKind kind = irc::classify(command);
    const auto is = [&](QStringView name) { return command.compare(name, Qt::CaseInsensitive) == 0; };
    FUZZ_CHECK((kind == irc::LineKind::Names) == is(u"353"));
    FUZZ_CHECK((kind == irc::LineKind::EndOfNames) == is(u"366"));
    FUZZ_CHECK((kind == irc::LineKind::Privmsg) == is(u"PRIVMSG"));
    FUZZ_CHECK((kind == irc::LineKind::Join) == is(u"JOIN"));
    FUZZ_CHECK((kind == irc::LineKind::Part) == is(u"PART"));
    FUZZ_CHECK((kind == irc::LineKind::Quit) == is(u"QUIT"));
    FUZZ_CHECK((kind == irc::LineKind::Ping) == is(u"PING"));
    FUZZ_CHECK((kind == irc::LineKind::Banned) == is(u"474"));
    FUZZ_CHECK((kind == irc::LineKind::ISupport) == is(u"005"));
    FUZZ_CHECK((kind == irc::LineKind::Error) == is(u"ERROR"));
    FUZZ_CHECK(irc::classify(command.toString().toLower()) == kind);

    // The parameters are pieces of the line, after the command.
    const QStringView trailing = irc::trailingParameter(line);
    const QStringView first = irc::firstParameter(line);
    const QStringView last = irc::lastParameter(line);
    for (QStringView part : {trailing, first, last}) {
        FUZZ_CHECK(inside(part, line));
        FUZZ_CHECK(part.isEmpty() || part.data() >= command.data() + command.size());
    }
    if (!trailing.isEmpty()) {
        FUZZ_CHECK(line.endsWith(trailing));
        FUZZ_CHECK(last == trailing);
    }
    if (irc::trailingParameter(line).isNull())
        FUZZ_CHECK(!last.contains(u' '));

    // The nick: between the leading character and the first "!", never with a "!" of its own.
    const QString nick = irc::nickFromPrefix(line);
    FUZZ_CHECK(!nick.contains(u'!'));
    if (!nick.isEmpty()) {
        FUZZ_CHECK(line.mid(1).startsWith(nick));
        FUZZ_CHECK(line.at(nick.size() + 1) == u'!');
    }

    // The names: the non-empty words of the last parameter, in order, none lost.
    const QStringList names = irc::namesOf(line);
    for (const QString& name : names) {
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(!name.contains(u' '));
    }
    QString words;
    for (QStringView word : last.split(u' ', Qt::SkipEmptyParts))
        words += word.toString() + u' ';
    FUZZ_CHECK(names.join(u' ') + (names.isEmpty() ? QString() : QStringLiteral(" ")) == words);

    // PREFIX=(modes)prefixes: what follows ")" in that token, or nothing when the line has none.
    const QString prefixes = irc::memberPrefixesOf(line);
    if (!line.contains(u"PREFIX="))
        FUZZ_CHECK(prefixes.isNull());
    if (!prefixes.isEmpty()) {
        FUZZ_CHECK(line.contains(prefixes));
        FUZZ_CHECK(!prefixes.contains(u' '));
    }

    // A message taken apart once reads a line as the helpers above do; they know no tags.
    const irc::Message message = irc::Message::parse(line);
    FUZZ_CHECK(!message.command.contains(u' '));
    FUZZ_CHECK(!message.prefix.contains(u' '));
    if (!message.hasTrailing) {
        for (const QString& param : message.params)
            FUZZ_CHECK(!param.isEmpty() && !param.contains(u' '));
    }
    for (const irc::MessageTag& tag : message.tags) {
        FUZZ_CHECK(!tag.key.isEmpty());
        FUZZ_CHECK(!tag.key.contains(u';') && !tag.key.contains(u'=') && !tag.key.contains(u' '));
    }
    if (!line.startsWith(u'@')) {
        FUZZ_CHECK(message.tags.isEmpty());
        FUZZ_CHECK(message.command == command);
        FUZZ_CHECK(message.prefix == irc::prefixOf(line));
        FUZZ_CHECK(message.nick() == nick);
        FUZZ_CHECK(message.sender() == irc::senderOf(line));
        const QList<QStringView> params = irc::parameters(line);
        FUZZ_CHECK(message.params.size() == params.size());
        for (qsizetype i = 0; i < params.size() && i < message.params.size(); ++i)
            FUZZ_CHECK(message.params[i] == params[i]);
        FUZZ_CHECK(message.param(0) == first);
        FUZZ_CHECK(message.last() == last);
        FUZZ_CHECK(message.hasTrailing == !trailing.isNull());
        const irc::MessageParts parts = irc::messagePartsOf(line);
        FUZZ_CHECK(parts.target == message.param(0));
        FUZZ_CHECK(parts.text == (message.params.size() >= 2 ? message.last() : QString()));
    }
    return 0;
}
