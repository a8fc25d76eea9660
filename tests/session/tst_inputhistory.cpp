/*
 * Replays Up and Down against an InputHistory and checks what the box would show, which lines are
 * kept and how passwords are masked. The table-driven tests take their rows from the slot of the
 * same name ending in _data, matched by column name. Every test or row that needs a history builds
 * a fresh one, so no entry or walk carries over. The password checks are called on the class
 * itself, and one test then confirms that add() drops exactly what the check flags.
 */
#include "session/inputhistory.h"

#include <QtTest>

/*! Up and Down in the outgoing box: the lines entered before, and the ones never kept. */
class TestInputHistory : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data to fill the table, then calls its partner once per row.
    // Renaming one without the other breaks the pair.
    void walk_data();
    void walk();
    void keepsTheLatestHundred();
    void enteringEndsTheWalk();
    void carriesPassword_data();
    void carriesPassword();
    void passwordHidden_data();
    void passwordHidden();
};

// clang-format off
void TestInputHistory::walk_data()
{
    // The lines entered, the text in the box when the walk begins, then the keys ("U" Up, "D" Down) and what
    // the box shows after each; "=" where the key changes nothing.
    QTest::addColumn<QStringList>("entered");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("shown");

    const QStringList three{"one", "/me two", "three"};
    QTest::newRow("up: the latest first, down to the oldest, where it stays") << three << ""
        << QStringList{"U", "U", "U", "U"} << QStringList{"three", "/me two", "one", "="};
    // The first Up hands over "half a li" as the draft. The fourth key steps past the latest line
    // and brings that draft back; the fifth finds no walk and changes nothing.
    QTest::newRow("down: back to the text being typed") << three << "half a li"
        << QStringList{"U", "U", "D", "D", "D"} << QStringList{"three", "/me two", "three", "half a li", "="};
    QTest::newRow("down before any up changes nothing") << three << "typing"
        << QStringList{"D", "U", "D"} << QStringList{"=", "three", "typing"};
    // The Down here returns the empty draft, which is a value and so shows as "", not as "=".
    QTest::newRow("a second walk begins anew") << three << ""
        << QStringList{"U", "D", "U", "U"} << QStringList{"three", "", "three", "/me two"};
    QTest::newRow("nothing entered: nothing to walk") << QStringList{} << "typing"
        << QStringList{"U", "D"} << QStringList{"=", "="};
    // Four lines go in and two stay, so the third Up is already at the oldest.
    QTest::newRow("blank lines and passwords are not kept")
        << QStringList{"one", "  ", "/msg NickServ IDENTIFY hunter2", "two"} << ""
        << QStringList{"U", "U", "U"} << QStringList{"two", "one", "="};
    QTest::newRow("the same line twice is there twice") << QStringList{"again", "again"} << ""
        << QStringList{"U", "U", "U"} << QStringList{"again", "again", "="};
    QTest::newRow("a paste is one entry") << QStringList{"one", "a\nb\nc"} << ""
        << QStringList{"U", "U"} << QStringList{"a\nb\nc", "one"};
}
// clang-format on

void TestInputHistory::walk()
{
    QFETCH(QStringList, entered);
    QFETCH(QString, typed);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, shown);

    InputHistory history;
    for (const QString& line : entered)
        history.add(line);
    QString box = typed;
    QStringList seen;
    for (const QString& key : keys) {
        // Each Up passes the box's current text, but only the text at the start of a walk comes
        // back: a second Up passes a recalled line, which must not replace the draft.
        const std::optional<QString> next = key == u"U" ? history.older(box) : history.newer();
        if (next)
            box = *next;
        // The "=" can't be told from a recalled line that reads "=", so no row may enter such a
        // line.
        seen << (next ? *next : QStringLiteral("="));
    }
    QCOMPARE(seen, shown);
}

