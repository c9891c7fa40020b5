/*
 * Turns a seed text into the shapes and colours of a figure, the same ones for the same seed and
 * options. The seed is normalised unless the options decline it, then hashed to 32 bits; each
 * trait is a number in [0, 1) derived from that hash and the trait's key, unless the options
 * supply a value for the key. The constructor takes the colours from two such numbers, lets the
 * layout make the geometry from the same hash, and converts the result into discs and outlines.
 * Because hash and key alone decide a number, the order in which traits are asked for does not
 * matter, but a change to normalising, hashing or a key changes existing figures.
 */
#include "PalloCore/Avatar/MorphelMath.h"

#include "PalloCore/Avatar/Morphel.h"
#include "PalloCore/Avatar/MorphelLayout.h"
#include "PalloCore/Common/Text.h"

#include <QByteArray>
#include <QHashFunctions>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <bit>
#include <cmath>

namespace {

// Indexed by the enumerator's number and parallel to allSilhouettes: silhouetteFromRawValue finds
// a position here and returns the entry at the same position there, so the orders must agree.
constexpr std::array<const char16_t *, 16> silhouetteNames = {
    u"round", u"organic",  u"boxy", u"capsule", u"nub",  u"cloud",  u"droplet", u"hexagon",
    u"sun",   u"triangle", u"egg",  u"bean",    u"pill", u"flower", u"diamond", u"star",
};

bool isCased(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASED); }
bool isCaseIgnorable(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }

// Whether the capital sigma occupying units [at, next) of `units` ends a word.
bool isFinalSigma(const UChar *units, int32_t at, int32_t next, int32_t length)
{
    // A final sigma needs a cased letter before it and none after it, with case-ignorable
    // characters such as apostrophes skipped on both sides. The last letter of "ΟΔΟΣ" qualifies; a
    // lone "Σ" does not, as nothing cased precedes it.
    bool casedBefore = false;
    for (int32_t i = at; i > 0;) {
        UChar32 c;
        U16_PREV(units, 0, i, c);
        if (isCaseIgnorable(c))
            continue;
        casedBefore = isCased(c);
        break;
    }
    if (!casedBefore)
        return false;
    for (int32_t i = next; i < length;) {
        UChar32 c;
        U16_NEXT(units, i, length, c);
        if (isCaseIgnorable(c))
            continue;
        return !isCased(c);
    }
    return true;
}

// Appends the full lower-case mapping of every scalar of a run that holds no capital sigma (the
// only mapping of the root locale that depends on context).
void appendLowercased(const UChar *units, int32_t length, QString &out)
{
    if (length == 0)
        return;
    // Lower-casing can lengthen text ("İ" becomes two units), so there is room for three units per
    // unit. Should that not do, ICU reports the size needed and the second call uses it.
    QString buffer(qsizetype(length) * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects the root locale, so the result does not vary with the user's
    // language; Turkish rules would map "I" differently and change the hash.
    int32_t written = u_strToLower(reinterpret_cast<UChar *>(buffer.data()), int32_t(buffer.size()), units,
                                   length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(written);
        status = U_ZERO_ERROR;
        written = u_strToLower(reinterpret_cast<UChar *>(buffer.data()), int32_t(buffer.size()), units,
                               length, "", &status);
    }
    if (U_FAILURE(status)) {
        // Not reached for valid arguments; keep the text rather than lose it.
        out.append(QStringView(reinterpret_cast<const char16_t *>(units), length));
        return;
    }
    out.append(QStringView(buffer).first(written));
}

} // namespace

// --- Silhouette names and hashing -------------------------------------------------------------

const std::array<Morphel::Silhouette, 16> Morphel::allSilhouettes = {
    Silhouette::round, Silhouette::organic,  Silhouette::boxy,    Silhouette::capsule,
    Silhouette::nub,   Silhouette::cloud,    Silhouette::droplet, Silhouette::hexagon,
    Silhouette::sun,   Silhouette::triangle, Silhouette::egg,     Silhouette::bean,
    Silhouette::pill,  Silhouette::flower,   Silhouette::diamond, Silhouette::star,
};

