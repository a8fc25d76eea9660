#include "document/transcriptview.h"

#include "document/transcriptaccessible.h"
#include "irc/ircformat.h"
#include "transcript/links.h"
#include "transcript/transcriptformat.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The gap between the frame and the text, as a plain text edit has it.
constexpr int kMargin = 4;
// How far the rows of a line after its first stand to the right, in average character widths.
constexpr int kHangingIndent = 3;
// Laid-out pieces kept for painting: two screenfuls, so that scrolling back and forth stays cheap, and at
// least this many. While lines pour in, the pieces that scrolled away are dropped soon.
constexpr qsizetype kMinPieces = 48;
// New lines are announced to assistive technology at most this often, and only the newest few.
constexpr int kAnnounceMs = 500;
constexpr int kAnnounceLines = 5;
// The shortest time between two layouts of the view while lines come: about a screen's frame.
constexpr qint64 kRelayoutGapMs = 16;

// Where piece \a index of a line's plain text starts: at a multiple of the piece length, never between the
// halves of a surrogate pair.
qsizetype pieceStart(QStringView text, qint64 index)
{
    qsizetype at = qsizetype(std::min<qint64>(index * TranscriptHistory::kSegmentLength, text.size()));
    if (at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate())
        --at;
    return at;
}

// What is copied, to the clipboard or as the X selection: its text made only when another program asks for
// it, each time it asks. Selecting much of a long transcript, or copying it, builds nothing until it is pasted.
class CopiedText : public QMimeData {
public:
    CopiedText(TranscriptView* view, qint64 from, qint64 to)
        : m_view(view)
        , m_from(from)
        , m_to(to)
    {
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& mimeType) const override { return mimeType == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override
    {
        if (!m_view || mimeType != QLatin1String("text/plain"))
            return QVariant();
        return m_view->copiedText(m_from, m_to);
    }

private:
    QPointer<TranscriptView> m_view;
    qint64 m_from;
    qint64 m_to;
};

} // namespace

TranscriptView::TranscriptView(QWidget* parent)
    : TranscriptView(TranscriptHistory::Options(), parent)
{
}

TranscriptView::TranscriptView(TranscriptHistory::Options history, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_history([&] {
        // A compressed block's plain text is freed as soon as it is done, not at the next block.
        history.compressed = [this] {
            QMetaObject::invokeMethod(
                this, [this] { m_history.takeCompressed(); }, Qt::QueuedConnection);
        };
        return history;
    }())
{
    TranscriptAccessible::installFactory();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true); // for the pointer over a link
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, 0);
    // A drag of the bar shows the row dragged to from its first line (at the end, the last rows).
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_settingScroll)
            return;
        const bool atEnd = value >= verticalScrollBar()->maximum();
        m_topLine = atEnd ? m_endLine : 0;
        m_followEnd = atEnd;
        m_topUnit = unitOfRow(value);
    });
    // The steps, of the keys and of the bar's arrows, go by the rows of the text, within a long line too.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        const qint64 page = verticalScrollBar()->pageStep();
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return scrollTo(stepped(top(), 1));
        case QAbstractSlider::SliderSingleStepSub:
            return scrollTo(stepped(top(), -1));
        case QAbstractSlider::SliderPageStepAdd:
            return scrollTo(stepped(top(), page));
        case QAbstractSlider::SliderPageStepSub:
            return scrollTo(stepped(top(), -page));
        case QAbstractSlider::SliderToMinimum:
            return scrollTo(Spot());
        case QAbstractSlider::SliderToMaximum:
            return scrollTo(end());
        default:
            return;
        }
    });
    m_relayoutTimer.setSingleShot(true);
    m_relayoutTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_relayoutTimer, &QTimer::timeout, this, &TranscriptView::relayout);
    m_announceTimer.setSingleShot(true);
    m_announceTimer.setInterval(kAnnounceMs);
    connect(&m_announceTimer, &QTimer::timeout, this, &TranscriptView::announce);
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::appendText(QStringView text)
{
    if (text.isEmpty())
        return;
    const qint64 dropped = m_history.droppedLines();
    const qint64 openUnit = m_history.endUnit() - 1;
    m_history.append(text);
    // The open line may have grown: its pieces are laid out again.
    for (qint64 unit = std::max(openUnit, m_history.firstUnit()); unit < m_history.endUnit(); ++unit)
        m_pieces.remove(unit);
    if (m_history.droppedLines() != dropped) {
        m_pieces.removeIf([this](const auto& entry) { return entry.key() < m_history.firstUnit(); });
        while (!m_marked.empty() && m_marked.front() < m_history.firstLine())
            m_marked.pop_front();
        const qint64 first = m_history.firstPosition();
        if (m_anchor < first || m_position < first)
            setSelection(std::max(m_anchor, first), std::max(m_position, first));
    }
    // Cheap when nothing listens: one timer a half second while lines come, and a few lines' text.
    if (!m_announceTimer.isActive())
        m_announceTimer.start();
    scheduleTextRelayout();
}

