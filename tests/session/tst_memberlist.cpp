#include "session/memberlist.h"

#include <QSignalSpy>
#include <QtTest>

/*! The member list model: its rows, and the index that finds a member by nick. */
class TestMemberList : public QObject {
    Q_OBJECT
private slots:
    void findsThroughPrefixesAndCase_data();
    void findsThroughPrefixesAndCase();
    void indexFollowsRowsThroughChanges();
    void duplicateEntries();
    void heldPrefixesStayWithTheMember();
    void tellsTheViewEachChange();
    void awayStaysWithTheMember();
};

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

void TestMemberList::tellsTheViewEachChange()
{
    MemberList list;
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.append(QStringLiteral("a"));
    list.append(QStringLiteral("b"));
    list.setEntryAt(1, QStringLiteral("@b"));
    list.removeAt(0);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.data(list.index(0)).toString(), QStringLiteral("@b"));
    QVERIFY(!list.data(list.index(0), Qt::EditRole).isValid());
}

void TestMemberList::awayStaysWithTheMember()
{
    MemberList list;
    list.append(QStringLiteral("@bob"));
    list.append(QStringLiteral("amy"));
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    const auto tip = [&list](int row) { return list.data(list.index(row), Qt::ToolTipRole).toString(); };
    list.setAwayAt(0, true, QStringLiteral("gone to lunch"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().value(2).value<QList<int>>(), QList<int>{Qt::ToolTipRole});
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

QTEST_GUILESS_MAIN(TestMemberList)
#include "tst_memberlist.moc"
