#include "PalloCore/Avatar/MorphelMath.h"

#include "PalloCore/Avatar/MorphelLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

using MorphelMath::pi;
using MorphelMath::radians;
using MorphelMath::sinCos;
using Silhouette = Morphel::Silhouette;

namespace {

constexpr double twoPi = 2 * pi;

// A trait key followed by an index in decimal, such as "body.r0".
class IndexedKey {
public:
    IndexedKey(std::string_view prefix, int index)
    {
        std::memcpy(m_text, prefix.data(), prefix.size());
        const auto end = std::to_chars(m_text + prefix.size(), m_text + sizeof m_text, index).ptr;
        m_size = size_t(end - m_text);
    }
    operator std::string_view() const { return {m_text, m_size}; }

private:
    char m_text[40];
    size_t m_size = 0;
};

// The trait readers of one figure.
struct Reader {
    std::uint32_t seed;
    const Morphel::Traits &traits;

    double u(std::string_view key) const { return Morphel::unit(key, seed, traits); }
    int integer(std::string_view key, int lowest, int highest) const
    {
        return Morphel::intTrait(key, lowest, highest, seed, traits);
    }
};

double silhouetteScale(Silhouette silhouette)
{
    switch (silhouette) {
    case Silhouette::round:
        return 1.0;
    case Silhouette::organic:
        return 0.98;
    case Silhouette::boxy:
        return 0.86;
    case Silhouette::capsule:
        return 1.02;
    case Silhouette::nub:
        return 0.88;
    case Silhouette::cloud:
        return 0.78;
    case Silhouette::droplet:
        return 0.78;
    case Silhouette::hexagon:
        return 1.05;
    case Silhouette::sun:
        return 0.7;
    case Silhouette::triangle:
        return 1.15;
    case Silhouette::egg:
        return 0.98;
    case Silhouette::bean:
        return 0.95;
    case Silhouette::pill:
        return 1.0;
    case Silhouette::flower:
        return 0.7;
    case Silhouette::diamond:
        return 1.18;
    case Silhouette::star:
        return 1.22;
    }
    return 1.0;
}

// Discs at equal angles from `start` around the body's centre: the flower's petals, the sun's rays.
void appendRing(const MorphelBody &body, int count, double start, double distance, double radius,
                QList<Morphel::Disc> &petals)
{
    for (int i = 0; i < count; ++i) {
        const auto sc = sinCos(start + (i * twoPi) / count);
        petals.append({body.cx + distance * sc.cos, body.cy + distance * sc.sin, radius});
    }
}

// The droplet's pointed tip above the body, its base on the tangent points of the body ellipse.
Morphel::Path dropletTip(const Reader &read, const MorphelBody &body)
{
    using Segment = Morphel::Segment;
    const double t = std::max(Morphel::lerp(1.4, 1.65, read.u("droplet.tip")), 1.05);
    const double w = body.rx * std::sqrt(1 - 1 / (t * t));
    const double b = body.cy - body.ry / t;
    const double p = body.cy - t * body.ry;
    const double k = b + (p - b) * 0.86;
    const auto r = Morphel::round2;
    return {
        Segment::move(r(body.cx - w), r(b)),
        Segment::line(r(body.cx - w * 0.14), r(k)),
        Segment::quad(r(body.cx), r(p), r(body.cx + w * 0.14), r(k)),
        Segment::line(r(body.cx + w), r(b)),
        Segment::close(),
    };
}

} // namespace

// --- Body -------------------------------------------------------------------------------------