QString Morphel::rawValue(Silhouette silhouette)
{
    return QString::fromUtf16(silhouetteNames[static_cast<size_t>(silhouette)]);
}

std::optional<Morphel::Silhouette> Morphel::silhouetteFromRawValue(const QString &rawValue)
{
    for (size_t i = 0; i < silhouetteNames.size(); ++i) {
        if (rawValue == QStringView(silhouetteNames[i]))
            return allSilhouettes[i];
    }
    return std::nullopt;
}

size_t qHash(Morphel::Silhouette silhouette, size_t seed) noexcept
{
    return qHash(QStringView(silhouetteNames[static_cast<size_t>(silhouette)]), seed);
}

size_t qHash(Morphel::Plate plate, size_t seed) noexcept { return qHash(static_cast<int>(plate), seed); }

size_t qHash(Morphel::Roster roster, size_t seed) noexcept { return qHash(static_cast<int>(roster), seed); }

// --- Segments ---------------------------------------------------------------------------------

int Morphel::Segment::payloadCount() const
{
    switch (kind) {
    case Kind::move:
    case Kind::line:
        return 2;
    case Kind::horizontal:
    case Kind::vertical:
        return 1;
    case Kind::quad:
        return 4;
    case Kind::cubic:
        return 6;
    case Kind::close:
        return 0;
    }
    return 0;
}

// Compares just the values that the kind uses, so leftovers in the unused slots do not make two
// segments differ.
bool operator==(const Morphel::Segment &a, const Morphel::Segment &b)
{
    if (a.kind != b.kind)
        return false;
    const int count = a.payloadCount();
    for (int i = 0; i < count; ++i) {
        if (a.values[size_t(i)] != b.values[size_t(i)])
            return false;
    }
    return true;
}

// --- Seed -------------------------------------------------------------------------------------

bool Morphel::isSeedWhitespace(char32_t c)
{
    // The same set that JavaScript's trim removes: U+FEFF is in it, U+0085 is not. Adding or
    // removing a character changes the hash of seeds that begin or end with it.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

QString Morphel::lowercasedWithFinalSigma(const QString &text)
{
    const auto *units = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = int32_t(text.size());
    QString out;
    out.reserve(text.size());
    int32_t runStart = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U16_NEXT(units, i, length, c);
        if (c != 0x03A3)
            continue;
        // The run before the sigma is flushed first to keep the order: "ΟΔΟΣ" gives "οδο", then
        // "ς". The sigma test reads the original units, not the lowered output.
        appendLowercased(units + runStart, at - runStart, out);
        out.append(QChar(isFinalSigma(units, at, i, length) ? 0x03C2 : 0x03C3));
        runStart = i;
    }
    appendLowercased(units + runStart, length - runStart, out);
    return out;
}

QString Morphel::normalizedSeed(const QString &seed)
{
    // Composing first makes a letter typed with a separate accent equal to its single-character
    // form, so both hash alike.
    const QString composed = Text::nfc(seed);
    // Every member of the set is in the BMP, so trimming by UTF-16 unit is exact.
    qsizetype begin = 0;
    qsizetype end = composed.size();
    while (begin < end && isSeedWhitespace(composed.at(begin).unicode()))
        ++begin;
    while (end > begin && isSeedWhitespace(composed.at(end - 1).unicode()))
        --end;
    return lowercasedWithFinalSigma(composed.sliced(begin, end - begin));
}

std::uint32_t Morphel::mix(std::uint32_t state, std::string_view bytes)
{
    for (const char byte : bytes)
        state = std::rotl((state ^ static_cast<unsigned char>(byte)) * 0xcc9e2d51u, 13);
    return state;
}

