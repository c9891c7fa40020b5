/*
 * Builds the outlines of a figure as lists of path segments. bodyOutline picks a builder by
 * silhouette and feeds it the body's centre and radii; the builders make superellipses, blobs,
 * rounded polygons or plain rectangles of them. Coordinates stay in full precision until a segment
 * is written and only then go through r2, so rounding errors don't add up. No state is shared
 * between calls, and weightedSilhouette stands apart: it only maps a number to a silhouette.
 */
#include "PalloCore/Avatar/MorphelMath.h"

#include "PalloCore/Avatar/Morphel.h"
#include "PalloCore/Avatar/MorphelLayout.h"

#include <algorithm>
#include <cmath>

using MorphelMath::pi;
using MorphelMath::radians;
using MorphelMath::sinCos;
using Segment = Morphel::Segment;
using Silhouette = Morphel::Silhouette;

namespace {

constexpr double twoPi = 2 * pi;

double r2(double x) { return Morphel::round2(x); }

// The angle of a polygon's first corner: straight up when the rotation is 0.
double cornerBase(double rot) { return radians(rot) + (-pi / 2); }

// h and v are half the width and half the height; the rectangle is not rotated.
Morphel::Path rectanglePath(double cx, double cy, double h, double v)
{
    return {
        Segment::move(r2(cx - h), r2(cy - v)),
        Segment::horizontal(r2(cx + h)),
        Segment::vertical(r2(cy + v)),
        Segment::horizontal(r2(cx - h)),
        Segment::close(),
    };
}

} // namespace

Silhouette Morphel::weightedSilhouette(double v)
{
    // Bounds are running totals, so a share is the gap to the row before: organic gets 0.48 - 0.22
    // = 0.26. The rows must stay in ascending order, because the first bound above v wins; v =
    // 0.22 is already organic.
    struct Row {
        double bound;
        Silhouette silhouette;
    };
    static constexpr Row table[] = {
        {0.22, Silhouette::round},    {0.48, Silhouette::organic}, {0.6, Silhouette::boxy},
        {0.7, Silhouette::capsule},   {0.79, Silhouette::nub},     {0.86, Silhouette::cloud},
        {0.915, Silhouette::droplet}, {0.95, Silhouette::hexagon}, {0.98, Silhouette::sun},
        {1.0, Silhouette::triangle},
    };
    for (const Row &row : table) {
        if (row.bound > v)
            return row.silhouette;
    }
    // Reached for v of 1 or more, and for NaN, which fails every comparison.
    return Silhouette::triangle;
}

Morphel::Path Morphel::superellipsePath(double cx, double cy, double rx, double ry, double n, double rot)
{
    // Chosen so that the middle of each quarter curve, at (4 + 3k) / 8 of the radii, meets the
    // superellipse's diagonal point 2^(-1/n). n = 2 gives about 0.5523, a near circle; n = 1 gives
    // 0, straight sides. From n of about 5.2 the cap of 1 holds and keeps the control points
    // within the radii.
    const double k = std::min((::exp2(-1 / n) * 8 - 4) / 3, 1.0);
    return superellipsePathWithFactor(cx, cy, rx, ry, k, rot);
}

Morphel::Path Morphel::superellipsePathWithFactor(double cx, double cy, double rx, double ry, double k,
                                                  double rot)
{
    const double kx = rx * k;
    const double ky = ry * k;
    // A start point, then four triples of two controls and an end. The last point repeats the
    // first, so the curve closes exactly.
    const Point points[13] = {
        {rx, 0},    {rx, ky},   {kx, ry}, {0, ry},   {-kx, ry}, {-rx, ky}, {-rx, 0},
        {-rx, -ky}, {-kx, -ry}, {0, -ry}, {kx, -ry}, {rx, -ky}, {rx, 0},
    };
    const auto sc = sinCos(radians(rot));
    double x[13];
    double y[13];
    for (int i = 0; i < 13; ++i) {
        x[i] = r2((cx + points[i].x * sc.cos) - points[i].y * sc.sin);
        y[i] = r2((cy + points[i].x * sc.sin) + points[i].y * sc.cos);
    }
    Path path;
    path.reserve(6);
    path.append(Segment::move(x[0], y[0]));
    for (int i = 1; i < 13; i += 3)
        path.append(Segment::cubic(x[i], y[i], x[i + 1], y[i + 1], x[i + 2], y[i + 2]));
    path.append(Segment::close());
    return path;
}

