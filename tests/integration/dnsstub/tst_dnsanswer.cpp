/*
 * Checks DnsAnswer::reply() at the level of bytes: queries are built by hand and replies are taken
 * apart at fixed offsets. The name encoding and the word reading are written again here, so an
 * error in the tested file's own helpers shows up instead of cancelling out. One table holds
 * well-formed queries with the expected code and record data; the other holds datagrams that get a
 * bare error header or nothing.
 */
#include "dnsanswer.h"

#include <QTest>

namespace {

QByteArray encodeName(const QByteArray& dotted)
{
    QByteArray out;
    for (const QByteArray& label : dotted.split('.')) {
        if (label.isEmpty())
            continue;
        out.append(char(label.size()));
        out.append(label);
    }
    out.append('\0');
    return out;
}

// A query as a stub resolver sends it: id 0x1234, recursion desired, one question of class IN.
QByteArray query(const QByteArray& name, quint16 type, quint16 questions = 1)
{
    // The explicit length keeps the final zero byte, at which a plain C string would end. The last
    // two bytes are the flags, 0x0100.
    QByteArray out("\x12\x34\x01\x00", 4);
    // Sets only the count in the header; the body holds one question whatever the count says.
    // Counts above 255 do not fit, as the high byte is fixed at 0.
    out.append(char(0)).append(char(questions));
    out.append(QByteArray(6, '\0'));
    out.append(encodeName(name));
    out.append(char(type >> 8)).append(char(type & 0xff));
    out.append(QByteArray("\x00\x01", 2));
    return out;
}

quint16 word(const QByteArray& data, int offset)
{
    // Without the unsigned casts a byte such as 0xc0 would be sign-extended and spoil the high
    // bits.
    return quint16((quint8(data.at(offset)) << 8) | quint8(data.at(offset + 1)));
}

constexpr quint16 kA = 1;
constexpr quint16 kPtr = 12;
constexpr quint16 kAaaa = 28;
constexpr quint16 kMx = 15;

} // namespace

class TestDnsAnswer : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void unanswerable_data();
    void unanswerable();
};

// An empty rdata means that no answer record is expected. With rcode 0 that is a known name
// without the asked type, with rcode 3 an unknown name.
void TestDnsAnswer::answers_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("rcode");
    QTest::addColumn<QByteArray>("rdata");

    const QByteArray loopbackName = encodeName("localhost.localdomain");
    // One "1" and 31 zeros make the 32 nibbles of ::1, lowest first.
    const QByteArray ip6Loopback = "1." + QByteArray("0.").repeated(31) + "ip6.arpa";
    QTest::newRow("PTR 127.0.0.1") << QByteArray("1.0.0.127.in-addr.arpa") << int(kPtr) << 0 << loopbackName;
    QTest::newRow("PTR 127.3.4.5") << QByteArray("5.4.3.127.in-addr.arpa") << int(kPtr) << 0 << loopbackName;
    // The question is also compared byte for byte, so this row shows that matching ignores case
    // while the reply keeps the asker's spelling.
    QTest::newRow("PTR upper case") << QByteArray("1.0.0.127.IN-ADDR.ARPA") << int(kPtr) << 0 << loopbackName;
    QTest::newRow("PTR ::1") << ip6Loopback << int(kPtr) << 0 << loopbackName;
    QTest::newRow("A localhost.localdomain")
        << QByteArray("localhost.localdomain") << int(kA) << 0 << QByteArray("\x7f\x00\x00\x01", 4);
    QTest::newRow("A localhost") << QByteArray("localhost") << int(kA) << 0 << QByteArray("\x7f\x00\x00\x01", 4);
    QTest::newRow("AAAA localhost.localdomain")
        << QByteArray("localhost.localdomain") << int(kAaaa) << 0 << (QByteArray(15, '\0') + '\x01');
    QTest::newRow("MX localhost.localdomain: no data")
        << QByteArray("localhost.localdomain") << int(kMx) << 0 << QByteArray();
    QTest::newRow("A of a reverse name: no data")
        << QByteArray("1.0.0.127.in-addr.arpa") << int(kA) << 0 << QByteArray();
    QTest::newRow("PTR 192.168.1.1") << QByteArray("1.1.168.192.in-addr.arpa") << int(kPtr) << 3 << QByteArray();
    // The shape is right and only the octet is out of range, so this reaches the range check; the
    // next row fails on its label count.
    QTest::newRow("PTR 127.0.0.256") << QByteArray("256.0.0.127.in-addr.arpa") << int(kPtr) << 3 << QByteArray();
    QTest::newRow("PTR 127.0.0 (three octets)") << QByteArray("0.0.127.in-addr.arpa") << int(kPtr) << 3 << QByteArray();
    QTest::newRow("PTR ::2") << ("2." + QByteArray("0.").repeated(31) + "ip6.arpa") << int(kPtr) << 3 << QByteArray();
    QTest::newRow("A of another host") << QByteArray("irc.example.org") << int(kA) << 3 << QByteArray();
    // Begins with a known name, so it would be answered if names were matched by prefix.
    QTest::newRow("A localhost.localdomain.evil")
        << QByteArray("localhost.localdomain.evil") << int(kA) << 3 << QByteArray();
}

