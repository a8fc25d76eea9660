#include "transcript/transcripthistory.h"

#include "irc/ircformat.h"
#include "irc/irctext.h"

#include <zstd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// zstd's level 3 packs chat text about 3.5 times in blocks of 1 MiB, at some 250 MB/s on one core: more
// than a flood brings. Higher levels gain little and cost several times the time. A chain table of 2^15
// entries rather than level 3's 2^16 makes the context 128 KiB smaller and the blocks under 0.1 % larger.
constexpr int kLevel = 3;
constexpr int kChainLog = 15;
// Blocks decompressed to be read, kept for the next look (scrolling, a selection that spans them).
constexpr size_t kMaxUnpacked = 2;
// Full blocks waiting for the background thread; past this a full block is compressed at once, so that a
// thread that falls behind never lets plain blocks pile up.
constexpr size_t kMaxQueued = 4;

ZSTD_CCtx* createContext()
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (context) {
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kLevel);
        ZSTD_CCtx_setParameter(context, ZSTD_c_chainLog, kChainLog);
    }
    return context;
}

QByteArray compress(ZSTD_CCtx* context, const QByteArray& raw)
{
    QByteArray packed(qsizetype(ZSTD_compressBound(size_t(raw.size()))), Qt::Uninitialized);
    const size_t size =
        ZSTD_compress2(context, packed.data(), size_t(packed.size()), raw.constData(), size_t(raw.size()));
    if (ZSTD_isError(size))
        return QByteArray();
    packed.resize(qsizetype(size));
    packed.squeeze(); // kept for long: exactly its size
    return packed;
}

bool isCodeByte(char c)
{
    return uchar(c) < 0x20 && irc::isFormattingCode(QChar(uchar(c)));
}

// How many UTF-8 bytes the character at \a i takes, and how many QString units.
int utf8Size(QStringView text, qsizetype i, int* units)
{
    const char16_t c = text[i].unicode();
    *units = 1;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        *units = 2;
        return 4;
    }
    return 3;
}

} // namespace

// The background thread: compresses the full blocks it is handed, in order, and keeps the results until
// the history takes them.
class TranscriptHistory::Compressor {
public:
    explicit Compressor(std::function<void()> compressed)
        : m_compressed(std::move(compressed))
        , m_thread([this] { run(); })
    {
    }
    ~Compressor()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void add(quint64 id, const QByteArray& raw)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back({id, raw});
            ++m_pending;
        }
        m_wake.notify_all();
    }
    size_t pending()
    {
        std::lock_guard lock(m_mutex);
        return m_pending;
    }
    std::vector<std::pair<quint64, QByteArray>> take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<quint64, QByteArray>> done;
        done.swap(m_done);
        m_pending -= done.size();
        return done;
    }
    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }

private:
    void run()
    {
        // The context's tables take more than a megabyte: they are kept only while blocks keep coming.
        ZSTD_CCtx* context = nullptr;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                break;
            std::pair<quint64, QByteArray> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            const bool more = !m_jobs.empty();
            lock.unlock();
            if (!context)
                context = createContext();
            QByteArray packed = context ? compress(context, job.second) : QByteArray();
            job.second = QByteArray();
            if (!more) {
                ZSTD_freeCCtx(context);
                context = nullptr;
            }
            lock.lock();
            m_done.emplace_back(job.first, std::move(packed));
            m_busy = false;
            m_idle.notify_all();
            if (m_compressed)
                m_compressed();
        }
        ZSTD_freeCCtx(context);
    }

    const std::function<void()> m_compressed;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::pair<quint64, QByteArray>> m_jobs;
    std::vector<std::pair<quint64, QByteArray>> m_done;
    size_t m_pending = 0; // handed over and not taken back yet
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

// The codec of the user-interface thread: for reading blocks back, and for the blocks it compresses itself.
struct TranscriptHistory::Codec {
    ZSTD_CCtx* compressor = nullptr;
    ZSTD_DCtx* decompressor = nullptr;
    ~Codec()
    {
        ZSTD_freeCCtx(compressor);
        ZSTD_freeDCtx(decompressor);
    }
};