Morphel::Path Morphel::blobPath(const QList<double> &radii, double cx, double cy, double rx, double ry,
                                double rot)
{
    const qsizetype count = radii.size();
    if (count == 0)
        return {};
    QList<Point> points;
    points.reserve(count);
    const double start = radians(rot);
    for (qsizetype i = 0; i < count; ++i) {
        const auto sc = sinCos(start + (double(i) * twoPi) / double(count));
        points.append({cx + sc.cos * (rx * radii[i]), cy + sc.sin * (ry * radii[i])});
    }
    // Wraps both ways: in C++ -1 % 8 is -1, so count is added before the second remainder, giving
    // 7.
    const auto at = [&](qsizetype i) -> const Point & { return points[((i % count) + count) % count]; };
    Path path;
    path.reserve(count + 2);
    path.append(Segment::move(r2(points[0].x), r2(points[0].y)));
    for (qsizetype i = 0; i < count; ++i) {
        const Point &previous = at(i - 1);
        const Point &current = at(i);
        const Point &next = at(i + 1);
        const Point &afterNext = at(i + 2);
        // A Catmull-Rom spline in Bezier form: each control lies a sixth of the way between the
        // point's two neighbours. Adjacent curves share that direction, so the joints are smooth.
        path.append(Segment::cubic(r2(current.x + (next.x - previous.x) / 6),
                                   r2(current.y + (next.y - previous.y) / 6),
                                   r2(next.x - (afterNext.x - current.x) / 6),
                                   r2(next.y - (afterNext.y - current.y) / 6), r2(next.x), r2(next.y)));
    }
    path.append(Segment::close());
    return path;
}

Morphel::Path Morphel::roundedPolygonPath(const QList<Point> &corners, double round)
{
    const qsizetype count = corners.size();
    if (count == 0)
        return {};
    // Fraction of an edge cut off at each end: round 0.4 gives 0.2, and 1 or more gives 0.5, the
    // edge's middle. Zero, negative and NaN give 0, sharp corners.
    const double t = (round > 0 && round < 1) ? round * 0.5 : (round >= 1 ? 0.5 : 0);
    const Point &first = corners.first();
    const Point &last = corners.last();
    Path path;
    path.reserve(count * 2 + 2);
    path.append(Segment::move(r2(first.x + (last.x - first.x) * t), r2(first.y + (last.y - first.y) * t)));
    for (qsizetype i = 0; i < count; ++i) {
        const Point &a = corners[i];
        const Point &b = corners[(i + 1) % count];
        path.append(Segment::quad(r2(a.x), r2(a.y), r2(a.x + (b.x - a.x) * t), r2(a.y + (b.y - a.y) * t)));
        // At 0.5 neighbouring curves meet in the edge's middle, so no straight piece remains.
        if (t < 0.5)
            path.append(Segment::line(r2(b.x + (a.x - b.x) * t), r2(b.y + (a.y - b.y) * t)));
    }
    path.append(Segment::close());
    return path;
}

Morphel::Path Morphel::bodyOutline(const MorphelBody &body, Silhouette silhouette)
{
    switch (silhouette) {
    case Silhouette::round:
    case Silhouette::boxy:
    case Silhouette::nub:
    case Silhouette::droplet:
    case Silhouette::sun:
    case Silhouette::flower:
        return superellipsePath(body.cx, body.cy, body.rx, body.ry, body.n, body.rot);
    case Silhouette::organic:
    case Silhouette::cloud:
    case Silhouette::egg:
    case Silhouette::bean:
        return blobPath(body.radii, body.cx, body.cy, body.rx, body.ry, body.rot);
    case Silhouette::hexagon:
    case Silhouette::triangle:
    case Silhouette::diamond: {
        QList<Point> corners;
        corners.reserve(body.sides);
        for (int i = 0; i < body.sides; ++i) {
            const auto sc = sinCos(cornerBase(body.rot) + (i * twoPi) / body.sides);
            corners.append({body.cx + body.rx * sc.cos, body.cy + body.ry * sc.sin});
        }
        return roundedPolygonPath(corners, body.round);
    }
    case Silhouette::star: {
        QList<Point> corners;
        corners.reserve(10);
        for (int i = 0; i < 10; ++i) {
            // Steps of 36 degrees: even corners are the outer tips, odd ones are scaled by the
            // inner factor.
            const auto sc = sinCos(cornerBase(body.rot) + (i * pi) / 5);
            const double f = i % 2 == 0 ? 1 : body.inner;
            corners.append({body.cx + (body.rx * f) * sc.cos, body.cy + (body.ry * f) * sc.sin});
        }
        return roundedPolygonPath(corners, body.round);
    }
    case Silhouette::capsule:
        // Only the part between the ends: rx 40 and ry 25 give a rectangle 30 wide and 50 high.
        return rectanglePath(body.cx, body.cy, body.rx - body.ry, body.ry);
    case Silhouette::pill:
        return rectanglePath(body.cx, body.cy, body.rx, body.ry - body.rx);
    }
    return {};
}
