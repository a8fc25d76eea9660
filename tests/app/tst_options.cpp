#include "testcerts.h"

#include "app/options.h"
#include "brevlo/version.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Outcome = ParsedCommandLine::Outcome;

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void reconnect_data();
    void reconnect();
    void notify_data();
    void notify();
    void serverAddresses_data();
    void serverAddresses();
    void serverRowIsLookedUp();
    void tlsOptions_data();
    void tlsOptions();
    void loginOptions_data();
    void loginOptions();
    void realProgram_data();
    void realProgram();
};

// clang-format off
void TestOptions::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<int>("identPort");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("message"); // part of the printed text

    const int start = int(Outcome::Start);
    const int help = int(Outcome::ShowHelp);
    const int error = int(Outcome::Error);
    const QString dal = QStringLiteral("DAL NET");
    // A refused row needs just its arguments and part of the message. The other columns are filled
    // because QTest wants a value for each; parse() leaves before it compares them.
    auto bad = [&](const char* row, const QStringList& arguments, const char* message) {
        QTest::newRow(row) << arguments << error << QString() << 0 << QString() << QString() << QString() << false
                           << QString::fromLatin1(message);
    };

    // The defaults that later rows build on: the built-in table with DAL NET first, ident port
    // 113, empty boxes and no connecting at the start.
    QTest::newRow("nothing") << QStringList{} << start << dal << 113 << ""
                             << ""
                             << "" << false << "";
    QTest::newRow("--help") << QStringList{"--help"} << help << "" << 0 << ""
                            << ""
                            << "" << false << "--server";
    QTest::newRow("-h") << QStringList{"-h"} << help << "" << 0 << ""
                        << ""
                        << "" << false << "Usage:";
    QTest::newRow("--version") << QStringList{"--version"} << help << "" << 0 << ""
                               << ""
                               << "" << false << QStringLiteral("brevlo %1\n").arg(QLatin1String(brevlo::kVersion));
    // The host has a blank and would be refused alone, but a request for help is answered before
    // option values are judged.
    QTest::newRow("help wins over a bad value")
        << QStringList{"--server", "bad host", "--help"} << help << "" << 0 << ""
        << ""
        << "" << false << "Usage:";
    // The label is not the text as typed: the default port 6667 is added to it.
    QTest::newRow("server") << QStringList{"--server", "irc.example.org"} << start << "irc.example.org:6667" << 113
                            << ""
                            << ""
                            << "" << false << "";
    QTest::newRow("server=") << QStringList{"--server=127.0.0.1:7000"} << start << "127.0.0.1:7000" << 113 << ""
                             << ""
                             << "" << false << "";
    QTest::newRow("ident port") << QStringList{"--ident-port", "1130"} << start << dal << 1130 << ""
                                << ""
                                << "" << false << "";
    QTest::newRow("boxes") << QStringList{"--nick", "tester", "--name", "Real Name", "--email", "me@example.org"}
                           << start << dal << 113 << "tester"
                           << "Real Name"
                           << "me@example.org" << false << "";
    // Too long is no error, the rest is dropped: 12 letters of nick become 9, 21 of the name 18,
    // and 35 of the e-mail address 30.
    QTest::newRow("boxes cut to their lengths") << QStringList{"--nick",  "abcdefghijkl",
                                                               "--name",  "ABCDEFGHIJKLMNOPQRSTU",
                                                               "--email", "a234567890b234567890c234567890d2345"}
                                                << start << dal << 113 << "abcdefghi"
                                                << "ABCDEFGHIJKLMNOPQR"
                                                << "a234567890b234567890c234567890" << false << "";
    // The brackets stay in the label, where they keep the address's own colons apart from the
    // port's.
    QTest::newRow("connect") << QStringList{"--connect", "--server", "[::1]:6697"} << start << "[::1]:6697" << 113 << ""
                             << ""
                             << "" << true << "";

    bad("unknown option", {"--bogus"}, "Unknown option 'bogus'");
    bad("stray argument", {"irc.example.org"}, "unexpected argument \"irc.example.org\"");
    bad("missing server value", {"--server"}, "Missing value after '--server'");
    bad("bad server", {"--server", "host:0"}, "bad --server value \"host:0\"");
    // Both values would be good alone; neither the first nor the last silently wins.
    bad("server twice", {"--server", "a", "--server", "b"}, "--server given more than once");
    bad("ident port zero", {"--ident-port", "0"}, "bad --ident-port value \"0\"");
    // One above 65535, the highest port there is.
    bad("ident port too big", {"--ident-port", "65536"}, "bad --ident-port value");
    // The whole value has to be a number; reading just the leading 11 would hide a typing error.
    bad("ident port junk", {"--ident-port", "11x"}, "bad --ident-port value");
    bad("ident port negative", {"--ident-port", "-1"}, "bad --ident-port value");
    bad("connect with a value", {"--connect=yes"}, "Unexpected value after '--connect'");
    // Unlike a bad value, an option that is not known wins over --help.
    bad("help with an unknown option", {"--help", "--bogus"}, "Unknown option 'bogus'");
    bad("version with a value", {"--version=2"}, "Unexpected value after '--version'");
}
// clang-format on