void TranscriptView::appendMarkedText(QStringView text)
{
    const qint64 first = std::max(m_history.endLine() - 1, m_history.firstLine());
    appendText(text);
    // The lines the text ended; the open line too when the text did not end it.
    const qint64 end = m_history.endLine() - (m_history.info(m_history.endLine() - 1).length == 0 ? 1 : 0);
    for (qint64 line = std::max(first, m_history.firstLine()); line < end; ++line) {
        if (m_marked.empty() || m_marked.back() < line)
            m_marked.push_back(line);
    }
}

bool TranscriptView::isMarked(qsizetype line) const
{
    return std::binary_search(m_marked.begin(), m_marked.end(), qint64(line));
}

QString TranscriptView::droppedText(qsizetype lines)
{
    return tr("*** %L1 earlier lines were dropped to keep the transcript within its memory").arg(lines);
}

QString TranscriptView::toPlainText() const
{
    return m_history.text(m_history.firstPosition(), m_history.endPosition());
}

void TranscriptView::setSelection(qsizetype anchor, qsizetype position)
{
    const qint64 first = m_history.firstPosition();
    const qint64 end = m_history.endPosition();
    const bool moved = m_position != std::clamp<qint64>(position, first, end);
    m_anchor = std::clamp<qint64>(anchor, first, end);
    m_position = std::clamp<qint64>(position, first, end);
    viewport()->update();
    if (QAccessible::isActive()) {
        if (moved) {
            QAccessibleTextCursorEvent cursor(this, TranscriptAccessible::offsetOf(*this, m_position));
            QAccessible::updateAccessibility(&cursor);
        }
        QAccessibleTextSelectionEvent selection(this,
                                                TranscriptAccessible::offsetOf(*this, std::min(m_anchor, m_position)),
                                                TranscriptAccessible::offsetOf(*this, std::max(m_anchor, m_position)));
        QAccessible::updateAccessibility(&selection);
    }
}

QString TranscriptView::selectedText() const
{
    if (!hasSelection())
        return QString();
    return m_history.text(std::min(m_anchor, m_position), std::max(m_anchor, m_position));
}

void TranscriptView::selectAll()
{
    setSelection(m_history.firstPosition(), m_history.endPosition());
}

void TranscriptView::copy()
{
    offer(QClipboard::Clipboard);
}

void TranscriptView::setLimits(Limits limits)
{
    m_limits = limits;
}

QString TranscriptView::copiedText(qint64 from, qint64 to) const
{
    const qint64 end = to - from > m_limits.copyLength ? m_history.cutEnd(from, m_limits.copyLength) : to;
    QString text = m_history.text(from, end);
    if (end < to && end < m_history.endPosition()) {
        if (!text.endsWith(u'\n'))
            text += u'\n';
        text += copyCutText(m_limits.copyLength);
    }
    return text;
}

qint64 TranscriptView::accessibleStart() const
{
    const qint64 first = m_history.firstPosition();
    const qint64 end = m_history.endPosition();
    if (end - first <= m_limits.accessibleLength)
        return first;
    if (m_accessibleFor[0] != first || m_accessibleFor[1] != end) {
        const qint64 from = end - m_limits.accessibleLength;
        const qint64 line = m_history.lineAtPosition(from);
        const qint64 start = m_history.info(line).position;
        // The line that holds the start; when it is the last, longer than the limit alone, within it.
        m_accessibleStart = start >= from                    ? start
                            : line + 1 < m_history.endLine() ? m_history.info(line + 1).position
                                                             : from;
        m_accessibleFor[0] = first;
        m_accessibleFor[1] = end;
    }
    return m_accessibleStart;
}

