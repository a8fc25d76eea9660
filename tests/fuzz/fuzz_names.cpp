// Names parsing and the one reading of an incoming line (irc::Message), tags included.

#include "fuzzinput.h"

#include "irc/irctext.h"
#include "irc/isupport.h"
#include "irc/linecodec.h"
#include "irc/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString decoded = irc::decodeLine(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QStringView line = irc::withoutLineEnd(decoded);
    const irc::Message message = irc::Message::parse(line);

    // The command: one word of the line; the classification follows it exactly.
    const QString& command = message.command;
    FUZZ_CHECK(!command.contains(u' '));
    FUZZ_CHECK(line.contains(command));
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
    FUZZ_CHECK(irc::classify(command.toLower()) == kind);

    // The parameters: words of the line, the trailing one its end.
    FUZZ_CHECK(!message.prefix.contains(u' '));
    if (message.hasTrailing) {
        FUZZ_CHECK(!message.params.isEmpty());
        FUZZ_CHECK(line.endsWith(message.last()));
    }
    for (qsizetype i = 0; i < message.params.size(); ++i) {
        const QString& param = message.params[i];
        FUZZ_CHECK(line.contains(param));
        if (!message.hasTrailing || i + 1 < message.params.size())
            FUZZ_CHECK(!param.isEmpty() && !param.contains(u' ') && !param.startsWith(u':'));
    }
    for (const irc::MessageTag& tag : message.tags) {
        FUZZ_CHECK(!tag.key.isEmpty());
        FUZZ_CHECK(!tag.key.contains(u';') && !tag.key.contains(u'=') && !tag.key.contains(u' '));
    }
    if (!line.startsWith(u'@'))
        FUZZ_CHECK(message.tags.isEmpty());

    // The nick: between the prefix's ":" and its first "!", never with a "!" of its own.
    const QString nick = message.nick();
    FUZZ_CHECK(!nick.contains(u'!'));
    if (!nick.isEmpty()) {
        FUZZ_CHECK(message.prefix.startsWith(nick + u'!'));
        if (!line.startsWith(u'@')) {
            FUZZ_CHECK(line.mid(1).startsWith(nick));
            FUZZ_CHECK(line.at(nick.size() + 1) == u'!');
        }
    }
    FUZZ_CHECK(message.sender() == (message.prefix.contains(u'!') ? nick : message.prefix));

    // The names: the non-empty words of the last parameter, in order, none lost.
    const QStringList names = irc::namesOf(message);
    for (const QString& name : names) {
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(!name.contains(u' '));
    }
    QString words;
    for (QStringView word : QStringView(message.last()).split(u' ', Qt::SkipEmptyParts))
        words += word.toString() + u' ';
    FUZZ_CHECK(names.join(u' ') + (names.isEmpty() ? QString() : QStringLiteral(" ")) == words);

    // PREFIX=(modes)prefixes: what follows ")" in that token, or the default when the line has none.
    irc::ISupport server;
    server.apply(message);
    const bool told = server.memberPrefixes != irc::ISupport().memberPrefixes;
    if (!line.contains(u"PREFIX="))
        FUZZ_CHECK(!told);
    if (told && !server.memberPrefixes.isEmpty()) {
        FUZZ_CHECK(line.contains(server.memberPrefixes));
        FUZZ_CHECK(!server.memberPrefixes.contains(u' '));
    }
    return 0;
}
