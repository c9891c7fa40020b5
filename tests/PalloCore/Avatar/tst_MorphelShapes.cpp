/*
 * Checks how a figure takes shape, from the choice of a silhouette through the path builders to
 * the placement of body, face, extra parts and eyes. Tests enter at two depths: figure() builds a
 * whole Morphel and looks at its finished paths and discs, while layout() stops at MorphelLayout
 * and looks at centres, radii and angles. Both pass their traits through forcing(), so a test
 * picks its silhouette and leaves the traits it does not name to the seed or name. No test keeps
 * state for another, so they can run in any order.
 */
#include "MorphelTestTraits.h"

#include "PalloCore/Avatar/Morphel.h"
#include "PalloCore/Avatar/MorphelLayout.h"

#include <QTest>

#include <cmath>

using Kind = Morphel::Segment::Kind;
using S = Morphel::Silhouette;

namespace {

// Drops the coordinates, so two paths can be compared by structure alone even when their numbers
// differ from seed to seed.
QList<Kind> kinds(const Morphel::Path &path)
{
    QList<Kind> result;
    for (const Morphel::Segment &segment : path)
        result.append(segment.kind);
    return result;
}

// Appends the whole unit each time: {quad, line} taken 4 times gives 8 entries. Zero or negative
// times gives an empty list.
QList<Kind> repeated(QList<Kind> unit, int times)
{
    QList<Kind> result;
    for (int i = 0; i < times; ++i)
        result.append(unit);
    return result;
}

// One cubic per quarter of the outline between a move and a close, six segments in all. The
// exponent and the rotation change only the numbers, so bodies and eyes can share this check.
QList<Kind> superellipseKinds()
{
    return QList<Kind>{Kind::move} + repeated({Kind::cubic}, 4) + QList<Kind>{Kind::close};
}

// The variant becomes part of the name, so different variants give different figures of the same
// forced silhouette. The roster stays at the default of Options.
Morphel figure(S silhouette, std::uint32_t variant, Morphel::Traits extra = {})
{
    Morphel::Options options;
    options.traits = forcing(silhouette, extra);
    return Morphel(QStringLiteral("variant %1").arg(variant), options);
}

// The fixed default seed matters: two calls that differ in one trait can be compared directly,
// because everything left unnamed comes out the same. rightEyeScale() relies on this.
MorphelLayout layout(S silhouette, Morphel::Traits extra = {}, std::uint32_t seed = 77)
{
    return MorphelLayout(seed, forcing(silhouette, extra), Morphel::Roster::pallo);
}

// How far the eye pair reaches into the face, measured on the placed eyes: at most 0.9.
double eyeReach(const MorphelLayout &l)
{
    // Half the eye distance plus the pair's shift from the face centre gives the farthest eye
    // centre, and d, the half diagonal of the larger eye box, covers the eye at any tilt. With a
    // face of radius 30 at (50, 50), eyes at x 40 and 60 on y 50 and radii 3 and 4, d is 5, x1 is
    // 15/30, y1 is 5/30 and the reach is about 0.53.
    const MorphelEye &left = l.eyes[0];
    const MorphelEye &right = l.eyes[1];
    const double off = (right.cx - left.cx) / 2;
    const double ecx = (left.cx + right.cx) / 2;
    const double d = std::hypot(std::max(left.rx, right.rx), std::max(left.ry, right.ry));
    const double x1 = ((off + std::fabs(ecx - l.face.cx)) + d) / l.face.rx;
    const double y1 = ((std::fabs(left.cy - l.face.cy) + std::fabs(right.cy - left.cy)) + d) / l.face.ry;
    return std::hypot(x1, y1);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each one as a test. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class TestMorphelShapes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void silhouetteChoice_data()
    {
        QTest::addColumn<int>("roster");
        QTest::addColumn<double>("palloShape");
        QTest::addColumn<double>("shape");
        QTest::addColumn<int>("expected");
        const int pallo = int(Morphel::Roster::pallo);
        const int gen2 = int(Morphel::Roster::gen2);
        // The rows sit on the borders between bands, where a wrong comparison would show. A border
        // belongs to the band above it, so 0.08 is already a bean, and values below zero stay in
        // the first band.
        QTest::newRow("pallo 0 is egg") << pallo << 0.0 << 0.5 << int(S::egg);
        QTest::newRow("pallo negative is egg") << pallo << -1.0 << 0.5 << int(S::egg);
        QTest::newRow("pallo 0.08 is bean") << pallo << 0.08 << 0.5 << int(S::bean);
        QTest::newRow("pallo 0.1 is bean") << pallo << 0.1 << 0.5 << int(S::bean);
        QTest::newRow("pallo 0.2 is pill") << pallo << 0.2 << 0.5 << int(S::pill);
        QTest::newRow("pallo 0.29 is flower") << pallo << 0.29 << 0.5 << int(S::flower);
        QTest::newRow("pallo 0.3 is diamond") << pallo << 0.3 << 0.5 << int(S::diamond);
        QTest::newRow("pallo 0.399 is star") << pallo << 0.399 << 0.5 << int(S::star);
        // From 0.4 up "pallo.shape" no longer decides and "shape" is read instead: 0.0 gives round
        // here and 0.5 gives boxy in the next row.
        QTest::newRow("pallo 0.4 falls through") << pallo << 0.4 << 0.0 << int(S::round);
        QTest::newRow("pallo 1 falls through") << pallo << 1.0 << 0.5 << int(S::boxy);
        // With gen2 a "pallo.shape" of 0.0, which would mean egg in the pallo roster, has no
        // effect.
        QTest::newRow("gen2 ignores pallo.shape") << gen2 << 0.0 << 0.5 << int(S::boxy);
        QTest::newRow("gen2 0.219999") << gen2 << 0.5 << 0.219999 << int(S::round);
        QTest::newRow("gen2 0.22") << gen2 << 0.5 << 0.22 << int(S::organic);
        QTest::newRow("gen2 0.7") << gen2 << 0.5 << 0.7 << int(S::nub);
        QTest::newRow("gen2 0.9") << gen2 << 0.5 << 0.9 << int(S::droplet);
        QTest::newRow("gen2 0.94") << gen2 << 0.5 << 0.94 << int(S::hexagon);
        QTest::newRow("gen2 0.97") << gen2 << 0.5 << 0.97 << int(S::sun);
        QTest::newRow("gen2 0.98") << gen2 << 0.5 << 0.98 << int(S::triangle);
        // The very top of the range must still land in the last band instead of running past it.
        QTest::newRow("gen2 clamped 1") << gen2 << 0.5 << 1.0 << int(S::triangle);
    }
    void silhouetteChoice()
    {
        QFETCH(int, roster);
        QFETCH(double, palloShape);
        QFETCH(double, shape);
        QFETCH(int, expected);
        const Morphel::Traits traits{{u"pallo.shape"_qs, palloShape}, {u"shape"_qs, shape}};
        // Both traits are given, so the seed 5 has no say in the result. The same traits then go
        // through the Morphel constructor under an unrelated name, which must reach the same
        // silhouette.
        QCOMPARE(MorphelLayout::chooseSilhouette(5, traits, Morphel::Roster(roster)), S(expected));
        Morphel::Options options;
        options.roster = Morphel::Roster(roster);
        options.traits = traits;
        QCOMPARE(Morphel(u"x"_qs, options).silhouette, S(expected));
    }

    void rosterShares()
    {
        // Over many seeds the pallo roster gives each later silhouette roughly its share.
        QHash<S, int> counts;
        const int total = 20000;
        // The seeds are fixed, so the counts are the same on every run and the tolerances below
        // cannot fail by chance.
        for (std::uint32_t seed = 0; seed < std::uint32_t(total); ++seed)
            ++counts[MorphelLayout::chooseSilhouette(seed, {}, Morphel::Roster::pallo)];
        // value() returns 0 for a silhouette that never came up and does not insert it. Using []
        // here could add keys and spoil the size check at the end.
        const auto share = [&](S s) { return double(counts.value(s)) / total; };
        QVERIFY(std::fabs(share(S::egg) - 0.08) < 0.01);
        QVERIFY(std::fabs(share(S::star) - 0.04) < 0.01);
        // Pallo's own bands take 0.4 of the range, so 0.6 falls through to the "shape" bands.
        // Round holds the first 0.22 of those, giving 0.132, and triangle the last 0.02, giving
        // 0.012.
        QVERIFY(std::fabs(share(S::round) - 0.6 * 0.22) < 0.015);
        QVERIFY(std::fabs(share(S::triangle) - 0.6 * 0.02) < 0.005);
        // Keys appear only when a seed produced them, so 16 entries mean that each silhouette can
        // be reached.
        QCOMPARE(counts.size(), 16);
    }

    void superellipseOfACircle()
    {
        using Seg = Morphel::Segment;
        // The path starts at the right-hand point and runs through bottom, left and top, as y
        // grows downwards. The control points lie 50 * 0.5523 = 27.61 from the axis points, hence
        // 77.61 and 22.39.
        const Morphel::Path expected = {
            Seg::move(100, 50),
            Seg::cubic(100, 77.61, 77.61, 100, 50, 100),
            Seg::cubic(22.39, 100, 0, 77.61, 0, 50),
            Seg::cubic(0, 22.39, 22.39, 0, 50, 0),
            Seg::cubic(77.61, 0, 100, 22.39, 100, 50),
            Seg::close(),
        };
        QCOMPARE(Morphel::superellipsePath(50, 50, 50, 50, 2, 0), expected);
        // Passing the control factor directly must give the same path as exponent 2, which stands
        // for that factor.
        QCOMPARE(Morphel::superellipsePathWithFactor(50, 50, 50, 50, 0.5522847498307936, 0), expected);
        // From n of about 5.19 the control points sit on the bounding box's corners.
        const Morphel::Path square = Morphel::superellipsePath(50, 50, 10, 20, 6, 0);
        // Both control points fall on the same corner, 50 + 10 and 50 + 20. A larger exponent must
        // not push them outside the box.
        QCOMPARE(square[1], Seg::cubic(60, 70, 60, 70, 50, 70));
        // A quarter turn maps the right-hand point to the bottom.
        QCOMPARE(Morphel::superellipsePath(50, 50, 10, 20, 2, 90).first(), Seg::move(50, 60));
    }

    void roundedPolygonRounding()
    {
        using Seg = Morphel::Segment;
        const QList<Morphel::Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        // Each corner is cut back by the rounding times half the edge, 0.5 * 5 = 2.5. The path
        // therefore starts 2.5 before the first corner, curves with the corner itself as control
        // point, and leaves a straight piece from 2.5 to 7.5.
        const Morphel::Path half = Morphel::roundedPolygonPath(square, 0.5);
        QCOMPARE(half.first(), Seg::move(0, 2.5));
        QCOMPARE(half[1], Seg::quad(0, 0, 2.5, 0));
        QCOMPARE(half[2], Seg::line(7.5, 0));
        // A move and a close, plus a curve and a line for each of the four corners.
        QCOMPARE(half.size(), 2 + 2 * 4);
        // At round 1 or more the curves meet mid-edge: no lines.
        const Morphel::Path full = Morphel::roundedPolygonPath(square, 3);
        QCOMPARE(kinds(full), QList<Kind>{Kind::move} + repeated({Kind::quad}, 4) + QList<Kind>{Kind::close});
        // Rounding 3 acts like 1: the cut is half the edge, so the start is the middle of the left
        // side.
        QCOMPARE(full.first(), Seg::move(0, 5));
        // At 0 (or below, or not a number) the corners stay sharp.
        const Morphel::Path sharp = Morphel::roundedPolygonPath(square, std::nan(""));
        QCOMPARE(sharp.first(), Seg::move(0, 0));
        // The first line is still at index 2, so the corner keeps its own segment at index 1 even
        // without rounding.
        QCOMPARE(sharp[2], Seg::line(10, 0));
        // Without points there is nothing to start from, so not even a lone move or close may come
        // back.
        QVERIFY(Morphel::roundedPolygonPath({}, 0.5).isEmpty());
    }

    void blobIsAClosedSplineThroughItsPoints()
    {
        // Equal factors on equal radii give a regular hexagon of radius 10, whose points are easy
        // to work out by hand.
        const QList<double> radii(6, 1.0);
        const Morphel::Path path = Morphel::blobPath(radii, 50, 50, 10, 10, 0);
        QCOMPARE(path.size(), 6 + 2);
        QCOMPARE(path.first(), Morphel::Segment::move(60, 50));
        // The sixth cubic must end exactly where the move began. A cubic keeps its two control
        // points in values 0 to 3 and its end point in 4 and 5.
        QCOMPARE(path[6].values[4], 60.0);
        QCOMPARE(path[6].values[5], 50.0);
        // Through the point at 60 degrees: (55, 58.66).
        QCOMPARE(path[1].values[4], 55.0);
        QCOMPARE(path[1].values[5], 58.66);
        // The tangent at a point is parallel to the chord of its neighbours (the first control
        // point lies straight below the start on a regular hexagon).
        QCOMPARE(path[1].values[0], 60.0);
    }

    void centredRoundBody()
    {
        // A trait of 0.5 is the middle of its range, so the position traits add no shift and the
        // body sits at the centre of the 100 by 100 view.
        const MorphelLayout l =
            layout(S::round, {{u"body.x"_qs, 0.5}, {u"body.y"_qs, 0.5}, {u"body.n"_qs, 0.5}});
        QCOMPARE(l.body.cx, 50.0);
        QCOMPARE(l.body.cy, 50.0);
        QCOMPARE(l.body.n, 2.2);
        QCOMPARE(l.body.rot, 0.0);
        // A round body offers its full ellipse to the eyes, while bean and organic, tested further
        // down, get a smaller face.
        QCOMPARE(l.face, (MorphelEllipse{50, 50, l.body.rx, l.body.ry}));
        QVERIFY(l.petals.isEmpty());
        QVERIFY(l.extra.isEmpty());
        // Boxy reads the same "body.n" for its squarer exponent.
        QCOMPARE(layout(S::boxy, {{u"body.n"_qs, 0.5}}).body.n, 4.7);
    }

    void outlinesAndDiscsPerSilhouette_data()
    {
        QTest::addColumn<int>("silhouetteIndex");
        // The row is named after the silhouette, so a failure says at once which one broke.
        for (const S s : Morphel::allSilhouettes)
            QTest::newRow(qPrintable(Morphel::rawValue(s))) << int(s);
    }
    void outlinesAndDiscsPerSilhouette()
    {
        QFETCH(int, silhouetteIndex);
        const S silhouette = S(silhouetteIndex);
        // Counts of discs and spline points depend on the name, so the ranges below are tried on
        // 40 figures per silhouette.
        for (std::uint32_t variant = 0; variant < 40; ++variant) {
            const Morphel m = figure(silhouette, variant);
            QCOMPARE(m.silhouette, silhouette);
            // The droplet's tip is a second outline of its own. The body is the first outline in
            // each case, which the checks below depend on.
            QCOMPARE(m.outlines.size(), silhouette == S::droplet ? 2 : 1);
            QCOMPARE(m.eyes.size(), 2);
            for (const Morphel::Path &eye : m.eyes)
                QCOMPARE(kinds(eye), superellipseKinds());
            const QList<Kind> body = kinds(m.outlines.first());
            const qsizetype discs = m.discs.size();
            // There is no default branch, so a new silhouette needs its own case here before its
            // body is checked.
            switch (silhouette) {
            case S::round:
            case S::boxy:
            case S::droplet:
                QCOMPARE(body, superellipseKinds());
                QCOMPARE(discs, 0);
                break;
            case S::nub:
                QCOMPARE(body, superellipseKinds());
                QVERIFY(discs == 1 || discs == 2);
                break;
            case S::sun:
                QCOMPARE(body, superellipseKinds());
                QVERIFY(discs >= 6 && discs <= 9);
                break;
            case S::flower:
                QCOMPARE(body, superellipseKinds());
                QVERIFY(discs >= 5 && discs <= 7);
                break;
            case S::organic:
            case S::cloud: {
                // Taking off the move and the close leaves one cubic per point of the blob.
                const qsizetype n = body.size() - 2;
                QVERIFY(n >= 6 && n <= 8);
                QCOMPARE(body, QList<Kind>{Kind::move} + repeated({Kind::cubic}, int(n)) +
                                   QList<Kind>{Kind::close});
                if (silhouette == S::cloud)
                    QVERIFY(discs >= 4 && discs <= 6);
                else
                    QCOMPARE(discs, 0);
                break;
            }
            case S::egg:
            case S::bean:
                QCOMPARE(body,
                         QList<Kind>{Kind::move} + repeated({Kind::cubic}, 8) + QList<Kind>{Kind::close});
                QCOMPARE(discs, 0);
                break;
            case S::hexagon:
            case S::triangle:
            case S::diamond:
            case S::star: {
                // A star has ten corners because its inner corners are rounded like its tips.
                const int corners = silhouette == S::hexagon    ? 6
                                    : silhouette == S::triangle ? 3
                                    : silhouette == S::diamond  ? 4
                                                                : 10;
                // The lines between the curves also show that the rounding stays below 1, where
                // they would vanish as in roundedPolygonRounding().
                QCOMPARE(body, QList<Kind>{Kind::move} + repeated({Kind::quad, Kind::line}, corners) +
                                   QList<Kind>{Kind::close});
                QCOMPARE(discs, 0);
                break;
            }
            case S::capsule:
            case S::pill:
                // Only the straight middle part is a path, with the close drawing its fourth side.
                // The two discs supply the round ends.
                QCOMPARE(body, (QList<Kind>{Kind::move, Kind::horizontal, Kind::vertical, Kind::horizontal,
                                            Kind::close}));
                QCOMPARE(discs, 2);
                break;
            }
        }
    }

    void roundEndsMeetTheRectangle()
    {
        for (std::uint32_t variant = 0; variant < 20; ++variant) {
            const Morphel capsule = figure(S::capsule, variant);
            const Morphel::Path rect = capsule.outlines.first();
            const Morphel::Disc &left = capsule.discs[0];
            const Morphel::Disc &right = capsule.discs[1];
            QCOMPARE(left.cy, right.cy); // side by side
            // The rectangle must run from centre to centre, or a gap or a bulge would show at the
            // discs. Horizontal and vertical segments hold their single number in values[0], an x
            // for the first and a y for the second.
            QCOMPARE(rect[0].values[0], left.cx);
            QCOMPARE(rect[1].values[0], right.cx);
            // Centre, radius and edge are rounded to hundredths separately. A centre of 50.004 and
            // a radius of 9.996 give 50 - 10 = 40, while the edge 40.008 becomes 40.01. The small
            // excess over 0.01 is for floating point error.
            QVERIFY(std::fabs(rect[0].values[1] - (left.cy - left.r)) <= 0.0100001);
            QVERIFY(std::fabs(rect[2].values[0] - (left.cy + left.r)) <= 0.0100001);

            // The pill is the same construction stood upright, so x and y swap roles in the
            // checks.
            const Morphel pill = figure(S::pill, variant);
            const Morphel::Path upright = pill.outlines.first();
            const Morphel::Disc &top = pill.discs[0];
            const Morphel::Disc &bottom = pill.discs[1];
            QCOMPARE(top.cx, bottom.cx); // one above the other
            QVERIFY(top.cy < bottom.cy);
            QCOMPARE(upright[0].values[1], top.cy);
            QCOMPARE(upright[2].values[0], bottom.cy);
            QVERIFY(std::fabs(upright[0].values[0] - (top.cx - top.r)) <= 0.0100001);
            QVERIFY(std::fabs(upright[1].values[0] - (top.cx + top.r)) <= 0.0100001);
        }
    }

    void eggAndBeanAlwaysHaveEightPoints()
    {
        // The three values give organic 6, 7 and 8 points, as int() cuts 1.5 to 1 and 2.7 to 2.
        // Egg and bean must ignore the trait.
        for (const double pts : {0.0, 0.5, 0.9}) {
            const Morphel::Traits traits{{u"body.pts"_qs, pts}};
            QCOMPARE(layout(S::egg, traits).body.radii.size(), 8);
            QCOMPARE(layout(S::bean, traits).body.radii.size(), 8);
            QCOMPARE(layout(S::organic, traits).body.radii.size(), 6 + int(pts * 3));
        }
    }

    void dropletTipPointsUpFromTheTangentPoints()
    {
        for (std::uint32_t seed = 0; seed < 30; ++seed) {
            const MorphelLayout l = layout(S::droplet, {}, seed);
            QCOMPARE(l.extra.size(), 1);
            const Morphel::Path tip = l.extra.first();
            QCOMPARE(kinds(tip), (QList<Kind>{Kind::move, Kind::line, Kind::quad, Kind::line, Kind::close}));
            const double baseY = tip[0].values[1];
            // A quad holds its control point first, so this is the point the tip bends towards,
            // slightly beyond the drawn curve.
            const double tipY = tip[2].values[1];
            QVERIFY(tipY < baseY);
            QVERIFY(tipY < l.body.cy - l.body.ry);
            // Segments 0 and 3 hold the two ends of the tip's base. Scaled by the body's radii
            // they must satisfy x² + y² = 1, so the tip joins the body without a gap; the
            // tolerance leaves room for rounded coordinates.
            for (const int i : {0, 3}) {
                const double x = (tip[i].values[0] - l.body.cx) / l.body.rx;
                const double y = (tip[i].values[1] - l.body.cy) / l.body.ry;
                QVERIFY(std::fabs(x * x + y * y - 1) < 0.002);
            }
            // That equation describes the body only while its exponent is 2, a true ellipse.
            QCOMPARE(l.body.n, 2.0);
        }
    }

    void symmetricEyes()
    {
        // The middle values switch off sideways gaze, height difference and tilt. "gaze.y" is left
        // to the seed, as it may move the pair but not set one eye above the other.
        const Morphel::Traits level{{u"gaze.x"_qs, 0.5},
                                    {u"eye.dy"_qs, 0.5},
                                    {u"eye.lean"_qs, 0.5},
                                    {u"eye.lean2"_qs, 0.5},
                                    {u"eye.scale"_qs, 0.2}};
        for (const S s : Morphel::allSilhouettes) {
            const MorphelLayout l = layout(s, level);
            const MorphelEye &left = l.eyes[0];
            const MorphelEye &right = l.eyes[1];
            QCOMPARE(left.cy, right.cy);
            QCOMPARE(left.rot, 0.0);
            QCOMPARE(right.rot, 0.0);
            // Symmetry is about the centre of the face, which can lie away from the body's centre,
            // as it does for a bean.
            QVERIFY(std::fabs((l.face.cx - left.cx) - (right.cx - l.face.cx)) < 1e-9);
            QVERIFY(left.cx < right.cx);
            QCOMPARE(left.n, right.n);
        }
    }

    void rightEyeScale()
    {
        // The two neighbouring values 0.478 and 0.479 lie on either side of the point where the
        // right eye turns from smaller to larger than the left.
        const MorphelLayout smaller = layout(S::round, {{u"eye.scale"_qs, 0.478}});
        QVERIFY(smaller.eyes[1].rx < smaller.eyes[0].rx);
        const MorphelLayout larger = layout(S::round, {{u"eye.scale"_qs, 0.479}});
        QVERIFY(larger.eyes[1].rx > larger.eyes[0].rx);
        // A larger right eye widens the spacing.
        const MorphelLayout largest = layout(S::round, {{u"eye.scale"_qs, 0.9}});
        QVERIFY(largest.eyes[1].cx - largest.eyes[0].cx > larger.eyes[1].cx - larger.eyes[0].cx);
    }

    void eyesAreShrunkToFitTheFace()
    {
        const Morphel::Traits small{{u"eye.rx"_qs, 0.0},    {u"eye.gap"_qs, 0.0}, {u"eye.ratio"_qs, 0.0},
                                    {u"eye.scale"_qs, 0.2}, {u"gaze.x"_qs, 0.5},  {u"gaze.y"_qs, 0.7}};
        const MorphelLayout fits = layout(S::round, small);
        // At "eye.rx" 0 the radius is 0.075 of the body's. Any shrinking would make it smaller, so
        // equality proves the fit left the eyes alone.
        QCOMPARE(fits.eyes[0].rx, fits.body.rx * 0.075); // fit is exactly 1
        QVERIFY(eyeReach(fits) < 0.9);

        // Large, widely spaced eyes looking far off centre overrun the narrow faces of these three
        // silhouettes.
        const Morphel::Traits big{{u"eye.rx"_qs, 1.0},          {u"eye.gap"_qs, 1.0}, {u"eye.ratio"_qs, 1.0},
                                  {u"eye.scale"_qs, 1.0},       {u"gaze.x"_qs, 0.0},  {u"gaze.y"_qs, 0.0},
                                  {u"pallo.star.inner"_qs, 0.0}};
        for (const S s : {S::star, S::diamond, S::triangle}) {
            const MorphelLayout shrunk = layout(s, big);
            QVERIFY(shrunk.eyes[0].rx < shrunk.body.rx * 0.104);
            // Shrinking must stop right at the limit: a lower reach would mean needlessly small
            // eyes, a higher one eyes that overrun the face.
            QVERIFY2(std::fabs(eyeReach(shrunk) - 0.9) < 1e-9, qPrintable(QString::number(eyeReach(shrunk))));
        }
    }

    void eyesStayInTheFaceAndTiltAtMostTwelveDegrees()
    {
        // The first set leaves everything to the seed; the others push both leans to one end with
        // the widest gap. No silhouette is forced, so the seeds choose it too.
        const QList<Morphel::Traits> extremes = {
            {},
            {{u"eye.lean"_qs, 1.0}, {u"eye.lean2"_qs, 1.0}, {u"eye.gap"_qs, 1.0}},
            {{u"eye.lean"_qs, 0.0}, {u"eye.lean2"_qs, 0.0}, {u"eye.gap"_qs, 1.0}},
        };
        for (const Morphel::Traits &extra : extremes) {
            for (std::uint32_t seed = 0; seed < 300; ++seed) {
                // Multiplying by an odd number with 32-bit wraparound spreads the small counters
                // over the whole seed range without two of them meeting.
                const MorphelLayout l(seed * 2654435761u, extra, Morphel::Roster::pallo);
                QVERIFY(std::fabs(l.eyes[0].rot) <= 12);
                QVERIFY(std::fabs(l.eyes[1].rot) <= 12);
                QVERIFY(eyeReach(l) <= 0.9 + 1e-9);
                QVERIFY(l.eyes[0].n >= 3.5 && l.eyes[0].n < 6);
            }
        }
        const MorphelLayout leaning = layout(
            S::round,
            {{u"eye.lean"_qs, 1.0}, {u"eye.lean2"_qs, 1.0}, {u"eye.gap"_qs, 1.0}, {u"eye.ratio"_qs, 0.0}});
        // With the leans at their maximum the right eye reaches the limit exactly, so the bound of
        // 12 above is tight.
        QCOMPARE(leaning.eyes[1].rot, 12.0);
    }

    void faceOfABeanTurnedAQuarter()
    {
        const MorphelLayout l = layout(S::bean, {{u"pallo.bean.rot"_qs, 0.25}});
        QCOMPARE(l.body.rot, 90.0);
        // The face of a bean is shifted along the turned body. At 90 degrees the shift is purely
        // vertical, 0.12 of ry upwards, and x keeps only floating point noise.
        QCOMPARE(l.face.cy, l.body.cy - l.body.ry * 0.12);
        QVERIFY(std::fabs(l.face.cx - l.body.cx) < 1e-12);
        QCOMPARE(l.face.rx, l.body.rx * 0.76);
    }

    void faceOfOrganicUsesTheSmallestFactor()
    {
        const MorphelLayout l = layout(S::organic);
        // An organic body always has at least six factors, so there is a smallest one to read. The
        // face follows it to stay within the narrowest part: 0.9 with a radius of 30 gives 30 *
        // 0.855 = 25.65.
        const double m = *std::min_element(l.body.radii.begin(), l.body.radii.end());
        QCOMPARE(l.face.rx, l.body.rx * (m * 0.95));
        // A changed copy stands in for a body without points. faceEllipse() must then use a factor
        // of 1 and not look for a minimum in an empty list.
        MorphelBody noPoints = l.body;
        noPoints.radii.clear();
        QCOMPARE(MorphelLayout::faceEllipse(noPoints, S::organic).rx, l.body.rx * 0.95);
    }
};

// Runs the tests with a core application only, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMorphelShapes)
#include "tst_MorphelShapes.moc"