QString TranscriptView::copyCutText(qint64 limit)
{
    return tr("[copy cut at %1: select less to copy the rest]")
        .arg(QLocale().formattedDataSize(limit, 0, QLocale::DataSizeIecFormat));
}

qsizetype TranscriptView::firstVisibleLine() const
{
    return m_history.lineAtUnit(unitOfRow(verticalScrollBar()->value()));
}

int TranscriptView::wrapWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

void TranscriptView::forgetLayouts()
{
    m_pieces.clear();
    m_layoutWidth = wrapWidth();
    m_hangingIndent = std::min(kHangingIndent * fontMetrics().averageCharWidth(), m_layoutWidth / 3);
}

const TranscriptView::Piece& TranscriptView::pieceOf(qint64 unit)
{
    if (m_layoutWidth != wrapWidth())
        forgetLayouts();
    if (auto it = m_pieces.constFind(unit); it != m_pieces.constEnd())
        return *it;
    const qsizetype screenful = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 1;
    if (m_pieces.size() >= std::max<qsizetype>(kMinPieces, 2 * screenful)) {
        // The pieces on screen stay, and the last screenful (where the view goes while it follows the end):
        // after lines poured in, the rows still shown need not be laid out again, nor their block read back.
        const qint64 top = unitOfRow(verticalScrollBar()->value());
        const qint64 last = m_history.endUnit() - screenful;
        m_pieces.removeIf([&](const auto& entry) {
            return (entry.key() < top || entry.key() > top + screenful) && entry.key() < last;
        });
    }

    const qint64 line = m_history.lineAtUnit(unit);
    const TranscriptHistory::LineInfo info = m_history.info(line);
    irc::FormattedText formatted;
    if (info.formatted)
        formatted = irc::parseFormatting(m_history.storedText(line));
    else
        formatted.text = m_history.storedText(line);
    // A line of one piece is laid out as it is; a longer one only in the piece that is asked for.
    const qint64 index = unit - info.unit;
    const qsizetype from = info.units() > 1 ? pieceStart(formatted.text, index) : 0;
    const qsizetype to = info.units() > 1 ? pieceStart(formatted.text, index + 1) : formatted.text.size();

    Piece piece;
    piece.start = info.position + from;
    piece.length = to - from;
    piece.layout = std::make_shared<QTextLayout>(
        from == 0 && to == formatted.text.size() ? formatted.text : formatted.text.mid(from, to - from), font());
    QList<QTextLayout::FormatRange> ranges;
    const auto addRange = [&](QTextLayout::FormatRange range) {
        const qsizetype begin = std::max<qsizetype>(range.start, from);
        const qsizetype end = std::min<qsizetype>(range.start + range.length, to);
        if (end <= begin)
            return;
        range.start = int(begin - from);
        range.length = int(end - begin);
        ranges << range;
    };
    const QList<transcript::Link> links =
        formatted.text.contains(u"://") ? transcript::findLinks(formatted.text) : QList<transcript::Link>();
    const QColor linkColour = links.isEmpty() ? QColor() : transcriptformat::linkColour(palette());
    if (!formatted.runs.isEmpty()) {
        // Over a link the formatting keeps its font but not its colours: no colour or background of its own can
        // hide a part of the link, or make it read as another.
        const auto addPart = [&](QTextLayout::FormatRange range, qsizetype begin, qsizetype end, bool overLink) {
            range.start = int(begin);
            range.length = int(end - begin);
            if (overLink) {
                range.format.clearForeground();
                range.format.clearBackground();
                if (range.format.hasProperty(QTextFormat::TextOutline)) {
                    QPen outline = range.format.textOutline();
                    outline.setColor(linkColour);
                    range.format.setTextOutline(outline);
                }
            }
            addRange(range);
        };
        auto link = links.cbegin();
        for (const QTextLayout::FormatRange& range :
             transcriptformat::formatRanges(formatted.runs, palette(), font())) {
            qsizetype at = range.start;
            const qsizetype end = at + range.length;
            while (link != links.cend() && link->start + link->length <= at)
                ++link;
            for (auto over = link; over != links.cend() && over->start < end; ++over) {
                if (over->start > at)
                    addPart(range, at, over->start, false);
                const qsizetype overEnd = std::min(end, over->start + over->length);
                addPart(range, std::max(at, over->start), overEnd, true);
                at = overEnd;
            }
            if (at < end)
                addPart(range, at, end, false);
        }
    }
    // Links are drawn over the formatting: underlined, in the link colour. A link cut by the piece's end is a
    // link in both pieces.
    for (const transcript::Link& link : links) {
        if (link.start >= to || link.start + link.length <= from)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(link.start);
        range.length = int(link.length);
        range.format.setForeground(linkColour);
        range.format.setFontUnderline(true);
        addRange(range);
        piece.links.append({info.position + link.start, link.length, link.url});
    }
    if (!ranges.isEmpty())
        piece.layout->setFormats(ranges);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    piece.layout->setTextOption(option);
    piece.layout->setCacheEnabled(true);
    piece.layout->beginLayout();
    qreal y = 0;
    // The line's first row starts at the left; every row after it, in this piece or a later one, stands in.
    for (QTextLine row = piece.layout->createLine(); row.isValid(); row = piece.layout->createLine()) {
        const int indent = index == 0 && row.lineNumber() == 0 ? 0 : m_hangingIndent;
        row.setLineWidth(m_layoutWidth - indent);
        row.setPosition(QPointF(indent, y));
        y += row.height();
    }
    piece.layout->endLayout();
    return *m_pieces.insert(unit, std::move(piece));
}

