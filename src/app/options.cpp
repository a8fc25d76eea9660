/*
 * Turns the program's argument list into a ParsedCommandLine: either the options to start with, or
 * a text to print before leaving. The work has two steps, in this order: parseCommandLine() checks
 * the arguments and notes the paths of the TLS files, then loadTlsAuthorities(), called once the
 * application stands, reads those files into the session's TLS policy. The readers of single
 * values report a fault through an empty optional or false, with the reason in an optional error
 * string, and failure() makes the one line for the user from it. The first fault found ends the
 * parsing. finishWithoutWindow() prints the text of an outcome that opens no window.
 */
#include "app/options.h"

#include "brevlo/version.h"
#include "document/docchat.h"
#include "irc/typedline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int kDefaultServerPort = 6667;
constexpr int kDefaultTlsPort = 6697;
constexpr int kMaxPort = 65535;

// The names stand without dashes: the parser is given them so, and the messages put "--" in front.
// One constant serves the registration, the look-up and the message, so the three cannot drift
// apart.
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");
const QString kServer = QStringLiteral("server");
const QString kIdentPort = QStringLiteral("ident-port");
const QString kNick = QStringLiteral("nick");
const QString kName = QStringLiteral("name");
const QString kEmail = QStringLiteral("email");
const QString kConnect = QStringLiteral("connect");
const QString kNoReconnect = QStringLiteral("no-reconnect");
const QString kNoNotify = QStringLiteral("no-notify");
const QString kTlsCa = QStringLiteral("tls-ca");
const QString kTlsFingerprint = QStringLiteral("tls-fingerprint");
const QString kTlsCert = QStringLiteral("tls-cert");
const QString kAccount = QStringLiteral("account");
const QString kPasswordFile = QStringLiteral("password-file");
const QString kSasl = QStringLiteral("sasl");
const QString kServerPasswordFile = QStringLiteral("server-password-file");
const QString kAllowPlainLogin = QStringLiteral("allow-plain-login");
// Matched without regard to case in parseServerAddress(). The TLS one is also written back at the
// front of a TLS row's label.
const QString kTlsScheme = QStringLiteral("ircs://");
const QString kPlainScheme = QStringLiteral("irc://");

// The name for usage and error lines is the file name alone: "/usr/bin/brevlo" gives "brevlo". An
// empty list, or a first argument without a file name (empty, or ending in "/"), falls back to the
// fixed name.
QString programName(const QStringList& arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
    return name.isEmpty() ? QStringLiteral("brevlo") : name;
}

// A blank counts as printable in Qt, so it needs its own test. The brackets around an IPv6 address
// are gone by the time this is asked; one still found in the host is misplaced. Characters beyond
// the basic plane are refused too, as their surrogate halves are not printable.
bool isUsableHostCharacter(QChar c)
{
    return c.isPrint() && !c.isSpace() && c != QLatin1Char('[') && c != QLatin1Char(']');
}

// The result carries default options, so nothing that was parsed before the fault reaches the
// caller.
ParsedCommandLine failure(const QString& program, const QString& message)
{
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::Error;
    // One line: what is wrong, and where the usage is. Qt's own messages end in a full stop, ours do not.
    QString what = message.trimmed();
    if (what.endsWith(QLatin1Char('.')))
        what.chop(1);
    // Both texts go into one arg() call, which replaces in a single pass: a "%1" that the user
    // typed and the message quotes stays as it is. A repeated --nick reads "brevlo: --nick given
    // more than once. Try 'brevlo --help'."
    parsed.text = QStringLiteral("%1: %2. Try '%1 --help'.\n").arg(program, what);
    return parsed;
}

} // namespace

// Takes plain decimal digits only, with no sign or blank around them, and returns nothing for
// anything else. Leading zeros count towards the length: "00080" is port 80, "000080" is refused.
std::optional<int> parsePort(const QString& value)
{
    // Five digits make 99999 at most, so the conversion below cannot overflow.
    if (value.isEmpty() || value.size() > 5)
        return std::nullopt;
    // toInt() alone would let "+80" and " 80" through. Comparing with '0' and '9' instead of
    // asking isDigit() also keeps out the digits of other scripts.
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int port = value.toInt();
    // What is left to refuse here is 0 and the range from 65536 to 99999.
    if (port < 1 || port > kMaxPort)
        return std::nullopt;
    return port;
}

