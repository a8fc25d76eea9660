#include "eventwait.h"
#include "irc/irctext.h"
#include "session/dispatch.h"
#include "session/memberlist.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

/*! The member list model: its rows, the index that finds a member by nick, and the view told in batches. */
class TestMemberList : public QObject {
    Q_OBJECT
private slots:
    void findsThroughPrefixesAndCase_data();
    void findsThroughPrefixesAndCase();
    void indexFollowsRowsThroughChanges();
    void duplicateEntries();
    void heldPrefixesStayWithTheMember();
    void tellsTheViewInBatches();
    void linesChangeTheList_data();
    void linesChangeTheList();
    void viewRowsAfterABurst();
    void viewToldOfEveryRowItHolds();
    void currentRowFollowsItsMember();
    void awayStaysWithTheMember();
    void joinerTakesNothingOfOneWhoLeft();
    void burstReadsFewEntriesPerLine_data();
    void burstReadsFewEntriesPerLine();
};

namespace {

// The rows as a view reads them.
QStringList shownRows(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, 0).data().toString();
    return rows;
}

// The rows as a view knows them from what the model told it: rows inserted and removed, entries changed, a
// reset. A layout change may move rows and take some away, never add one: a view that holds a row it was not
// told of as inserted is a fault of the model's, and counted in `grown`.
struct ToldRows {
    QStringList rows;
    int before = 0;
    int grown = 0;

    explicit ToldRows(const QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this, &model](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 rows.insert(row, model.index(row, 0).data().toString());
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) { rows.remove(first, last - first + 1); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this, &model](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                                 rows[row] = model.index(row, 0).data().toString();
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this, &model] { rows = shownRows(model); });
        QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, [this] { before = int(rows.size()); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this, &model] {
            grown += model.rowCount() > before ? 1 : 0;
            rows = shownRows(model);
        });
    }
};

// A sink that sends everything and shows nothing.
struct QuietSink : DispatchSink {
    bool sendLine(const QString&) override { return true; }
    void show(const ChatEvent&) override {}
    void joinChannel() override {}
    void registerUser() override {}
    void joinAnswered(bool) override {}
};

// A registered connection "me" in #chan, fed raw server lines.
struct Channel {
    ConnectionState conn;
    MemberList list;
    QString channel = QStringLiteral("chan");
    QuietSink sink;
    IncomingDispatch dispatch{conn, list, channel, [] { return 0.0; }, sink};

    Channel()
    {
        conn.blnRegistered = true;
        conn.nickInUse = QStringLiteral("me");
    }
    void lines(const QString& text)
    {
        QByteArray bytes;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
            bytes += line.toUtf8() + "\r\n";
        dispatch.handleArrival(bytes);
    }
};

} // namespace

// clang-format off
void TestMemberList::findsThroughPrefixesAndCase_data()
{
    QTest::addColumn<QString>("prefixes");
    QTest::addColumn<int>("mapping");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<int>("row");

    const int rfc = int(irc::CaseMapping::Rfc1459);
    const int strict = int(irc::CaseMapping::StrictRfc1459);
    const int ascii = int(irc::CaseMapping::Ascii);
    // The list holds "@opper", "+Voiced", "[away]", "x^y", "~chief".
    QTest::newRow("prefix before the nick") << "~&@%+" << rfc << "opper" << 0;
    QTest::newRow("case of the nick") << "~&@%+" << rfc << "voiced" << 1;
    QTest::newRow("rfc1459 brackets") << "~&@%+" << rfc << "{AWAY}" << 2;
    QTest::newRow("rfc1459 caret") << "~&@%+" << rfc << "X~Y" << 3;
    QTest::newRow("strict: caret apart") << "~&@%+" << strict << "x~y" << -1;
    QTest::newRow("strict: brackets") << "~&@%+" << strict << "{away}" << 2;
    QTest::newRow("ascii: brackets apart") << "~&@%+" << ascii << "{away}" << -1;
    QTest::newRow("ascii: letters") << "~&@%+" << ascii << "OPPER" << 0;
    QTest::newRow("the prefix is no part of the nick") << "~&@%+" << rfc << "@opper" << -1;
    QTest::newRow("a prefix the server does not name") << "@+" << rfc << "chief" << -1;
    QTest::newRow("read as a nick then") << "@+" << rfc << "~chief" << 4;
}
// clang-format on