TranscriptHistory::TranscriptHistory()
    : TranscriptHistory(Options())
{
}

TranscriptHistory::TranscriptHistory(Options options)
    : m_options(options)
    , m_codec(std::make_unique<Codec>())
{
    m_options.blockBytes = std::max<qsizetype>(1, m_options.blockBytes);
    if (m_options.background)
        m_compressor = std::make_unique<Compressor>(m_options.compressed);
    Block first;
    first.id = m_nextId++;
    first.lines = 1;
    first.index.push_back(Line{});
    first.raw.reserve(std::min<qsizetype>(m_options.blockBytes, 64 * 1024));
    m_blocks.push_back(std::move(first));
}

TranscriptHistory::~TranscriptHistory() = default;

void TranscriptHistory::append(QStringView text)
{
    if (text.isEmpty())
        return;
    qsizetype i = 0;
    if (m_endsInCr && text.front() == u'\n')
        i = 1; // the LF of a CR LF whose CR came last time
    m_endsInCr = false;
    const qsizetype size = text.size();
    while (i < size) {
        qsizetype end = i;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end > i)
            appendToOpenLine(text.mid(i, end - i));
        if (end == size)
            break;
        if (text[end] == u'\r') {
            if (end + 1 < size && text[end + 1] == u'\n')
                ++end;
            else if (end + 1 == size)
                m_endsInCr = true;
        }
        openNewLine();
        i = end + 1;
    }
}

void TranscriptHistory::appendToOpenLine(QStringView piece)
{
    while (!piece.isEmpty()) {
        Block& tail = m_blocks.back();
        Line& line = tail.index.back();
        // What fits the line's cap goes in; the rest goes on in a new line.
        QStringView part = piece;
        const qsizetype bytesSoFar = tail.raw.size() - qsizetype(line.offset);
        const qsizetype room = kMaxLineBytes - bytesSoFar;
        if (piece.size() * 3 > room) {
            qsizetype bytes = 0;
            qsizetype k = 0;
            while (k < piece.size()) {
                int units = 1;
                const int n = utf8Size(piece, k, &units);
                if (bytes + n > room)
                    break;
                bytes += n;
                k += units;
            }
            if (k == 0 && bytesSoFar == 0)
                k = 1;
            part = piece.left(k);
        }
        if (!part.isEmpty()) {
            // Printable ASCII, as most lines are, is its own UTF-8, and holds no formatting code.
            const bool plain = irc::isPlainAscii(part);
            const qsizetype before = tail.raw.size();
            if (plain) {
                tail.raw.resize(before + part.size());
                std::transform(part.begin(), part.end(), tail.raw.data() + before,
                               [](QChar c) { return char(c.unicode()); });
            } else {
                tail.raw.append(part.toUtf8());
            }
            m_storedBytes += tail.raw.size() - before;
            if (line.formatted || (!plain && irc::hasFormatting(part))) {
                // A code's digits may come in a later piece: the whole line is read again.
                line.formatted = true;
                tail.formatted = true;
                const QByteArrayView stored = QByteArrayView(tail.raw).sliced(qsizetype(line.offset));
                line.length = quint32(irc::withoutFormatting(QString::fromUtf8(stored)).size());
            } else {
                line.length += quint32(part.size());
            }
        }
        piece = piece.mid(part.size());
        if (!piece.isEmpty())
            openNewLine();
    }
}

