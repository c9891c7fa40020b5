/*
 * Checks how a string becomes a figure: it is normalised, hashed to 32 bits by seedHash, and each
 * trait key then draws its own value in [0, 1) from that hash through unit, unless an override is
 * given for the key. The tests follow this path step by step and end with whole figures, which
 * must come out for malformed and very long strings too. Known values pin the arithmetic, so a
 * change to the hash, the draw or the rounding shows up here.
 */
#include "PalloCore/Avatar/Morphel.h"
#include "PalloCore/Avatar/MorphelLayout.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

// Seed normalisation, the seed hash, trait unit values and overrides.
class TestMorphelSeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The empty string hashes to the bare start constant, because its length 0 leaves the constant
    // as it is and there are no bytes to mix. A seed of nothing but trimmed white space must end
    // at that same value.
    void seedHashOfKnownStrings_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<bool>("normalize");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("abc") << u"abc"_qs << false << quint32(0x03059229);
        QTest::newRow("ABC normalised") << u"  ABC\n"_qs << true << quint32(0x03059229);
        QTest::newRow("empty") << QString() << false << quint32(0x6a09e667);
        QTest::newRow("empty normalised") << QString() << true << quint32(0x6a09e667);
        QTest::newRow("only seed white space")
            << QStringLiteral(u"\t \u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF\r\n") << true
            << quint32(0x6a09e667);
    }
    void seedHashOfKnownStrings()
    {
        QFETCH(QString, seed);
        QFETCH(bool, normalize);
        QFETCH(quint32, expected);
        QCOMPARE(Morphel::seedHash(seed, normalize), expected);
    }

    void unitValueAndHueOfAbc()
    {
        const std::uint32_t seed = Morphel::seedHash(u"abc"_qs, true);
        const double hue = Morphel::unit("hue", seed, {});
        QCOMPARE(hue, 0.33084528031758964);
        QCOMPARE(Morphel::lerp(0, 360, hue), 119.10430091433227);
        // The figure draws its hue from the same value: an explicit hue equal to it changes nothing.
        Morphel::Options options;
        options.hue = 119.10430091433227;
        QCOMPARE(Morphel(u"abc"_qs, options), Morphel(u"abc"_qs));
    }

    void mixHashesEveryUtf8Byte()
    {
        // With no bytes the state comes back unchanged. For the one-unit string below, the start
        // state is 1 ^ 0x6a09e667 = 0x6a09e666.
        QCOMPARE(Morphel::mix(0x12345678u, {}), 0x12345678u);
        // The UTF-16 length enters the start state, the UTF-8 bytes the mix: "é" is one unit, two bytes.
        const std::uint32_t expected = Morphel::mix(1u ^ 0x6a09e667u, "\xC3\xA9");
        QCOMPARE(Morphel::seedHash(QStringLiteral(u"\u00E9"), false), expected);
        QVERIFY(Morphel::seedHash(QStringLiteral(u"e\u0301"), false) != expected);
    }

    // The order is compose, trim, lower-case. A capital sigma becomes the final form U+03C2 when a
    // cased letter comes before it and none follows, looking past case-ignorable characters on
    // both sides; otherwise it becomes U+03C3. Lower-casing one character at a time can't give
    // these results, since it doesn't see the neighbours.
    void normalizedSeed_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed and lower-cased") << u"  Anna\n"_qs << u"anna"_qs;
        QTest::newRow("inner white space stays") << u"Ada  LOVELACE"_qs << u"ada  lovelace"_qs;
        QTest::newRow("composed") << QStringLiteral(u"Zoe\u0308") << QStringLiteral(u"zo\u00EB");
        QTest::newRow("composed before trimming")
            << QStringLiteral(u"\u3000E\u0301\uFEFF") << QStringLiteral(u"\u00E9");
        // QString::trimmed() can't stand in for the trimming: it would remove U+0085 and leave
        // U+FEFF, the opposite of what these rows ask.
        QTest::newRow("U+0085 is not trimmed")
            << QStringLiteral(u"\u0085Anna\u0085") << QStringLiteral(u"\u0085anna\u0085");
        QTest::newRow("U+180E is not trimmed") << QStringLiteral(u"\u180Ex") << QStringLiteral(u"\u180Ex");
        QTest::newRow("full mapping of dotted I") << QStringLiteral(u"\u0130") << QStringLiteral(u"i\u0307");
        QTest::newRow("sharp s stays") << QStringLiteral(u"STRA\u00DFE") << QStringLiteral(u"stra\u00DFe");
        QTest::newRow("final sigma at word end")
            << QStringLiteral(u"\u039F\u0394\u039F\u03A3") << QStringLiteral(u"\u03BF\u03B4\u03BF\u03C2");
        QTest::newRow("sigma at index 0")
            << QStringLiteral(u"\u03A3\u0391") << QStringLiteral(u"\u03C3\u03B1");
        QTest::newRow("sigma alone") << QStringLiteral(u"\u03A3") << QStringLiteral(u"\u03C3");
        QTest::newRow("sigma inside a word")
            << QStringLiteral(u"\u0391\u03A3\u0391") << QStringLiteral(u"\u03B1\u03C3\u03B1");
        QTest::newRow("sigma before a space")
            << QStringLiteral(u"\u0391\u03A3 \u0392") << QStringLiteral(u"\u03B1\u03C2 \u03B2");
        // Both the accent and the full stop are case-ignorable, so the look ahead passes over
        // them, reaches the end without a cased letter and picks the final form.
        QTest::newRow("case-ignorable after, then end")
            << QStringLiteral(u"\u0391\u03A3\u0301.") << QStringLiteral(u"\u03B1\u03C2\u0301.");
        QTest::newRow("case-ignorable before is skipped")
            << QStringLiteral(u"\u0391'\u03A3") << QStringLiteral(u"\u03B1'\u03C2");
        // The first sigma has nothing before it, so it is not final; it then serves as the cased
        // letter before the second, which is.
        QTest::newRow("two sigmas") << QStringLiteral(u"\u03A3\u03A3") << QStringLiteral(u"\u03C3\u03C2");
        // U+02B0 is both cased and case-ignorable: it is skipped, never counted as a cased neighbour.
        QTest::newRow("cased and case-ignorable before")
            << QStringLiteral(u"\u02B0\u03A3") << QStringLiteral(u"\u02B0\u03C3");
        QTest::newRow("cased and case-ignorable after")
            << QStringLiteral(u"\u0391\u03A3\u02B0") << QStringLiteral(u"\u03B1\u03C2\u02B0");
        // The letter is a surrogate pair in the QString and has to be lower-cased as one code
        // point.
        QTest::newRow("outside the BMP") << QStringLiteral(u"\U00010400x") << QStringLiteral(u"\U00010428x");
    }
    void normalizedSeed()
    {
        QFETCH(QString, seed);
        QFETCH(QString, expected);
        QCOMPARE(Morphel::normalizedSeed(seed), expected);
    }

    void normalisationMakesSpellingsOneFigure()
    {
        const QStringList spellings = {u"  Anna\n"_qs, u"anna"_qs, u"ANNA"_qs};
        for (const QString &seed : spellings)
            QCOMPARE(Morphel(seed), Morphel(u"anna"_qs));
        QCOMPARE(Morphel(QStringLiteral(u"Jos\u00E9")), Morphel(QStringLiteral(u"JOSE\u0301")));

        Morphel::Options raw;
        raw.normalize = false;
        QSet<quint32> seeds;
        for (const QString &seed : spellings)
            seeds.insert(Morphel::seedHash(seed, false));
        // Without normalisation the three spellings are three seeds. The figures are then compared
        // in all three pairs, as two inequalities would not rule out that the remaining pair is
        // equal.
        QCOMPARE(seeds.size(), 3);
        QVERIFY(Morphel(spellings[0], raw) != Morphel(spellings[1], raw));
        QVERIFY(Morphel(spellings[1], raw) != Morphel(spellings[2], raw));
        QVERIFY(Morphel(spellings[0], raw) != Morphel(spellings[2], raw));
    }

    // An override is held to [0, 0.999999], so it stays below 1 like a drawn value and scaling it
    // by a count can't give an index one past the end. NaN becomes 0. A value already in range
    // passes through, however small.
    void overridesAreClamped_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("1.5") << 1.5 << 0.999999;
        QTest::newRow("exactly 1") << 1.0 << 0.999999;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0.999999;
        QTest::newRow("-3") << -3.0 << 0.0;
        QTest::newRow("exactly 0") << 0.0 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("0.5 unchanged") << 0.5 << 0.5;
        QTest::newRow("tiny unchanged") << 1e-300 << 1e-300;
    }
    void overridesAreClamped()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        const Morphel::Traits traits{{u"body.r"_qs, value}};
        QCOMPARE(Morphel::unit("body.r", 1234, traits), expected);
        // Only that key is overridden.
        QCOMPARE(Morphel::unit("body.r0", 1234, traits), Morphel::unit("body.r0", 1234, {}));
    }

    void unitValuesAreIndependentPerKeyAndSeed()
    {
        const double a = Morphel::unit("body.r", 1, {});
        QVERIFY(a >= 0 && a < 1);
        QVERIFY(a != Morphel::unit("body.r ", 1, {}));
        QVERIFY(a != Morphel::unit("body.r", 2, {}));
        // Spread over [0, 1): a coarse histogram of many seeds has no empty decile.
        int deciles[10] = {};
        // 2000 seeds give about 200 draws in each tenth, and 120 is far below normal scatter. The
        // seeds are fixed, so the outcome doesn't vary between runs.
        for (std::uint32_t seed = 0; seed < 2000; ++seed) {
            const double u = Morphel::unit("tone", seed, {});
            QVERIFY(u >= 0 && u < 1);
            // The check above returns from the test unless u < 1, which keeps this index at 9 or
            // less.
            ++deciles[int(u * 10)];
        }
        for (int count : deciles)
            QVERIFY2(count > 120, qPrintable(QString::number(count)));
    }

    // Three values from 6 to 8 share [0, 1) equally: 0.3333 * 3 = 0.9999 still gives 6, 0.3334 * 3
    // = 1.0002 gives 7. An override of 5 is clamped first, and 0.999999 * 3 = 2.999997 gives 8,
    // not a value past the range.
    void intTraitRanges_data()
    {
        QTest::addColumn<double>("u");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << 0.0 << 6;
        QTest::newRow("just below 1/3") << 0.3333 << 6;
        QTest::newRow("just above 1/3") << 0.3334 << 7;
        QTest::newRow("just below 2/3") << 0.6666 << 7;
        QTest::newRow("just above 2/3") << 0.6667 << 8;
        QTest::newRow("clamped top") << 5.0 << 8;
    }
    void intTraitRanges()
    {
        QFETCH(double, u);
        QFETCH(int, expected);
        QCOMPARE(Morphel::intTrait("body.pts", 6, 8, 99, {{u"body.pts"_qs, u}}), expected);
    }

    void arithmeticConventions()
    {
        QCOMPARE(Morphel::lerp(1.9, 2.5, 0.5), 2.2);
        QCOMPARE(2.5 - 1.9, 0.6000000000000001);
        QCOMPARE(Morphel::spread(0.0), -1.0);
        // spread maps [0, 1) to [-1, 1): 2 * 0.75 - 1 = 0.5.
        QCOMPARE(Morphel::spread(0.75), 0.5);
        QCOMPARE(Morphel::round2(77.614), 77.61);
        QCOMPARE(Morphel::round2(0.125), 0.13);
        QCOMPARE(Morphel::round2(-2.505), -2.5);
        const double negativeZero = Morphel::round2(-0.004);
        QCOMPARE(negativeZero, 0.0);
        // The comparison above also accepts -0.0, so the sign is tested on its own.
        QVERIFY(!std::signbit(negativeZero));
    }

    void silhouetteRawValues()
    {
        QCOMPARE(Morphel::allSilhouettes.size(), size_t(16));
        QSet<QString> names;
        for (const Morphel::Silhouette s : Morphel::allSilhouettes) {
            const QString name = Morphel::rawValue(s);
            names.insert(name);
            QCOMPARE(Morphel::silhouetteFromRawValue(name), std::optional(s));
            // A silhouette hashes as its name does, with the same hash seed, so the enumerator's
            // number has no part in it.
            QCOMPARE(qHash(s, 7), qHash(name, 7));
        }
        QCOMPARE(names.size(), 16);
        QCOMPARE(Morphel::rawValue(Morphel::Silhouette::round), u"round"_qs);
        QCOMPARE(Morphel::rawValue(Morphel::Silhouette::star), u"star"_qs);
        QCOMPARE(Morphel::allSilhouettes.front(), Morphel::Silhouette::round);
        QCOMPARE(Morphel::allSilhouettes.back(), Morphel::Silhouette::star);
        QCOMPARE(Morphel::silhouetteFromRawValue(u"Round"_qs), std::nullopt);
        QCOMPARE(Morphel::silhouetteFromRawValue(QString()), std::nullopt);
    }

    // Unpaired surrogates, NUL characters and very long runs are valid seeds: each must give a
    // complete figure with two eyes, and the same one when built again.
    void anyStringMakesAFigure()
    {
        const QString loneHigh(QChar(0xD800));
        const QString loneLow(QChar(0xDC00));
        const QStringList seeds = {
            loneHigh,
            u"a"_qs + loneLow + QChar(0x03A3),
            QString(QChar(0x03A3)) + loneHigh,
            QString(3, QChar(0)),
            QString(100000, QChar(0x03A3)),
            QString(5000, QChar(0x0130)),
        };
        for (const QString &seed : seeds) {
            const Morphel m(seed);
            QCOMPARE(m.eyes.size(), 2);
            QCOMPARE(Morphel(seed), m);
        }
        // Lower-casing may lengthen a seed: each U+0130 becomes i and U+0307, so 5000 characters
        // become 10000.
        QCOMPARE(Morphel::normalizedSeed(QString(5000, QChar(0x0130))).size(), 10000);
        // Upper-case sigmas in a row: all but the last are inside the word.
        const QString sigmas = Morphel::normalizedSeed(QString(4, QChar(0x03A3)));
        QCOMPARE(sigmas, QStringLiteral(u"\u03C3\u03C3\u03C3\u03C2"));
    }

    // An option may change just its own part of the figure. Hue 10 replaces the 119.1 drawn for
    // "abc" and leaves the outlines alone; the eye.n override changes the eyes but again not the
    // outlines.
    void figuresDifferWhenOptionsDo()
    {
        const Morphel base(u"abc"_qs);
        QCOMPARE(Morphel(u"abc"_qs, Morphel::Options{}), base);

        Morphel::Options hue;
        hue.hue = 10;
        QVERIFY(Morphel(u"abc"_qs, hue) != base);
        QCOMPARE(Morphel(u"abc"_qs, hue).outlines, base.outlines);

        Morphel::Options tone;
        tone.tone = 0.95;
        QVERIFY(Morphel(u"abc"_qs, tone).head != base.head);

        Morphel::Options traits;
        traits.traits = {{u"eye.n"_qs, 0.01}};
        const Morphel withTrait(u"abc"_qs, traits);
        QVERIFY(withTrait != base);
        QCOMPARE(withTrait.outlines, base.outlines);
        QVERIFY(withTrait.eyes != base.eyes);
    }
};

QTEST_GUILESS_MAIN(TestMorphelSeed)
#include "tst_MorphelSeed.moc"