std::optional<ServerRow> parseServerAddress(const QString& given, QString* error)
{
    // Quotes the address as the user typed it, not the shortened value that the stages below work
    // on.
    auto fail = [&](const QString& why) -> std::optional<ServerRow> {
        if (error)
            *error = QStringLiteral("bad --server value \"%1\": %2").arg(given, why);
        return std::nullopt;
    };

    QString value = given;
    const bool tls = value.startsWith(kTlsScheme, Qt::CaseInsensitive);
    if (tls)
        value = value.mid(kTlsScheme.size());
    else if (value.startsWith(kPlainScheme, Qt::CaseInsensitive))
        value = value.mid(kPlainScheme.size());
    else if (value.contains(QStringLiteral("://")))
        return fail(QStringLiteral("only ircs:// (TLS) and irc:// (plain text) may stand before the host"));
    // What a URL holds besides the server is told once the server itself reads well.
    QString urlFault;
    // The two differ only when a scheme was cut off, so this asks whether the address was written
    // as a URL.
    if (value != given) {
        // A URL: the server is what stands up to the first "/", "?" or "#"; a "/" is all that may follow it. What
        // an irc:// URL names after it (a channel, its key) is not taken: the window's picker holds the channel.
        if (value.contains(QStringLiteral("://")))
            return fail(QStringLiteral("only one scheme may stand before the host"));
        const QUrl url(given, QUrl::StrictMode);
        const QString after = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        if (!url.isValid())
            urlFault = QStringLiteral("it cannot be read as a URL: ") + url.errorString().section(u';', 0, 0);
        else if (!url.userInfo().isEmpty())
            urlFault = QStringLiteral("the address takes no user or password");
        else if (!after.isEmpty() && after != u"/")
            urlFault =
                QStringLiteral("a channel in the address is not taken (%1): give the server alone (%2) and "
                               "pick the channel in the window")
                    .arg(after, url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString());
        const qsizetype end = value.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
        if (end >= 0)
            value.truncate(end);
        // The user and password stand before the host: the host is what follows them.
        if (url.isValid() && !url.userInfo().isEmpty())
            value = value.mid(value.lastIndexOf(u'@') + 1);
    }

    QString host;
    QString portText;
    // Kept apart from the text of the port: "host:" has a colon and no number, and must be refused
    // instead of getting the default port.
    bool hasPort = false;
    // The host is stored without its brackets; this remembers to put them back in the label, where
    // a port follows.
    bool bracketed = false;
    if (value.startsWith(QLatin1Char('['))) {
        // [IPV6] or [IPV6]:PORT
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(QStringLiteral("the \"[\" has no \"]\""));
        // For "[::1]:6667" the closing bracket is at 4, so the three characters from 1 make the
        // host "::1" and the rest is ":6667".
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
        // A name or an IPv4 address in brackets stops here: neither parses as IPv6.
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("only an IPv6 address goes in brackets"));
    } else {
        // HOST or HOST:PORT; an IPv6 address without brackets would leave the port in doubt.
        const qsizetype colons = value.count(QLatin1Char(':'));
        // In "::1:6667" the last group could be part of the address or the port, so a second colon
        // is refused instead of guessed at.
        if (colons > 1)
            return fail(QStringLiteral("write an IPv6 address in brackets, as in [::1]:6667"));
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        host = colon < 0 ? value : value.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = value.mid(colon + 1);
        }
        // Reached by an empty value, by a scheme with nothing behind it, and by ":6667".
        if (host.isEmpty())
            return fail(QStringLiteral("the host is empty"));
    }
    for (const QChar c : std::as_const(host)) {
        if (!isUsableHostCharacter(c))
            return fail(QStringLiteral("the host may hold no blanks, control characters or brackets"));
    }

    // The scheme alone picks the default; a port in the address replaces it, whichever scheme
    // stands before it.
    int port = tls ? kDefaultTlsPort : kDefaultServerPort;
    if (hasPort) {
        // This name hides the parameter inside the block. The lambda captured the parameter, so
        // the message still quotes the whole address.
        const std::optional<int> given = parsePort(portText);
        if (!given)
            return fail(QStringLiteral("the port must be a number from 1 to %1").arg(kMaxPort));
        port = *given;
    }
    if (!urlFault.isEmpty())
        return fail(urlFault);
    const QString shownHost = bracketed ? QStringLiteral("[%1]").arg(host) : host;
    const QString label = QStringLiteral("%1%2:%3").arg(tls ? kTlsScheme : QString(), shownHost).arg(port);
    return ServerRow{label, host, port, tls};
}