void TranscriptHistory::openNewLine()
{
    Block& tail = m_blocks.back();
    const Line last = tail.index.back();
    if (tail.raw.size() >= m_options.blockBytes) {
        Block next;
        next.id = m_nextId++;
        next.firstLine = tail.firstLine + tail.lines;
        next.firstPosition = tail.firstPosition + last.position + last.length + 1;
        next.firstUnit = tail.firstUnit + last.unit + unitsOf(last.length);
        next.lines = 1;
        next.index.reserve(size_t(tail.lines) + tail.lines / 16 + 16); // lines are much alike in length
        next.index.push_back(Line{});
        next.raw.reserve(m_options.blockBytes + 4096);
        seal(tail);
        m_blocks.push_back(std::move(next));
        evict();
        return;
    }
    tail.raw.append('\n');
    ++m_storedBytes;
    Line line;
    line.offset = quint32(tail.raw.size());
    line.position = last.position + last.length + 1;
    line.unit = quint32(last.unit + unitsOf(last.length));
    tail.index.push_back(line);
    ++tail.lines;
}

void TranscriptHistory::seal(Block& block)
{
    takeCompressed();
    // The index is made again from the text if the block is read before its compression is taken.
    std::vector<Line>().swap(block.index);
    if (m_compressor && m_compressor->pending() < kMaxQueued) {
        m_compressor->add(block.id, block.raw);
        return;
    }
    if (!m_codec->compressor)
        m_codec->compressor = createContext();
    install(block, m_codec->compressor ? compress(m_codec->compressor, block.raw) : QByteArray());
    if (!m_compressor) {
        // Compressing here is the rule, not a catch-up: the context goes until the next block.
        ZSTD_freeCCtx(m_codec->compressor);
        m_codec->compressor = nullptr;
    }
}

void TranscriptHistory::install(Block& block, const QByteArray& packed)
{
    if (packed.isEmpty() || !block.packed.isNull())
        return; // the block stays plain
    m_storedBytes += packed.size() - block.raw.size();
    block.packed = packed;
    block.raw = QByteArray();
    std::vector<Line>().swap(block.index);
    // A look at it while it was plain shares its text: that copy goes too.
    std::erase_if(m_unpacked, [&](const Unpacked& u) { return u.id == block.id; });
}

void TranscriptHistory::takeCompressed()
{
    if (!m_compressor)
        return;
    for (auto& [id, packed] : m_compressor->take()) {
        // Blocks are in the order of their ids; one that went in the meantime is not found.
        const auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), id,
                                         [](const Block& b, quint64 wanted) { return b.id < wanted; });
        if (it != m_blocks.end() && it->id == id && &*it != &m_blocks.back())
            install(*it, packed);
    }
}

void TranscriptHistory::finishCompression()
{
    if (!m_compressor)
        return;
    m_compressor->waitIdle();
    takeCompressed();
    evict();
}

void TranscriptHistory::evict()
{
    while (m_blocks.size() > 1 && m_storedBytes > m_options.budgetBytes) {
        const Block& oldest = m_blocks.front();
        m_storedBytes -= oldest.stored();
        std::erase_if(m_unpacked, [&](const Unpacked& u) { return u.id == oldest.id; });
        m_blocks.pop_front();
    }
}

qint64 TranscriptHistory::firstLine() const
{
    return m_blocks.front().firstLine;
}

qint64 TranscriptHistory::endLine() const
{
    return m_blocks.back().firstLine + m_blocks.back().lines;
}

qint64 TranscriptHistory::firstPosition() const
{
    return m_blocks.front().firstPosition;
}

qint64 TranscriptHistory::endPosition() const
{
    const Block& tail = m_blocks.back();
    return tail.firstPosition + tail.index.back().position + tail.index.back().length;
}

qint64 TranscriptHistory::firstUnit() const
{
    return m_blocks.front().firstUnit;
}

qint64 TranscriptHistory::endUnit() const
{
    const Block& tail = m_blocks.back();
    return tail.firstUnit + tail.index.back().unit + unitsOf(tail.index.back().length);
}

qsizetype TranscriptHistory::blockIndex(qint64 value, qint64 Block::*start) const
{
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), value,
                                     [&](qint64 v, const Block& b) { return v < b.*start; });
    return std::max<qsizetype>(0, qsizetype(it - m_blocks.begin()) - 1);
}