void TestOptions::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, firstLabel);
    QFETCH(int, identPort);
    QFETCH(QString, nick);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(bool, connect);
    QFETCH(QString, message);

    // The first entry is the program's name, here with its folder. Errors must still begin with
    // plain "brevlo: ", which is checked below.
    const ParsedCommandLine parsed = parseCommandLine(QStringList{QStringLiteral("/usr/bin/brevlo")} + arguments);
    QCOMPARE(int(parsed.outcome), outcome);
    // 2 tells a calling script that the arguments were wrong; help and version count as success,
    // like a normal start.
    QCOMPARE(parsed.exitCode(), outcome == int(Outcome::Error) ? 2 : 0);
    // An empty message is contained in any text, so for rows that start the program the check that
    // counts is the one for empty text further down.
    QVERIFY2(parsed.text.contains(message), qPrintable(parsed.text));
    if (outcome == int(Outcome::Error)) {
        // One line naming the problem and pointing to the usage, never the usage itself.
        QCOMPARE(parsed.text.count(QLatin1Char('\n')), 1);
        QVERIFY2(parsed.text.startsWith(QStringLiteral("brevlo: ")), qPrintable(parsed.text));
        QVERIFY2(parsed.text.endsWith(QStringLiteral(". Try 'brevlo --help'.\n")), qPrintable(parsed.text));
        // A message that brings its own full stop must not get a second one from the ending ".
        // Try".
        QVERIFY2(!parsed.text.contains(QStringLiteral("..")), qPrintable(parsed.text));
    }
    // Help and version rows end here; their remaining columns hold nothing to compare.
    if (outcome != int(Outcome::Start))
        return;

    const StartOptions& options = parsed.options;
    QVERIFY(parsed.text.isEmpty());
    const QStringList labels = options.session.servers.labels();
    // The built-in table has 21 rows. A server from the command line is put in front of them and
    // makes 22, so the first label tells which size to expect.
    QCOMPARE(labels.size(), firstLabel == QLatin1String("DAL NET") ? 21 : 22);
    QCOMPARE(labels.constFirst(), firstLabel);
    QCOMPARE(options.session.identPort, identPort);
    QCOMPARE(options.nick, nick);
    QCOMPARE(options.name, name);
    QCOMPARE(options.email, email);
    QCOMPARE(options.connect, connect);
}

// clang-format off
void TestOptions::reconnect_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reconnect");

    QTest::newRow("by default") << QStringList{} << true;
    QTest::newRow("--no-reconnect") << QStringList{"--no-reconnect"} << false;
    // The option stands between others here: its place on the line makes no difference.
    QTest::newRow("with the others") << QStringList{"--server", "127.0.0.1", "--no-reconnect", "--connect"} << false;
}
// clang-format on

void TestOptions::reconnect()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, reconnect);

    // Reconnecting is on unless it is refused, so the outcome is checked first: the flag of a
    // failed parse would say nothing.
    const ParsedCommandLine parsed = parseCommandLine(QStringList{QStringLiteral("brevlo")} + arguments);
    QCOMPARE(int(parsed.outcome), int(Outcome::Start));
    QCOMPARE(parsed.options.session.reconnect, reconnect);
    // The help names the option.
    QVERIFY(usageText(QStringLiteral("brevlo")).contains(QStringLiteral("--no-reconnect")));
}

// clang-format off
void TestOptions::notify_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("notify");

    QTest::newRow("by default") << QStringList{} << true;
    QTest::newRow("--no-notify") << QStringList{"--no-notify"} << false;
    QTest::newRow("with the others") << QStringList{"--no-reconnect", "--no-notify", "--connect"} << false;
}
// clang-format on