QList<QTextLayout::FormatRange> TranscriptView::lineFormats(qsizetype line)
{
    if (line < m_history.firstLine() || line >= m_history.endLine())
        return {};
    return pieceOf(m_history.info(line).unit).layout->formats();
}

int TranscriptView::heightOfRow(qint64 row)
{
    const int spacing = fontMetrics().lineSpacing();
    if (row < headerRows())
        return spacing;
    return std::max(spacing, int(std::ceil(pieceOf(unitOfRow(row)).layout->boundingRect().height())));
}

int TranscriptView::linesOfRow(qint64 row)
{
    if (row < headerRows())
        return 1;
    return std::max(1, pieceOf(unitOfRow(row)).layout->lineCount());
}

int TranscriptView::yOfLine(qint64 row, int line)
{
    if (row < headerRows() || line <= 0)
        return 0;
    const QTextLayout& layout = *pieceOf(unitOfRow(row)).layout;
    if (line >= layout.lineCount())
        return heightOfRow(row);
    return int(std::lround(layout.lineAt(line).y()));
}

int TranscriptView::heightOf(Spot spot)
{
    const int next = spot.line + 1 < linesOfRow(spot.row) ? yOfLine(spot.row, spot.line + 1) : heightOfRow(spot.row);
    return next - yOfLine(spot.row, spot.line);
}

TranscriptView::Spot TranscriptView::stepped(Spot from, qint64 lines)
{
    const Spot last = end();
    Spot at = std::min(from, last);
    while (lines > 0 && at < last) {
        const int more = linesOfRow(at.row) - 1 - at.line;
        if (more > 0) {
            const int step = int(std::min<qint64>(lines, more));
            at.line += step;
            lines -= step;
        } else {
            at = {at.row + 1, 0};
            --lines;
        }
    }
    at = std::min(at, last);
    while (lines < 0 && (at.row > 0 || at.line > 0)) {
        if (at.line > 0) {
            const int step = int(std::min<qint64>(-lines, at.line));
            at.line -= step;
            lines += step;
        } else {
            at = {at.row - 1, linesOfRow(at.row - 1) - 1};
            ++lines;
        }
    }
    return at;
}

TranscriptView::Spot TranscriptView::fitAbove(Spot bottom)
{
    const int room = viewport()->height() - 2 * kMargin;
    int used = heightOf(bottom);
    Spot top = bottom;
    while (top.row > 0 || top.line > 0) {
        const Spot above = top.line > 0 ? Spot{top.row, top.line - 1} : Spot{top.row - 1, linesOfRow(top.row - 1) - 1};
        const int h = heightOf(above);
        if (used + h > room)
            break;
        used += h;
        top = above;
    }
    return top;
}