std::vector<TranscriptHistory::Line> TranscriptHistory::indexOf(const QByteArray& raw)
{
    std::vector<Line> index;
    const char* data = raw.constData();
    const qsizetype size = raw.size();
    qsizetype start = 0;
    Line line;
    for (;;) {
        // One pass over the line: its QString length (one unit a character, two for four UTF-8 bytes) and
        // whether it may hold a formatting code.
        qsizetype end = start;
        quint32 units = 0;
        bool low = false;
        for (; end < size && data[end] != '\n'; ++end) {
            const uchar b = uchar(data[end]);
            units += quint32((b & 0xC0) != 0x80) + quint32(b >= 0xF0);
            low |= b < 0x20;
        }
        line.offset = quint32(start);
        line.formatted = low && std::any_of(data + start, data + end, isCodeByte);
        line.length = line.formatted
                          ? quint32(irc::withoutFormatting(QString::fromUtf8(data + start, end - start)).size())
                          : units;
        index.push_back(line);
        if (end == size)
            break;
        line.position += line.length + 1;
        line.unit += quint32(unitsOf(line.length));
        start = end + 1;
    }
    return index;
}

TranscriptHistory::BlockView TranscriptHistory::viewOf(const Block& block) const
{
    if (!block.index.empty())
        return {&block.raw, &block.index};
    for (const Unpacked& u : m_unpacked) {
        if (u.id == block.id)
            return {&u.raw, &u.index};
    }
    Unpacked u;
    u.id = block.id;
    if (block.packed.isNull()) {
        u.raw = block.raw; // full, and its compression not taken yet
    } else {
        if (!m_codec->decompressor)
            m_codec->decompressor = ZSTD_createDCtx();
        const unsigned long long size = ZSTD_getFrameContentSize(block.packed.constData(), size_t(block.packed.size()));
        u.raw = QByteArray(qsizetype(size), Qt::Uninitialized);
        const size_t got = ZSTD_decompressDCtx(m_codec->decompressor, u.raw.data(), size_t(u.raw.size()),
                                               block.packed.constData(), size_t(block.packed.size()));
        Q_ASSERT(!ZSTD_isError(got) && got == size);
    }
    u.index = indexOf(u.raw);
    if (m_unpacked.size() >= kMaxUnpacked)
        m_unpacked.pop_back();
    m_unpacked.push_front(std::move(u));
    return {&m_unpacked.front().raw, &m_unpacked.front().index};
}

TranscriptHistory::BlockText TranscriptHistory::blockText(qsizetype index, QByteArray& buffer) const
{
    const Block& block = m_blocks[size_t(index)];
    BlockText text{QByteArrayView(), block.firstLine, block.formatted};
    if (block.packed.isNull()) {
        text.text = block.raw;
        return text;
    }
    for (const Unpacked& u : m_unpacked) {
        if (u.id == block.id) {
            text.text = u.raw;
            return text;
        }
    }
    if (!m_codec->decompressor)
        m_codec->decompressor = ZSTD_createDCtx();
    const unsigned long long size = ZSTD_getFrameContentSize(block.packed.constData(), size_t(block.packed.size()));
    // Grown, never shrunk: blocks are much alike in size, so one buffer serves them all.
    if (buffer.size() < qsizetype(size))
        buffer = QByteArray(qsizetype(size), Qt::Uninitialized);
    const size_t got = ZSTD_decompressDCtx(m_codec->decompressor, buffer.data(), size_t(size), block.packed.constData(),
                                           size_t(block.packed.size()));
    if (!ZSTD_isError(got))
        text.text = QByteArrayView(buffer.constData(), qsizetype(got));
    return text;
}

QString TranscriptHistory::decode(const BlockView& view, const Line& line) const
{
    const size_t next = size_t(&line - view.index->data()) + 1;
    const qsizetype end = next < view.index->size() ? qsizetype((*view.index)[next].offset) - 1 : view.raw->size();
    return QString::fromUtf8(view.raw->constData() + line.offset, end - qsizetype(line.offset));
}

