/*
 * Checks which parts of a chat line are taken as links and which address opens for a link. The
 * first test strips the formatting codes, searches the plain text and compares both the links and
 * their positions. The second hands URLs straight to linkTarget(), independently of the search,
 * and compares the address it returns. Together the tables separate the text as written, which the
 * search keeps, from the normalized form that is opened.
 */
#include "irc/ircformat.h"
#include "transcript/links.h"

#include <QtTest>

class TstLinks : public QObject {
    Q_OBJECT

private slots:
    void findLinks_data();
    void findLinks();
    void linkTarget_data();
    void linkTarget();
};

// clang-format off
void TstLinks::findLinks_data()
{
    // The line as the server sent it, formatting codes and all; the transcript looks for links in its plain text.
    QTest::addColumn<QString>("line");
    // The expected URLs in the order they stand in the line; an empty list means that nothing may
    // be found.
    QTest::addColumn<QStringList>("links");

    QTest::newRow("alone") << "https://example.org/" << QStringList{"https://example.org/"};
    QTest::newRow("in a sentence") << "see http://example.org/a?b=c#d for it"
                                   << QStringList{"http://example.org/a?b=c#d"};
    QTest::newRow("at the line's end") << "read this: https://example.org/x" << QStringList{"https://example.org/x"};
    QTest::newRow("irc and ircs") << "join irc://irc.example.net/#chat or ircs://irc.example.net:6697/#chat"
                                  << QStringList{"irc://irc.example.net/#chat", "ircs://irc.example.net:6697/#chat"};
    QTest::newRow("several") << "http://a.example https://b.example/, http://c.example"
                             << QStringList{"http://a.example", "https://b.example/", "http://c.example"};
    // The search ignores the case of the scheme but returns the text unchanged; lowering it is
    // left to linkTarget().
    QTest::newRow("scheme in capitals") << "HTTPS://EXAMPLE.ORG/A" << QStringList{"HTTPS://EXAMPLE.ORG/A"};
    QTest::newRow("a full stop after it") << "go to https://example.org/page." << QStringList{"https://example.org/page"};
    QTest::newRow("a comma after it") << "https://example.org/a, then" << QStringList{"https://example.org/a"};
    // Trailing marks go one after another until none is left, even the question mark that could
    // have begun a query.
    QTest::newRow("several marks after it") << "https://example.org/a?!..." << QStringList{"https://example.org/a"};
    QTest::newRow("a quote after it") << "'https://example.org/a'" << QStringList{"https://example.org/a"};
    QTest::newRow("in double quotes") << "\"https://example.org/a\"" << QStringList{"https://example.org/a"};
    QTest::newRow("in angle brackets") << "<https://example.org/a>" << QStringList{"https://example.org/a"};
    QTest::newRow("in parentheses") << "(see https://example.org/a)" << QStringList{"https://example.org/a"};
    // A closing parenthesis stays when its opening one is inside the link; in the row above it was
    // opened before the link and is dropped.
    QTest::newRow("parentheses of its own") << "https://en.example.org/wiki/Tea_(drink)"
                                            << QStringList{"https://en.example.org/wiki/Tea_(drink)"};
    // From "Tea_(drink))." the full stop goes first, then the outer parenthesis, since two closing
    // ones face a single opening one. The last one is matched and stays.
    QTest::newRow("its own parentheses, inside others, then a full stop")
        << "(https://en.example.org/wiki/Tea_(drink))." << QStringList{"https://en.example.org/wiki/Tea_(drink)"};
    QTest::newRow("square brackets around") << "[https://example.org/a]" << QStringList{"https://example.org/a"};
    QTest::newRow("a colon and a port stay") << "http://example.org:8080/" << QStringList{"http://example.org:8080/"};
    QTest::newRow("bold around it") << "\x02https://example.org/a\x02" << QStringList{"https://example.org/a"};
    // The literal is split so that the hex escape does not swallow the digits 1 and 2. Those
    // digits leave with the colour code, so the link starts the plain text and is not glued to
    // digits, unlike "12http" further down.
    QTest::newRow("a colour before it: its digits are no part of it")
        << "\x03" "12https://example.org/a\x03" << QStringList{"https://example.org/a"};
    // Foreground 4 and background 1 are removed along with the comma between them. Once the reset
    // code \x0f is gone too, the full stop touches the link and is trimmed as punctuation.
    QTest::newRow("a colour with background, then a full stop")
        << "go \x03" "4,1http://example.org/\x0f." << QStringList{"http://example.org/"};
    // Codes are stripped before the search, so "exam" and "ple.org" join into one host.
    QTest::newRow("a code inside it is dropped")
        << "https://exam\x1fple.org/" << QStringList{"https://example.org/"};
    QTest::newRow("a tab ends it") << "https://example.org/a\tb" << QStringList{"https://example.org/a"};
    QTest::newRow("glued to a word is none") << "xhttps://example.org/" << QStringList{};
    QTest::newRow("glued to digits is none") << "12http://example.org/" << QStringList{};
    QTest::newRow("ftp is no link") << "ftp://example.org/file" << QStringList{};
    QTest::newRow("mailto is no link") << "mailto:someone@example.org" << QStringList{};
    // Having "://" is not enough: the scheme itself must be one of those accepted.
    QTest::newRow("javascript is no link") << "javascript://alert(1)" << QStringList{};
    QTest::newRow("file is no link") << "file:///etc/passwd" << QStringList{};
    QTest::newRow("a scheme without an address") << "http:// is a prefix" << QStringList{};
    // Once the closing parenthesis and the full stop are trimmed, nothing remains after the
    // scheme, so there is no link.
    QTest::newRow("a scheme with punctuation only") << "(http://)." << QStringList{};
    QTest::newRow("no scheme") << "www.example.org" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}
