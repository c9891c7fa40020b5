#include "Pallo/Views/AvatarView.h"

#include "Pallo/Theme/Theme.h"
#include "Pallo/Views/MorphelPainter.h"
#include "PalloCore/Avatar/Morphel.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {

// The contrast a figure's body needs with the panel to show: that of graphics that must be seen
// (WCAG 2's 3:1 for non-text contrast).
constexpr double kFigureContrast = 3.0;

double relativeLuminance(const QColor &colour)
{
    const auto linear = [](float c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor colour(const Morphel::RGB &rgb) { return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)); }

} // namespace

AvatarView::AvatarView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(Theme::instance(), &Theme::linesChanged, this, [this] { update(); });
    connect(Theme::instance(), &Theme::schemeChanged, this, [this] { update(); });
}

void AvatarView::setImageData(const QByteArray &data)
{
    if (data == m_imageData) {
        return;
    }
    m_imageData = data;
    // Decoded when next drawn, at the size drawn. Data that is no image is no photo.
    m_photo = QImage();
    m_photoSide = -1;
    update();
    Q_EMIT imageDataChanged();
}

void AvatarView::setName(const QString &name)
{
    if (name == m_name) {
        return;
    }
    m_name = name;
    const Morphel figure(name);
    m_figureHead = colour(figure.head);
    m_figurePlate = colour(figure.plate);
    update();
    Q_EMIT nameChanged();
}

void AvatarView::setAvatarSize(qreal size)
{
    if (size == m_size) {
        return;
    }
    m_size = size;
    setImplicitSize(size, size);
    Q_EMIT sizeChanged();
}

qreal AvatarView::devicePixelRatio(const QPainter *painter) const
{
    if (const QQuickWindow *w = window()) {
        return w->effectiveDevicePixelRatio();
    }
    return painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
}

void AvatarView::paint(QPainter *painter)
{
    const QSizeF box(width(), height());
    if (box.isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatio(painter);
    if (!photo(int(std::ceil(std::min(width(), height()) * ratio))).isNull()) {
        paintPhoto(*painter, ratio);
        return;
    }
    if (const std::optional<QColor> plate = plateUnderFigure()) {
        const qreal side = std::min(width(), height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(*plate);
        painter->drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
        painter->restore();
    }
    const QImage figure = FigureCache::instance().figure(m_name, box, ratio);
    painter->drawImage(QRectF(QPointF(0, 0), box), figure);
}

std::optional<QColor> AvatarView::plateUnderFigure() const
{
    const Theme &theme = *Theme::instance();
    if (!theme.dark() || !m_figureHead.isValid() || contrast(m_figureHead, theme.panelBase()) >= kFigureContrast) {
        return std::nullopt;
    }
    return m_figurePlate;
}

const QImage &AvatarView::photo(int side) const
{
    if (m_photoSide >= 0 && (side < 0 || side == m_photoSide))
        return m_photo;
    m_photoSide = std::max(side, 0);
    if (m_imageData.isEmpty()) {
        m_photo = QImage();
        return m_photo;
    }
    QBuffer buffer;
    buffer.setData(m_imageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (side > 0 && size.isValid() && !size.isEmpty() && std::min(size.width(), size.height()) > side) {
        const qreal scale = qreal(side) / std::min(size.width(), size.height());
        reader.setScaledSize(QSize(std::max(side, int(std::ceil(size.width() * scale))),
                                   std::max(side, int(std::ceil(size.height() * scale)))));
    }
    m_photo = reader.read();
    return m_photo;
}

void AvatarView::paintPhoto(QPainter &painter, qreal ratio) const
{
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    // The photo covers the square, its overflow cut by the circle.
    const QSizeF source = m_photo.size();
    const qreal scale = std::max(side / source.width(), side / source.height());
    const QSizeF drawn = source * scale;
    const QPointF target(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A textured ellipse rather than a clip: its edge is antialiased like the ring over it.
    QBrush photo(m_photo);
    photo.setTransform(QTransform(scale, 0, 0, scale, target.x(), target.y()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(photo);
    painter.drawEllipse(circle);

    const qreal line = Theme::instance()->pixel(ratio);
    painter.setPen(QPen(Theme::instance()->hairlineColor(), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    painter.restore();
}