void TestMemberList::findsThroughPrefixesAndCase()
{
    QFETCH(QString, prefixes);
    QFETCH(int, mapping);
    QFETCH(QString, nick);
    QFETCH(int, row);

    MemberList list;
    for (const char* entry : {"@opper", "+Voiced", "[away]", "x^y", "~chief"})
        list.append(QString::fromLatin1(entry));
    // The naming may change after the entries came (a 005 after the names): the index follows.
    list.setNaming(prefixes, irc::CaseMapping(mapping));
    QCOMPARE(list.find(nick), row);
}

void TestMemberList::indexFollowsRowsThroughChanges()
{
    MemberList list;
    for (int i = 0; i < 50; ++i)
        list.append(QStringLiteral("n%1").arg(i));
    list.removeAt(0);
    list.removeAt(10);                            // n11
    list.removeAt(47);                            // the last, n49
    list.renameAt(5, QStringLiteral("@renamed")); // n6
    list.setEntryAt(100, QStringLiteral("late")); // past the end: added
    list.truncate(40);
    for (int row = 0; row < list.count(); ++row)
        QCOMPARE(list.find(list.nickAt(row)), row);
    QCOMPARE(list.find(u"n0"), -1);
    QCOMPARE(list.find(u"n11"), -1);
    QCOMPARE(list.find(u"n6"), -1);
    QCOMPARE(list.find(u"renamed"), 5);
    QCOMPARE(list.find(u"late"), -1); // cut by the truncation
    QCOMPARE(list.entryAt(5), QStringLiteral("@renamed"));
    QCOMPARE(list.count(), 40);
    list.clear();
    QCOMPARE(list.find(u"n1"), -1);
    QCOMPARE(list.count(), 0);
}

void TestMemberList::duplicateEntries()
{
    // A server may list a nick twice: the first entry stands for it, the next takes over when it goes.
    MemberList list;
    for (const char* entry : {"a", "Bob", "c", "@bob", "d"})
        list.append(QString::fromLatin1(entry));
    QCOMPARE(list.find(u"BOB"), 1);
    list.removeAt(1);
    QCOMPARE(list.find(u"bob"), 2);
    list.removeAt(2);
    QCOMPARE(list.find(u"bob"), -1);
    // An entry replaced by a nick listed further down becomes the first for it.
    list.append(QStringLiteral("e"));
    list.setEntryAt(0, QStringLiteral("e"));
    QCOMPARE(list.find(u"e"), 0);
    list.removeAt(0);
    QCOMPARE(list.find(u"e"), list.count() - 1);

    // The same by nick, as a QUIT or a PART takes a member.
    MemberList byNick;
    for (const char* entry : {"a", "Bob", "c", "+bob", "d"})
        byNick.append(QString::fromLatin1(entry));
    QVERIFY(byNick.remove(u"BOB"));
    QCOMPARE(byNick.find(u"bob"), 2);
    QCOMPARE(byNick.entryAt(2), QStringLiteral("+bob"));
    QVERIFY(byNick.remove(u"bob"));
    QCOMPARE(byNick.find(u"bob"), -1);
    QVERIFY(!byNick.remove(u"bob"));
    QCOMPARE(byNick.entries(), (QStringList{"a", "c", "d"}));
}

