/*
 * Builds figures from a few hundred generated seed strings and checks what has to hold for each of
 * them, whatever its shape. randomSeeds supplies the strings, and the small predicates decide
 * whether a coordinate or a colour channel is exactly representable in its rounded form. The
 * colours are also derived a second time from the seed, through Morphel's static functions, and
 * compared with those of the figure. A last test looks for seeds that collide.
 */
#include "PalloCore/Avatar/Morphel.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

// Random seed strings: Latin, accents, Greek, CJK, emoji, white space at the ends.
QStringList randomSeeds(int count)
{
    // Several entries are here for normalisation: U+0301 may compose with the letter before it,
    // U+03A3 lower-cases by its neighbours, U+0130 becomes two characters, and U+3000 and U+FEFF
    // are trimmed while U+0085 is not. The type is char32_t because two entries lie outside the
    // BMP.
    static const char32_t pool[] = {U'a',      U'k',      U'z',      U'A',          U'Q',          U' ',
                                    U'\t',     U'-',      U'.',      U'\'',         U'0',          U'7',
                                    U'\u00E9', U'\u00DF', U'\u0301', U'\u03A3',     U'\u03B1',     U'\u0130',
                                    U'\u4E2D', U'\u3000', U'\uFEFF', U'\U0001F600', U'\U00010400', U'\u0085'};
    // A fixed generator seed gives the same strings in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    QStringList seeds;
    for (int i = 0; i < count; ++i) {
        // The upper bound is exclusive: 0 to 13 code points, so empty seeds occur and some seeds
        // may repeat. A character outside the BMP adds two UTF-16 units, which can make the
        // QString longer than this.
        const int length = random.bounded(0, 14);
        QString seed;
        for (int j = 0; j < length; ++j) {
            const char32_t c = pool[random.bounded(int(std::size(pool)))];
            seed.append(QString::fromUcs4(&c, 1));
        }
        seeds.append(seed);
    }
    return seeds;
}

// Rounding an already rounded value must change nothing. -0.0 == 0 is true, so negative zero needs
// the sign test to be refused.
bool isRounded(double v) { return Morphel::round2(v) == v && !(v == 0 && std::signbit(v)); }

bool isByteFraction(double channel)
{
    const double k = std::round(channel * 255);
    return k >= 0 && k <= 255 && k / 255.0 == channel;
}

double contrast(const Morphel::Oklch &a, const Morphel::Oklch &b)
{
    return Morphel::contrastRatio(Morphel::toLinearSRGB(a), Morphel::toLinearSRGB(b));
}

} // namespace

// Invariants over many seeds: rounding, the box, exact colour channels, contrast, determinism.
class TestMorphelFigure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void invariantsOverRandomSeeds_data()
    {
        QTest::addColumn<int>("roster");
        QTest::addColumn<bool>("normalize");
        QTest::newRow("pallo, normalised") << int(Morphel::Roster::pallo) << true;
        QTest::newRow("gen2, raw") << int(Morphel::Roster::gen2) << false;
    }
    void invariantsOverRandomSeeds()
    {
        QFETCH(int, roster);
        QFETCH(bool, normalize);
        Morphel::Options options;
        options.roster = Morphel::Roster(roster);
        options.normalize = normalize;
        const Morphel::Oklch darkSurround{0.145, 0, 0};

        for (const QString &seed : randomSeeds(400)) {
            const Morphel m(seed, options);
            QCOMPARE(Morphel(seed, options), m);
            QCOMPARE(Morphel(seed, options).svg(Morphel::Plate::circle), m.svg(Morphel::Plate::circle));

            for (const Morphel::Disc &d : m.discs) {
                QVERIFY(isRounded(d.cx) && isRounded(d.cy) && isRounded(d.r));
                QVERIFY(d.r > 0);
                QVERIFY(d.cx - d.r >= 0 && d.cx + d.r <= 100 && d.cy - d.r >= 0 && d.cy + d.r <= 100);
            }
            QVERIFY(!m.outlines.isEmpty());
            QCOMPARE(m.eyes.size(), 2);
            for (const QList<Morphel::Path> *paths : {&m.outlines, &m.eyes}) {
                for (const Morphel::Path &path : *paths) {
                    QCOMPARE(path.first().kind, Morphel::Segment::Kind::move);
                    QCOMPARE(path.last().kind, Morphel::Segment::Kind::close);
                    for (const Morphel::Segment &segment : path) {
                        // Just the first payloadCount() entries of values are in use, and the last
                        // two of them are the end point. In a curve with four values, indexes 0
                        // and 1 are therefore the control point and 2 and 3 must lie in the box.
                        const int count = segment.payloadCount();
                        for (int i = 0; i < count; ++i) {
                            const double v = segment.values[size_t(i)];
                            QVERIFY2(isRounded(v), qPrintable(seed));
                            // Points on the outline lie in the box. A control point may lie
                            // just outside: a star's tip corner is the control point of its
                            // rounded curve.
                            const bool control =
                                i < count - 2 && (segment.kind == Morphel::Segment::Kind::quad ||
                                                  segment.kind == Morphel::Segment::Kind::cubic);
                            if (control)
                                QVERIFY2(v >= -2 && v <= 102, qPrintable(seed));
                            else
                                QVERIFY2(v >= 0 && v <= 100, qPrintable(seed));
                        }
                    }
                }
            }

            for (const Morphel::RGB &rgb : {m.plate, m.head, m.eye})
                QVERIFY(isByteFraction(rgb.red) && isByteFraction(rgb.green) && isByteFraction(rgb.blue));

            // Follows the figure's own path by hand: hash with the same normalize flag, then draw
            // "hue" and "tone" without overrides. The contrast checks below use these colours
            // before they are rounded to bytes, not the channels stored in the figure.
            const std::uint32_t seedValue = Morphel::seedHash(seed, normalize);
            const double hue = Morphel::lerp(0, 360, Morphel::unit("hue", seedValue, {}));
            const Morphel::Colours c = Morphel::colours(hue, Morphel::unit("tone", seedValue, {}));
            QCOMPARE(Morphel::quantised(c.head), m.head);
            QCOMPARE(Morphel::quantised(c.eye), m.eye);
            QCOMPARE(Morphel::quantised(c.plate), m.plate);
            QVERIFY(contrast(c.head, darkSurround) >= 1.5);
            QVERIFY(contrast(c.head, c.plate) >= 1.25);
            QVERIFY(contrast(c.eye, c.head) >= 4.5);
        }
    }

    void differentSeedsDiffer()
    {
        // Not a guarantee, but two of a few hundred names sharing a figure would point at a fault.
        QSet<QString> documents;
        const QStringList seeds = randomSeeds(300);
        QSet<QString> normalised;
        for (const QString &seed : seeds) {
            // Spellings with one normalised form share a figure by design, so each form is drawn
            // once; "A" and "a" would otherwise count as a collision.
            if (!normalised.contains(Morphel::normalizedSeed(seed))) {
                normalised.insert(Morphel::normalizedSeed(seed));
                documents.insert(Morphel(seed).svg(Morphel::Plate::none));
            }
        }
        QCOMPARE(documents.size(), normalised.size());
    }
};

QTEST_GUILESS_MAIN(TestMorphelFigure)
#include "tst_MorphelFigure.moc"