// A list that is returned holds at least one certificate; a file that cannot be opened or holds
// none gives nothing and the reason.
std::optional<QList<QSslCertificate>> readAuthorities(const QString& path, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<QList<QSslCertificate>> {
        if (error)
            *error = QStringLiteral("bad --tls-ca value \"%1\": %2").arg(path, why);
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray data = file.readAll();
    // PEM is tried first, as such a file may hold several certificates in a row; the bytes are
    // read as DER only when no PEM block was found.
    QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromData(data, QSsl::Der);
    if (certificates.isEmpty())
        return fail(QStringLiteral("it holds no certificate (PEM or DER)"));
    return certificates;
}

// Writes to the policy only after the certificate and the key have both been read, so a failure
// leaves it as it was.
bool readClientCertificate(const QString& path, TlsPolicy& policy, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("bad --tls-cert value \"%1\": %2").arg(path, why);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // Asked before the contents are read: a file of mode 0640 is refused, one of 0600 goes on.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("others can read its key; make it the owner's alone with chmod 600"));
    QByteArray data = file.readAll();
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    QSslKey key;
    // QSslKey must be told the algorithm and comes out null when the key is of another kind, so
    // each is tried until one fits. No passphrase is given, so an encrypted key stays null for all
    // of them.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(data, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    // The buffer holds the private key as text. It is overwritten as soon as the key is parsed and
    // ahead of the checks below, so the failing returns pass through here as well.
    std::fill(data.begin(), data.end(), '\0');
    if (certificates.isEmpty())
        return fail(QStringLiteral("it holds no certificate (PEM)"));
    if (key.isNull())
        return fail(QStringLiteral("it holds no private key that is not encrypted (PEM)"));
    // The first certificate in the file is the one used; any further ones are not taken over.
    policy.clientCertificate = certificates.constFirst();
    policy.clientKey = key;
    return true;
}

QString brevloVersion()
{
    return QLatin1String(brevlo::kVersion);
}

// The lengths come from the same constants that parseCommandLine() cuts the values to, so the help
// follows them when they change. The command list is added after the arg() calls, so a percent
// sign in it is not taken for a placeholder.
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
               "  --server ircs://HOST[:PORT]\n"
               "                         The same over TLS (port 6697 unless given), the certificate checked\n"
               "                         against the system's authorities and the host name. irc://HOST[:PORT]\n"
               "                         is plain text, as HOST[:PORT] is.\n"
               "  --tls-ca FILE          Trust the authorities in FILE (PEM) too, for the ircs:// server.\n"
               "  --tls-fingerprint SHA256\n"
               "                         Accept only the certificate with this SHA-256 fingerprint (64 hex\n"
               "                         digits, \":\" between pairs or not), whoever issued it.\n"
               "  --tls-cert FILE        Show the client certificate in FILE (PEM, with its key) in the TLS\n"
               "                         handshake: SASL EXTERNAL, or a network that knows its fingerprint.\n"
               "  --account NAME         Log in to the network's account NAME with SASL.\n"
               "  --password-file FILE   The account's password is the first line of FILE, which only its\n"
               "                         owner may read.\n"
               "  --sasl MECHANISM       Log in with PLAIN, SCRAM-SHA-256 or EXTERNAL only; by default\n"
               "                         SCRAM-SHA-256 when the server offers it, else PLAIN, or EXTERNAL with a\n"
               "                         --tls-cert and no password.\n"
               "  --allow-plain-login    Send the password even over a connection that is not encrypted\n"
               "                         (irc://) to another machine; without it the login is left out there.\n"
               "  --server-password-file FILE\n"
               "                         Send the first line of FILE as the server password (PASS), as a\n"
               "                         bouncer wants: ZNC's user/network:password.\n"
               "  --ident-port PORT      Answer the server's ident query on PORT instead of 113.\n"
               "  --nick NICK            Start with NICK in the Nick box (at most %2 characters).\n"
               "  --name NAME            Start with NAME in the Name box (at most %3 characters).\n"
               "  --email ADDRESS        Start with ADDRESS in the Email box (at most %4 characters).\n"
               "  --connect              Press Connect once the window shows.\n"
               "  --no-reconnect         After a lost connection, wait for the user instead of connecting\n"
               "                         again by itself.\n"
               "  --no-notify            Show no desktop notifications. Without it, a line that names your nick\n"
               "                         or a private message that comes while the window is in the background\n"
               "                         shows one, with the sender and the text (at most one every 5 seconds;\n"
               "                         the next says how many more came). The window asks for attention\n"
               "                         (the urgency hint) with the option too.\n"
               "\n"
               "Keys:\n"
               "  Tab                    In the outgoing box: complete the nick of the channel's member that\n"
               "                         the word before the cursor starts, with \": \" behind it at the start\n"
               "                         of the line; Tab again puts the next match there, those who spoke\n"
               "                         last first. With nothing to complete, Tab moves the focus on.\n"
               "  Up, Down               In the outgoing box: walk through the lines sent in this run (the\n"
               "                         last 100; none that carries a password) and back to the text being\n"
               "                         typed.\n"
               "  Ctrl+F                 Find in the transcript: opens the find bar over its bottom (or goes\n"
               "                         back into its box); plain text, without regard to case, through all\n"
               "                         of the transcript.\n"
               "  Enter, F3              Go to the next match, further down; past the last, to the first.\n"
               "  Shift+Enter, Shift+F3  Go to the match before, further up; past the first, to the last.\n"
               "  Escape                 Close the find bar; the focus goes back to where it was.\n")
               .arg(program)
               .arg(DocChat::kNickMaxLength)
               .arg(DocChat::kNameMaxLength)
               .arg(DocChat::kLoginMaxLength) +
           QStringLiteral("\nCommands, typed in the outgoing box:\n") + irc::typedCommandHelp();
}