void TestMemberList::heldPrefixesStayWithTheMember()
{
    MemberList list;
    list.append(QStringLiteral("@bob"));
    list.append(QStringLiteral("amy"));
    QCOMPARE(list.heldAt(0), QStringLiteral("@"));
    list.setHeldAt(0, QStringLiteral("@+"));
    list.renameAt(0, QStringLiteral("@robert")); // a new nick: still the same member
    QCOMPARE(list.heldAt(0), QStringLiteral("@+"));
    list.setEntryAt(0, QStringLiteral("zed")); // another member in the row holds only what it shows
    QCOMPARE(list.heldAt(0), QString());
    list.setHeldAt(1, QStringLiteral("+"));
    list.forgetHeld();
    QCOMPARE(list.heldAt(1), QString());
}

void TestMemberList::tellsTheViewInBatches()
{
    MemberList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&list, &QAbstractItemModel::layoutChanged);
    list.append(QStringLiteral("a"));
    list.append(QStringLiteral("b"));
    list.append(QStringLiteral("c"));
    // Until the event loop runs, the view sees the rows it was told of; the list itself is up to date.
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(list.count(), 3);
    BREVLO_WAIT(inserted.count() == 1); // one range for the three
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 2);

    list.setEntryAt(0, QStringLiteral("@a"));
    list.setEntryAt(2, QStringLiteral("+c"));
    BREVLO_WAIT(changed.count() == 1); // one range of changed rows
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 2);

    list.removeAt(0);
    QVERIFY(list.remove(u"C"));
    list.append(QStringLiteral("d"));
    QCOMPARE(shownRows(list), (QStringList{"@a", "b", "+c"})); // as last told
    QCOMPARE(list.entries(), (QStringList{"b", "d"}));
    BREVLO_WAIT(layout.count() == 1);
    QCOMPARE(shownRows(list), (QStringList{"b", "d"}));
    // The layout change takes the rows of those who left; the one who joined comes as an inserted row.
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.last().at(1).toInt(), 1);
    QCOMPARE(inserted.last().at(2).toInt(), 1);
    QCOMPARE(removed.count(), 0);
    QVERIFY(!list.data(list.index(0), Qt::EditRole).isValid());
}

void TestMemberList::awayStaysWithTheMember()
{
    MemberList list;
    list.append(QStringLiteral("@bob"));
    list.append(QStringLiteral("amy"));
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    const auto tip = [&list](int row) { return list.data(list.index(row), Qt::ToolTipRole).toString(); };
    list.settle();
    changed.clear();
    list.setAwayAt(0, true, QStringLiteral("gone to lunch"));
    list.settle();
    QCOMPARE(changed.count(), 1);
    QVERIFY(changed.first().value(2).value<QList<int>>().contains(Qt::ToolTipRole));
    QVERIFY(list.awayAt(0));
    QCOMPARE(tip(0), QStringLiteral("<p>Away: gone to lunch</p>"));
    QCOMPARE(tip(1), QString());
    QCOMPARE(list.data(list.index(0)).toString(), QStringLiteral("@bob")); // the entry stays as it is
    list.renameAt(0, QStringLiteral("@robert")); // a new nick: still the same member, still away
    QVERIFY(list.awayAt(0));
    list.setEntryAt(0, QStringLiteral("@robert")); // a names reply that lists it again
    QVERIFY(list.awayAt(0));
    list.setEntryAt(0, QStringLiteral("zed")); // another member in the row is not away for it
    QVERIFY(!list.awayAt(0));
    QCOMPARE(tip(0), QString());

    // The reason is the server's text: markup and control characters are no part of the tooltip's own.
    list.setAwayAt(1, true,
                   QStringLiteral("<img src=\"file:///etc/passwd\"> \x02"
                                  "back & soon\x01"));
    QCOMPARE(tip(1), QStringLiteral("<p>Away: &lt;img src=&quot;file:///etc/passwd&quot;&gt; back &amp; soon</p>"));
    list.setAwayAt(1, true, QString());
    QCOMPARE(tip(1), QStringLiteral("<p>Away</p>"));
    list.setAwayAt(1, false);
    QVERIFY(!list.awayAt(1));
    QCOMPARE(tip(1), QString());
}

