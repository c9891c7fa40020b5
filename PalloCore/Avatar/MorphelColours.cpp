#include "PalloCore/Avatar/MorphelMath.h"

#include "PalloCore/Avatar/Morphel.h"

#include <cmath>

using MorphelMath::radians;
using MorphelMath::sinCos;

namespace {

bool inGamut(const Morphel::LinearRGB &c)
{
    const auto ok = [](double v) { return v >= -0.0001 && v <= 1.0001; }; // false for NaN
    return ok(c.r) && ok(c.g) && ok(c.b);
}

// Below 0 or not a number becomes 0, above 1 becomes 1.
double clampUnit(double v)
{
    if (!(v >= 0))
        return 0;
    return v > 1 ? 1 : v;
}

} // namespace

const std::array<Morphel::ToneRow, 6> Morphel::toneTable = {{
    {0.2, 0.86, 0.085},
    {0.36, 0.9, 0.028},
    {0.62, 0.73, 0.135},
    {0.8, 0.62, 0.165},
    {0.93, 0.87, 0.16},
    {1.0, 0.34, 0.035},
}};

Morphel::ToneRow Morphel::toneRow(double tone)
{
    for (const ToneRow &row : toneTable) {
        if (row.below > tone)
            return row;
    }
    return toneTable.front();
}

Morphel::LinearRGB Morphel::oklchToLinear(const Oklch &colour)
{
    const auto sc = sinCos(radians(colour.H));
    const double a = colour.C * sc.cos;
    const double b = colour.C * sc.sin;
    const double L = colour.L;
    const double l1 = (L + a * 0.3963377774) + b * 0.2158037573;
    const double m1 = (L + a * -0.1055613458) + b * -0.0638541728;
    const double s1 = (L + a * -0.0894841775) + b * -1.291485548;
    const double l = l1 * (l1 * l1);
    const double m = m1 * (m1 * m1);
    const double s = s1 * (s1 * s1);
    return {
        (l * 4.0767416621 - m * 3.3077115913) + s * 0.2309699292,
        (m * 2.6097574011 + l * -1.2684380046) - s * 0.3413193965,
        s * 1.707614701 + (l * -0.0041960863 + m * -0.7034186147),
    };
}

Morphel::LinearRGB Morphel::toLinearSRGB(const Oklch &colour)
{
    LinearRGB linear = oklchToLinear(colour);
    if (!inGamut(linear)) {
        double low = 0;
        double high = colour.C;
        for (int i = 0; i < 12; ++i) {
            const double mid = (low + high) * 0.5;
            if (inGamut(oklchToLinear({colour.L, mid, colour.H})))
                low = mid;
            else
                high = mid;
        }
        linear = oklchToLinear({colour.L, low, colour.H});
    }
    return {clampUnit(linear.r), clampUnit(linear.g), clampUnit(linear.b)};
}

double Morphel::relativeLuminance(const LinearRGB &colour)
{
    return (colour.r * 0.2126 + colour.g * 0.7152) + colour.b * 0.0722;
}

double Morphel::contrastRatio(const LinearRGB &a, const LinearRGB &b)
{
    const double ya = relativeLuminance(a);
    const double yb = relativeLuminance(b);
    const double larger = ya > yb ? ya : yb;
    const double smaller = ya > yb ? yb : ya;
    return (larger + 0.05) / (smaller + 0.05);
}

Morphel::Oklch Morphel::ensureContrast(const Oklch &foreground, const Oklch &background, double minimum)
{
    const LinearRGB behind = toLinearSRGB(background);
    if (contrastRatio(toLinearSRGB(foreground), behind) >= minimum)
        return foreground;
    const double direction = background.L <= foreground.L ? 1 : -1;
    for (const double step : {direction * 0.02, direction * -0.02}) {
        double lightness = foreground.L;
        for (int i = 0; i < 60; ++i) {
            lightness = clampUnit(step + lightness);
            const Oklch candidate{lightness, foreground.C, foreground.H};
            if (contrastRatio(toLinearSRGB(candidate), behind) >= minimum)
                return candidate;
            if (lightness == 0 || lightness == 1)
                break;
        }
    }
    const Oklch black{0, 0, foreground.H};
    const Oklch white{1, 0, foreground.H};
    if (contrastRatio(toLinearSRGB(white), behind) > contrastRatio(toLinearSRGB(black), behind))
        return white;
    return black;
}

int Morphel::encodeSRGB(double channel)
{
    const double e =
        channel <= 0.0031308 ? channel * 12.92 : ::pow(channel, 0.4166666666666667) * 1.055 + (-0.055);
    const double k = std::floor(e * 255 + 0.5);
    // Channels outside [0, 1] only reach here through direct calls; keep the code in range.
    if (!(k >= 0))
        return 0;
    return k > 255 ? 255 : static_cast<int>(k);
}

Morphel::Colours Morphel::colours(double hue, double tone)
{
    const ToneRow row = toneRow(tone);
    const Oklch plate{0.965, 0.01, hue};
    const Oklch darkSurround{0.145, 0, 0};
    Oklch head = ensureContrast({row.L, row.C, hue}, darkSurround, 1.5);
    head = ensureContrast(head, plate, 1.25);
    const Oklch eyeStart = head.L >= 0.5 ? Oklch{0.17, 0.02, hue} : Oklch{0.97, 0.012, hue};
    return {plate, head, ensureContrast(eyeStart, head, 4.5)};
}

Morphel::RGB Morphel::quantised(const Oklch &colour)
{
    const LinearRGB linear = toLinearSRGB(colour);
    return {encodeSRGB(linear.r) / 255.0, encodeSRGB(linear.g) / 255.0, encodeSRGB(linear.b) / 255.0};
}