void TestInputHistory::keepsTheLatestHundred()
{
    InputHistory history;
    for (int i = 1; i <= 150; ++i)
        history.add(QStringLiteral("line %1").arg(i));
    QCOMPARE(history.lines().size(), InputHistory::kKept);
    QCOMPARE(history.lines().constFirst(), QStringLiteral("line 51"));

    QString box;
    for (int i = 0; i < InputHistory::kKept; ++i)
        box = history.older(box).value_or(QStringLiteral("(nothing)"));
    QCOMPARE(box, QStringLiteral("line 51"));
    QCOMPARE(history.older(box), std::nullopt);
}

void TestInputHistory::enteringEndsTheWalk()
{
    InputHistory history;
    history.add(QStringLiteral("one"));
    history.add(QStringLiteral("two"));
    QCOMPARE(history.older(QStringLiteral("draft")), QStringLiteral("two"));
    QCOMPARE(history.older(QStringLiteral("two")), QStringLiteral("one"));
    // The recalled line is sent again (or anything else is): the next Up starts at the latest, and Down has
    // no walk to end, nor the old draft to bring back.
    history.add(QStringLiteral("one, put right"));
    // Had the walk from "two" to "one" survived the add, Down would return a line or "draft" here.
    QCOMPARE(history.newer(), std::nullopt);
    QCOMPARE(history.older(QString()), QStringLiteral("one, put right"));
    // This is the empty draft given to the Up just above. An optional holding an empty string
    // differs from nullopt, so the check also proves that a walk was under way.
    QCOMPARE(history.newer(), QString());
    // A line that is not kept ends the walk too.
    QCOMPARE(history.older(QStringLiteral("x")), QStringLiteral("one, put right"));
    history.add(QStringLiteral("/oper admin secret"));
    QCOMPARE(history.newer(), std::nullopt);
    QCOMPARE(history.lines(), (QStringList{"one", "two", "one, put right"}));
}

// clang-format off
void TestInputHistory::carriesPassword_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("secret");

    // Services and logging in.
    QTest::newRow("/msg NickServ IDENTIFY") << "/msg NickServ IDENTIFY hunter2" << true;
    QTest::newRow("/msg nickserv identify, any case") << "/MSG nickserv identify bob hunter2" << true;
    QTest::newRow("/msg NickServ@services") << "/msg NickServ@services.libera.chat IDENTIFY bob hunter2" << true;
    // No password in this one: the addressee alone decides, as with /cs below.
    QTest::newRow("/msg ChanServ") << "/msg ChanServ REGISTER #mine" << true;
    QTest::newRow("/msg Q@CServe AUTH") << "/msg Q@CServe.quakenet.org AUTH bob hunter2" << true;
    QTest::newRow("/notice to a service") << "/notice NickServ hunter2" << true;
    // Here bob is no service, so the word "login" decides. Whole words count, which is why
    // "passport" further down is kept.
    QTest::newRow("/msg anyone with a login word") << "/msg bob login hunter2" << true;
    QTest::newRow("/nickserv") << "/nickserv identify hunter2" << true;
    QTest::newRow("/ns") << "/ns ghost bob hunter2" << true;
    QTest::newRow("/cs") << "/cs op #mine" << true;
    QTest::newRow("/identify") << "/identify hunter2" << true;
    QTest::newRow("/pass") << "/pass hunter2" << true;
    QTest::newRow("/oper") << "/oper admin hunter2" << true;
    QTest::newRow("blanks before the command") << "  \t/oper admin hunter2" << true;
    // What /raw and /quote send.
    QTest::newRow("/quote PASS") << "/quote PASS hunter2" << true;
    QTest::newRow("/raw PRIVMSG NickServ :IDENTIFY") << "/raw PRIVMSG NickServ :IDENTIFY hunter2" << true;
    QTest::newRow("/raw AUTHENTICATE") << "/raw AUTHENTICATE Ym9iAGJvYgBodW50ZXIy" << true;
    QTest::newRow("/quote OPER") << "/QUOTE oper admin hunter2" << true;
    // The colon inside the parameter sets the password off. In "/raw NICK :robert" it leads the
    // parameter, where IRC uses it to mark the last one, so that line is kept.
    QTest::newRow("/raw NICK with a password") << "/raw NICK me:hunter2" << true;
    QTest::newRow("/raw PASS") << "/raw PASS x" << true;
    QTest::newRow("/quote PRIVMSG NickServ :IDENTIFY") << "/quote PRIVMSG NickServ :IDENTIFY pw" << true;
    // Channel keys.
    QTest::newRow("/join with a key") << "/join #secret hunter2" << true;
    QTest::newRow("/join of two with keys") << "/join #a,#b key1,key2" << true;
    QTest::newRow("/raw JOIN with a key") << "/raw JOIN #secret hunter2" << true;
    QTest::newRow("/mode +k") << "/mode #mine +k hunter2" << true;
    // The limit takes the first argument, 10, and the key the second.
    QTest::newRow("/mode +lk") << "/mode #mine +lk 10 hunter2" << true;
    // A paste is held to carry one when any of its lines does.
    QTest::newRow("a paste with a password among its lines") << "hello\n/msg NickServ identify hunter2\nbye" << true;

    // Kept.
    QTest::newRow("a channel message") << "hello all" << false;
    QTest::newRow("a channel message that names a password") << "my password is not for you" << false;
    QTest::newRow("a message that starts with a slash") << "//oper is a command" << false;
    QTest::newRow("/me") << "/me waves" << false;
    QTest::newRow("/msg") << "/msg bob see you at eight" << false;
    QTest::newRow("/nick") << "/nick robert" << false;
    QTest::newRow("/quit") << "/quit bye now" << false;
    QTest::newRow("/join without a key") << "/join #open" << false;
    QTest::newRow("/mode without a key") << "/mode #mine +o bob" << false;
    QTest::newRow("/raw of something else") << "/raw PING :x" << false;
    QTest::newRow("/raw NICK") << "/raw NICK :robert" << false;
    QTest::newRow("a word that only contains a login word") << "/msg bob passport control" << false;
    QTest::newRow("a paste of plain lines") << "one\ntwo" << false;
    QTest::newRow("empty") << "" << false;
}
// clang-format on