void TestMemberList::burstReadsFewEntriesPerLine_data()
{
    QTest::addColumn<QString>("names"); // the names reply's, before the burst
    QTest::addColumn<QString>("burst");
    QTest::addColumn<int>("lineCount"); // the lines of the burst, or the names of a names reply in it

    constexpr int kMembers = 5000;
    QStringList members;
    for (int i = 0; i < kMembers; ++i)
        members << QStringLiteral("m%1").arg(i);
    // The names in lines of 250, and the end of the reply.
    const auto namesOf = [](const QStringList& nicks) {
        QString text;
        for (qsizetype i = 0; i < nicks.size(); i += 250)
            text += ":irc 353 me = #chan :" + nicks.mid(i, 250).join(u' ') + u'\n';
        return text + ":irc 366 me #chan :End\n";
    };

    // Members going away and back (away-notify), one of the first two hundred quitting every hundred lines:
    // the departures wait for the next settle() all through the burst.
    QString away;
    int awayLines = 0;
    for (int i = 0; i < 20000; ++i, ++awayLines) {
        if (i % 100 == 99)
            away += QStringLiteral(":m%1!u@h QUIT :bye\n").arg(i / 100);
        else
            away +=
                QStringLiteral(":m%1!u@h AWAY%2\n").arg(200 + i * 37 % (kMembers - 200)).arg(i % 2 ? " :lunch" : "");
    }
    QTest::newRow("away-notify with departures in flight") << namesOf(members) << away << awayLines;

    // Members quitting and joining again, in a channel where the server lists one nick twice.
    QStringList withDuplicate = members;
    withDuplicate[0] = QStringLiteral("dup");
    withDuplicate[kMembers / 2] = QStringLiteral("@Dup");
    QString churn;
    int churnLines = 0;
    for (int i = 1; i < 10000; ++i, churnLines += 2) {
        const int nick = 1 + i % (kMembers / 2 - 1);
        churn += QStringLiteral(":m%1!u@h QUIT :bye\n:m%1!u@h JOIN #chan\n").arg(nick);
    }
    QTest::newRow("quits and joins with a nick listed twice") << namesOf(withDuplicate) << churn << churnLines;

    // A names reply again, from a server that lists one nick in every other entry.
    QStringList halfDuplicates = members;
    for (int i = 0; i < kMembers; i += 2)
        halfDuplicates[i] = i % 4 ? QStringLiteral("@dup") : QStringLiteral("Dup");
    QTest::newRow("a names reply again, one nick in half its entries")
        << namesOf(halfDuplicates) << namesOf(halfDuplicates) << kMembers;
}

void TestMemberList::burstReadsFewEntriesPerLine()
{
    QFETCH(QString, names);
    QFETCH(QString, burst);
    QFETCH(int, lineCount);
    Channel chan;
    chan.lines(names);
    chan.list.settle();
    const int members = chan.list.count();
    const qint64 before = chan.list.visited();
    // No event loop runs: the view is not told, and every departure stays in flight.
    chan.lines(burst);
    // Rows and nicks looked up with the departures still in flight, against the list as it stands.
    const QStringList entries = chan.list.entries();
    int lookups = 0;
    QList<int> found;
    for (int row = 0; row < entries.size(); row += 17, lookups += 2) {
        QCOMPARE(chan.list.entryAt(row), entries[row]);
        found << chan.list.find(irc::entryNick(entries[row], chan.list.prefixes()));
    }
    const qint64 visited = chan.list.visited() - before;
    // The row found for a nick is its first entry's.
    const auto nickAt = [&](qsizetype row) { return irc::entryNick(entries[row], chan.list.prefixes()); };
    for (int row = 0, i = 0; row < entries.size(); row += 17, ++i) {
        qsizetype first = 0;
        while (!irc::sameNick(nickAt(first), nickAt(row)))
            ++first;
        QCOMPARE(found[i], int(first));
    }
    // At most a pass over the list once, and a few dozen entries a line or lookup beside it.
    QVERIFY2(visited <= members + 40 * qint64(lineCount + lookups),
             qPrintable(QStringLiteral("%1 entries visited for %2 lines and %3 lookups in a list of %4")
                            .arg(visited)
                            .arg(lineCount)
                            .arg(lookups)
                            .arg(members)));
    // The first of a nick listed twice stands for it, and the second when it goes.
    if (entries.first() == u"dup") {
        QCOMPARE(chan.list.find(u"DUP"), 0);
        chan.lines(QStringLiteral(":dup!u@h QUIT :bye"));
        QCOMPARE(chan.list.find(u"dup"), entries.indexOf(QStringLiteral("@Dup")) - 1);
    }
}

