#pragma once

#include "Pallo/Theme/BannerStyle.h"

#include <QColor>
#include <QString>

#include <array>

// The two appearances a colour resolves for. Every appearance that is not dark resolves light.
enum class ColorScheme { light, dark };

// One sRGB colour: red, green and blue 0–255, alpha 0–1.
struct Rgba {
    int red = 0;
    int green = 0;
    int blue = 0;
    double alpha = 1.0;

    QColor toColor() const;
    friend constexpr bool operator==(const Rgba &, const Rgba &) = default;
};

// A colour token: a dark value and a light value; constant, usable from any thread.
struct DynamicColor {
    Rgba dark;
    Rgba light;

    QColor resolve(ColorScheme scheme) const
    {
        return (scheme == ColorScheme::dark ? dark : light).toColor();
    }
    friend constexpr bool operator==(const DynamicColor &, const DynamicColor &) = default;
};

// The panel's colour tokens. Views name them for their roles; nothing else holds a colour.
namespace Palette {

inline constexpr Rgba white(double alpha = 1.0) { return {255, 255, 255, alpha}; }
inline constexpr Rgba black(double alpha = 1.0) { return {0, 0, 0, alpha}; }

inline constexpr DynamicColor textPrimary{white(0.92), black(0.90)};
inline constexpr DynamicColor textSecondary{white(0.64), black(0.62)};
inline constexpr DynamicColor textTertiary{white(0.28), black(0.30)};
inline constexpr DynamicColor accent{{141, 170, 255}, {49, 93, 203}};
inline constexpr DynamicColor focusRing{{141, 170, 255, 0.40}, {49, 93, 203, 0.40}};
inline constexpr DynamicColor accentSoft{{141, 170, 255, 0.18}, {49, 93, 203, 0.18}};
inline constexpr DynamicColor accentBorder{{141, 170, 255, 0.35}, {49, 93, 203, 0.35}};
inline constexpr DynamicColor selectionFill{{141, 170, 255, 0.18}, {49, 93, 203, 0.10}};
inline constexpr DynamicColor hoverFill{white(0.05), black(0.04)};
inline constexpr DynamicColor hairline{white(0.08), black(0.08)};
inline constexpr DynamicColor hairlineStrong{white(0.20), black(0.20)};
inline constexpr DynamicColor surface{{23, 26, 33}, {245, 247, 252}};
inline constexpr DynamicColor panelTint{{17, 20, 27, 0.48}, {245, 247, 252, 0.60}};
// The opaque ground under `panelTint`: Linux has no blurred backdrop. Chosen so that the tint over
// it gives `surface` exactly (dark: 0.48 × #11141b + 0.52 × #1c1f26 = #171a21; light: equal).
inline constexpr DynamicColor panelBase{{28, 31, 38}, {245, 247, 252}};
inline constexpr DynamicColor panelEdgeHighlight{white(0.06), white(0.60)};
inline constexpr DynamicColor cardFill{{32, 36, 45}, white()};
inline constexpr DynamicColor cardBorder{white(0.08), black(0.06)};
inline constexpr DynamicColor cardBorderStrong{white(0.20), black(0.20)};
inline constexpr DynamicColor cardShadow{black(0), black(0.06)};
inline constexpr DynamicColor cardShadowSoft{black(0), black(0.04)};
inline constexpr DynamicColor keycapFill{{42, 47, 58}, {233, 237, 245}};
inline constexpr DynamicColor keycapBorder{white(0.12), black(0.12)};
inline constexpr DynamicColor keycapEdge{black(0.20), black(0.14)};
inline constexpr DynamicColor photoScrim{black(0.60), black(0.60)};
// Dims the screen under an overlay (the actions palette, a confirmation card).
inline constexpr DynamicColor overlayScrim{black(0.35), black(0.35)};
inline constexpr DynamicColor success{{108, 217, 189}, {46, 158, 122}};
inline constexpr DynamicColor warning{{242, 193, 78}, {185, 136, 14}};
inline constexpr DynamicColor danger{{255, 140, 145}, {191, 53, 69}};

// The circle (tag) palette, all opaque: blue, teal, amber, rose, violet, pink, green, ochre, grey,
// sky. A circle's stored colour index addresses it.
inline constexpr std::array<DynamicColor, 10> circleColors{{
    {{99, 184, 242}, {31, 111, 184}},
    {{107, 217, 189}, {20, 128, 106}},
    {{250, 194, 115}, {154, 106, 11}},
    {{237, 138, 158}, {185, 58, 86}},
    {{186, 158, 242}, {101, 64, 190}},
    {{250, 168, 227}, {168, 58, 144}},
    {{158, 199, 138}, {70, 122, 50}},
    {{242, 217, 117}, {128, 102, 16}},
    {{163, 163, 163}, {88, 88, 88}},
    {{133, 207, 237}, {17, 112, 143}},
}};

// The colour index 0–9 of a circle name: the first 8 hex digits of the name's FNV-1a 64 hash,
// modulo 10. The name is hashed exactly as given (no trimming, no case folding).
int circleColorIndex(const QString &name);
// The palette position of any integer, negative ones included: ((index mod 10) + 10) mod 10.
int circlePaletteIndex(int index);
// The palette entry for any integer: circleColors[circlePaletteIndex(index)].
const DynamicColor &circleColor(int index);

// The status dot of a banner: info is the secondary text colour, not the accent.
const DynamicColor &bannerDot(BannerStyle style);

} // namespace Palette
