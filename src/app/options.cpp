#include "app/options.h"

#include "document/docchat.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QHostAddress>

#include <cstdio>

namespace {

constexpr int kDefaultServerPort = 6667;
constexpr int kMaxPort = 65535;

const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");
const QString kServer = QStringLiteral("server");
const QString kIdentPort = QStringLiteral("ident-port");
const QString kNick = QStringLiteral("nick");
const QString kName = QStringLiteral("name");
const QString kEmail = QStringLiteral("email");
const QString kConnect = QStringLiteral("connect");

QString programName(const QStringList& arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
    return name.isEmpty() ? QStringLiteral("brevlo") : name;
}

bool isUsableHostCharacter(QChar c)
{
    return c.isPrint() && !c.isSpace() && c != QLatin1Char('[') && c != QLatin1Char(']');
}

ParsedCommandLine failure(const QString& program, const QString& message)
{
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::Error;
    // One line: what is wrong, and where the usage is. Qt's own messages end in a full stop, ours do not.
    QString what = message.trimmed();
    if (what.endsWith(QLatin1Char('.')))
        what.chop(1);
    parsed.text = QStringLiteral("%1: %2. Try '%1 --help'.\n").arg(program, what);
    return parsed;
}

} // namespace

std::optional<int> parsePort(const QString& value)
{
    if (value.isEmpty() || value.size() > 5)
        return std::nullopt;
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int port = value.toInt();
    if (port < 1 || port > kMaxPort)
        return std::nullopt;
    return port;
}

std::optional<ServerRow> parseServerAddress(const QString& value, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<ServerRow> {
        if (error)
            *error = QStringLiteral("bad --server value \"%1\": %2").arg(value, why);
        return std::nullopt;
    };

    QString host;
    QString portText;
    bool hasPort = false;
    bool bracketed = false;
    if (value.startsWith(QLatin1Char('['))) {
        // [IPV6] or [IPV6]:PORT
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(QStringLiteral("the \"[\" has no \"]\""));
        host = value.mid(1, close - 1);
        const QString rest = value.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return fail(QStringLiteral("only \":PORT\" may follow the \"]\""));
            hasPort = true;
            portText = rest.mid(1);
        }
        bracketed = true;
        if (host.isEmpty())
            return fail(QStringLiteral("the host is empty"));
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("only an IPv6 address goes in brackets"));
    } else {
        // HOST or HOST:PORT; an IPv6 address without brackets would leave the port in doubt.
        const qsizetype colons = value.count(QLatin1Char(':'));
        if (colons > 1)
            return fail(QStringLiteral("write an IPv6 address in brackets, as in [::1]:6667"));
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        host = colon < 0 ? value : value.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = value.mid(colon + 1);
        }
        if (host.isEmpty())
            return fail(QStringLiteral("the host is empty"));
    }
    for (const QChar c : std::as_const(host)) {
        if (!isUsableHostCharacter(c))
            return fail(QStringLiteral("the host may hold no blanks, control characters or brackets"));
    }

    int port = kDefaultServerPort;
    if (hasPort) {
        const std::optional<int> given = parsePort(portText);
        if (!given)
            return fail(QStringLiteral("the port must be a number from 1 to %1").arg(kMaxPort));
        port = *given;
    }
    const QString shownHost = bracketed ? QStringLiteral("[%1]").arg(host) : host;
    return ServerRow{QStringLiteral("%1:%2").arg(shownHost).arg(port), host, port};
}

QString brevloVersion()
{
    return QStringLiteral(BREVLO_VERSION);
}

QString usageText(const QString& program)
{
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "Brevlo, a small IRC chat client.\n"
               "\n"
               "Options:\n"
               "  -h, --help             Show this help and exit.\n"
               "  --version              Show the version and exit.\n"
               "  --server HOST[:PORT]   Offer HOST at the top of the server picker, picked; the port is 6667\n"
               "                         unless given. Write an IPv6 address in brackets: [::1]:6667.\n"
               "  --ident-port PORT      Answer the server's ident query on PORT instead of 113.\n"
               "  --nick NICK            Start with NICK in the Nick box (at most %2 characters).\n"
               "  --name NAME            Start with NAME in the Name box (at most %3 characters).\n"
               "  --email ADDRESS        Start with ADDRESS in the Email box (at most %4 characters).\n"
               "  --connect              Press Connect once the window shows.\n")
        .arg(program)
        .arg(DocChat::kNickMaxLength)
        .arg(DocChat::kNameMaxLength)
        .arg(DocChat::kLoginMaxLength);
}

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    const QString program = programName(arguments);

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelp}));
    parser.addOption(QCommandLineOption(kVersion));
    parser.addOption(QCommandLineOption(kServer, QString(), QStringLiteral("HOST[:PORT]")));
    parser.addOption(QCommandLineOption(kIdentPort, QString(), QStringLiteral("PORT")));
    parser.addOption(QCommandLineOption(kNick, QString(), QStringLiteral("NICK")));
    parser.addOption(QCommandLineOption(kName, QString(), QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(kEmail, QString(), QStringLiteral("ADDRESS")));
    parser.addOption(QCommandLineOption(kConnect));

    // The parser wants the program's name in front; an empty list still parses as no options.
    QStringList withProgram = arguments;
    if (withProgram.isEmpty())
        withProgram << program;
    if (!parser.parse(withProgram))
        return failure(program, parser.errorText());
    if (parser.isSet(kHelp)) {
        ParsedCommandLine parsed;
        parsed.outcome = ParsedCommandLine::Outcome::ShowHelp;
        parsed.text = usageText(program);
        return parsed;
    }
    if (parser.isSet(kVersion)) {
        ParsedCommandLine parsed;
        parsed.outcome = ParsedCommandLine::Outcome::ShowHelp;
        parsed.text = QStringLiteral("brevlo %1\n").arg(brevloVersion());
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(program,
                       QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
    for (const QString& name : {kServer, kIdentPort, kNick, kName, kEmail}) {
        if (parser.values(name).size() > 1)
            return failure(program, QStringLiteral("--%1 given more than once").arg(name));
    }

    ParsedCommandLine parsed;
    StartOptions& options = parsed.options;
    if (parser.isSet(kServer)) {
        QString error;
        const std::optional<ServerRow> row = parseServerAddress(parser.value(kServer), &error);
        if (!row)
            return failure(program, error);
        options.session.servers.prepend(*row);
    }
    if (parser.isSet(kIdentPort)) {
        const std::optional<int> port = parsePort(parser.value(kIdentPort));
        if (!port)
            return failure(program,
                           QStringLiteral("bad --ident-port value \"%1\": the port must be a number from 1 to %2")
                               .arg(parser.value(kIdentPort))
                               .arg(kMaxPort));
        options.session.identPort = *port;
    }
    options.nick = parser.value(kNick).left(DocChat::kNickMaxLength);
    options.name = parser.value(kName).left(DocChat::kNameMaxLength);
    options.email = parser.value(kEmail).left(DocChat::kLoginMaxLength);
    options.connect = parser.isSet(kConnect);
    return parsed;
}

int finishWithoutWindow(const ParsedCommandLine& parsed)
{
    FILE* const stream = parsed.outcome == ParsedCommandLine::Outcome::Error ? stderr : stdout;
    std::fputs(parsed.text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return parsed.exitCode();
}
