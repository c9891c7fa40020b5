#include "Pallo/Views/SymbolIcon.h"

#include "Pallo/Theme/Symbols.h"

#include <QIcon>
#include <QPainter>
#include <QQuickWindow>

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
    QImage image = icon.pixmap(pixels, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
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
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = int(std::round(side * ratio));
    const QImage image = render(m_name, QSize(pixels, pixels), m_color);
    if (image.isNull()) {
        return;
    }
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
