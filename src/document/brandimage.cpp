#include "document/brandimage.h"

#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

const QColor kLetterTop(250, 160, 60);
const QColor kLetterBottom(184, 92, 20);
const QColor kLetterEdge(118, 56, 10);
const QColor kShadow(70, 30, 0, 150);
const QColor kPlateTop(255, 248, 232);
const QColor kPlateBottom(246, 226, 196);
constexpr qreal kShadowDx = 2.0;
constexpr qreal kShadowDy = 2.5;
constexpr qreal kShadowRadius = 2.0;
// Share of a letter's cell that the tallest letter fills.
constexpr qreal kFill = 0.88;

// One pass of a box filter of the given radius over each row (or, with columns set, each column).
void boxBlurPass(QImage& image, int radius, bool columns)
{
    const int lines = columns ? image.width() : image.height();
    const int length = columns ? image.height() : image.width();
    const int window = 2 * radius + 1;
    QList<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb& {
            const int x = columns ? l : i;
            const int y = columns ? i : l;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            line[i] = pixel(i);
        int a = 0, r = 0, g = 0, b = 0;
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const QRgb p = line[i];
            a += sign * qAlpha(p);
            r += sign * qRed(p);
            g += sign * qGreen(p);
            b += sign * qBlue(p);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(r / window, g / window, b / window, a / window);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

// Three passes of a box filter come close to a Gaussian blur; the image is premultiplied, so every channel is
// averaged alike.
void blur(QImage& image, int radius)
{
    if (radius <= 0)
        return;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, radius, false);
        boxBlurPass(image, radius, true);
    }
}

QList<QPainterPath> letterOutlines(const QString& name)
{
    QFont font(QStringLiteral("Georgia"));
    font.setStyleHint(QFont::Serif, QFont::PreferAntialias);
    font.setWeight(QFont::Black);
    font.setPixelSize(200);
    QList<QPainterPath> outlines;
    for (const QChar letter : name) {
        QPainterPath path;
        path.addText(0, 0, font, QString(letter));
        outlines << path;
    }
    return outlines;
}

// Draws \a letters on \a picture as the brand picture shows them: a soft shadow below and to the right, and
// each letter lit from above, with a dark edge. \a scale sizes the shadow and the edge (1 at the picture's own
// size).
void paintLetters(QImage& picture, const QList<QPainterPath>& letters, qreal scale)
{
    const qreal devicePixelRatio = picture.devicePixelRatio();
    QPainterPath word;
    for (const QPainterPath& letter : letters)
        word.addPath(letter);

    QImage shadow(picture.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(devicePixelRatio);
    shadow.fill(Qt::transparent);
    {
        QPainter painter(&shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(kShadowDx * scale, kShadowDy * scale);
        painter.fillPath(word, kShadow);
    }
    blur(shadow, int(std::lround(kShadowRadius * scale * devicePixelRatio)));

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), shadow);
    for (const QPainterPath& letter : letters) {
        // Each letter gets its own light-to-dark run, as if lit from above.
        const QRectF box = letter.boundingRect();
        QLinearGradient shade(box.topLeft(), box.bottomLeft());
        shade.setColorAt(0.0, kLetterTop);
        shade.setColorAt(1.0, kLetterBottom);
        painter.fillPath(letter, shade);
        painter.strokePath(letter, QPen(kLetterEdge, 0.8 * scale));
    }
}

} // namespace

BrandImage::BrandImage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Image2"));
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

QString BrandImage::productName()
{
    return QStringLiteral("Brevlo");
}

QImage BrandImage::render(QSize size, qreal devicePixelRatio)
{
    QImage picture(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    const QList<QPainterPath> outlines = letterOutlines(productName());
    if (outlines.isEmpty() || size.isEmpty())
        return picture;

    // One cell per letter, top to bottom. The letters share one scale, so capitals stay taller than small
    // letters; where the picture is too narrow for that scale, the letters are narrowed, not shrunk.
    const qreal cellHeight = qreal(size.height()) / outlines.size();
    const qreal roomWidth = size.width() - kShadowDx - 2 * kShadowRadius - 1;
    qreal tallest = 0;
    qreal widest = 0;
    for (const QPainterPath& outline : outlines) {
        tallest = std::max(tallest, outline.boundingRect().height());
        widest = std::max(widest, outline.boundingRect().width());
    }
    const qreal scaleY = cellHeight * kFill / tallest;
    const qreal scaleX = std::min(scaleY, roomWidth / widest);

    QList<QPainterPath> letters;
    for (int i = 0; i < outlines.size(); ++i) {
        const QRectF box = outlines[i].boundingRect();
        QTransform place;
        place.translate(roomWidth / 2 + kShadowRadius, cellHeight * (i + 0.5));
        place.scale(scaleX, scaleY);
        place.translate(-box.center().x(), -box.center().y());
        letters << place.map(outlines[i]);
    }

    paintLetters(picture, letters, 1.0);
    return picture;
}

QImage BrandImage::renderIcon(int pixels)
{
    QImage icon(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    const QList<QPainterPath> outlines = letterOutlines(productName().left(1));
    if (outlines.isEmpty() || pixels <= 0)
        return icon;

    // A warm plate with rounded corners, so the letter reads on a dark panel as on a light one.
    const qreal unit = pixels / 48.0; // the shadow and the edge as at the picture's own letter size
    {
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = QRectF(0, 0, pixels, pixels).adjusted(unit, unit, -unit, -unit);
        QLinearGradient ground(plate.topLeft(), plate.bottomLeft());
        ground.setColorAt(0.0, kPlateTop);
        ground.setColorAt(1.0, kPlateBottom);
        painter.setPen(QPen(kLetterEdge, std::max(1.0, unit)));
        painter.setBrush(ground);
        painter.drawRoundedRect(plate, pixels * 0.18, pixels * 0.18);
    }

    // The initial, as the brand picture draws its letters, filling most of the plate.
    const QRectF box = outlines.constFirst().boundingRect();
    const qreal scale = pixels * 0.66 / std::max(box.width(), box.height());
    QTransform place;
    place.translate(pixels / 2.0 - kShadowDx * unit / 2, pixels / 2.0 - kShadowDy * unit / 2);
    place.scale(scale, scale);
    place.translate(-box.center().x(), -box.center().y());
    paintLetters(icon, {place.map(outlines.constFirst())}, unit);
    return icon;
}

void BrandImage::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    if (m_picture.isNull() || m_picture.deviceIndependentSize() != QSizeF(size()) ||
        !qFuzzyCompare(m_picture.devicePixelRatio(), ratio))
        m_picture = QPixmap::fromImage(render(size(), ratio));
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}