void TestMemberList::joinerTakesNothingOfOneWhoLeft()
{
    MemberList list;
    list.append(QStringLiteral("@Robert_the_long"));
    list.append(QStringLiteral("amy"));
    list.setHeldAt(0, QStringLiteral("@+"));
    list.setAwayAt(0, true, QStringLiteral("lunch"));
    list.settle();
    const QString before = list.entryAt(0); // held on to, as the view's copy is
    const QVariant shown = list.data(list.index(0));
    QVERIFY(list.remove(u"robert_the_long"));
    list.settle();
    list.append(QStringLiteral("Zed"));
    list.append(QStringLiteral("Someone_much_longer_still"));
    QCOMPARE(list.entries(), (QStringList{"amy", "Zed", "Someone_much_longer_still"}));
    QCOMPARE(before, QStringLiteral("@Robert_the_long"));
    QCOMPARE(shown.toString(), QStringLiteral("@Robert_the_long"));
    for (int row = 1; row < 3; ++row) {
        QCOMPARE(list.heldAt(row), QString());
        QVERIFY(!list.awayAt(row));
    }
    QCOMPARE(list.find(u"zed"), 1);
    QCOMPARE(list.find(u"SOMEONE_MUCH_LONGER_STILL"), 2);
    QCOMPARE(list.find(u"Robert_the_long"), -1);
    list.settle();
    QCOMPARE(shownRows(list), (QStringList{"amy", "Zed", "Someone_much_longer_still"}));
    QCOMPARE(list.data(list.index(1), Qt::ToolTipRole).toString(), QString());
}