void TestDnsAnswer::answers()
{
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(int, rcode);
    QFETCH(QByteArray, rdata);

    const QByteArray asked = query(name, quint16(type));
    const QByteArray reply = DnsAnswer::reply(asked);
    // A failed QVERIFY leaves the function, so the reads at fixed offsets below stay inside the
    // reply.
    QVERIFY(reply.size() >= asked.size());

    QCOMPARE(word(reply, 0), quint16(0x1234));
    const quint16 flags = word(reply, 2);
    QVERIFY(flags & 0x8000);     // a response
    QCOMPARE(flags & 0x7800, 0); // standard query
    QVERIFY(flags & 0x0100);     // recursion desired, copied
    QCOMPARE(int(flags & 0x000f), rcode);
    QCOMPARE(word(reply, 4), quint16(1)); // the question comes back
    QCOMPARE(word(reply, 6), quint16(rdata.isEmpty() ? 0 : 1));
    QCOMPARE(word(reply, 8), quint16(0));
    QCOMPARE(word(reply, 10), quint16(0));
    // The query ends with its question, so everything behind its header must come back unchanged.
    QCOMPARE(reply.left(asked.size()).mid(12), asked.mid(12));

    if (rdata.isEmpty()) {
        QCOMPARE(reply.size(), asked.size());
        return;
    }
    // The record starts right behind the question: name pointer at 0, type at 2, class at 4, time
    // to live at 6, data length at 10 and data from 12.
    const QByteArray answer = reply.mid(asked.size());
    QCOMPARE(word(answer, 0), quint16(0xc00c)); // the question's name
    QCOMPARE(int(word(answer, 2)), type);
    QCOMPARE(word(answer, 4), quint16(1));
    QCOMPARE(int(word(answer, 10)), int(rdata.size()));
    QCOMPARE(answer.mid(12), rdata);
}

void TestDnsAnswer::unanswerable_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("rcode"); // -1: no reply at all

    // This query has 40 bytes: 12 of header, 24 of name and 4 of type and class. The rows below
    // change or cut it.
    const QByteArray ptr = query("1.0.0.127.in-addr.arpa", kPtr);
    QByteArray response = ptr;
    // Byte 2 is the high half of the flags, so 0x80 here is the response bit 0x8000. The 0x08
    // below is 0x0800, which makes the opcode 1.
    response[2] = char(response.at(2) | 0x80);
    QByteArray inverseQuery = ptr;
    inverseQuery[2] = char(inverseQuery.at(2) | 0x08);

    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("short header") << ptr.left(11) << -1;
    QTest::newRow("a response") << response << -1;
    QTest::newRow("not a standard query") << inverseQuery << 4;
    // The cut falls inside the label "127": its length byte is at 18, and its three characters
    // would end at 22.
    QTest::newRow("name cut short") << ptr.left(20) << 1;
    QTest::newRow("type cut short") << ptr.left(ptr.size() - 3) << 1;
    // The single question in the body is well formed, so the count alone causes the refusal.
    QTest::newRow("two questions") << query("1.0.0.127.in-addr.arpa", kPtr, 2) << 1;
    QTest::newRow("no question") << query("1.0.0.127.in-addr.arpa", kPtr, 0) << 1;
}

void TestDnsAnswer::unanswerable()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, rcode);

    const QByteArray reply = DnsAnswer::reply(datagram);
    if (rcode < 0) {
        QVERIFY(reply.isEmpty());
        return;
    }
    // Errors return the header alone, without the question, but with the id that lets the asker
    // match it.
    QCOMPARE(reply.size(), 12);
    QCOMPARE(reply.left(2), datagram.left(2));
    QVERIFY(word(reply, 2) & 0x8000);
    QCOMPARE(int(word(reply, 2) & 0x000f), rcode);
    QCOMPARE(word(reply, 6), quint16(0));
}

QTEST_GUILESS_MAIN(TestDnsAnswer)
#include "tst_dnsanswer.moc"
