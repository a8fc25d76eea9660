/*
 * Turns one DNS query datagram into the bytes of its reply, and a query with its reply into one
 * log line; no state is kept between calls. The reply is refused or cut down to a bare header by
 * the checks on the query's header and question. Otherwise the name and then the type choose the
 * record data, and the output is joined from a new header, the copied question and at most one
 * answer record. The log line parses the query again and reads the outcome from the reply's own
 * header. word() checks no bounds, so its callers must establish the length first.
 */
#include "dnsanswer.h"

#include <QList>
#include <QStringList>
#include <QtEndian>

namespace {

// RFC 1035, 4.1.1: the header, six 16-bit words.
constexpr int kHeaderSize = 12;
constexpr quint16 kFlagResponse = 0x8000;
constexpr quint16 kFlagAuthoritative = 0x0400;
constexpr quint16 kFlagRecursionDesired = 0x0100;
constexpr quint16 kFlagRecursionAvailable = 0x0080;
constexpr quint16 kOpcodeMask = 0x7800;

enum Rcode : quint16 { NoError = 0, FormErr = 1, NxDomain = 3, NotImp = 4 };
enum Type : quint16 { A = 1, PTR = 12, AAAA = 28 };
constexpr quint16 kClassIn = 1;
constexpr quint32 kTtl = 60;

struct Question {
    QString name; // lower case, dotted, no final dot
    quint16 type = 0;
    quint16 klass = 0;
    int end = 0; // offset behind the question in the query
};

quint16 word(const QByteArray& data, int offset)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + offset);
}

