#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

/*!
    LineFramer cuts the bytes that arrive from a server into whole lines. What follows the last line end of
    an arrival is kept and put in front of the next one, so a line that TCP splits is neither lost nor cut.

    A line ends at LF (CR LF, or a bare LF). A line longer than kMaxLineBytes is cut there: its first
    kMaxLineBytes (backed off to a character boundary) are handed over once, without a line end, and the rest
    up to and including the next LF is dropped as it arrives. An endless line therefore costs one capped line
    and the bytes of one push, however long it runs, and each of its pieces is seen at most once.
*/
class LineFramer {
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    /*! Adds \a bytes and returns the lines now complete, each with its own line end; a cut line comes
        without one (isCut()). */
    QList<QByteArray> push(QByteArrayView bytes);

    /*! True for a line that push() handed over cut, without its end. */
    static bool isCut(QByteArrayView line) { return !line.endsWith('\n'); }

    qsizetype pendingBytes() const { return m_tail.size(); }
    void clear()
    {
        m_tail.clear();
        m_dropping = false;
    }

private:
    // Hands over the complete lines at the front of \a data and returns how many bytes they took; what is
    // left is an open line under the cap.
    qsizetype cutLines(QByteArrayView data, QList<QByteArray>& lines);

    QByteArray m_tail;
    bool m_dropping = false; // inside the rest of a cut line, up to its LF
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
