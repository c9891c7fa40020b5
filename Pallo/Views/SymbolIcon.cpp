/*
 * Looks a symbol up in the icon theme, draws it at device pixels and keeps only its coverage,
 * filled with the chosen colour. The setters schedule a repaint when a value really changes;
 * paint() then calls render() with the current name, colour and size, so no image is kept between
 * paints. render() is static and reads no item state, so it also works without an item.
 */
#include "Pallo/Views/SymbolIcon.h"

#include "Pallo/Theme/Symbols.h"

#include <QIcon>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

SymbolIcon::SymbolIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    Symbols::ensureFallbackTheme();
    setAntialiasing(true);
}

void SymbolIcon::setName(const QString &name)
{
    if (name != m_name) {
        m_name = name;
        update();
        Q_EMIT nameChanged();
    }
}

void SymbolIcon::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        update();
        Q_EMIT colorChanged();
    }
}

bool SymbolIcon::available() const
{
    const QString icon = Symbols::iconName(m_name);
    return !icon.isEmpty() && QIcon::hasThemeIcon(icon);
}

QImage SymbolIcon::render(const QString &name, const QSize &pixels, const QColor &color)
{
    const QString iconName = Symbols::iconName(name);
    if (iconName.isEmpty() || pixels.isEmpty()) {
        return {};
    }
    const QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull()) {
        return {};
    }
    // The size is already in device pixels, so a ratio of 1.0 keeps it from being scaled a second
    // time.
    QImage image = icon.pixmap(pixels, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    // An icon drawn faint as a whole (Adwaita draws "non-starred" at 35 % opacity) would come out
    // faint in any colour: its most opaque pixel counts as fully covered, so the colour asked for
    // is the colour drawn. Parts an icon draws fainter than its others stay so.
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            strongest = std::max(strongest, qAlpha(line[x]));
        }
    }
    // With a strongest alpha of 89, a pixel at 89 becomes 255 and one at 40 becomes 40 * 255 / 89
    // = 114. A fully transparent image is left out, as it would divide by zero.
    if (strongest > 0 && strongest < 255) {
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const auto lift = [strongest](int channel) { return std::min(255, channel * 255 / strongest); };
                // The format is premultiplied, so colour and alpha must grow by the same factor.
                line[x] = qRgba(lift(qRed(line[x])), lift(qGreen(line[x])), lift(qBlue(line[x])), lift(qAlpha(line[x])));
            }
        }
    }
    // Keep the icon's coverage, take the colour.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

void SymbolIcon::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0) {
        return;
    }
    // An item that is not in a window yet has no ratio to ask for.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = int(std::round(side * ratio));
    const QImage image = render(m_name, QSize(pixels, pixels), m_color);
    if (image.isNull()) {
        return;
    }
    // Centres the square: an item of 40 by 24 gives side 24 at x 8, y 0.
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