MorphelBody MorphelBody::base(std::uint32_t seed, const Morphel::Traits &traits, Silhouette silhouette)
{
    const Reader read{seed, traits};
    MorphelBody body;
    body.rx = Morphel::lerp(31, 38, read.u("body.r")) * silhouetteScale(silhouette);
    body.ry = body.rx * Morphel::lerp(0.92, 1.08, read.u("body.ratio"));
    body.n = Morphel::lerp(1.9, 2.5, read.u("body.n"));
    body.cx = Morphel::spread(read.u("body.x")) * 1.5 + 50;
    body.cy = Morphel::spread(read.u("body.y")) * 1.5 + 50;
    body.rot = 0;
    const int count = read.integer("body.pts", 6, 8);
    body.radii.reserve(count);
    for (int i = 0; i < count; ++i)
        body.radii.append(Morphel::spread(read.u(IndexedKey("body.r", i))) * 0.16 + 1);
    body.sides = 0;
    body.round = 0;
    body.inner = 0;
    return body;
}

void MorphelBody::adjust(std::uint32_t seed, const Morphel::Traits &traits, Silhouette silhouette)
{
    const Reader read{seed, traits};
    switch (silhouette) {
    case Silhouette::boxy:
        n = Morphel::lerp(3.4, 6.0, read.u("body.n"));
        rot = Morphel::lerp(-20, 20, read.u("body.rot"));
        break;
    case Silhouette::capsule:
        ry = ry * Morphel::lerp(0.55, 0.68, read.u("capsule.squat"));
        break;
    case Silhouette::droplet:
        cy = cy + ry * 0.22;
        n = 2;
        break;
    case Silhouette::hexagon:
        sides = 6;
        rot = Morphel::lerp(-12, 12, read.u("body.rot"));
        round = Morphel::lerp(0.24, 0.5, read.u("poly.round"));
        break;
    case Silhouette::triangle:
        sides = 3;
        rot = Morphel::lerp(-5, 5, read.u("body.rot"));
        round = Morphel::lerp(0.24, 0.5, read.u("poly.round"));
        break;
    case Silhouette::egg:
        radii.clear();
        for (int i = 0; i < 8; ++i) {
            const double bulge = 1 + sinCos((i * twoPi) * 0.125).sin * 0.14;
            radii.append(bulge + Morphel::spread(read.u(IndexedKey("pallo.egg.r", i))) * 0.05);
        }
        break;
    case Silhouette::bean: {
        static constexpr double beanBase[8] = {0.74, 0.9, 1.0, 1.0, 1.06, 1.0, 1.0, 0.9};
        radii.clear();
        for (int i = 0; i < 8; ++i)
            radii.append(beanBase[i] + Morphel::spread(read.u(IndexedKey("pallo.bean.r", i))) * 0.04);
        rot = Morphel::lerp(0, 360, read.u("pallo.bean.rot"));
        break;
    }
    case Silhouette::pill:
        rx = rx * Morphel::lerp(0.58, 0.70, read.u("pallo.pill.narrow"));
        break;
    case Silhouette::diamond:
        sides = 4;
        rot = Morphel::lerp(-8, 8, read.u("pallo.diamond.rot"));
        round = Morphel::lerp(0.3, 0.55, read.u("pallo.diamond.round"));
        break;
    case Silhouette::star:
        inner = Morphel::lerp(0.58, 0.66, read.u("pallo.star.inner"));
        round = Morphel::lerp(0.35, 0.6, read.u("pallo.star.round"));
        rot = Morphel::lerp(-10, 10, read.u("pallo.star.rot"));
        break;
    case Silhouette::round:
    case Silhouette::organic:
    case Silhouette::nub:
    case Silhouette::cloud:
    case Silhouette::sun:
    case Silhouette::flower:
        break;
    }
}

// --- Layout -----------------------------------------------------------------------------------

MorphelLayout::MorphelLayout(std::uint32_t seed, const Morphel::Traits &traits, Morphel::Roster roster)
    : silhouette(chooseSilhouette(seed, traits, roster)), body(MorphelBody::base(seed, traits, silhouette))
{
    body.adjust(seed, traits, silhouette);
    face = faceEllipse(body, silhouette);
    ornaments(seed, traits, body, petals, extra, silhouette);
    eyes = placeEyes(face, seed, traits, body);
}