void TranscriptView::scrollTo(Spot spot)
{
    QScrollBar* bar = verticalScrollBar();
    spot = std::min(spot, end());
    m_settingScroll = true;
    bar->setValue(int(std::min<qint64>(spot.row, INT_MAX)));
    m_settingScroll = false;
    m_topLine = std::clamp(spot.line, 0, linesOfRow(bar->value()) - 1);
    m_followEnd = !(top() < end());
    m_topUnit = unitOfRow(bar->value());
    viewport()->update();
}

void TranscriptView::scheduleRelayout()
{
    m_relayoutTimer.stop();
    if (m_relayoutPosted)
        return;
    m_relayoutPosted = true;
    QMetaObject::invokeMethod(this, &TranscriptView::relayout, Qt::QueuedConnection);
}

void TranscriptView::scheduleTextRelayout()
{
    m_newText = true;
    if (m_relayoutPosted || m_relayoutTimer.isActive())
        return;
    // A flood's lines come in slices hundreds of times a second, and each would lay out and paint the view:
    // after the first, new text is laid out no more often than a screen shows frames.
    const qint64 since = m_lastTextRelayout.isValid() ? m_lastTextRelayout.elapsed() : kRelayoutGapMs;
    if (since < kRelayoutGapMs)
        m_relayoutTimer.start(int(kRelayoutGapMs - since));
    else
        scheduleRelayout();
}

void TranscriptView::relayout()
{
    m_relayoutPosted = false;
    m_relayoutTimer.stop();
    if (m_newText) {
        m_newText = false;
        m_lastTextRelayout.start();
    }
    // The last top: from it on, the last rows just fill the view, the last of them at the bottom.
    const int room = viewport()->height() - 2 * kMargin;
    const qint64 lastRow = rowCount() - 1;
    const Spot last = fitAbove({lastRow, linesOfRow(lastRow) - 1});
    QScrollBar* bar = verticalScrollBar();
    m_settingScroll = true;
    bar->setRange(0, int(std::min<qint64>(last.row, INT_MAX)));
    m_endLine = last.line;
    bar->setPageStep(std::max(1, room / std::max(1, fontMetrics().lineSpacing())));
    if (m_followEnd) {
        bar->setValue(bar->maximum());
        m_topLine = m_endLine;
    } else { // the same text stays at the top while old lines go
        const bool kept = m_topUnit >= m_history.firstUnit();
        bar->setValue(int(std::clamp<qint64>(rowOfUnit(std::max(m_topUnit, m_history.firstUnit())), 0, INT_MAX)));
        m_topLine = kept ? std::clamp(m_topLine, 0, linesOfRow(bar->value()) - 1) : 0;
        if (end() < top())
            m_topLine = m_endLine;
    }
    m_topUnit = unitOfRow(bar->value());
    m_settingScroll = false;
    viewport()->update();
}

