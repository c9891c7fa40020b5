#pragma once

#include "PalloCore/Avatar/Morphel.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

class QPainter;

// Draws a generated figure (Morphel) into any box: its discs and outlines in the head colour, then
// its eyes in the eye colour, fitted with the aspect kept and centred into the box less a margin
// of 5 % of the box's smaller side, whatever box its coordinates were made for. No plate, stroke
// or background. Pure functions; any thread.
namespace MorphelPainter {

// One path of the figure. A horizontal or vertical segment measures its missing coordinate from
// the current point, or from 0 before any.
QPainterPath path(const Morphel::Path &segments);

// The union of the bounds of every disc, outline and eye; nothing when the figure has no shape.
std::optional<QRectF> bounds(const Morphel &figure);

// The map from figure coordinates into `canvas`; nothing when the bounds have no area (nothing is
// drawn then).
std::optional<QTransform> fit(const QRectF &bounds, const QSizeF &canvas);

// Draws `figure` into the rectangle (0, 0) to `canvas` of `painter`'s coordinates.
void paint(QPainter &painter, const Morphel &figure, const QSizeF &canvas);

} // namespace MorphelPainter

// The figures already drawn, keyed by seed and pixel size, so that a list redraws its avatars from
// images instead of building every figure again on every frame. Bounded: the least recently used
// figure goes first. Main thread (one per process).
class FigureCache {
public:
    static constexpr qsizetype defaultCapacity = 400;

    explicit FigureCache(qsizetype capacity = defaultCapacity);
    static FigureCache &instance();

    // The figure of `seed` drawn into `logicalSize` at `devicePixelRatio`: an image of the device
    // pixel size, transparent where no shape is, tagged with the ratio.
    QImage figure(const QString &seed, const QSizeF &logicalSize, qreal devicePixelRatio);

    qsizetype count() const { return m_images.size(); }
    // How many figures were drawn rather than found (for tests and benchmarks).
    qsizetype drawn() const { return m_drawn; }
    void clear();

private:
    struct Key {
        QString seed;
        QSize pixels;
        qreal ratio = 1;
        friend bool operator==(const Key &, const Key &) = default;
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.seed, key.pixels.width(), key.pixels.height(), key.ratio); }

    struct Slot {
        QImage image;
        quint64 used = 0;
    };

    const qsizetype m_capacity;
    QHash<Key, Slot> m_images;
    quint64 m_clock = 0;
    qsizetype m_drawn = 0;
};