void TestOptions::notify()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, notify);

    const ParsedCommandLine parsed = parseCommandLine(QStringList{QStringLiteral("brevlo")} + arguments);
    QCOMPARE(int(parsed.outcome), int(Outcome::Start));
    QCOMPARE(parsed.options.notify, notify);
    QVERIFY(usageText(QStringLiteral("brevlo")).contains(QStringLiteral("--no-notify")));
}

// clang-format off
void TestOptions::serverAddresses_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("label"); // empty: refused
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("says"); // what the refusal says, in part; empty: not looked at

    auto good = [](const char* value, const char* label, const char* host, int port, bool encrypted = false) {
        QTest::newRow(value) << QString::fromLatin1(value) << QString::fromLatin1(label) << QString::fromLatin1(host)
                             << port << encrypted << QString();
    };
    auto bad = [](const char* row, const QString& value, const QString& says = QString()) {
        QTest::newRow(row) << value << QString() << QString() << 0 << false << says;
    };

    good("localhost", "localhost:6667", "localhost", 6667);
    good("127.0.0.1:7000", "127.0.0.1:7000", "127.0.0.1", 7000);
    good("irc.example.org:1", "irc.example.org:1", "irc.example.org", 1);
    good("irc.example.org:65535", "irc.example.org:65535", "irc.example.org", 65535);
    good("host:06667", "host:6667", "host", 6667);
    good("[::1]", "[::1]:6667", "::1", 6667);
    good("[::1]:6697", "[::1]:6697", "::1", 6697);
    good("[2001:db8::7]:7000", "[2001:db8::7]:7000", "2001:db8::7", 7000);

    bad("empty", QString());
    bad("empty host", QStringLiteral(":6667"));
    bad("empty port", QStringLiteral("host:"));
    bad("port zero", QStringLiteral("host:0"));
    bad("port too big", QStringLiteral("host:65536"));
    bad("port far too big", QStringLiteral("host:99999999999"));
    bad("negative port", QStringLiteral("host:-1"));
    bad("signed port", QStringLiteral("host:+80"));
    bad("port with junk", QStringLiteral("host:80x"));
    bad("blank in port", QStringLiteral("host:8 0"));
    bad("two ports", QStringLiteral("host:80:90"));
    bad("blank in host", QStringLiteral("exa mple.org"));
    bad("leading blank", QStringLiteral(" host"));
    bad("tab in host", QStringLiteral("host\t"));
    bad("control character in host", QStringLiteral("ho\x01st"));
    bad("line break in host", QStringLiteral("host\r\nQUIT"));
    bad("IPv6 without brackets", QStringLiteral("::1"));
    bad("unclosed bracket", QStringLiteral("[::1"));
    bad("empty brackets", QStringLiteral("[]:80"));
    bad("IPv4 in brackets", QStringLiteral("[127.0.0.1]:80"));
    bad("name in brackets", QStringLiteral("[localhost]"));
    bad("junk after bracket", QStringLiteral("[::1]x"));
    bad("empty port after bracket", QStringLiteral("[::1]:"));
    bad("bracket inside host", QStringLiteral("ho]st"));

    // Encrypted or plain text by the scheme in front.
    good("ircs://irc.example.org", "ircs://irc.example.org:6697", "irc.example.org", 6697, true);
    good("ircs://irc.example.org:7000", "ircs://irc.example.org:7000", "irc.example.org", 7000, true);
    good("IRCS://127.0.0.1:6697/", "ircs://127.0.0.1:6697", "127.0.0.1", 6697, true);
    good("ircs://[::1]", "ircs://[::1]:6697", "::1", 6697, true);
    good("ircs://[2001:db8::7]:9999", "ircs://[2001:db8::7]:9999", "2001:db8::7", 9999, true);
    good("irc://host", "host:6667", "host", 6667);
    good("irc://host:6697", "host:6697", "host", 6697);
    good("irc://[::1]:7000", "[::1]:7000", "::1", 7000);
    bad("other scheme", QStringLiteral("http://host:6667"));
    bad("ircs without host", QStringLiteral("ircs://"));
    bad("ircs with empty port", QStringLiteral("ircs://host:"));
    good("irc://host:6667/", "host:6667", "host", 6667);
    // What an irc:// URL may name after the server (a channel, its key) is not taken.
    const QString channelNotTaken = QStringLiteral("a channel in the address is not taken");
    bad("ircs with a path", QStringLiteral("ircs://host:6697/#chan"),
        channelNotTaken + QStringLiteral(" (/#chan): give the server alone (ircs://host:6697)"));
    bad("irc with a channel", QStringLiteral("irc://host:6667/#chan"),
        channelNotTaken + QStringLiteral(" (/#chan): give the server alone (irc://host:6667)"));
    bad("a channel without its #", QStringLiteral("irc://host/chan"), channelNotTaken + QStringLiteral(" (/chan)"));
    bad("a channel written %23", QStringLiteral("irc://host/%23chan"), channelNotTaken);
    bad("a channel's key", QStringLiteral("irc://host:6667/chan?key"), channelNotTaken);
    bad("a channel right after the port", QStringLiteral("irc://host:6667#chan"), channelNotTaken);
    bad("a channel and a bad port", QStringLiteral("irc://host:66x/#chan"), QStringLiteral("the port must be a number"));
    bad("a user in the address", QStringLiteral("irc://bob:secret@host:6667"), QStringLiteral("no user or password"));
    bad("ircs IPv6 without brackets", QStringLiteral("ircs://::1"));
    bad("scheme twice", QStringLiteral("ircs://ircs://host"));
}
// clang-format on

