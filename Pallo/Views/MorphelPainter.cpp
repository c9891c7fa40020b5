/*
 * Builds filled Qt paths from a figure's discs and segment lists, scales them to fit a canvas, and
 * keeps finished images for reuse. Painting first measures the figure, derives one transform from
 * that box, then fills the head shapes and the eyes through it. Both passes build their paths with
 * the same helpers, so what is measured is what is drawn. On a miss the cache paints a new image,
 * making room first when it is full.
 */
#include "Pallo/Views/MorphelPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace MorphelPainter {

QPainterPath path(const Morphel::Path &segments)
{
    using Kind = Morphel::Segment::Kind;
    QPainterPath out;
    // Overlapping parts that turn the same way stay solid; the default odd-even rule would leave
    // holes there.
    out.setFillRule(Qt::WindingFill);
    // QPainterPath reports (0, 0) before any element, which is the rule for a missing point.
    for (const Morphel::Segment &s : segments) {
        // Coordinates are absolute. The values must hold as many numbers as the kind reads: one
        // for horizontal or vertical, two for move or line, four for quad, six for cubic.
        const auto &v = s.values;
        switch (s.kind) {
        case Kind::move:
            out.moveTo(v[0], v[1]);
            break;
        case Kind::line:
            out.lineTo(v[0], v[1]);
            break;
        case Kind::horizontal:
            out.lineTo(v[0], out.elementCount() > 0 ? out.currentPosition().y() : 0);
            break;
        case Kind::vertical:
            out.lineTo(out.elementCount() > 0 ? out.currentPosition().x() : 0, v[0]);
            break;
        case Kind::quad:
            out.quadTo(v[0], v[1], v[2], v[3]);
            break;
        case Kind::cubic:
            out.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case Kind::close:
            out.closeSubpath();
            break;
        }
    }
    return out;
}

namespace {

QPainterPath discPath(const Morphel::Disc &disc)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    out.addEllipse(QRectF(disc.cx - disc.r, disc.cy - disc.r, 2 * disc.r, 2 * disc.r));
    return out;
}

// Unites rectangles as geometry does: an empty one (a line or a point) still extends the union.
void unite(std::optional<QRectF> &total, const QRectF &rect)
{
    if (!total) {
        total = rect;
        return;
    }
    // Compared edge by edge because QRectF::united() ignores a null rectangle.
    const qreal left = std::min(total->left(), rect.left());
    const qreal top = std::min(total->top(), rect.top());
    const qreal right = std::max(total->right(), rect.right());
    const qreal bottom = std::max(total->bottom(), rect.bottom());
    total = QRectF(QPointF(left, top), QPointF(right, bottom));
}

QColor colour(const Morphel::RGB &rgb) { return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)); }

} // namespace

std::optional<QRectF> bounds(const Morphel &figure)
{
    std::optional<QRectF> total;
    for (const Morphel::Disc &disc : figure.discs) {
        unite(total, discPath(disc).boundingRect());
    }
    for (const Morphel::Path &outline : figure.outlines) {
        // An empty path has a null box at (0, 0), which unite() would count, stretching the bounds
        // to the origin.
        if (!outline.isEmpty()) {
            unite(total, path(outline).boundingRect());
        }
    }
    for (const Morphel::Path &eye : figure.eyes) {
        if (!eye.isEmpty()) {
            unite(total, path(eye).boundingRect());
        }
    }
    return total;
}

std::optional<QTransform> fit(const QRectF &bounds, const QSizeF &canvas)
{
    // The negated tests refuse NaN as well as zero, so the divisions below are by positive sizes.
    if (!(bounds.width() > 0) || !(bounds.height() > 0)) {
        return std::nullopt;
    }
    const qreal inset = 0.05 * std::min(canvas.width(), canvas.height());
    const QRectF target = QRectF(QPointF(0, 0), canvas).adjusted(inset, inset, -inset, -inset);
    const qreal s = std::min(target.width() / bounds.width(), target.height() / bounds.height());
    // Bounds at (10, 20) of 100 × 50 in a 200 × 200 canvas: inset 10, target 180 × 180, s =
    // min(1.8, 3.6) = 1.8, dx = 10 + 0 - 18 = -8, dy = 10 + 45 - 36 = 19. The figure then spans 10
    // to 190 across and 55 to 145 down.
    const qreal dx = target.left() + (target.width() - bounds.width() * s) * 0.5 - s * bounds.left();
    const qreal dy = target.top() + (target.height() - bounds.height() * s) * 0.5 - s * bounds.top();
    return QTransform(s, 0, 0, s, dx, dy);
}

void paint(QPainter &painter, const Morphel &figure, const QSizeF &canvas)
{
    if (canvas.isEmpty()) {
        return;
    }
    const std::optional<QRectF> box = bounds(figure);
    const std::optional<QTransform> transform = box ? fit(*box, canvas) : std::nullopt;
    if (!transform) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Combined with the painter's present transform, not replacing it, so the canvas stays in the
    // caller's coordinates.
    painter.setTransform(*transform, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(figure.head));
    for (const Morphel::Disc &disc : figure.discs) {
        painter.drawPath(discPath(disc));
    }
    for (const Morphel::Path &outline : figure.outlines) {
        painter.drawPath(path(outline));
    }
    painter.setBrush(colour(figure.eye));
    for (const Morphel::Path &eye : figure.eyes) {
        painter.drawPath(path(eye));
    }
    painter.restore();
}

} // namespace MorphelPainter

// At least one slot, so that eviction in figure() always finds an entry to erase.
FigureCache::FigureCache(qsizetype capacity) : m_capacity(std::max<qsizetype>(capacity, 1)) {}

FigureCache &FigureCache::instance()
{
    static FigureCache cache;
    return cache;
}

QImage FigureCache::figure(const QString &seed, const QSizeF &logicalSize, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QSize pixels(int(std::ceil(logicalSize.width() * ratio)), int(std::ceil(logicalSize.height() * ratio)));
    if (pixels.isEmpty()) {
        return {};
    }
    // The ratio is part of the key because the image is tagged with it: 40 at ratio 2 and 80 at
    // ratio 1 are both 80 pixels but not interchangeable.
    const Key key{seed, pixels, ratio};
    if (auto found = m_images.find(key); found != m_images.end()) {
        found->used = ++m_clock;
        return found->image;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // Drawn in device pixels so that edges land on the device grid at any ratio.
        MorphelPainter::paint(painter, Morphel(seed), QSizeF(pixels));
    }
    // Set only after the painter has ended; set earlier, it would scale the painter's coordinates,
    // which are meant to be raw pixels.
    image.setDevicePixelRatio(ratio);
    ++m_drawn;
    if (m_images.size() >= m_capacity) {
        auto oldest = std::min_element(m_images.begin(), m_images.end(),
                                       [](const Slot &a, const Slot &b) { return a.used < b.used; });
        m_images.erase(oldest);
    }
    m_images.insert(key, Slot{image, ++m_clock});
    return image;
}

void FigureCache::clear() { m_images.clear(); }
