#include "irc/linecodec.h"

namespace {

// Windows-1252's characters for the bytes 0x80 to 0x9F; the five it leaves unassigned keep their C1 code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Backs a cut at \a pos off to the start of a UTF-8 sequence, so the cut never splits a character.
qsizetype utf8Boundary(QByteArrayView bytes, qsizetype pos)
{
    qsizetype p = pos;
    while (p > pos - 3 && p > 0 && (uchar(bytes[p]) & 0xC0) == 0x80)
        --p;
    return p > 0 ? p : pos;
}

} // namespace

qsizetype LineFramer::cutLines(QByteArrayView data, QList<QByteArray>& lines)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = data.indexOf('\n', start);
        // The line's text without its end; an open line may still get the LF of a CR that came last.
        qsizetype body = (lf < 0 ? data.size() : lf) - start;
        if (body > 0 && data[start + body - 1] == '\r')
            --body;
        if (body > kMaxLineBytes) {
            const qsizetype cut = utf8Boundary(data, start + kMaxLineBytes);
            lines << data.sliced(start, cut - start).toByteArray();
            if (lf < 0) {
                m_dropping = true;
                return data.size();
            }
            start = lf + 1;
            continue;
        }
        if (lf < 0)
            return start;
        lines << data.sliced(start, lf + 1 - start).toByteArray();
        start = lf + 1;
    }
}

QList<QByteArray> LineFramer::push(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    if (m_dropping) {
        const qsizetype lf = bytes.indexOf('\n');
        if (lf < 0)
            return lines;
        m_dropping = false;
        bytes = bytes.sliced(lf + 1);
    }
    if (!m_tail.isEmpty()) {
        // The open line is finished in the kept tail; the lines after it are cut where they lie, so only
        // an open line is ever copied here, never a whole arrival.
        const qsizetype lf = bytes.indexOf('\n');
        const qsizetype take = lf < 0 ? bytes.size() : lf + 1;
        m_tail.append(bytes.data(), take);
        bytes = bytes.sliced(take);
        m_tail.remove(0, cutLines(m_tail, lines));
        if (!m_tail.isEmpty() || m_dropping)
            return lines; // still open (no LF came), or cut and dropped up to an LF still to come
    }
    const qsizetype used = cutLines(bytes, lines);
    if (!m_dropping)
        m_tail = bytes.sliced(used).toByteArray();
    return lines;
}

namespace irc {

QString decodeLine(QByteArrayView raw)
{
    if (raw.isValidUtf8())
        return QString::fromUtf8(raw);
    QString text(raw.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char byte : raw) {
        const uchar b = uchar(byte);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QStringView withoutLineEnd(QStringView line)
{
    if (line.endsWith(u'\n'))
        line.chop(1);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

QByteArray encodeLine(QStringView line)
{
    QByteArray bytes = line.toUtf8();
    bytes.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    bytes.append("\r\n", 2);
    return bytes;
}

} // namespace irc