// clang-format on

void TstLinks::findLinks()
{
    QFETCH(QString, line);
    QFETCH(QStringList, links);

    // Link positions count characters of this stripped text, not of the line as sent.
    const QString plain = irc::withoutFormatting(line);
    QStringList found;
    for (const transcript::Link& link : transcript::findLinks(plain)) {
        // Where the link stands is where its text is, in the plain text that the view counts in.
        QCOMPARE(plain.mid(link.start, link.length), link.url);
        found << link.url;
    }
    // Comparing whole lists also catches a link too many, one missing or a wrong order.
    QCOMPARE(found, links);
}

// clang-format off
void TstLinks::linkTarget_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target"); // empty: no valid address, nothing opens

    QTest::newRow("plain") << "https://example.org/a?b=c#d" << "https://example.org/a?b=c#d";
    QTest::newRow("a port and a channel") << "ircs://irc.example.net:6697/#chat" << "ircs://irc.example.net:6697/#chat";
    // Scheme and host are lowered, while the path keeps its capital A because paths can be
    // case-sensitive.
    QTest::newRow("in capitals, as it is opened") << "HTTPS://EXAMPLE.ORG/A" << "https://example.org/A";
    // U+2215 looks like a slash, so good.example seems to be the host, although the name really
    // ends in evil.example. The encoded label xn--examplelogin-ni5g makes that visible.
    QTest::newRow("a division slash in the host")
        << "https://good.example\u2215login.evil.example/account"
        << "https://good.xn--examplelogin-ni5g.evil.example/account";
    QTest::newRow("a Cyrillic letter in the host")
        << "https://\u0430pple.example/" << "https://xn--pple-43d.example/";
    QTest::newRow("a host under a domain whose letters QUrl shows")
        << "https://b\u00fccher.de/\u00e4?x=\u00fc" << "https://xn--bcher-kva.de/\u00e4?x=\u00fc";
    // Browsers commonly read a backslash as a slash, which would change the host; the URL is
    // refused whole rather than repaired.
    QTest::newRow("a backslash in the host") << "https://good.example\\evil.example/" << "";
}
// clang-format on

void TstLinks::linkTarget()
{
    QFETCH(QString, url);
    QFETCH(QString, target);
    QCOMPARE(transcript::linkTarget(url), target);
}

// Strings are all these tests handle, so a QCoreApplication is enough. The .moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstLinks)
#include "tst_links.moc"