// clang-format off
void TestMemberList::linesChangeTheList_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QStringList>("order");

    // Every case starts from the names "@Op +Voiced [away] me amy" (PREFIX=(qaohv)~&@%+), then its lines.
    const QStringList start{"@Op", "+Voiced", "[away]", "me", "amy"};
    QTest::newRow("nothing") << "" << start;
    QTest::newRow("rename: rfc1459 folds brackets")
        << ":{AWAY}!u@h NICK :Back" << QStringList{"@Op", "+Voiced", "Back", "me", "amy"};
    QTest::newRow("rename: ascii keeps brackets apart")
        << ":irc 005 me CASEMAPPING=ascii :are supported\n:{away}!u@h NICK :Back" << start;
    QTest::newRow("rename: ascii folds letters")
        << ":irc 005 me CASEMAPPING=ascii :are supported\n:AMY!u@h NICK :Zoe"
        << QStringList{"@Op", "+Voiced", "[away]", "me", "Zoe"};
    QTest::newRow("rename: rfc1459 folds the caret")
        << ":amy!u@h NICK :x^y\n:X~Y!u@h NICK :zed" << QStringList{"@Op", "+Voiced", "[away]", "me", "zed"};
    QTest::newRow("rename: strict-rfc1459 keeps the caret apart")
        << ":irc 005 me CASEMAPPING=strict-rfc1459 :are supported\n:amy!u@h NICK :x^y\n:X~Y!u@h NICK :zed"
        << QStringList{"@Op", "+Voiced", "[away]", "me", "x^y"};
    QTest::newRow("rename: strict-rfc1459 folds brackets")
        << ":irc 005 me CASEMAPPING=strict-rfc1459 :are supported\n:{AWAY}!u@h NICK :Back"
        << QStringList{"@Op", "+Voiced", "Back", "me", "amy"};
    QTest::newRow("rename keeps the place and the prefix")
        << ":op!u@h NICK :Boss" << QStringList{"@Boss", "+Voiced", "[away]", "me", "amy"};
    QTest::newRow("renamed twice, back in another case")
        << ":amy!u@h NICK :Amy2\n:AMY2!u@h NICK :AMY" << QStringList{"@Op", "+Voiced", "[away]", "me", "AMY"};
    QTest::newRow("the old nick is free after a rename")
        << ":amy!u@h NICK :zoe\n:amy!u@h QUIT :gone" << QStringList{"@Op", "+Voiced", "[away]", "me", "zoe"};
    QTest::newRow("multi-prefix: op voiced, op taken")
        << ":irc MODE #chan +v Op\n:irc MODE #chan -o op" << QStringList{"+Op", "+Voiced", "[away]", "me", "amy"};
    QTest::newRow("multi-prefix: op voiced, voice taken")
        << ":irc MODE #chan +v Op\n:irc MODE #chan -v Op" << start;
    QTest::newRow("multi-prefix: several in one line")
        << ":irc MODE #chan +qv amy amy\n:irc MODE #chan -q AMY"
        << QStringList{"@Op", "+Voiced", "[away]", "me", "+amy"};
    QTest::newRow("multi-prefix: held through a rename")
        << ":irc MODE #chan +h Voiced\n:Voiced!u@h NICK :Vee\n:irc MODE #chan -h vee"
        << QStringList{"@Op", "+Vee", "[away]", "me", "amy"};
    QTest::newRow("multi-prefix names: op taken, voice stays")
        << ":irc 353 me = #chan :@+Op +Voiced [away] me amy\n:irc 366 me #chan :End\n:irc MODE #chan -o op"
        << QStringList{"+Op", "+Voiced", "[away]", "me", "amy"};
    QTest::newRow("multi-prefix names: both taken")
        << ":irc 353 me = #chan :@+Op +Voiced [away] me amy\n:irc 366 me #chan :End\n:irc MODE #chan -vo Op op"
        << QStringList{"Op", "+Voiced", "[away]", "me", "amy"};
    QTest::newRow("multi-prefix names: renamed, then voice taken")
        << ":irc 353 me = #chan :@+Op +Voiced [away] me amy\n:irc 366 me #chan :End\n:Op!u@h NICK :Boss\n"
           ":irc MODE #chan -v BOSS"
        << QStringList{"@Boss", "+Voiced", "[away]", "me", "amy"};
    QTest::newRow("a mode for one not listed")
        << ":irc MODE #chan +o ghost" << start;
    QTest::newRow("quit of one not listed")
        << ":ghost!u@h QUIT :bye" << start;
    QTest::newRow("part of one not listed")
        << ":ghost!u@h PART #chan" << start;
    QTest::newRow("kick of one not listed")
        << ":Op!u@h KICK #chan ghost :out" << start;
    QTest::newRow("quit in another case")
        << ":VOICED!u@h QUIT :bye" << QStringList{"@Op", "[away]", "me", "amy"};
    QTest::newRow("join of one already there: listed twice")
        << ":amy!u@h JOIN :#chan" << QStringList{"@Op", "+Voiced", "[away]", "me", "amy", "amy"};
    QTest::newRow("join of one already there, in another case")
        << ":AMY!u@h JOIN :#chan\n:amy!u@h QUIT :x" << QStringList{"@Op", "+Voiced", "[away]", "me", "AMY"};
    QTest::newRow("listed twice: the first goes first")
        << ":Op!u@h JOIN :#chan\n:op!u@h PART #chan" << QStringList{"+Voiced", "[away]", "me", "amy", "Op"};
    QTest::newRow("part and join: at the end, without the prefix")
        << ":Op!u@h PART #chan\n:Op!u@h JOIN :#chan" << QStringList{"+Voiced", "[away]", "me", "amy", "Op"};
    QTest::newRow("kick of another")
        << ":Op!u@h KICK #chan Voiced :out" << QStringList{"@Op", "[away]", "me", "amy"};
    QTest::newRow("kick of the user")
        << ":Op!u@h KICK #chan ME :out" << QStringList{};
    QTest::newRow("kick of the user after a rename of the user's")
        << ":me!u@h NICK :Myself\n:Op!u@h KICK #chan myself :out" << QStringList{};
    QTest::newRow("kick of the user's old nick after a rename")
        << ":me!u@h NICK :Myself\n:Op!u@h KICK #chan me :out"
        << QStringList{"@Op", "+Voiced", "[away]", "Myself", "amy"};
    QTest::newRow("a netsplit and back")
        << ":Op!u@h QUIT :*.net *.split\n:amy!u@h QUIT :*.net *.split\n:[away]!u@h QUIT :*.net *.split\n"
           ":amy!u@h JOIN :#chan\n:Op!u@h JOIN :#chan"
        << QStringList{"+Voiced", "me", "amy", "Op"};
    QTest::newRow("a new names reply while members go")
        << ":irc 353 me = #chan :me Zed\n:amy!u@h QUIT :x\n:zed!u@h QUIT :x\n:irc 353 me = #chan :Op\n"
           ":irc 366 me #chan :End"
        << QStringList{"me", "Op"};
}
// clang-format on