void TranscriptView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TranscriptView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qint64 from = std::min(m_anchor, m_position);
    const qint64 to = std::max(m_anchor, m_position);
    QTextLayout::FormatRange selected;
    selected.format.setBackground(palette().brush(QPalette::Highlight));
    selected.format.setForeground(palette().brush(QPalette::HighlightedText));

    // The top row may be a line of a long line's piece: the piece's lines above it are drawn outside the view.
    const int above = yOfLine(verticalScrollBar()->value(), m_topLine);
    if (above > 0)
        painter.setClipRect(QRect(0, kMargin, viewport()->width(), viewport()->height() - kMargin));
    int y = kMargin - above;
    const int bottom = viewport()->height();
    for (qint64 row = verticalScrollBar()->value(); row < rowCount() && y < bottom; ++row) {
        if (row < headerRows()) {
            painter.drawText(QRect(kMargin, y, wrapWidth(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                             droppedText(m_history.droppedLines()));
            y += heightOfRow(row);
            continue;
        }
        const Piece& piece = pieceOf(unitOfRow(row));
        if (!m_marked.empty() && isMarked(m_history.lineAtUnit(unitOfRow(row))))
            painter.fillRect(QRect(0, y, viewport()->width(), heightOfRow(row)),
                             transcriptformat::mentionBackground(palette()));
        QList<QTextLayout::FormatRange> selections;
        addFindMarks(piece, selections);
        if (from < to && piece.start < to && piece.start + piece.length >= from) {
            selected.start = int(std::max<qint64>(0, from - piece.start));
            selected.length = int(std::min<qint64>(piece.length, to - piece.start) - selected.start);
            if (selected.length > 0)
                selections << selected;
        }
        piece.layout->draw(&painter, QPointF(kMargin, y), selections);
        y += heightOfRow(row);
    }
}

void TranscriptView::setFindMarks(const FindText& text, qint64 current)
{
    m_findText = text;
    m_currentMatch = text.isEmpty() ? -1 : current;
    viewport()->update();
}

void TranscriptView::addFindMarks(const Piece& piece, QList<QTextLayout::FormatRange>& ranges) const
{
    if (m_findText.isEmpty())
        return;
    // A match may reach over the edge of a long line's piece: the text searched reaches that far beyond it,
    // within the line.
    const qint64 length = m_findText.length();
    const TranscriptHistory::LineInfo line = m_history.info(m_history.lineAtPosition(piece.start));
    const bool whole = piece.start == line.position && piece.length == line.length;
    const qint64 from = whole ? piece.start : std::max(piece.start - length + 1, line.position);
    const QString text =
        whole ? piece.layout->text()
              : m_history.text(from, std::min(piece.start + piece.length + length - 1, line.position + line.length));
    const auto mark = [&](qint64 at, const QColor& colour) {
        const qint64 begin = std::max(at, piece.start);
        const qint64 end = std::min(at + length, piece.start + piece.length);
        if (end <= begin)
            return;
        QTextLayout::FormatRange range;
        range.start = int(begin - piece.start);
        range.length = int(end - begin);
        range.format.setBackground(colour);
        range.format.setForeground(QColor(Qt::black));
        ranges << range;
    };
    for (qsizetype i = m_findText.indexIn(text); i >= 0; i = m_findText.indexIn(text, i + length))
        mark(from + i, matchColour());
    // The current match last, over any other that overlaps it.
    if (m_currentMatch >= 0)
        mark(m_currentMatch, currentMatchColour());
}

qint64 TranscriptView::shownEnd()
{
    const qint64 at = positionAt(QPoint(viewport()->width(), viewport()->height() - 1));
    const TranscriptHistory::LineInfo line = m_history.info(m_history.lineAtPosition(at));
    return line.position + line.length;
}

qint64 TranscriptView::positionAt(const QPoint& pointed)
{
    // Above the first row shown (in the margin, or where a long line's lines scrolled away) is that row.
    const QPoint point(pointed.x(), std::max(pointed.y(), kMargin));
    int y = kMargin - yOfLine(verticalScrollBar()->value(), m_topLine);
    for (qint64 row = verticalScrollBar()->value(); row < rowCount(); ++row) {
        const int h = heightOfRow(row);
        const bool here = point.y() < y + h || row == rowCount() - 1 || y + h >= viewport()->height();
        if (row < headerRows()) {
            if (here)
                return m_history.firstPosition();
            y += h;
            continue;
        }
        if (here) {
            const Piece& piece = pieceOf(unitOfRow(row));
            const QTextLayout& layout = *piece.layout;
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine line = layout.lineAt(r);
                if (point.y() < y + line.y() + line.height() || r == layout.lineCount() - 1)
                    return piece.start + line.xToCursor(point.x() - kMargin);
            }
            return piece.start;
        }
        y += h;
    }
    return m_history.endPosition();
}

QRect TranscriptView::rectOf(qint64 position)
{
    int y = kMargin - yOfLine(verticalScrollBar()->value(), m_topLine);
    for (qint64 row = verticalScrollBar()->value(); row < rowCount() && y < viewport()->height(); ++row) {
        const int h = heightOfRow(row);
        if (row >= headerRows()) {
            const Piece& piece = pieceOf(unitOfRow(row));
            const qint64 at = position - piece.start;
            if (at >= 0 && at <= piece.length) {
                const QTextLine line = piece.layout->lineForTextPosition(int(at));
                if (!line.isValid())
                    return QRect();
                const qreal x = line.cursorToX(int(at));
                const qreal next = at < piece.length ? line.cursorToX(int(at + 1)) : x + 1;
                const QRect rect =
                    QRectF(kMargin + x, y + line.y(), std::max<qreal>(1, next - x), line.height()).toRect();
                // A line of the piece above the top of the view is not shown.
                return rect.bottom() < kMargin ? QRect() : rect;
            }
        }
        y += h;
    }
    return QRect();
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    forgetLayouts();
    relayout();
}

