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

// Every colour token, once: X(name, dark value, light value). Palette defines them, and Theme
// gives each a QML property of the same name.
#define PALLO_COLOR_TOKENS(X) \
    X(textPrimary, white(0.92), black(0.90)) \
    X(textSecondary, white(0.64), black(0.62)) \
    X(textTertiary, white(0.28), black(0.30)) \
    X(accent, rgb(141, 170, 255), rgb(49, 93, 203)) \
    /* The accent, dense enough that a focus mark stands 3:1 against every ground it is drawn on */ \
    /* (card, surface, key cap): 0.70 over the dark grounds, 0.80 over the light ones. */ \
    X(focusRing, rgb(141, 170, 255, 0.70), rgb(49, 93, 203, 0.80)) \
    X(accentSoft, rgb(141, 170, 255, 0.18), rgb(49, 93, 203, 0.18)) \
    X(accentBorder, rgb(141, 170, 255, 0.35), rgb(49, 93, 203, 0.35)) \
    X(selectionFill, rgb(141, 170, 255, 0.18), rgb(49, 93, 203, 0.10)) \
    X(hoverFill, white(0.05), black(0.04)) \
    X(hairline, white(0.08), black(0.08)) \
    X(hairlineStrong, white(0.20), black(0.20)) \
    X(surface, rgb(23, 26, 33), rgb(245, 247, 252)) \
    X(panelTint, rgb(17, 20, 27, 0.48), rgb(245, 247, 252, 0.60)) \
    /* The opaque ground under `panelTint`: Linux has no blurred backdrop. Chosen so that the tint over */ \
    /* it gives `surface` exactly (dark: 0.48 × #11141b + 0.52 × #1c1f26 = #171a21; light: equal). */ \
    X(panelBase, rgb(28, 31, 38), rgb(245, 247, 252)) \
    X(panelEdgeHighlight, white(0.06), white(0.60)) \
    X(cardFill, rgb(32, 36, 45), white()) \
    X(cardBorder, white(0.08), black(0.06)) \
    X(cardBorderStrong, white(0.20), black(0.20)) \
    X(cardShadow, black(0), black(0.06)) \
    X(cardShadowSoft, black(0), black(0.04)) \
    X(keycapFill, rgb(42, 47, 58), rgb(233, 237, 245)) \
    X(keycapBorder, white(0.12), black(0.12)) \
    X(keycapEdge, black(0.20), black(0.14)) \
    X(photoScrim, black(0.60), black(0.60)) \
    /* Dims the screen under an overlay (the actions palette, a confirmation card). */ \
    X(overlayScrim, black(0.35), black(0.35)) \
    X(success, rgb(108, 217, 189), rgb(46, 158, 122)) \
    X(warning, rgb(242, 193, 78), rgb(185, 136, 14)) \
    X(danger, rgb(255, 140, 145), rgb(191, 53, 69))

// The panel's colour tokens. Views name them for their roles; nothing else holds a colour.
namespace Palette {

inline constexpr Rgba white(double alpha = 1.0) { return {255, 255, 255, alpha}; }
inline constexpr Rgba black(double alpha = 1.0) { return {0, 0, 0, alpha}; }
inline constexpr Rgba rgb(int red, int green, int blue, double alpha = 1.0) { return {red, green, blue, alpha}; }

#define PALLO_DEFINE_COLOR_TOKEN(name, darkValue, lightValue) inline constexpr DynamicColor name{darkValue, lightValue};
PALLO_COLOR_TOKENS(PALLO_DEFINE_COLOR_TOKEN)
#undef PALLO_DEFINE_COLOR_TOKEN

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
