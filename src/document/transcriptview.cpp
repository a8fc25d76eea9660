#include "document/transcriptview.h"

#include "document/transcriptformat.h"
#include "session/ircformat.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>

namespace {

// Lines are kept in blocks of this many UTF-8 bytes; a line longer than that gets a block of its own.
constexpr qsizetype kBlockBytes = 256 * 1024;
// The gap between the frame and the text, as a plain text edit has it.
constexpr int kMargin = 4;
// Laid-out lines kept for painting; more than a screenful, so scrolling back and forth stays cheap.
constexpr qsizetype kMaxLayouts = 512;

} // namespace

TranscriptView::TranscriptView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    m_lines.push_back(Line{});
    m_blocks.emplace_back();
    m_blocks.back().reserve(kBlockBytes);

    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, 0);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_settingScroll)
            m_followEnd = value >= verticalScrollBar()->maximum();
    });
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::appendText(QStringView text)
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
    scheduleRelayout();
}

void TranscriptView::appendToOpenLine(QStringView piece)
{
    const QByteArray utf8 = piece.toUtf8();
    Line& line = m_lines.back();
    QByteArray* block = &m_blocks[line.block];
    if (block->size() + utf8.size() > block->capacity() && block->size() > 0) {
        // The open line moves to a new block, so that every line stays in one piece.
        QByteArray fresh;
        fresh.reserve(std::max(kBlockBytes, qsizetype(line.bytes) + utf8.size()));
        fresh.append(block->constData() + line.offset, line.bytes);
        block->truncate(line.offset);
        m_blocks.push_back(std::move(fresh));
        line.block = quint32(m_blocks.size() - 1);
        line.offset = 0;
        block = &m_blocks.back();
    }
    block->append(utf8);
    line.bytes += quint32(utf8.size());
    line.formatted = line.formatted || irc::hasFormatting(piece);
    if (line.formatted) // a code's digits may come in a later piece: the whole line is read again
        line.length = quint32(irc::withoutFormatting(storedText(qsizetype(m_lines.size()) - 1)).size());
    else
        line.length += quint32(piece.size());
    m_layouts.remove(qsizetype(m_lines.size()) - 1);
}

void TranscriptView::openNewLine()
{
    const Line& last = m_lines.back();
    Line line;
    line.start = last.start + last.length + 1;
    line.block = quint32(m_blocks.size() - 1);
    line.offset = quint32(m_blocks.back().size());
    m_lines.push_back(line);
}

QString TranscriptView::storedText(qsizetype line) const
{
    if (line < 0 || line >= lineCount())
        return QString();
    const Line& l = m_lines[size_t(line)];
    return QString::fromUtf8(m_blocks[l.block].constData() + l.offset, l.bytes);
}

QString TranscriptView::lineText(qsizetype line) const
{
    const QString text = storedText(line);
    return m_lines[size_t(std::clamp<qsizetype>(line, 0, lineCount() - 1))].formatted ? irc::withoutFormatting(text)
                                                                                         : text;
}

qsizetype TranscriptView::textLength() const
{
    return qsizetype(m_lines.back().start + m_lines.back().length);
}

QString TranscriptView::toPlainText() const
{
    QString text;
    text.reserve(textLength());
    for (qsizetype i = 0; i < lineCount(); ++i) {
        if (i > 0)
            text += u'\n';
        text += lineText(i);
    }
    return text;
}

qsizetype TranscriptView::lineAt(qsizetype position) const
{
    const auto it = std::upper_bound(m_lines.begin(), m_lines.end(), qint64(position),
                                     [](qint64 p, const Line& line) { return p < line.start; });
    return std::max<qsizetype>(0, qsizetype(it - m_lines.begin()) - 1);
}

void TranscriptView::setSelection(qsizetype anchor, qsizetype position)
{
    const qsizetype length = textLength();
    m_anchor = std::clamp<qsizetype>(anchor, 0, length);
    m_position = std::clamp<qsizetype>(position, 0, length);
    viewport()->update();
}

QString TranscriptView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const qsizetype from = std::min(m_anchor, m_position);
    const qsizetype to = std::max(m_anchor, m_position);
    const qsizetype first = lineAt(from);
    QString text;
    for (qsizetype line = first; line < lineCount(); ++line) {
        const Line& l = m_lines[size_t(line)];
        if (line > first) {
            if (l.start > to)
                break;
            text += u'\n'; // the line end before this line
        }
        const qsizetype begin = std::max<qsizetype>(from, l.start) - l.start;
        const qsizetype end = std::min<qsizetype>(to, l.start + l.length) - l.start;
        if (end > begin)
            text += lineText(line).mid(begin, end - begin);
    }
    return text;
}

void TranscriptView::selectAll()
{
    setSelection(0, textLength());
}

void TranscriptView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

qsizetype TranscriptView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int TranscriptView::wrapWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

void TranscriptView::forgetLayouts()
{
    m_layouts.clear();
    m_layoutWidth = wrapWidth();
}