void TranscriptView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        forgetLayouts();
        scheduleRelayout();
    }
}

void TranscriptView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qint64 at = positionAt(event->position().toPoint());
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
    m_selecting = true;
    m_pressedLink = event->modifiers() == Qt::NoModifier ? linkAt(event->position().toPoint()) : QString();
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (!m_selecting) {
        // The pointer shows where a click opens a link.
        viewport()->setCursor(linkAt(point).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        return;
    }
    // Dragging past the top or the bottom scrolls a row at a time.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    setSelection(m_anchor, positionAt(point));
}

void TranscriptView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selecting)
        return;
    m_selecting = false;
    offer(QClipboard::Selection);
    // A click on a link opens it; a drag that selected text, or ended elsewhere, does not.
    const QString link = std::exchange(m_pressedLink, QString());
    if (!link.isEmpty() && !hasSelection() && linkAt(event->position().toPoint()) == link)
        QDesktopServices::openUrl(QUrl(link));
}

QString TranscriptView::linkAt(const QPoint& point)
{
    int y = kMargin - yOfLine(verticalScrollBar()->value(), m_topLine);
    for (qint64 row = verticalScrollBar()->value(); row < rowCount() && y < viewport()->height(); ++row) {
        const int h = heightOfRow(row);
        if (point.y() < y)
            return QString();
        if (row >= headerRows() && point.y() < y + h) {
            const Piece& piece = pieceOf(unitOfRow(row));
            if (piece.links.isEmpty())
                return QString();
            const QTextLayout& layout = *piece.layout;
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine line = layout.lineAt(r);
                const qreal x = point.x() - kMargin;
                if (point.y() < y + line.y() || point.y() >= y + line.y() + line.height())
                    continue;
                if (x < line.x() || x >= line.x() + line.naturalTextWidth())
                    return QString();
                const qint64 at = piece.start + line.xToCursor(x, QTextLine::CursorOnCharacter);
                for (const Piece::Link& link : piece.links) {
                    if (at >= link.start && at < link.start + link.length)
                        return link.url;
                }
                return QString();
            }
            return QString();
        }
        y += h;
    }
    return QString();
}

bool TranscriptView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    // Over a link, where it goes: the host as it is looked up, which may not be as its letters look.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString link = linkAt(help->pos());
    if (link.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const QString target = transcript::linkTarget(link);
    QToolTip::showText(help->globalPos(), target.isEmpty() ? tr("Not a valid address: it does not open") : target,
                       viewport());
    return true;
}

void TranscriptView::offer(QClipboard::Mode mode)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelection() && (mode != QClipboard::Selection || clipboard->supportsSelection()))
        clipboard->setMimeData(new CopiedText(this, std::min(m_anchor, m_position), std::max(m_anchor, m_position)),
                               mode);
}

void TranscriptView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A double click selects the word under the pointer.
    const qint64 at = positionAt(event->position().toPoint());
    const qint64 line = m_history.lineAtPosition(at);
    const QString text = m_history.lineText(line);
    const qint64 start = m_history.info(line).position;
    const auto inWord = [&](qsizetype i) { return text[i].isLetterOrNumber() || text[i] == u'_'; };
    qsizetype begin = qsizetype(at - start);
    qsizetype end = begin;
    while (begin > 0 && inWord(begin - 1))
        --begin;
    while (end < text.size() && inWord(end))
        ++end;
    if (end > begin)
        setSelection(start + begin, start + end);
}

void TranscriptView::showPosition(qint64 position)
{
    // The row of the position, brought into view at the nearer edge.
    const qint64 line = m_history.lineAtPosition(position);
    const TranscriptHistory::LineInfo info = m_history.info(line);
    const qint64 index =
        std::min<qint64>((position - info.position) / TranscriptHistory::kSegmentLength, info.units() - 1);
    const qint64 row = rowOfUnit(info.unit + index);
    const Piece& piece = pieceOf(info.unit + index);
    const QTextLine shown =
        piece.layout->lineForTextPosition(int(std::clamp<qint64>(position - piece.start, 0, piece.length)));
    const Spot spot{row, shown.isValid() ? shown.lineNumber() : 0};
    // Below the last line of text stands only the open line that the next line will fill: a spot on the last
    // line shown brings the view to its end, which then follows what comes.
    const qint64 lastLine = m_history.endLine() - 1;
    const bool lastShown = (line == lastLine || (line + 1 == lastLine && m_history.info(lastLine).length == 0)) &&
                           index == info.units() - 1 &&
                           (!shown.isValid() || shown.lineNumber() == piece.layout->lineCount() - 1);
    if (spot < top())
        scrollTo(spot);
    else if (lastShown)
        scrollTo(end());
    else if (top() < fitAbove(spot))
        scrollTo(fitAbove(spot));
}