QString TranscriptHistory::plainText(const BlockView& view, const Line& line) const
{
    return line.formatted ? irc::withoutFormatting(decode(view, line)) : decode(view, line);
}

TranscriptHistory::LineInfo TranscriptHistory::info(qint64 line) const
{
    const Block& block = m_blocks[size_t(blockIndex(line, &Block::firstLine))];
    const BlockView view = viewOf(block);
    const Line& l = (*view.index)[size_t(std::clamp<qint64>(line - block.firstLine, 0, block.lines - 1))];
    return {block.firstPosition + l.position, l.length, block.firstUnit + l.unit, l.formatted};
}

QString TranscriptHistory::storedText(qint64 line) const
{
    if (line < firstLine() || line >= endLine())
        return QString();
    const Block& block = m_blocks[size_t(blockIndex(line, &Block::firstLine))];
    const BlockView view = viewOf(block);
    return decode(view, (*view.index)[size_t(line - block.firstLine)]);
}

QString TranscriptHistory::lineText(qint64 line) const
{
    if (line < firstLine() || line >= endLine())
        return QString();
    const Block& block = m_blocks[size_t(blockIndex(line, &Block::firstLine))];
    const BlockView view = viewOf(block);
    return plainText(view, (*view.index)[size_t(line - block.firstLine)]);
}

qint64 TranscriptHistory::lineAtPosition(qint64 position) const
{
    return lineAt(std::clamp(position, firstPosition(), endPosition()), &Block::firstPosition, &Line::position);
}

qint64 TranscriptHistory::lineAtUnit(qint64 unit) const
{
    return lineAt(std::clamp(unit, firstUnit(), endUnit() - 1), &Block::firstUnit, &Line::unit);
}

qint64 TranscriptHistory::lineAt(qint64 value, qint64 Block::*blockStart, quint32 Line::*lineStart) const
{
    const Block& block = m_blocks[size_t(blockIndex(value, blockStart))];
    const std::vector<Line>& index = *viewOf(block).index;
    const qint64 within = value - block.*blockStart;
    const auto it = std::upper_bound(index.begin(), index.end(), within,
                                     [&](qint64 v, const Line& l) { return v < qint64(l.*lineStart); });
    return block.firstLine + std::max<qint64>(0, qint64(it - index.begin()) - 1);
}

QString TranscriptHistory::text(qint64 from, qint64 to) const
{
    from = std::clamp(from, firstPosition(), endPosition());
    to = std::clamp(to, firstPosition(), endPosition());
    if (from >= to)
        return QString();
    const qint64 first = lineAtPosition(from);
    QString out;
    out.reserve(qsizetype(to - from)); // a position counts one unit of the text, a line end too
    bool firstOfAll = true;
    for (qsizetype b = blockIndex(first, &Block::firstLine); b < qsizetype(m_blocks.size()); ++b) {
        const Block& block = m_blocks[size_t(b)];
        const BlockView view = viewOf(block);
        for (qint64 k = firstOfAll ? first - block.firstLine : 0; k < qint64(view.index->size()); ++k) {
            const Line& l = (*view.index)[size_t(k)];
            const qint64 start = block.firstPosition + l.position;
            if (!firstOfAll) {
                if (start > to)
                    return out;
                out += u'\n'; // the line end before this line
            }
            firstOfAll = false;
            const qint64 begin = std::max(from, start) - start;
            const qint64 end = std::min<qint64>(to, start + l.length) - start;
            if (end > begin) {
                out += QStringView(plainText(view, l)).mid(begin, end - begin);
            }
        }
    }
    return out;
}

qint64 TranscriptHistory::cutEnd(qint64 from, qint64 length) const
{
    from = std::clamp(from, firstPosition(), endPosition());
    const qint64 end = from + std::max<qint64>(0, length);
    if (end >= endPosition())
        return endPosition();
    const qint64 lineStart = info(lineAtPosition(end)).position;
    return lineStart > from ? lineStart : end;
}
