#pragma once

#include "transcript/transcripthistory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>

/*!
    A text to find in the transcript, and how it compares: as plain text (formatting codes are no part of a
    line), without regard to case. Each QString unit is compared by its simple case folding, one unit for one,
    except that nothing outside ASCII is taken for an ASCII letter (the Kelvin sign is no "k"): an ASCII text is
    then found in the stored UTF-8 as it is, byte by byte. A match lies within one line.
*/
class FindText {
public:
    explicit FindText(QStringView text = {});

    bool isEmpty() const { return m_folded.isEmpty(); }
    /*! In QString units, as the match's length in the plain text. */
    qsizetype length() const { return m_folded.size(); }
    /*! The text as it compares, each unit folded. */
    const QString& folded() const { return m_folded; }
    /*! True when every unit of the text is ASCII. */
    bool isAscii() const { return m_ascii; }

    /*! Where the text first occurs in \a text from \a from on, or -1. */
    qsizetype indexIn(QStringView text, qsizetype from = 0) const;
    /*! The same over UTF-8 bytes, for an ASCII text only: the byte offset of the first match, or -1. */
    qsizetype indexIn(QByteArrayView utf8, qsizetype from = 0) const;

    /*! For a text outside ASCII, its longest run of ASCII (empty when it has none): a line that holds the
        text holds that run in its UTF-8. */
    QStringView asciiRun() const { return QStringView(m_folded).mid(m_asciiRunStart, m_asciiRunLength); }

    /*! The unit as it compares. */
    static char16_t fold(char16_t c) { return c < 0x80 ? char16_t(c >= 'A' && c <= 'Z' ? c + 0x20 : c) : foldWide(c); }

private:
    static char16_t foldWide(char16_t c);

    QString m_folded;
    QByteArray m_bytes; // the folded text as bytes, when it is ASCII
    bool m_ascii = true;
    // The longest run of ASCII in a text outside ASCII: where it starts and how long it is.
    qsizetype m_asciiRunStart = 0;
    qsizetype m_asciiRunLength = 0;
    // Horspool's shifts, by a unit's folded value (its low byte, for the QString search).
    std::array<qsizetype, 256> m_shift{};
};

/*! Where a text was found: its plain-text position and length (TranscriptHistory's positions). */
struct FoundText {
    qint64 position = -1;
    qint64 length = 0;
    bool wrapped = false; // the search went on past the end of the kept text (past its start, backwards)
    bool found() const { return position >= 0; }
};

/*!
    TranscriptSearch finds a text in every kept line of a TranscriptHistory, compressed blocks included. It
    reads the history a block at a time, from the place it starts at outwards, and stops at the first block
    that holds a match: a compressed block is decompressed into one buffer that serves every block and every
    search, and the blocks the view keeps at hand stay as they are. An ASCII text (the usual case) is found in
    the stored UTF-8 itself; only a line with formatting codes, or a text outside ASCII, is decoded to be
    searched.
*/
class TranscriptSearch {
public:
    enum class Direction { Forward, Backward };

    explicit TranscriptSearch(const TranscriptHistory& history);

    /*!
        Forward: the first match of \a text that starts at \a from or after it. Backward: the last match that
        starts before \a from. Where there is none, the search goes on from the other end of the kept text, once
        round, and the result says so (wrapped). Not found when \a text is empty or occurs nowhere.
    */
    FoundText find(const FindText& text, qint64 from, Direction direction);

    /*! The characters the searches have stepped over to tell a match's place in its line (for the tests of
        their work: one pass over a line, however many matches it holds). */
    qint64 steppedOver() const { return m_stepped; }

private:
    // A match in a block: its line, counted from the block's first, and its plain-text offset in that line.
    struct Hit {
        qint64 line = 0;
        qint64 offset = 0;
        auto operator<=>(const Hit&) const = default;
    };
    // Calls \a visit with every match in \a block, in order, while it returns true.
    void scanBlock(const TranscriptHistory::BlockText& block, const FindText& text,
                   const std::function<bool(const Hit&)>& visit);

    const TranscriptHistory& m_history;
    QByteArray m_buffer; // a compressed block, decompressed
    QString m_decoded;   // a block decoded, for a text outside ASCII
    qint64 m_stepped = 0;
};