Silhouette MorphelLayout::chooseSilhouette(std::uint32_t seed, const Morphel::Traits &traits,
                                           Morphel::Roster roster)
{
    const Reader read{seed, traits};
    if (roster == Morphel::Roster::pallo) {
        const double v = read.u("pallo.shape");
        if (v < 0.08)
            return Silhouette::egg;
        if (v < 0.16)
            return Silhouette::bean;
        if (v < 0.23)
            return Silhouette::pill;
        if (v < 0.30)
            return Silhouette::flower;
        if (v < 0.36)
            return Silhouette::diamond;
        if (v < 0.40)
            return Silhouette::star;
    }
    return Morphel::weightedSilhouette(read.u("shape"));
}

MorphelEllipse MorphelLayout::faceEllipse(const MorphelBody &body, Silhouette silhouette)
{
    const double cx = body.cx;
    const double cy = body.cy;
    const double rx = body.rx;
    const double ry = body.ry;
    switch (silhouette) {
    case Silhouette::round:
    case Silhouette::boxy:
    case Silhouette::nub:
    case Silhouette::sun:
        return {cx, cy, rx, ry};
    case Silhouette::organic:
    case Silhouette::cloud: {
        double m = 1;
        if (!body.radii.isEmpty()) {
            m = body.radii.first();
            for (const double r : body.radii) {
                if (r < m)
                    m = r;
            }
        }
        return {cx, cy, rx * (m * 0.95), ry * (m * 0.95)};
    }
    case Silhouette::capsule:
        return {cx, cy, rx * 0.94, ry * 0.94};
    case Silhouette::droplet:
        return {cx, cy + ry * 0.05, rx * 0.88, ry * 0.88};
    case Silhouette::hexagon:
        return {cx, cy, rx * 0.84, ry * 0.84};
    case Silhouette::triangle:
        return {cx, cy + ry * 0.1, rx * 0.54, ry * 0.36};
    case Silhouette::egg:
        return {cx, cy + ry * 0.06, rx * 0.84, ry * 0.84};
    case Silhouette::bean: {
        const auto sc = sinCos(radians(body.rot));
        return {cx - (sc.cos * rx) * 0.12, cy - (sc.sin * ry) * 0.12, rx * 0.76, ry * 0.76};
    }
    case Silhouette::pill:
        return {cx, cy, rx * 0.9, ry * 0.9};
    case Silhouette::flower:
        return {cx, cy, rx * 0.95, ry * 0.95};
    case Silhouette::diamond:
        return {cx, cy, rx * 0.6, ry * 0.6};
    case Silhouette::star:
        return {cx, cy, rx * (body.inner * 0.92), ry * (body.inner * 0.92)};
    }
    return {cx, cy, rx, ry};
}

