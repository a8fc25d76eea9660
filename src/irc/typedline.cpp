#include "irc/typedline.h"

#include "irc/irctext.h"

#include <QHash>

namespace irc {

namespace {

const QString kCommandList = QStringLiteral("Commands: /me TEXT, /msg NICK TEXT, /notice TARGET TEXT, /nick NEWNICK, "
                                            "/quit [REASON]; //TEXT sends /TEXT");

// At most this much of an unknown command's name is shown back.
constexpr qsizetype kShownCommandLength = 30;

QStringView skipBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return text.mid(i);
}

QStringView skipLeadingBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isTypedBlank(text[i]))
        ++i;
    return text.mid(i);
}

// The first word of \a text and what follows it past its blanks.
std::pair<QStringView, QStringView> firstWord(QStringView text)
{
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return {text, {}};
    return {text.left(blank), skipBlanks(text.mid(blank))};
}

// A target or nick that would not stand as one middle parameter of a line: a ":" in front would make it
// (and the text after it) the trailing parameter.
bool isWord(QStringView word)
{
    return !word.isEmpty() && !word.startsWith(u':');
}

TypedLine missing(const QString& command)
{
    TypedLine line;
    line.kind = TypedLine::Kind::MissingArgument;
    line.command = command;
    return line;
}

} // namespace

bool isTypedBlank(QChar c)
{
    // isSpace(): the Unicode spaces, line and paragraph separators, tab to CR and U+0085. The zero-width
    // characters show as nothing at all.
    return c.isSpace() || c == u'\u200b' || c == u'\u200c' || c == u'\u200d' || c == u'\u2060' || c == u'\ufeff';
}

QStringList typedLines(QStringView typed)
{
    QStringList lines;
    QString line;
    const auto endLine = [&] {
        if (!skipLeadingBlanks(line).isEmpty())
            lines << line;
        line.clear();
    };
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (c == u'\r') {
            if (i + 1 < typed.size() && typed[i + 1] == u'\n')
                ++i;
            endLine();
        } else if (c == u'\n' || c == u'\u2028' || c == u'\u2029' || c == u'\u0085') {
            endLine();
        } else if (c != QChar(0)) {
            line += c;
        }
    }
    endLine();
    return lines;
}

TypedLine parseTypedLine(QStringView typed)
{
    using Kind = TypedLine::Kind;
    const QStringView start = skipLeadingBlanks(typed);
    if (start.isEmpty())
        return {Kind::Empty, {}, {}, {}};
    if (!start.startsWith(u'/'))
        return {Kind::Message, {}, {}, typed.toString()};
    if (start.startsWith(u"//"))
        return {Kind::Message, {}, {}, start.mid(1).toString()};

    const auto [word, rest] = firstWord(start.mid(1));
    const QString command = word.toString().toLower();
    if (command == u"me") {
        if (rest.trimmed().isEmpty())
            return missing(command);
        return {Kind::Action, {}, {}, rest.toString()};
    }
    if (command == u"msg" || command == u"notice") {
        const auto [target, text] = firstWord(rest);
        if (!isWord(target) || text.trimmed().isEmpty())
            return missing(command);
        return {command == u"msg" ? Kind::PrivateMessage : Kind::Notice, {}, target.toString(), text.toString()};
    }
    if (command == u"nick") {
        const QStringView nick = firstWord(rest).first;
        if (!isWord(nick))
            return missing(command);
        return {Kind::Nick, {}, nick.toString(), {}};
    }
    if (command == u"quit")
        return {Kind::Quit, {}, {}, rest.trimmed().toString()};
    return {Kind::Unknown, word.toString(), {}, {}};
}

QString typedLineProblem(const TypedLine& line)
{
    QString problem;
    if (line.kind == TypedLine::Kind::MissingArgument) {
        static const QHash<QString, QString> kNeeds = {
            {QStringLiteral("me"), QStringLiteral("TEXT")},
            {QStringLiteral("msg"), QStringLiteral("NICK and TEXT")},
            {QStringLiteral("notice"), QStringLiteral("TARGET and TEXT")},
            {QStringLiteral("nick"), QStringLiteral("NEWNICK")},
        };
        problem = u'/' + line.command + QStringLiteral(" needs ") + kNeeds.value(line.command);
    } else if (line.command.isEmpty()) {
        problem = QStringLiteral("\"/\" alone is no command");
    } else {
        problem = QStringLiteral("Unknown command /") + shownName(line.command).left(kShownCommandLength);
    }
    return QStringLiteral("*** ") + problem + QStringLiteral("; nothing was sent. ") + kCommandList;
}

} // namespace irc
