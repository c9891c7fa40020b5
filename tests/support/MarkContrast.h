#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cmath>
#include <functional>

// How far a mark of the keyboard (a focus ring, a selection) stands out, measured from drawn pixels.
namespace MarkContrast {

// WCAG 2.x relative luminance of an sRGB colour.
inline double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// WCAG 2.x contrast ratio of two colours, 1 to 21.
inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the mark inside `box`: `marked` is drawn with the mark on the item, `before` and
// `after` with it on the items before and after it. A pixel belongs to the mark by as much as it
// differs from what both other drawings show there (so the neighbours' own marks do not count),
// measured as the contrast of the two colours. The mark's contrast is the one that at least `area`
// of its pixels reach: a mark must cover that much at that contrast.
inline double markContrast(const QImage &marked, const QImage &before, const QImage &after, const QRect &box, int area)
{
    QList<double> ratios;
    const QRect inside = box.intersected(marked.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb mark = marked.pixel(x, y);
            ratios.append(std::min(contrast(mark, before.pixel(x, y)), contrast(mark, after.pixel(x, y))));
        }
    }
    if (ratios.size() < area || area < 1) {
        return 1.0;
    }
    std::nth_element(ratios.begin(), ratios.begin() + (area - 1), ratios.end(), std::greater<double>());
    return ratios.at(area - 1);
}

} // namespace MarkContrast