void MorphelLayout::ornaments(std::uint32_t seed, const Morphel::Traits &traits, const MorphelBody &body,
                              QList<Morphel::Disc> &petals, QList<Morphel::Path> &extra,
                              Silhouette silhouette)
{
    const Reader read{seed, traits};
    const double cx = body.cx;
    const double cy = body.cy;
    const double rx = body.rx;
    const double ry = body.ry;
    switch (silhouette) {
    case Silhouette::capsule:
        petals.append({cx - (rx - ry), cy, ry});
        petals.append({cx + (rx - ry), cy, ry});
        break;
    case Silhouette::pill:
        petals.append({cx, cy - (ry - rx), rx});
        petals.append({cx, cy + (ry - rx), rx});
        break;
    case Silhouette::cloud: {
        const int count = read.integer("cloud.n", 4, 6);
        for (int i = 0; i < count; ++i) {
            const auto sc = sinCos(((i + 0.5) * pi) / count + pi);
            petals.append({cx + (sc.cos * rx) * 0.8, cy + (sc.sin * rx) * 0.5,
                           rx * Morphel::lerp(0.44, 0.62, read.u(IndexedKey("cloud.r", i)))});
        }
        break;
    }
    case Silhouette::nub: {
        const int count = read.integer("nub.n", 1, 2);
        for (int i = 0; i < count; ++i) {
            const auto sc = sinCos(Morphel::lerp(0, twoPi, read.u(IndexedKey("nub.a", i))));
            petals.append({cx + (sc.cos * rx) * 0.88, cy + (sc.sin * rx) * 0.88,
                           rx * Morphel::lerp(0.24, 0.40, read.u(IndexedKey("nub.r", i)))});
        }
        break;
    }
    case Silhouette::flower: {
        const int count = read.integer("pallo.flower.n", 5, 7);
        const double start = Morphel::lerp(0, twoPi, read.u("pallo.flower.rot"));
        const double distance = rx * 0.9;
        const double radius = rx * Morphel::lerp(0.48, 0.56, read.u("pallo.flower.r"));
        appendRing(body, count, start, distance, radius, petals);
        break;
    }
    case Silhouette::sun: {
        const int count = read.integer("sun.n", 6, 9);
        const double distance = rx * Morphel::lerp(1.0, 1.08, read.u("sun.dist"));
        const double radius = rx * Morphel::lerp(0.2, 0.26, read.u("sun.r"));
        const double start = Morphel::lerp(0, twoPi, read.u("sun.rot"));
        appendRing(body, count, start, distance, radius, petals);
        break;
    }
    case Silhouette::droplet:
        extra.append(dropletTip(read, body));
        break;
    case Silhouette::round:
    case Silhouette::organic:
    case Silhouette::boxy:
    case Silhouette::hexagon:
    case Silhouette::triangle:
    case Silhouette::egg:
    case Silhouette::bean:
    case Silhouette::diamond:
    case Silhouette::star:
        break;
    }
}

QList<MorphelEye> MorphelLayout::placeEyes(const MorphelEllipse &face, std::uint32_t seed,
                                           const Morphel::Traits &traits, const MorphelBody &body)
{
    const Reader read{seed, traits};
    const double B = body.rx;
    const double gazeY = face.ry * Morphel::lerp(-0.2, 0.08, read.u("gaze.y"));
    const double gx = Morphel::spread(read.u("gaze.x")) * 0.09;
    const double gazeX = face.rx * gx;
    const double e = B * Morphel::lerp(0.075, 0.105, read.u("eye.rx"));
    const double scale = Morphel::lerp(0.78, 1.24, read.u("eye.scale"));
    const double w = e * std::max(scale, 1.0);
    const double gap = B * Morphel::lerp(0.1, 0.24, read.u("eye.gap"));
    const double s = (B * 0.03 + w) + gap;
    const double ratio = Morphel::lerp(1.9, 3.2, read.u("eye.ratio"));
    const double stretch = Morphel::lerp(0.85, 1.18, read.u("eye.stretch"));
    const double h = (e * ratio) * std::max(scale * stretch, 1.0);
    const double d = ::hypot(w, h);
    const double x1 = ((s + std::fabs(gazeX)) + d) / face.rx;
    const double dy = face.ry * (Morphel::spread(read.u("eye.dy")) * 0.04);
    const double y1 = ((std::fabs(gazeY) + std::fabs(dy)) + d) / face.ry;
    const double reach = ::hypot(x1, y1);
    const double fit = reach > 0.9 ? 0.9 / reach : 1;
    const double ecy = face.cy + gazeY * fit;
    const double ecx = face.cx + gazeX * fit;
    const double limit = std::min(::asin(std::max(std::min(gap / h, 1.0), 0.0)) * 180 / pi, 12.0);
    const double lean = Morphel::spread(read.u("eye.lean")) * limit;
    const double rightTilt =
        std::max(std::min(Morphel::spread(read.u("eye.lean2")) * 3.5 + lean, 12.0), -12.0);
    const double off = s * fit;
    const double ex = e * fit;
    const double ey = ratio * ex;
    const double exponent = Morphel::lerp(3.5, 6.0, read.u("eye.n"));
    return {
        MorphelEye{ecx - off, ecy, ex, ey, exponent, lean},
        MorphelEye{off + ecx, dy * fit + ecy, scale * ex, stretch * (scale * ey), exponent, rightTilt},
    };
}