QTextLayout& TranscriptView::layoutOf(qsizetype line)
{
    if (m_layoutWidth != wrapWidth())
        forgetLayouts();
    if (auto it = m_layouts.constFind(line); it != m_layouts.constEnd())
        return **it;
    if (m_layouts.size() >= kMaxLayouts)
        m_layouts.clear();
    std::shared_ptr<QTextLayout> layout;
    if (m_lines[size_t(line)].formatted) {
        const irc::FormattedText formatted = irc::parseFormatting(storedText(line));
        layout = std::make_shared<QTextLayout>(formatted.text, font());
        layout->setFormats(transcriptformat::formatRanges(formatted.runs, palette(), font()));
    } else {
        layout = std::make_shared<QTextLayout>(storedText(line), font());
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(m_layoutWidth);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    return *m_layouts.insert(line, std::move(layout)).value();
}

QList<QTextLayout::FormatRange> TranscriptView::lineFormats(qsizetype line)
{
    if (line < 0 || line >= lineCount())
        return {};
    return layoutOf(line).formats();
}

int TranscriptView::heightOf(qsizetype line)
{
    return std::max(fontMetrics().lineSpacing(), int(std::ceil(layoutOf(line).boundingRect().height())));
}

void TranscriptView::scheduleRelayout()
{
    if (m_relayoutPosted)
        return;
    m_relayoutPosted = true;
    QMetaObject::invokeMethod(this, &TranscriptView::relayout, Qt::QueuedConnection);
}

void TranscriptView::relayout()
{
    m_relayoutPosted = false;
    // The last first line: from it on, the last lines just fill the view.
    const int room = viewport()->height() - 2 * kMargin;
    qsizetype top = lineCount() - 1;
    int used = heightOf(top);
    while (top > 0) {
        const int h = heightOf(top - 1);
        if (used + h > room)
            break;
        used += h;
        --top;
    }
    QScrollBar* bar = verticalScrollBar();
    m_settingScroll = true;
    bar->setRange(0, int(std::min<qsizetype>(top, INT_MAX)));
    bar->setPageStep(std::max(1, room / std::max(1, fontMetrics().lineSpacing())));
    if (m_followEnd)
        bar->setValue(bar->maximum());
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
    const qsizetype from = std::min(m_anchor, m_position);
    const qsizetype to = std::max(m_anchor, m_position);
    QTextLayout::FormatRange selected;
    selected.format.setBackground(palette().brush(QPalette::Highlight));
    selected.format.setForeground(palette().brush(QPalette::HighlightedText));

    int y = kMargin;
    const int bottom = viewport()->height();
    for (qsizetype line = firstVisibleLine(); line < lineCount() && y < bottom; ++line) {
        QTextLayout& layout = layoutOf(line);
        const Line& l = m_lines[size_t(line)];
        QList<QTextLayout::FormatRange> selections;
        if (from < to && l.start < to && l.start + l.length >= from) {
            selected.start = int(std::max<qint64>(0, from - l.start));
            selected.length = int(std::min<qint64>(l.length, to - l.start) - selected.start);
            if (selected.length > 0)
                selections << selected;
        }
        layout.draw(&painter, QPointF(kMargin, y), selections);
        y += heightOf(line);
    }
}

qsizetype TranscriptView::positionAt(const QPoint& point)
{
    int y = kMargin;
    if (point.y() < y)
        return m_lines[size_t(firstVisibleLine())].start;
    for (qsizetype line = firstVisibleLine(); line < lineCount(); ++line) {
        const int h = heightOf(line);
        if (point.y() < y + h || line == lineCount() - 1 || y + h >= viewport()->height()) {
            const QTextLayout& layout = layoutOf(line);
            const Line& l = m_lines[size_t(line)];
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine row = layout.lineAt(r);
                if (point.y() < y + row.y() + row.height() || r == layout.lineCount() - 1)
                    return l.start + row.xToCursor(point.x() - kMargin);
            }
            return l.start;
        }
        y += h;
    }
    return textLength();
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
    const qsizetype at = positionAt(event->position().toPoint());
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
    m_selecting = true;
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting)
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or the bottom scrolls a line at a time.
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
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TranscriptView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A double click selects the word under the pointer.
    const qsizetype at = positionAt(event->position().toPoint());
    const qsizetype line = lineAt(at);
    const QString text = lineText(line);
    const qsizetype start = m_lines[size_t(line)].start;
    const auto inWord = [&](qsizetype i) { return text[i].isLetterOrNumber() || text[i] == u'_'; };
    qsizetype begin = at - start;
    qsizetype end = begin;
    while (begin > 0 && inWord(begin - 1))
        --begin;
    while (end < text.size() && inWord(end))
        ++end;
    if (end > begin)
        setSelection(start + begin, start + end);
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event->key() == Qt::Key_Up) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Down) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_PageUp) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_PageDown) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_Home && (event->modifiers() & Qt::ControlModifier)) {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier)) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        event->ignore();
        return;
    }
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