void TestOptions::serverAddresses()
{
    QFETCH(QString, value);
    QFETCH(QString, label);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, encrypted);
    QFETCH(QString, says);

    QString error;
    const std::optional<ServerRow> row = parseServerAddress(value, &error);
    if (label.isEmpty()) {
        QVERIFY2(!row, qPrintable(row ? row->label : QString()));
        QVERIFY(error.startsWith(QStringLiteral("bad --server value")));
        QVERIFY2(error.contains(says), qPrintable(error));
        return;
    }
    QVERIFY2(row, qPrintable(error));
    QCOMPARE(row->label, label);
    QCOMPARE(row->host, host);
    QCOMPARE(row->port, port);
    QCOMPARE(row->tls, encrypted);
}

void TestOptions::serverRowIsLookedUp()
{
    const ParsedCommandLine parsed = parseCommandLine({"brevlo", "--server", "127.0.0.1:7001"});
    const ServerTable& servers = parsed.options.session.servers;
    // Rows are found by their label, the same text the server box would show. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(servers.lookup(QStringLiteral("127.0.0.1:7001")), (ServerRow{"127.0.0.1:7001", "127.0.0.1", 7001}));
    // The built-in rows stay as they were, below the new one.
    QCOMPARE(servers.rows().mid(1), ServerTable::standard().rows());
}

