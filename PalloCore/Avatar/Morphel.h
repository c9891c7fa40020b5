#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct MorphelBody;

// The generated figure of a person without a photo: a body, sometimes extra discs or a tip, and two
// eyes on a pale plate, all in a 100 x 100 box (origin top left, y down). Computed from a seed
// string alone and identical on every machine: IEEE double arithmetic in a fixed evaluation order,
// no fused multiply-add (this folder builds with -ffp-contract=off), glibc's sincos. Every stored
// coordinate and radius is rounded to hundredths (never -0); every colour channel is k / 255.
//
// A plain value: every operation is a pure function, callable from any thread.
struct Morphel {
    // --- Value types ---------------------------------------------------------------------------

    enum class Silhouette {
        round,
        organic,
        boxy,
        capsule,
        nub,
        cloud,
        droplet,
        hexagon,
        sun,
        triangle,
        egg,
        bean,
        pill,
        flower,
        diamond,
        star,
    };
    // Every silhouette, in declaration order.
    static const std::array<Silhouette, 16> allSilhouettes;
    // The raw value: the case name ("round" ... "star").
    static QString rawValue(Silhouette silhouette);
    // The silhouette whose raw value is `rawValue`; nothing for any other string.
    static std::optional<Silhouette> silhouetteFromRawValue(const QString &rawValue);

    // The shape of the background plate of the SVG document; a figure does not store it.
    enum class Plate { none, square, circle, squircle };
    // The silhouette table: `gen2` the ten basic silhouettes, `pallo` also the six later ones.
    enum class Roster { gen2, pallo };

    struct RGB {
        double red = 0;
        double green = 0;
        double blue = 0;
        // "#rrggbb", lower-case; each channel is round(channel x 255), halves away from zero.
        QString hex() const;
        friend bool operator==(const RGB &, const RGB &) = default;
    };

    struct Disc {
        double cx = 0;
        double cy = 0;
        double r = 0;
        friend bool operator==(const Disc &, const Disc &) = default;
    };

    // One command of a path with absolute coordinates, read like SVG path data.
    struct Segment {
        enum class Kind : std::uint8_t { move, line, horizontal, vertical, quad, cubic, close };
        Kind kind = Kind::close;
        // The payload in order (x y; x; y; x1 y1 x y; x1 y1 x2 y2 x y); unused entries are 0.
        std::array<double, 6> values{};

        static Segment move(double x, double y) { return {Kind::move, {x, y}}; }
        static Segment line(double x, double y) { return {Kind::line, {x, y}}; }
        static Segment horizontal(double x) { return {Kind::horizontal, {x}}; }
        static Segment vertical(double y) { return {Kind::vertical, {y}}; }
        static Segment quad(double x1, double y1, double x, double y) { return {Kind::quad, {x1, y1, x, y}}; }
        static Segment cubic(double x1, double y1, double x2, double y2, double x, double y)
        {
            return {Kind::cubic, {x1, y1, x2, y2, x, y}};
        }
        static Segment close() { return {Kind::close, {}}; }

        // How many of `values` the kind uses: 2, 2, 1, 1, 4, 6, 0.
        int payloadCount() const;
        // Same kind and equal payloads; unused entries are not compared.
        friend bool operator==(const Segment &a, const Segment &b);
    };
    using Path = QList<Segment>;

    // Trait overrides: a present key replaces that trait's unit value (clamped to [0, 1)).
    using Traits = QHash<QString, double>;

    struct Options {
        Roster roster = Roster::pallo;
        bool normalize = true;
        // Degrees; drawn from the seed when absent, used unchanged when present.
        std::optional<double> hue;
        // In [0, 1), picks the head's lightness and chroma; drawn from the seed when absent.
        std::optional<double> tone;
        Traits traits;
        friend bool operator==(const Options &, const Options &) = default;
    };

    // --- The figure ----------------------------------------------------------------------------

    Silhouette silhouette = Silhouette::round;
    RGB plate;
    RGB head;
    RGB eye;
    QList<Disc> discs;
    // First the body outline, then any extra shape (the droplet's tip); filled with `head`.
    QList<Path> outlines;
    // Exactly two closed paths, left eye first; filled with `eye`.
    QList<Path> eyes;

    // The figure of a person's avatar: roster pallo, normalised seed, hue and tone from the seed.
    explicit Morphel(const QString &seed);
    // Never fails: out-of-range overrides are clamped; an explicit hue or tone is used as given.
    Morphel(const QString &seed, const Options &options);

    friend bool operator==(const Morphel &, const Morphel &) = default;

    // The self-contained SVG document of the figure on `plate`: no whitespace between elements,
    // shortest numbers, six-digit colours.
    QString svg(Plate plate) const;

    // --- Seed and traits -----------------------------------------------------------------------