void TranscriptView::moveCaret(qint64 position, bool keepAnchor)
{
    position = std::clamp(position, m_history.firstPosition(), m_history.endPosition());
    setSelection(keepAnchor ? m_anchor : position, position);
    showPosition(position);
    if (keepAnchor)
        offer(QClipboard::Selection);
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const qint64 line = m_history.lineAtPosition(m_position);
    const TranscriptHistory::LineInfo here = m_history.info(line);
    // The same column in the line \a lines away, or its end.
    const auto inLine = [&](qint64 lines) {
        const qint64 other = std::clamp(line + lines, m_history.firstLine(), m_history.endLine() - 1);
        const TranscriptHistory::LineInfo there = m_history.info(other);
        return there.position + std::min(m_position - here.position, there.length);
    };
    // The next or previous grapheme within the line; across a line end, one step.
    const auto nextCharacter = [&](int direction) {
        const QString text = m_history.lineText(line);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(int(m_position - here.position));
        const qsizetype to = direction > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary();
        return to < 0 ? m_position + direction : here.position + to;
    };
    const int page = bar->pageStep();

    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
        offer(QClipboard::Selection);
    } else if (event->key() == Qt::Key_Left) {
        moveCaret(nextCharacter(-1), shift);
    } else if (event->key() == Qt::Key_Right) {
        moveCaret(nextCharacter(1), shift);
    } else if (shift && event->key() == Qt::Key_Up) {
        moveCaret(inLine(-1), true);
    } else if (shift && event->key() == Qt::Key_Down) {
        moveCaret(inLine(1), true);
    } else if (shift && event->key() == Qt::Key_PageUp) {
        moveCaret(inLine(-page), true);
    } else if (shift && event->key() == Qt::Key_PageDown) {
        moveCaret(inLine(page), true);
    } else if (event->key() == Qt::Key_Home && control) {
        if (shift)
            moveCaret(m_history.firstPosition(), true);
        else
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->key() == Qt::Key_End && control) {
        if (shift)
            moveCaret(m_history.endPosition(), true);
        else
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else if (event->key() == Qt::Key_Home) {
        moveCaret(here.position, shift);
    } else if (event->key() == Qt::Key_End) {
        moveCaret(here.position + here.length, shift);
    } else if (event->key() == Qt::Key_Up) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Down) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_PageUp) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_PageDown) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void TranscriptView::wheelEvent(QWheelEvent* event)
{
    // A notch moves the text by the system's number of rows, as the keys do: through a long line row by row.
    m_wheelAngle += event->angleDelta().y();
    const int notches = m_wheelAngle / QWheelEvent::DefaultDeltasPerStep;
    m_wheelAngle -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        scrollTo(stepped(top(), -qint64(notches) * QApplication::wheelScrollLines()));
    event->accept();
}

void TranscriptView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &TranscriptView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* allAction = menu.addAction(tr("Select &All"), this, &TranscriptView::selectAll);
    allAction->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void TranscriptView::announce()
{
    // One event for all that came since the last: the newest few lines, where they stand.
    const qint64 end = m_history.endPosition();
    if (end <= m_announcedEnd)
        return;
    // Only the newest lines are looked at: what came before them may be compressed already.
    const qint64 lastLine = m_history.lineAtPosition(end);
    const qint64 fromLine = std::max(m_history.firstLine(), lastLine - kAnnounceLines);
    const qint64 from = std::max(m_history.info(fromLine).position, m_announcedEnd);
    m_announcedEnd = end;
    const QString text = m_history.text(from, end);
    emit announced(TranscriptAccessible::offsetOf(*this, from), text);
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, TranscriptAccessible::offsetOf(*this, from), text);
        QAccessible::updateAccessibility(&inserted);
    }
}
