#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

/*!
    LineFramer cuts the bytes that arrive from a server into whole lines. What follows the last line end of
    an arrival is kept and put in front of the next one, so a line that TCP splits is neither lost nor cut.

    A line ends at LF (CR LF, or a bare LF). A line that grows past kMaxLineBytes without an end is cut there
    and handed over as it is, so an endless line cannot grow without bound.
*/
class LineFramer {
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    /*! Adds \a bytes and returns the whole lines now complete, each with its own line end. */
    QList<QByteArray> push(QByteArrayView bytes);

    qsizetype pendingBytes() const { return m_tail.size(); }
    void clear() { m_tail.clear(); }

private:
    QByteArray m_tail;
};

namespace irc {

/*! Decodes one line: UTF-8 when the bytes are valid UTF-8, else Windows-1252. */
QString decodeLine(QByteArrayView raw);

/*! \a line without its line end (CR LF, LF). */
QStringView withoutLineEnd(QStringView line);

/*!
    The one way a line leaves: UTF-8, with any CR, LF or NUL taken out so the text cannot end the line or
    start another, and CR LF appended.
*/
QByteArray encodeLine(QStringView line);

} // namespace irc