std::uint32_t Morphel::seedHash(const QString &seed, bool normalize)
{
    const QString text = normalize ? normalizedSeed(seed) : seed;
    // The length counts UTF-16 units of the text after normalising, while the bytes mixed in are
    // UTF-8: "é" counts as 1 but contributes two bytes.
    const std::uint32_t start = static_cast<std::uint32_t>(text.size()) ^ 0x6a09e667u;
    const QByteArray utf8 = text.toUtf8();
    return mix(start, std::string_view(utf8.constData(), size_t(utf8.size())));
}

double Morphel::unit(std::string_view key, std::uint32_t seed, const Traits &traits)
{
    if (!traits.isEmpty()) {
        const auto found = traits.constFind(QString::fromUtf8(key.data(), qsizetype(key.size())));
        if (found != traits.constEnd()) {
            const double v = found.value();
            if (v > 0 && v < 1)
                return v;
            // Held just below 1 so that intTrait cannot step past its highest value: with four
            // choices, 0.999999 * 4 floors to 3, where 1 would give 4.
            if (v >= 1)
                return 0.999999;
            return 0; // v <= 0 or not a number
        }
    }
    // One mixing step with the byte 0xFF separates seed from key. That byte does not occur in
    // UTF-8, so it cannot be mistaken for part of the seed text.
    std::uint32_t h = mix(std::rotl((seed ^ 0xFFu) * 0xcc9e2d51u, 13), key);
    // These steps spread the influence of the last key bytes over the whole word, since mix alone
    // leaves them little diffused.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    // Dividing by 2^32 keeps even the largest hash below 1.
    return double(h) / 4294967296.0;
}

int Morphel::intTrait(std::string_view key, int lowest, int highest, std::uint32_t seed, const Traits &traits)
{
    const int count = highest - lowest + 1;
    // Both ends are included. From 2 to 5 there are four choices, and a unit of 0.6 gives
    // floor(2.4) = 2, hence 4. Expects highest to be no less than lowest.
    return lowest + static_cast<int>(std::floor(unit(key, seed, traits) * count));
}

// --- Arithmetic -------------------------------------------------------------------------------

double Morphel::lerp(double a, double b, double u) { return a + (b - a) * u; }

// Maps [0, 1) to [-1, 1): 0.25 becomes -0.5.
double Morphel::spread(double u) { return (u + u) - 1; }

double Morphel::round2(double x)
{
    // Halves go up, towards positive infinity, for both signs: 0.125 gives 0.13 and -0.125 gives
    // -0.12.
    const double rounded = std::floor(x * 100 + 0.5) / 100;
    return rounded == 0 ? 0.0 : rounded;
}

// --- The figure -------------------------------------------------------------------------------

Morphel::Morphel(const QString &seed) : Morphel(seed, Options{}) {}

Morphel::Morphel(const QString &seed, const Options &options)
{
    const std::uint32_t seedValue = seedHash(seed, options.normalize);
    const Traits &traits = options.traits;
    // An explicit hue is used as given, in degrees. A "hue" trait is instead a fraction of the
    // circle, so 0.5 there means 180.
    const double hue = options.hue ? *options.hue : lerp(0, 360, unit("hue", seedValue, traits));
    const double tone = options.tone ? *options.tone : unit("tone", seedValue, traits);
    const Colours colour = colours(hue, tone);
    // The layout receives the same hash and traits, so a supplied trait value also reaches the
    // geometry.
    const MorphelLayout layout(seedValue, traits, options.roster);

    plate = quantised(colour.plate);
    head = quantised(colour.head);
    eye = quantised(colour.eye);

    discs.reserve(layout.petals.size());
    for (const Disc &petal : layout.petals)
        discs.append(Disc{round2(petal.cx), round2(petal.cy), round2(petal.r)});

    outlines.reserve(1 + layout.extra.size());
    // The body outline comes first and the layout's extra outlines follow, so index 0 is the body.
    outlines.append(bodyOutline(layout.body, layout.silhouette));
    outlines.append(layout.extra);

    eyes.reserve(layout.eyes.size());
    for (const MorphelEye &e : layout.eyes)
        eyes.append(superellipsePath(e.cx, e.cy, e.rx, e.ry, e.n, e.rot));

    silhouette = layout.silhouette;
}