// clang-format off
void TestOptions::tlsOptions_data()
{
    // The rows below put paths and fingerprints into their arguments, so the certificates have to
    // exist first. If they could not be made, this leaves before any row is added.
    const TestCertificates& certificates = TestCertificates::instance();
    QVERIFY2(certificates.ok(), qPrintable(certificates.error()));
    const QString fingerprint = certificates.fingerprint(QStringLiteral("selfsigned")); // "AB:CD:..."
    // A SHA-256 digest is 32 bytes: 64 hex digits here, and 95 characters in the form with 31
    // colons. The bad pins below are cut from these two.
    const QString bare = QString(fingerprint).remove(u':');
    const QString ca = certificates.path(QStringLiteral("ca"));

    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // part of the message; empty: accepted
    QTest::addColumn<int>("authorities");
    QTest::addColumn<bool>("pinned");

    // The TLS options need an encrypted server, so nearly all rows begin with one and leave the
    // TLS option as the only thing in doubt.
    const QStringList tlsServer{"--server", "ircs://127.0.0.1:6697"};
    QTest::newRow("authority") << tlsServer + QStringList{"--tls-ca", ca} << QString() << 1 << false;
    QTest::newRow("pin as openssl prints it") << tlsServer + QStringList{"--tls-fingerprint", fingerprint} << QString()
                                              << 0 << true;
    QTest::newRow("pin in small letters")
        << tlsServer + QStringList{"--tls-fingerprint", fingerprint.toLower()} << QString() << 0 << true;
    QTest::newRow("pin without colons") << tlsServer + QStringList{"--tls-fingerprint", bare} << QString() << 0 << true;
    QTest::newRow("pin with blanks around") << tlsServer + QStringList{"--tls-fingerprint", u' ' + bare + u' '}
                                            << QString() << 0 << true;
    // The two do not exclude each other: an authority and a pin may be given together, and both
    // are kept.
    QTest::newRow("both") << tlsServer + QStringList{"--tls-ca", ca, "--tls-fingerprint", bare} << QString() << 1
                          << true;

    const QString badPin = QStringLiteral("bad --tls-fingerprint value");
    // 62 digits are 31 whole bytes, so it is the length that is refused and not an odd digit.
    QTest::newRow("pin too short") << tlsServer + QStringList{"--tls-fingerprint", bare.left(62)} << badPin << 0
                                   << false;
    QTest::newRow("pin too long") << tlsServer + QStringList{"--tls-fingerprint", bare + "00"} << badPin << 0 << false;
    // 63 good digits and a g: the length is right, so only the check of the characters can catch
    // it.
    QTest::newRow("pin not hex") << tlsServer + QStringList{"--tls-fingerprint", bare.left(63) + u'g'} << badPin << 0
                                 << false;
    // The colon comes after the third digit and splits a pair.
    QTest::newRow("pin with a misplaced colon")
        << tlsServer + QStringList{"--tls-fingerprint", bare.left(3) + u':' + bare.mid(3)} << badPin << 0 << false;
    // Leaves out the character at index 5, the second colon: "AB:CD:EF" turns into "AB:CDEF".
    // Colons stand between all pairs or nowhere.
    QTest::newRow("pin with some colons missing")
        << tlsServer + QStringList{"--tls-fingerprint", fingerprint.left(5) + fingerprint.mid(6)} << badPin << 0
        << false;
    // 40 digits are the length of a SHA-1 digest, which is not taken in place of SHA-256.
    QTest::newRow("SHA-1 fingerprint") << tlsServer + QStringList{"--tls-fingerprint", bare.left(40)} << badPin << 0
                                       << false;
    // An empty value is a bad pin, not the same as leaving the option out; otherwise a start with
    // no pin would go unnoticed.
    QTest::newRow("empty pin") << tlsServer + QStringList{"--tls-fingerprint", ""} << badPin << 0 << false;
    QTest::newRow("authority missing") << tlsServer + QStringList{"--tls-ca", "/nonexistent/ca.pem"}
                                       << "bad --tls-ca value \"/nonexistent/ca.pem\"" << 0 << false;
    // This file exists but has no certificate in it, which gives another message than a file that
    // cannot be found.
    QTest::newRow("authority file without a certificate")
        << tlsServer + QStringList{"--tls-ca", QStringLiteral(BREVLO_MAKE_TEST_CERTS)} << "holds no certificate" << 0
        << false;
    // Port 6697 does not make the server encrypted. An authority that would have no effect is an
    // error, so nobody believes the connection to be checked by it.
    QTest::newRow("authority for a plain server")
        << QStringList{"--server", "127.0.0.1:6697", "--tls-ca", ca} << "--tls-ca needs an ircs:// --server" << 0
        << false;
    QTest::newRow("pin without a server") << QStringList{"--tls-fingerprint", bare}
                                          << "--tls-fingerprint needs an ircs:// --server" << 0 << false;
    // The same pin both times, and still refused: it is the repeating that counts, not a conflict.
    QTest::newRow("pin twice") << tlsServer + QStringList{"--tls-fingerprint", bare, "--tls-fingerprint", bare}
                               << "--tls-fingerprint given more than once" << 0 << false;
}
// clang-format on