    // NFC, then trimmed of the seed white-space set, then lower-cased with the final-sigma rule.
    static QString normalizedSeed(const QString &seed);
    // The seed white-space set: U+0009-000D, U+0020, U+00A0, U+1680, U+2000-200A, U+2028, U+2029,
    // U+202F, U+205F, U+3000, U+FEFF (not U+0085).
    static bool isSeedWhitespace(char32_t c);
    // Each scalar replaced by its full lower-case mapping; U+03A3 becomes U+03C2 at the end of a
    // word (a cased scalar before it, no cased scalar after it, case-ignorable scalars skipped)
    // and U+03C3 otherwise.
    static QString lowercasedWithFinalSigma(const QString &text);
    // (UTF-16 length XOR 0x6a09e667) with the UTF-8 bytes of the (normalised) string mixed in.
    static std::uint32_t seedHash(const QString &seed, bool normalize);
    // h = rotl32((h ^ byte) * 0xcc9e2d51, 13) for every byte, in order.
    static std::uint32_t mix(std::uint32_t state, std::string_view bytes);
    // The unit value in [0, 1) of the trait `key` (UTF-8 bytes), or its clamped override.
    static double unit(std::string_view key, std::uint32_t seed, const Traits &traits);
    // lowest + floor(unit(key) x count), in lowest...highest.
    static int intTrait(std::string_view key, int lowest, int highest, std::uint32_t seed,
                        const Traits &traits);

    // --- Arithmetic conventions ----------------------------------------------------------------

    // a + (b - a) * u.
    static double lerp(double a, double b, double u);
    // 2u - 1, computed as (u + u) - 1.
    static double spread(double u);
    // floor(x * 100 + 0.5) / 100, with +0 for a zero result.
    static double round2(double x);

    // --- Silhouettes and paths -----------------------------------------------------------------

    // The gen2 silhouette for the unit value `v` of the key "shape".
    static Silhouette weightedSilhouette(double v);
    static Path bodyOutline(const MorphelBody &body, Silhouette silhouette);
    // The closed superellipse through (cx +- rx, cy) and (cx, cy +- ry), rotated by `rot` degrees,
    // as four cubics; control factor min((exp2(-1/n) * 8 - 4) / 3, 1).
    static Path superellipsePath(double cx, double cy, double rx, double ry, double n, double rot);
    // The same with the control factor `k` given directly.
    static Path superellipsePathWithFactor(double cx, double cy, double rx, double ry, double k, double rot);
    // The closed uniform Catmull-Rom spline through one point per radius factor.
    static Path blobPath(const QList<double> &radii, double cx, double cy, double rx, double ry, double rot);
    struct Point {
        double x = 0;
        double y = 0;
    };
    // A polygon whose corners are replaced by quadratic curves; `round` in (0, 1) sets how far
    // along each edge the curves reach. Requires at least one corner.
    static Path roundedPolygonPath(const QList<Point> &corners, double round);

    // --- Colours -------------------------------------------------------------------------------

    struct Oklch {
        double L = 0;
        double C = 0;
        double H = 0;
        friend bool operator==(const Oklch &, const Oklch &) = default;
    };
    struct LinearRGB {
        double r = 0;
        double g = 0;
        double b = 0;
        friend bool operator==(const LinearRGB &, const LinearRGB &) = default;
    };
    struct ToneRow {
        double below;
        double L;
        double C;
    };
    static const std::array<ToneRow, 6> toneTable;
    // The head's (L, C) for `tone`: the first row whose bound exceeds it; row 1 for 1, more or NaN.
    static ToneRow toneRow(double tone);

    // Unclamped linear sRGB of an OKLCH colour.
    static LinearRGB oklchToLinear(const Oklch &colour);
    // Linear sRGB in [0, 1]: chroma bisected into the gamut when needed, then clamped.
    static LinearRGB toLinearSRGB(const Oklch &colour);
    static double relativeLuminance(const LinearRGB &colour);
    // The WCAG 2 contrast ratio, at least 1.
    static double contrastRatio(const LinearRGB &a, const LinearRGB &b);
    // `foreground` with its lightness moved until it reaches `minimum` contrast with `background`;
    // black or white when no lightness does.
    static Oklch ensureContrast(const Oklch &foreground, const Oklch &background, double minimum);
    // The eight-bit sRGB code of a linear channel in [0, 1].
    static int encodeSRGB(double channel);

    // The three colours of a figure before quantisation.
    struct Colours {
        Oklch plate;
        Oklch head;
        Oklch eye;
        friend bool operator==(const Colours &, const Colours &) = default;
    };
    // Plate (0.965, 0.01, hue); head from the tone table, made to stand out from a dark surround
    // (1.5) and from the plate (1.25); eye dark on a light head, light on a dark one (4.5).
    static Colours colours(double hue, double tone);
    // Gamut-mapped, encoded and stored as k / 255 per channel.
    static RGB quantised(const Oklch &colour);

    // --- SVG -----------------------------------------------------------------------------------

    static QString pathData(const Path &path);
    // The plate's path element, or an empty string for Plate::none.
    static QString plateElement(Plate plate, const RGB &colour);
    // Integers without a decimal point ("50", "0" for -0); otherwise the shortest text that reads
    // back as the same double ("77.61").
    static QString svgNumber(double value);
};

size_t qHash(Morphel::Silhouette silhouette, size_t seed = 0) noexcept;
size_t qHash(Morphel::Plate plate, size_t seed = 0) noexcept;
size_t qHash(Morphel::Roster roster, size_t seed = 0) noexcept;