void TestMemberList::linesChangeTheList()
{
    QFETCH(QString, lines);
    QFETCH(QStringList, order);

    Channel chan;
    QAbstractItemModelTester tester(&chan.list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    chan.lines(QStringLiteral(":irc 005 me PREFIX=(qaohv)~&@%+ :are supported\n"
                              ":irc 353 me = #chan :@Op +Voiced [away] me amy\n:irc 366 me #chan :End"));
    chan.lines(lines);
    QCOMPARE(chan.list.entries(), order);
    // Every member is found at its row, by its nick in any case.
    for (int row = 0; row < chan.list.count(); ++row)
        QCOMPARE(chan.list.find(chan.list.nickAt(row).toUpper()), chan.list.find(chan.list.nickAt(row)));
    // The view sees the same rows once the event loop has run.
    BREVLO_WAIT(shownRows(chan.list) == order);
    for (int row = 0; row < chan.list.count(); ++row) {
        const int first = chan.list.find(chan.list.nickAt(row));
        QVERIFY(first >= 0 && first <= row);
        QCOMPARE(chan.list.nickAt(first).toLower(), chan.list.nickAt(row).toLower());
    }
}

void TestMemberList::viewRowsAfterABurst()
{
    // A netsplit in a large channel: the view is told once, and reads the rows as they end.
    Channel chan;
    QAbstractItemModelTester tester(&chan.list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QString names;
    for (int i = 0; i < 3000; ++i)
        names += QStringLiteral(":irc 353 me = #chan :n%1 @o%1 +v%1\n").arg(i);
    chan.lines(names + QStringLiteral(":irc 366 me #chan :End"));
    BREVLO_WAIT(chan.list.rowCount() == 9000);
    QSignalSpy inserted(&chan.list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&chan.list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(&chan.list, &QAbstractItemModel::layoutChanged);
    QString burst;
    for (int i = 0; i < 3000; i += 2)
        burst += QStringLiteral(":O%1!u@h QUIT :*.net *.split\n").arg(i);
    for (int i = 0; i < 3000; i += 3)
        burst += QStringLiteral(":N%1!u@h NICK :r%1\n").arg(i);
    for (int i = 0; i < 3000; i += 2)
        burst += QStringLiteral(":o%1!u@h JOIN :#chan\n").arg(i);
    chan.lines(burst);
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        expected << (i % 3 == 0 ? QStringLiteral("r%1") : QStringLiteral("n%1")).arg(i);
        if (i % 2)
            expected << QStringLiteral("@o%1").arg(i);
        expected << QStringLiteral("+v%1").arg(i);
    }
    for (int i = 0; i < 3000; i += 2)
        expected << QStringLiteral("o%1").arg(i);
    QCOMPARE(chan.list.entries(), expected);
    BREVLO_WAIT(layout.count() >= 1);
    QCOMPARE(shownRows(chan.list), expected);
    // Once: a layout change without the members who left, then the members who joined as inserted rows.
    QCOMPARE(layout.count(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 9000 - 1500);
    QCOMPARE(inserted.first().at(2).toInt(), int(expected.size()) - 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(chan.list.find(u"O2"), expected.indexOf(QStringLiteral("o2")));
    QCOMPARE(chan.list.find(u"n3"), -1);
}

void TestMemberList::viewToldOfEveryRowItHolds()
{
    // Members leave and others join in one batch, and a names reply line writes over a row while members who
    // left still hold their slots (the list settles then and there): the view holds exactly the rows it was
    // told of, and in the end every member.
    Channel chan;
    QAbstractItemModelTester tester(&chan.list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ToldRows told(chan.list);
    chan.lines(QStringLiteral(":irc 353 me = #chan :a b\n:irc 353 me = #chan :c\n:irc 366 me #chan :End\n"
                              ":irc 353 me = #chan :d e\n:irc 366 me #chan :End\n"
                              ":third!u@h JOIN :#chan\n:fourth!u@h JOIN :#chan\n"
                              ":irc 353 me = #chan :f\n"
                              ":e!u@h QUIT :x\n:fifth!u@h JOIN :#chan\n:third!u@h NICK :Third"));
    QCOMPARE(told.rows.size(), chan.list.rowCount());
    QCOMPARE(chan.list.entries(), (QStringList{"f", "Third", "fourth", "fifth"}));
    chan.list.settle();
    QCOMPARE(told.rows, chan.list.entries());
    QCOMPARE(told.grown, 0);

    // A netsplit and the return, in one burst.
    QString burst;
    for (int i = 0; i < 200; ++i)
        burst += QStringLiteral(":irc 353 me = #chan :n%1 \n").arg(i);
    chan.lines(burst + QStringLiteral(":irc 366 me #chan :End"));
    chan.list.settle();
    burst.clear();
    for (int i = 0; i < 200; i += 2)
        burst += QStringLiteral(":n%1!u@h QUIT :*.net *.split\n").arg(i);
    for (int i = 0; i < 200; i += 4)
        burst += QStringLiteral(":n%1!u@h JOIN :#chan\n:n%2!u@h NICK :m%2\n").arg(i).arg(i + 1);
    chan.lines(burst);
    BREVLO_WAIT(shownRows(chan.list) == chan.list.entries());
    QCOMPARE(told.rows, chan.list.entries());
    QCOMPARE(told.grown, 0);
}

void TestMemberList::currentRowFollowsItsMember()
{
    // The view's current row (a persistent index) stays on its member as others go; when its own member
    // goes, it moves to the member below, or to the last when none is below.
    MemberList list;
    for (const char* entry : {"a", "b", "c", "d", "e"})
        list.append(QString::fromLatin1(entry));
    list.settle();
    QPersistentModelIndex d(list.index(3));
    QPersistentModelIndex b(list.index(1));
    QPersistentModelIndex e(list.index(4));
    list.remove(u"a");
    list.remove(u"b");
    list.append(QStringLiteral("f"));
    list.settle();
    QCOMPARE(shownRows(list), (QStringList{"c", "d", "e", "f"}));
    QCOMPARE(d.data().toString(), QStringLiteral("d"));
    QCOMPARE(b.data().toString(), QStringLiteral("c"));
    list.remove(u"e");
    list.remove(u"f");
    list.settle();
    QCOMPARE(e.data().toString(), QStringLiteral("d"));
    list.remove(u"c");
    list.remove(u"d");
    list.settle();
    QVERIFY(!e.isValid());
    QCOMPARE(list.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TestMemberList)
#include "tst_memberlist.moc"
