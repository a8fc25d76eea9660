#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

/*!
    TranscriptHistory keeps the transcript's text in little memory: as UTF-8 in blocks, each block compressed
    with zstd once it is full and decompressed again only to show, select or copy its lines. The open block
    at the end stays plain, so appending costs no compression on the way; full blocks are compressed by a
    background thread (or at once, when that thread falls behind or is not wanted).

    The history has a fixed budget of bytes. When the blocks outgrow it, the oldest blocks go first, whole;
    droppedLines() says how many lines went.

    Lines, positions and display units are counted from the first line ever appended, so they do not change
    when old lines go: the kept lines are firstLine() to endLine() - 1, the last of them the open line (maybe
    empty). A position counts QString units of the plain text (without formatting codes) with one unit for
    each line end, as the text of all kept lines joined by LF. A line is shown in pieces of at most
    kSegmentLength plain units, each piece one display unit, so that a long line need not be laid out whole.
*/
class TranscriptHistory {
public:
    static constexpr qint64 kDefaultBudgetBytes = 64 * 1024 * 1024;
    static constexpr qsizetype kDefaultBlockBytes = 1024 * 1024;
    /*! A longer line is ended there and goes on in a new line. */
    static constexpr qsizetype kMaxLineBytes = 256 * 1024;
    static constexpr qsizetype kSegmentLength = 4096;

    struct Options {
        qint64 budgetBytes = kDefaultBudgetBytes;
        qsizetype blockBytes = kDefaultBlockBytes;
        bool background = true; // compress full blocks on a thread of their own
        /*! Called on the background thread each time it has compressed a block: the history's own thread
            should call takeCompressed() soon, which frees the block's plain text. Must not block. */
        std::function<void()> compressed;
    };

    struct LineInfo {
        qint64 position = 0; // of its first character
        qint64 length = 0;   // plain text
        qint64 unit = 0;     // its first display unit
        bool formatted = false;
        qint64 units() const { return unitsOf(length); }
    };

    TranscriptHistory();
    explicit TranscriptHistory(Options options);
    ~TranscriptHistory();
    TranscriptHistory(const TranscriptHistory&) = delete;
    TranscriptHistory& operator=(const TranscriptHistory&) = delete;

    /*! Adds \a text at the end. CR LF, a bare LF and a bare CR each end a line; a CR LF split over two calls
        ends one line. */
    void append(QStringView text);

    qint64 firstLine() const;
    qint64 endLine() const;
    qint64 lineCount() const { return endLine() - firstLine(); }
    qint64 droppedLines() const { return firstLine(); }

    qint64 firstPosition() const;
    qint64 endPosition() const;
    qint64 firstUnit() const;
    qint64 endUnit() const;

    /*! The line's place; \a line must be kept. */
    LineInfo info(qint64 line) const;
    /*! The line as it was appended, formatting codes included; empty for a line not kept. */
    QString storedText(qint64 line) const;
    /*! The line's plain text, without formatting codes. */
    QString lineText(qint64 line) const;
    /*! The kept line at \a position (clamped to the kept text), and the one that shows display unit \a unit. */
    qint64 lineAtPosition(qint64 position) const;
    qint64 lineAtUnit(qint64 unit) const;
    /*! The plain text from \a from to \a to (positions, clamped to the kept text), line ends as LF. */
    QString text(qint64 from, qint64 to) const;
    /*! Where a text from \a from that may hold at most \a length units ends, when the kept text goes on beyond
        that: at the start of the line in which from + length falls, so that the text ends with whole lines and
        their line ends; at from + length itself when that is in the line that \a from is in. */
    qint64 cutEnd(qint64 from, qint64 length) const;

    /*! The kept blocks, oldest first, for reading the whole history a block at a time (a search). */
    qsizetype blockCount() const { return qsizetype(m_blocks.size()); }
    /*! The kept block that holds \a line. */
    qsizetype blockOfLine(qint64 line) const { return blockIndex(line, &Block::firstLine); }
    struct BlockText {
        QByteArrayView text; // the block's lines as appended (UTF-8, codes included), each but the last ended by LF
        qint64 firstLine = 0;
        bool formatted = false; // some line of it holds a formatting code
    };
    /*! Kept block \a block. A compressed block is decompressed into \a buffer, which the next call may reuse;
        the blocks kept at hand for showing stay as they are. Valid until the history or \a buffer changes. */
    BlockText blockText(qsizetype block, QByteArray& buffer) const;

    /*! The bytes the blocks hold now, compressed or not. */
    qint64 storedBytes() const { return m_storedBytes; }
    /*! Takes the blocks the background thread has compressed so far, freeing their plain text. */
    void takeCompressed();
    /*! Waits for the background compression of the blocks handed to it so far, and takes its results. */
    void finishCompression();

    static qint64 unitsOf(qint64 length)
    {
        return length <= kSegmentLength ? 1 : (length + kSegmentLength - 1) / kSegmentLength;
    }

private:
    struct Line {
        quint32 offset = 0; // in the block's plain UTF-8
        quint32 bytes = 0;
        quint32 position = 0; // from the block's first position
        quint32 unit = 0;     // from the block's first unit
        quint32 length = 0;
        bool formatted = false;
    };
    struct Block {
        quint64 id = 0;
        qint64 firstLine = 0;
        qint64 firstPosition = 0;
        qint64 firstUnit = 0;
        quint32 lines = 0;
        bool formatted = false;
        QByteArray raw;          // while not compressed
        QByteArray packed;       // once compressed
        std::vector<Line> index; // while open
        qint64 stored() const { return packed.isNull() ? raw.size() : packed.size(); }
    };
    struct Unpacked {
        quint64 id = 0;
        QByteArray raw;
        std::vector<Line> index;
    };
    struct BlockView {
        const QByteArray* raw;
        const std::vector<Line>* index;
    };
    class Compressor;
    struct Codec;

    void appendToOpenLine(QStringView piece);
    void openNewLine();
    void seal(Block& block);
    void install(Block& block, const QByteArray& packed);
    void evict();
    // The UTF-8 and line index of a block, decompressed or indexed when needed (the last few are kept at hand).
    BlockView viewOf(const Block& block) const;
    // The kept block in which \a value, a line, position or display unit, falls (where blocks start it).
    qsizetype blockIndex(qint64 value, qint64 Block::*start) const;
    // The line that holds \a value, a position or a display unit, by where blocks and lines start in it.
    qint64 lineAt(qint64 value, qint64 Block::*blockStart, quint32 Line::*lineStart) const;
    QString decode(const BlockView& view, const Line& line) const;
    QString plainText(const BlockView& view, const Line& line) const; // without formatting codes
    static std::vector<Line> indexOf(const QByteArray& raw);

    Options m_options;
    std::deque<Block> m_blocks;
    quint64 m_nextId = 1;
    qint64 m_storedBytes = 0;
    bool m_endsInCr = false;
    std::unique_ptr<Compressor> m_compressor;
    std::unique_ptr<Codec> m_codec;
    mutable std::deque<Unpacked> m_unpacked;
};
