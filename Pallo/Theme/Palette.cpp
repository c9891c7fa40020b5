/*
 * Turns colour tokens into QColor values and maps circle names, stored indexes and banner styles
 * to entries of the header's constant tables, so the references handed out stay valid for the
 * whole run.
 */
#include "Pallo/Theme/Palette.h"

#include "PalloCore/Common/Hashing.h"

QColor Rgba::toColor() const
{
    QColor color(red, green, blue);
    color.setAlphaF(float(alpha));
    return color;
}

namespace Palette {

int circleColorIndex(const QString &name)
{
    const QString prefix = Hashing::fnv1a64Hex(name).left(8);
    bool ok = false;
    const quint64 value = prefix.toULongLong(&ok, 16);
    return ok ? int(value % circleColors.size()) : 0;
}

int circlePaletteIndex(int index)
{
    const int count = int(circleColors.size());
    // A C++ remainder keeps the sign of its dividend: -3 % 10 is -3, adding 10 gives 7, while 12
    // goes 2, 12, 2.
    return ((index % count) + count) % count;
}

const DynamicColor &circleColor(int index) { return circleColors[std::size_t(circlePaletteIndex(index))]; }

const DynamicColor &bannerDot(BannerStyle style)
{
    switch (style) {
    case BannerStyle::success:
        return success;
    case BannerStyle::warning:
        return warning;
    case BannerStyle::error:
        return danger;
    case BannerStyle::info:
        break;
    }
    return textSecondary;
}

} // namespace Palette