void TestOptions::tlsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(int, authorities);
    QFETCH(bool, pinned);

    const QStringList all = QStringList{QStringLiteral("brevlo")} + arguments;
    // The parser's result goes on whatever its outcome, so an error found while parsing has to
    // come out of loadTlsAuthorities() as well. The arguments are handed over a second time along
    // with it.
    const ParsedCommandLine parsed = loadTlsAuthorities(parseCommandLine(all), all);
    if (!error.isEmpty()) {
        QCOMPARE(int(parsed.outcome), int(Outcome::Error));
        QVERIFY2(parsed.text.contains(error), qPrintable(parsed.text));
        return;
    }
    QVERIFY2(parsed.outcome == Outcome::Start, qPrintable(parsed.text));
    const SessionOptions& session = parsed.options.session;
    // The server given stands first in the table, and its row carries the encryption the TLS
    // options depend on.
    QVERIFY(session.servers.rows().constFirst().tls);
    QCOMPARE(session.tls.authorities.size(), authorities);
    if (authorities > 0)
        QCOMPARE(session.tls.authorities.constFirst(), TestCertificates::instance().certificate(QStringLiteral("ca")));
    // The pin is kept as the 32 bytes of the digest, not as text, so every accepted spelling leads
    // to the same value. Without a pin it is empty.
    const QByteArray expected =
        pinned
            ? TestCertificates::instance().certificate(QStringLiteral("selfsigned")).digest(QCryptographicHash::Sha256)
            : QByteArray();
    QCOMPARE(session.tls.pinnedSha256, expected);
}

// clang-format off
void TestOptions::loginOptions_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@name": a file of the test's folder
    QTest::addColumn<QString>("error");         // part of the message; empty: accepted
    QTest::addColumn<QString>("mechanism");     // the forced one, empty for none
    QTest::addColumn<bool>("certificate");

    const QStringList tls{"--server", "ircs://127.0.0.1:6697"};
    QTest::newRow("account and password") << QStringList{"--account", "bob", "--password-file", "@secret"} << "" << "" << false;
    QTest::newRow("forced SCRAM") << QStringList{"--account", "bob", "--password-file", "@secret", "--sasl", "scram-sha-256"}
                                  << "" << "SCRAM-SHA-256" << false;
    QTest::newRow("clear text login allowed")
        << QStringList{"--account", "bob", "--password-file", "@secret", "--allow-plain-login"} << "" << "" << false;
    QTest::newRow("server password alone") << QStringList{"--server-password-file", "@secret"} << "" << "" << false;
    QTest::newRow("certificate") << tls + QStringList{"--tls-cert", "@cert", "--sasl", "EXTERNAL"} << "" << "EXTERNAL" << true;
    QTest::newRow("password file others can read")
        << QStringList{"--account", "bob", "--password-file", "@open"} << "others can read it" << "" << false;
    QTest::newRow("server password file others can read")
        << QStringList{"--server-password-file", "@open"} << "bad --server-password-file value" << "" << false;
    QTest::newRow("empty first line") << QStringList{"--account", "bob", "--password-file", "@empty"} << "first line is empty" << "" << false;
    QTest::newRow("missing password file") << QStringList{"--account", "bob", "--password-file", "@none"} << "bad --password-file value" << "" << false;
    QTest::newRow("password without account") << QStringList{"--password-file", "@secret"} << "--password-file needs --account" << "" << false;
    QTest::newRow("account without password") << QStringList{"--account", "bob"} << "--account needs --password-file" << "" << false;
    QTest::newRow("unknown mechanism") << QStringList{"--account", "bob", "--password-file", "@secret", "--sasl", "DIGEST-MD5"}
                                       << "bad --sasl value" << "" << false;
    QTest::newRow("EXTERNAL without certificate") << QStringList{"--account", "bob", "--password-file", "@secret", "--sasl", "EXTERNAL"}
                                                  << "--sasl EXTERNAL needs --tls-cert" << "" << false;
    QTest::newRow("PLAIN without password") << tls + QStringList{"--tls-cert", "@cert", "--sasl", "PLAIN"}
                                            << "--sasl PLAIN needs --password-file" << "" << false;
    QTest::newRow("certificate for a plain server") << QStringList{"--tls-cert", "@cert"} << "--tls-cert needs an ircs:// --server" << "" << false;
    QTest::newRow("certificate without key") << tls + QStringList{"--tls-cert", "@certonly"} << "no private key" << "" << false;
    QTest::newRow("certificate others can read") << tls + QStringList{"--tls-cert", "@opencert"} << "others can read its key" << "" << false;
}
// clang-format on