void TestInputHistory::carriesPassword()
{
    QFETCH(QString, entered);
    QFETCH(bool, secret);
    QCOMPARE(InputHistory::carriesPassword(entered), secret);
    InputHistory history;
    history.add(entered);
    // An empty line carries no password and yet isn't kept, hence the second condition. For "hello
    // all" both hold, so the line must be there.
    QCOMPARE(history.lines().contains(entered), !secret && !entered.isEmpty());
}

// clang-format off
void TestInputHistory::passwordHidden_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("IDENTIFY") << "NickServ" << "IDENTIFY hunter2" << "IDENTIFY ****";
    // Each word after the command gets the same four stars, so neither its length nor which one is
    // the password shows.
    QTest::newRow("IDENTIFY with the account") << "nickserv" << "identify bob hunter2" << "identify **** ****";
    QTest::newRow("REGISTER") << "NickServ" << "REGISTER s3cretpw bob@example.org" << "REGISTER **** ****";
    // Both blanks survive, since words are masked where they stand.
    QTest::newRow("GHOST") << "NickServ" << "GHOST bob  hunter2" << "GHOST ****  ****";
    QTest::newRow("Q's AUTH") << "Q@CServe.quakenet.org" << "AUTH bob hunter2" << "AUTH **** ****";
    // REGISTER is masked after only as the command; as the argument of HELP it stays readable.
    QTest::newRow("a service's help") << "NickServ" << "HELP REGISTER" << "HELP REGISTER";
    QTest::newRow("a friend") << "bob" << "see you at eight" << "see you at eight";
}
// clang-format on

void TestInputHistory::passwordHidden()
{
    QFETCH(QString, to);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(InputHistory::withPasswordHidden(to, text), shown);
}

// No application object is created, so these tests can't use anything that needs an event loop.
QTEST_APPLESS_MAIN(TestInputHistory)
#include "tst_inputhistory.moc"
