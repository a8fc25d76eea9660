#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/*!
    How the fuzz targets read their input: the bytes from the front are the data, the bytes from the back are
    the choices (where an arrival ends, what the user does in between). A seed that is plain server text stays
    mostly plain text: only its last bytes are read as choices.

    An arrival's size comes from one choice byte c:
        c < 0xC0        c + 1 bytes
        c < 0xFE        (c - 0xBF) * 512 bytes
        c == 0xFE       the next choice + 1 bytes, repeated (next choice + 1) * 64 times, at most 72 KiB (just
                        past one cut): lines far longer than the input itself, cheaply; an input gets at most
                        maxRepeats such arrivals (two unless the target says), the later ones are not repeated
        c == 0xFF       all that is left
    The data runs out before the choices do only when the input is all data.
*/
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size, int maxRepeats = 2)
        : m_data(data)
        , m_front(0)
        , m_back(size)
        , m_maxRepeats(maxRepeats)
    {
    }

    bool atEnd() const { return m_front >= m_back; }
    size_t remaining() const { return m_back - m_front; }

    /*! One choice byte from the back; 0 once the input is used up. */
    uint8_t choice()
    {
        if (atEnd())
            return 0;
        return m_data[--m_back];
    }

    /*! Up to \a n data bytes from the front. */
    QByteArrayView data(size_t n)
    {
        n = std::min(n, remaining());
        const QByteArrayView bytes(reinterpret_cast<const char*>(m_data + m_front), qsizetype(n));
        m_front += n;
        return bytes;
    }

    /*! The next arrival, as the choice bytes say. */
    QByteArray arrival()
    {
        constexpr qsizetype kMaxRepeated = 72 * 1024;
        const uint8_t c = choice();
        if (c < 0xC0)
            return data(size_t(c) + 1).toByteArray();
        if (c < 0xFE)
            return data(size_t(c - 0xBF) * 512).toByteArray();
        if (c == 0xFE) {
            const size_t length = size_t(choice()) + 1;
            const qsizetype times = (qsizetype(choice()) + 1) * 64;
            const QByteArray piece = data(length).toByteArray();
            if (piece.isEmpty() || m_repeats >= m_maxRepeats)
                return piece;
            ++m_repeats;
            return piece.repeated(std::min(times, kMaxRepeated / piece.size() + 1));
        }
        return data(remaining()).toByteArray();
    }

private:
    const uint8_t* m_data;
    size_t m_front;
    size_t m_back;
    int m_maxRepeats;
    int m_repeats = 0;
};

/*! Fails the run the way the sanitizers do: a message, then abort, which libFuzzer records as a crash. */
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                              \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (false)