void TestOptions::loginOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, mechanism);
    QFETCH(bool, certificate);

    const TestCertificates& certificates = TestCertificates::instance();
    QVERIFY2(certificates.ok(), qPrintable(certificates.error()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&dir](const QString& name, const QByteArray& data, QFileDevice::Permissions permissions) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        QVERIFY(file.setPermissions(permissions));
    };
    const auto readAll = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QByteArray pem = readAll(certificates.path(QStringLiteral("server")));
    QVERIFY(!pem.isEmpty());
    QByteArray key;
    {
        key = certificates.key().toPem();
        QVERIFY(!key.isEmpty());
    }
    write(QStringLiteral("secret"), "sesame\nsecond line\n", own);
    write(QStringLiteral("open"), "sesame\n", own | QFileDevice::ReadOther);
    write(QStringLiteral("empty"), "\nsesame\n", own);
    write(QStringLiteral("cert"), pem + key, own);
    write(QStringLiteral("certonly"), pem, own);
    write(QStringLiteral("opencert"), pem + key, own | QFileDevice::ReadGroup);
    for (QString& argument : arguments) {
        if (argument.startsWith(u'@'))
            argument = dir.filePath(argument.mid(1));
    }

    const QStringList all = QStringList{QStringLiteral("brevlo")} + arguments;
    const ParsedCommandLine parsed = loadTlsAuthorities(parseCommandLine(all), all);
    if (!error.isEmpty()) {
        QCOMPARE(int(parsed.outcome), int(Outcome::Error));
        QVERIFY2(parsed.text.contains(error), qPrintable(parsed.text));
        QCOMPARE(parsed.text.count(u'\n'), 1);
        QVERIFY2(!parsed.text.contains(u"sesame"), qPrintable(parsed.text));
        return;
    }
    QVERIFY2(parsed.outcome == Outcome::Start, qPrintable(parsed.text));
    const SessionOptions& session = parsed.options.session;
    QCOMPARE(session.login.mechanism ? irc::mechanismName(*session.login.mechanism) : QString(), mechanism);
    QCOMPARE(session.login.clientCertificate, certificate);
    QCOMPARE(session.login.allowPlainLogin, arguments.contains(QStringLiteral("--allow-plain-login")));
    QCOMPARE(session.tls.clientCertificate.has_value(), certificate);
    QCOMPARE(session.tls.clientKey.has_value(), certificate);
    if (certificate)
        QCOMPARE(*session.tls.clientCertificate, certificates.certificate(QStringLiteral("server")));
    // The password is read when a connection needs it, the first line only.
    if (!session.login.passwordFile.isEmpty())
        QCOMPARE(readSecretFile(session.login.passwordFile), QByteArray("sesame"));
}

// clang-format off
void TestOptions::realProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdoutHas");
    QTest::addColumn<QByteArray>("stderrHas");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: brevlo [options]") << QByteArray();
    // The man page is made from the help: it lists the commands too.
    QTest::newRow("--help lists the commands")
        << QStringList{"--help"} << 0
        << QByteArray("\nCommands, typed in the outgoing box:\n  /join #CHANNEL [KEY]   leave the channel") << QByteArray();
    QTest::newRow("bad --server") << QStringList{"--server", "host:70000"} << 2 << QByteArray()
                                  << QByteArray("bad --server value \"host:70000\"");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("brevlo ") + brevlo::kVersion + "\n"
                               << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QByteArray()
                                    << QByteArray("brevlo: Unknown option 'bogus'. Try 'brevlo --help'.\n");
}
// clang-format on

void TestOptions::realProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdoutHas);
    QFETCH(QByteArray, stderrHas);

    // These runs leave before any window: no display is needed, and a window would keep the program running.
    QProcess program;
    program.start(QStringLiteral(BREVLO_EXECUTABLE), arguments);
    // A run that wrongly opened a window would not end by itself; after 30 seconds it fails here.
    QVERIFY(program.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    // An empty expectation means silence on that stream, not that anything goes: help must not
    // reach standard error, nor an error standard output.
    if (stdoutHas.isEmpty())
        QVERIFY2(out.isEmpty(), out.constData());
    else
        QVERIFY2(out.contains(stdoutHas), out.constData());
    // An error is one line, so a warning printed beside it, by a library for instance, fails the
    // test too.
    if (stderrHas.isEmpty())
        QVERIFY2(err.isEmpty(), err.constData());
    else
        QVERIFY2(err.contains(stderrHas) && err.count('\n') == 1, err.constData());
    // The check above would let more text pass around the version. The help text is longer than
    // its expected part, so it cannot be compared this way.
    if (!stdoutHas.isEmpty() && arguments == QStringList{QStringLiteral("--version")})
        QCOMPARE(out, stdoutHas); // the version line and nothing else
}

// No display is needed: parsing uses no widgets, and the program under test runs in its own
// process.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
