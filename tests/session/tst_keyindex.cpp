#include "session/keyindex.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

#include <deque>

namespace {

struct Keyed {
    QString key;
};

} // namespace

class TestKeyIndex : public QObject {
    Q_OBJECT
private slots:
    void followsAHashThroughChurn_data();
    void followsAHashThroughChurn();
    void aKeyGoneFromAFullRunIsFoundNoMore();
};

void TestKeyIndex::followsAHashThroughChurn_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("steps");
    // Few keys collide in runs of the small table; many make it grow while entries come and go.
    QTest::newRow("a few keys") << 12 << 5000;
    QTest::newRow("thousands of keys") << 5000 << 60000;
}

// Random inserts and erases, checked against a QHash after each: an entry moved up wrongly when another
// leaves its run is either found no more or found under a key it does not have.
void TestKeyIndex::followsAHashThroughChurn()
{
    QFETCH(int, keys);
    QFETCH(int, steps);
    QRandomGenerator random(7);
    std::deque<Keyed> storage;
    for (int i = 0; i < keys; ++i)
        storage.push_back({QStringLiteral("nick%1").arg(i)});
    KeyIndex<Keyed> index;
    QHash<QString, Keyed*> model;
    for (int step = 0; step < steps; ++step) {
        Keyed& item = storage[size_t(random.bounded(keys))];
        const std::size_t found = index.find(item.key);
        QCOMPARE(found != index.npos, model.contains(item.key));
        if (found == index.npos) {
            index.insert(&item);
            model.insert(item.key, &item);
        } else {
            QCOMPARE(index.at(found), &item);
            index.erase(found);
            model.remove(item.key);
        }
        QCOMPARE(index.size(), std::size_t(model.size()));
        if (step % 997 == 0) {
            for (const Keyed& each : storage) {
                const std::size_t at = index.find(each.key);
                QCOMPARE(at == index.npos ? nullptr : index.at(at), model.value(each.key));
            }
        }
    }
}

void TestKeyIndex::aKeyGoneFromAFullRunIsFoundNoMore()
{
    std::deque<Keyed> storage;
    KeyIndex<Keyed> index;
    for (int i = 0; i < 8; ++i) {
        storage.push_back({QString(i + 1, u'a')});
        index.insert(&storage.back());
    }
    index.erase(index.find(u"aaa"));
    QCOMPARE(index.find(u"aaa"), index.npos);
    for (const Keyed& each : storage) {
        if (each.key != u"aaa")
            QCOMPARE(index.at(index.find(each.key)), &each);
    }
    index.clear();
    QCOMPARE(index.find(u"a"), index.npos);
    index.insert(&storage.front());
    QCOMPARE(index.at(index.find(u"a")), &storage.front());
}

QTEST_APPLESS_MAIN(TestKeyIndex)
#include "tst_keyindex.moc"