// Checks in a fixed order and returns at the first fault. What the parser itself rejects comes
// before --help, so an unknown option beside --help is an error; a repeated --nick beside it is
// not noticed and the help shows.
ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    const QString program = programName(arguments);

    QCommandLineParser parser;
    // Makes "-server" mean "--server"; by default Qt would read it as a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelp}));
    parser.addOption(QCommandLineOption(kVersion));
    // The value name in the third place is what makes an option take a value; those registered
    // without it are plain switches. No descriptions are given to the parser, as usageText()
    // writes the help.
    parser.addOption(QCommandLineOption(kServer, QString(), QStringLiteral("HOST[:PORT]")));
    parser.addOption(QCommandLineOption(kIdentPort, QString(), QStringLiteral("PORT")));
    parser.addOption(QCommandLineOption(kNick, QString(), QStringLiteral("NICK")));
    parser.addOption(QCommandLineOption(kName, QString(), QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(kEmail, QString(), QStringLiteral("ADDRESS")));
    parser.addOption(QCommandLineOption(kConnect));
    parser.addOption(QCommandLineOption(kNoReconnect));
    parser.addOption(QCommandLineOption(kNoNotify));
    parser.addOption(QCommandLineOption(kTlsCa, QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(kTlsFingerprint, QString(), QStringLiteral("SHA256")));
    parser.addOption(QCommandLineOption(kTlsCert, QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(kAccount, QString(), QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(kPasswordFile, QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(kSasl, QString(), QStringLiteral("MECHANISM")));
    parser.addOption(QCommandLineOption(kServerPasswordFile, QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(kAllowPlainLogin));

    // The parser wants the program's name in front; an empty list still parses as no options.
    QStringList withProgram = arguments;
    if (withProgram.isEmpty())
        withProgram << program;
    // parse() only reports failure, while process() would print and end the program itself; here
    // the caller decides what happens.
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
        // The version shares the help's outcome: finishWithoutWindow() prints both to standard
        // output.
        parsed.outcome = ParsedCommandLine::Outcome::ShowHelp;
        parsed.text = QStringLiteral("brevlo %1\n").arg(brevloVersion());
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(program,
                       QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
    // For a repeated option value() returns the last one, and the earlier would be dropped without
    // a word. The list holds the options that take a value, and a new one belongs in it; repeating
    // a switch changes nothing.
    for (const QString& name : {kServer, kIdentPort, kNick, kName, kEmail, kTlsCa, kTlsFingerprint, kTlsCert, kAccount,
                                kPasswordFile, kSasl, kServerPasswordFile}) {
        if (parser.values(name).size() > 1)
            return failure(program, QStringLiteral("--%1 given more than once").arg(name));
    }

    ParsedCommandLine parsed;
    StartOptions& options = parsed.options;
    // Stays false without a --server as well, so the TLS options below are refused in that case
    // too.
    bool tlsServer = false;
    if (parser.isSet(kServer)) {
        QString error;
        const std::optional<ServerRow> row = parseServerAddress(parser.value(kServer), &error);
        if (!row)
            return failure(program, error);
        // Put in front of whatever rows the session options already hold, since the help promises
        // the top of the picker.
        options.session.servers.prepend(*row);
        tlsServer = row->tls;
    }
    for (const QString& name : {kTlsCa, kTlsFingerprint, kTlsCert}) {
        if (parser.isSet(name) && !tlsServer)
            return failure(program, QStringLiteral("--%1 needs an ircs:// --server").arg(name));
    }
    if (parser.isSet(kTlsCa)) {
        // Read once the application stands (loadTlsAuthorities): Qt's TLS backend wants it.
        QFile file(parser.value(kTlsCa));
        // Opened only to tell of a missing or unreadable file early. Whether it holds a
        // certificate comes out later, in readAuthorities().
        if (!file.open(QIODevice::ReadOnly))
            return failure(
                program, QStringLiteral("bad --tls-ca value \"%1\": %2").arg(parser.value(kTlsCa), file.errorString()));
        options.tlsAuthorityFile = parser.value(kTlsCa);
    }
    if (parser.isSet(kTlsFingerprint)) {
        const std::optional<QByteArray> pin = tls::parseFingerprint(parser.value(kTlsFingerprint));
        if (!pin)
            return failure(program, QStringLiteral("bad --tls-fingerprint value \"%1\": give the certificate's SHA-256 "
                                                   "fingerprint as 64 hex digits, with or without \":\" between pairs")
                                        .arg(parser.value(kTlsFingerprint)));
        options.session.tls.pinnedSha256 = *pin;
    }
    if (parser.isSet(kTlsCert)) {
        QFile file(parser.value(kTlsCert));
        // As with --tls-ca, only the opening is tried here; the file's permissions and its key are
        // looked at in readClientCertificate().
        if (!file.open(QIODevice::ReadOnly))
            return failure(
                program,
                QStringLiteral("bad --tls-cert value \"%1\": %2").arg(parser.value(kTlsCert), file.errorString()));
        options.tlsCertificateFile = parser.value(kTlsCert);
    }
    LoginOptions& login = options.session.login;
    // The secret files are only checked here; each is read again when a connection needs it.
    for (const QString& name : {kPasswordFile, kServerPasswordFile}) {
        if (!parser.isSet(name))
            continue;
        QString error;
        std::optional<QByteArray> secret = readSecretFile(parser.value(name), &error);
        if (!secret)
            return failure(program, QStringLiteral("bad --%1 value \"%2\": %3").arg(name, parser.value(name), error));
        // The secret was read only to see that it can be. The login options get the path alone,
        // and the bytes are wiped before they are let go.
        irc::wipe(*secret);
    }
    // value() is empty for an option that was not given, so the checks below can test for
    // emptiness instead of asking the parser again.
    login.account = parser.value(kAccount);
    login.passwordFile = parser.value(kPasswordFile);
    login.serverPasswordFile = parser.value(kServerPasswordFile);
    login.clientCertificate = parser.isSet(kTlsCert);
    login.allowPlainLogin = parser.isSet(kAllowPlainLogin);
    if (!login.passwordFile.isEmpty() && login.account.isEmpty())
        return failure(program, QStringLiteral("--password-file needs --account"));
    // An account needs something to prove it with: a password or a client certificate. The server
    // password has no part in this and may be given alone.
    if (!login.account.isEmpty() && login.passwordFile.isEmpty() && !login.clientCertificate)
        return failure(program, QStringLiteral("--account needs --password-file (or --tls-cert)"));
    if (parser.isSet(kSasl)) {
        // Without --sasl the mechanism keeps its initial value; only a mechanism that was named is
        // held against the credentials below.
        login.mechanism = irc::mechanismFromName(parser.value(kSasl));
        if (!login.mechanism)
            return failure(program, QStringLiteral("bad --sasl value \"%1\": give PLAIN, SCRAM-SHA-256 or EXTERNAL")
                                        .arg(parser.value(kSasl)));
        if (*login.mechanism == irc::SaslMechanism::External && !login.clientCertificate)
            return failure(program, QStringLiteral("--sasl EXTERNAL needs --tls-cert"));
        // The check of the account does not cover this: "--account a --tls-cert f --sasl PLAIN"
        // passes it because of the certificate, yet PLAIN needs a password and is stopped here.
        if (*login.mechanism != irc::SaslMechanism::External && login.passwordFile.isEmpty())
            return failure(program,
                           QStringLiteral("--sasl %1 needs --password-file").arg(irc::mechanismName(*login.mechanism)));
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
    // Too long a value is cut without an error, to the length that the help names; a missing one
    // gives an empty text.
    options.nick = parser.value(kNick).left(DocChat::kNickMaxLength);
    options.name = parser.value(kName).left(DocChat::kNameMaxLength);
    options.email = parser.value(kEmail).left(DocChat::kLoginMaxLength);
    options.connect = parser.isSet(kConnect);
    // The options on the command line are negative and the fields positive, so a run without them
    // reconnects and notifies.
    options.session.reconnect = !parser.isSet(kNoReconnect);
    options.notify = !parser.isSet(kNoNotify);
    return parsed;
}

// The second step, for a running application. An outcome other than Start passes through
// unchanged, and a failure replaces the whole result, so the caller must look at the outcome
// again.
ParsedCommandLine loadTlsAuthorities(ParsedCommandLine parsed, const QStringList& arguments)
{
    StartOptions& options = parsed.options;
    if (parsed.outcome != ParsedCommandLine::Outcome::Start)
        return parsed;
    QString error;
    // The client certificate is read before the authorities: when both files are bad, the message
    // is about this one.
    if (!options.tlsCertificateFile.isEmpty() &&
        !readClientCertificate(options.tlsCertificateFile, options.session.tls, &error))
        return failure(programName(arguments), error);
    if (options.tlsAuthorityFile.isEmpty())
        return parsed;
    const std::optional<QList<QSslCertificate>> authorities = readAuthorities(options.tlsAuthorityFile, &error);
    if (!authorities)
        return failure(programName(arguments), error);
    options.session.tls.authorities = *authorities;
    return parsed;
}

// Errors go to standard error, help and version to standard output, where they can be piped. The
// result is the exit code, which main() returns as it is.
int finishWithoutWindow(const ParsedCommandLine& parsed)
{
    FILE* const stream = parsed.outcome == ParsedCommandLine::Outcome::Error ? stderr : stdout;
    std::fputs(parsed.text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return parsed.exitCode();
}