void appendWord(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void appendLong(QByteArray& out, quint32 value)
{
    appendWord(out, quint16(value >> 16));
    appendWord(out, quint16(value & 0xffff));
}

// Writes each label behind its length byte and ends with a zero byte: "localhost.localdomain"
// becomes 9, "localhost", 11, "localdomain", 0, which is 23 bytes. Label lengths are not checked
// against the limit of 63, so a new caller has to keep to it.
QByteArray encodeName(const QString& name)
{
    QByteArray out;
    for (const QString& label : name.split(u'.', Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toLatin1();
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    return out;
}

// Reads the first question. Queries carry their name uncompressed, so a compression pointer counts as malformed.
bool readQuestion(const QByteArray& query, Question* question)
{
    QStringList labels;
    int pos = kHeaderSize;
    for (;;) {
        if (pos >= query.size())
            return false;
        // Read as unsigned, so that a byte above 127 does not become a negative length and pass
        // the check below.
        const int length = quint8(query.at(pos++));
        if (length == 0)
            break;
        // The limit of 63 also catches compression pointers, whose two top bits make the byte at
        // least 192. A label may end exactly at the end of the data; the next turn then fails for
        // want of the final zero byte.
        if (length > 63 || pos + length > query.size())
            return false;
        // DNS names compare without regard to case. Only this copy is lowered; the reply repeats
        // the question's own bytes.
        labels.append(QString::fromLatin1(query.mid(pos, length)).toLower());
        pos += length;
    }
    // Type and class need four more bytes. For "localhost" the name fills bytes 12 to 22, so pos
    // is 23 here and end becomes 27.
    if (pos + 4 > query.size())
        return false;
    question->name = labels.join(u'.');
    question->type = word(query, pos);
    question->klass = word(query, pos + 2);
    question->end = pos + 4;
    return true;
}

bool isLoopbackName(const QString& name)
{
    return name == QLatin1String(DnsAnswer::kLoopbackName) || name == QLatin1String("localhost");
}

// "z.y.x.127.in-addr.arpa" for 127.x.y.z, or the 32 nibbles of ::1 under ip6.arpa.
bool isLoopbackReverseName(const QString& name)
{
    const QStringList labels = name.split(u'.');
    if (name.endsWith(QLatin1String(".in-addr.arpa"))) {
        // Six labels are three octets, "127", "in-addr" and "arpa". The octets stand in reverse
        // order, so the network's 127 is at index 3.
        if (labels.size() != 6 || labels.at(3) != QLatin1String("127"))
            return false;
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            const int octet = labels.at(i).toInt(&ok);
            if (!ok || octet < 0 || octet > 255)
                return false;
        }
        return true;
    }
    if (name.endsWith(QLatin1String(".ip6.arpa"))) {
        // 32 nibbles plus "ip6" and "arpa" make 34 labels. The lowest nibble comes first, so ::1
        // has its 1 at index 0 and zeros at 1 to 31.
        if (labels.size() != 34 || labels.at(0) != QLatin1String("1"))
            return false;
        for (int i = 1; i < 32; ++i) {
            if (labels.at(i) != QLatin1String("0"))
                return false;
        }
        return true;
    }
    return false;
}

// Copies the id, the opcode and the recursion-desired bit from the query, so the asker can match
// the reply. A query with flags 0x0100 gets 0x8580 on success and 0x8583 for an unknown name. The
// query must hold at least four bytes.
QByteArray header(const QByteArray& query, quint16 rcode, quint16 questions, quint16 answers)
{
    const quint16 flags = word(query, 2);
    QByteArray out;
    appendWord(out, word(query, 0));
    appendWord(out, kFlagResponse | (flags & kOpcodeMask) | kFlagAuthoritative | (flags & kFlagRecursionDesired) |
                        kFlagRecursionAvailable | rcode);
    appendWord(out, questions);
    appendWord(out, answers);
    appendWord(out, 0);
    appendWord(out, 0);
    return out;
}

QString typeName(quint16 type)
{
    switch (type) {
    case A:
        return QStringLiteral("A");
    case PTR:
        return QStringLiteral("PTR");
    case AAAA:
        return QStringLiteral("AAAA");
    default:
        return QStringLiteral("TYPE%1").arg(type);
    }
}

} // namespace

namespace DnsAnswer {

QByteArray reply(const QByteArray& query)
{
    // The size test has to come first, because word() reads bytes 2 and 3. Replies get no answer,
    // so two servers cannot keep answering each other.
    if (query.size() < kHeaderSize || (word(query, 2) & kFlagResponse))
        return {};
    if (word(query, 2) & kOpcodeMask)
        return header(query, NotImp, 0, 0);

    Question question;
    // Exactly one question is accepted. Errors here and above return the 12-byte header alone,
    // with a question count of 0.
    if (word(query, 4) != 1 || !readQuestion(query, &question))
        return header(query, FormErr, 0, 0);

    QByteArray rdata;
    // Kept apart from rdata because a known name without a record of the asked type must give
    // NoError with no answers, not NXDOMAIN. MX for "localhost" is such a case.
    bool nameExists = false;
    if (isLoopbackReverseName(question.name)) {
        nameExists = true;
        if (question.type == PTR)
            rdata = encodeName(QLatin1String(kLoopbackName));
    } else if (isLoopbackName(question.name)) {
        nameExists = true;
        if (question.type == A)
            rdata = QByteArray("\x7f\x00\x00\x01", 4);
        else if (question.type == AAAA)
            rdata = QByteArray(15, '\0') + '\x01';
    }
    // A foreign class drops the record but leaves nameExists alone, so a known name still yields
    // NoError.
    if (question.klass != kClassIn)
        rdata.clear();

    QByteArray out = header(query, nameExists ? NoError : NxDomain, 1, rdata.isEmpty() ? 0 : 1);
    // Copies the question only; whatever follows it in the query, such as additional records, is
    // left out, in line with the zero counts in the header.
    out.append(query.mid(kHeaderSize, question.end - kHeaderSize));
    if (!rdata.isEmpty()) {
        // 0xc000 marks a compression pointer and 12 is its target, giving 0xc00c. It holds only
        // while the question directly follows the header.
        appendWord(out, 0xc000 | kHeaderSize); // the name of the question
        appendWord(out, question.type);
        appendWord(out, kClassIn);
        appendLong(out, kTtl);
        appendWord(out, quint16(rdata.size()));
        out.append(rdata);
    }
    return out;
}

QString describe(const QByteArray& query, const QByteArray& reply)
{
    Question question;
    // Both places are filled in one pass, so a "%2" inside the asked name is not replaced in turn.
    const QString asked = query.size() >= kHeaderSize && readQuestion(query, &question)
                              ? QStringLiteral("%1 %2").arg(typeName(question.type), question.name)
                              : QStringLiteral("malformed query (%1 bytes)").arg(query.size());
    if (reply.isEmpty())
        return asked + QStringLiteral(" -> no reply");
    // A non-empty reply has at least the 12 header bytes, so both reads stay inside it.
    const quint16 rcode = word(reply, 2) & 0x000f;
    const quint16 answers = word(reply, 6);
    QString said;
    switch (rcode) {
    case NoError:
        said = answers ? QStringLiteral("answered") : QStringLiteral("no data");
        break;
    case NxDomain:
        said = QStringLiteral("NXDOMAIN");
        break;
    default:
        said = QStringLiteral("rcode %1").arg(rcode);
        break;
    }
    return asked + QStringLiteral(" -> ") + said;
}

} // namespace DnsAnswer
