/*
 * Checks the colour half of Morphel: from a hue and a tone to the head, eye and plate colours, and
 * from OKLCH to 8-bit codes. Many results are compared as Codes, so that rounding noise in the
 * doubles can't decide them; the helpers bring both Oklch and quantised RGB to that form. Fixed
 * examples sit beside sweeps over hues and tones that test the contrast rules. The tests share no
 * state.
 */
#include "PalloCore/Avatar/Morphel.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

using Oklch = Morphel::Oklch;

// Integers from 0 to 255, so two colours are equal here when they would make the same 8-bit pixel.
struct Codes {
    int r, g, b;
    friend bool operator==(const Codes &, const Codes &) = default;
};

Codes codes(const Oklch &colour)
{
    const Morphel::LinearRGB linear = Morphel::toLinearSRGB(colour);
    return {Morphel::encodeSRGB(linear.r), Morphel::encodeSRGB(linear.g), Morphel::encodeSRGB(linear.b)};
}

// The channels are fractions k / 255, and multiplying back may miss k by a last bit; lround
// recovers it where a plain cast could give k - 1.
Codes codes(const Morphel::RGB &rgb)
{
    return {int(std::lround(rgb.red * 255)), int(std::lround(rgb.green * 255)),
            int(std::lround(rgb.blue * 255))};
}

double contrast(const Oklch &a, const Oklch &b)
{
    return Morphel::contrastRatio(Morphel::toLinearSRGB(a), Morphel::toLinearSRGB(b));
}

// The first test asks for a whole k within rounding noise, the second for the very double that k /
// 255.0 gives. 187 / 255.0 passes, a channel one bit away does not.
bool isMultipleOf255th(double channel)
{
    const double k = channel * 255;
    return std::fabs(k - std::round(k)) < 1e-9 && channel == std::round(k) / 255.0;
}

} // namespace

namespace QTest {
// QCOMPARE prints a failed Codes through this. QTest frees the text with delete[], so it has to be
// a qstrdup copy, not the QByteArray's own data.
template <> char *toString(const Codes &c)
{
    const QByteArray text =
        QByteArray::number(c.r) + ", " + QByteArray::number(c.g) + ", " + QByteArray::number(c.b);
    return qstrdup(text.constData());
}
} // namespace QTest

// OKLCH conversion, gamut mapping, contrast and the three colours of a figure.
class TestMorphelColours : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plateColours()
    {
        QCOMPARE(codes(Oklch{0.965, 0.01, 0}), (Codes{250, 241, 243}));
        QCOMPARE(codes(Oklch{0.965, 0.01, 240}), (Codes{238, 245, 250}));
        QCOMPARE(Morphel::colours(0, 0.5).plate, (Oklch{0.965, 0.01, 0}));
    }

    void paleHeadWithDarkEye()
    {
        const Morphel::Colours c = Morphel::colours(0, 0.1);
        QCOMPARE(c.head, (Oklch{0.86, 0.085, 0}));
        QCOMPARE(codes(c.head), (Codes{255, 187, 207}));
        QCOMPARE(c.eye, (Oklch{0.17, 0.02, 0}));
        QCOMPARE(codes(c.eye), (Codes{23, 12, 15}));
        // Through the figure: quantised channels k / 255.
        Morphel::Options options;
        options.hue = 0;
        options.tone = 0.1;
        const Morphel m(u"anyone"_qs, options);
        QCOMPARE(codes(m.head), (Codes{255, 187, 207}));
        QCOMPARE(m.head.green, 187 / 255.0);
        QCOMPARE(codes(m.eye), (Codes{23, 12, 15}));
        QCOMPARE(codes(m.plate), (Codes{250, 241, 243}));
    }

    void darkHeadWithLightEye()
    {
        for (const double hue : {0.0, 123.0, 250.0}) {
            const Morphel::Colours c = Morphel::colours(hue, 0.95);
            QCOMPARE(c.head.L, 0.34);
            QCOMPARE(c.eye, (Oklch{0.97, 0.012, hue}));
        }
    }

    // Tone 0.3 starts at L 0.9, too near the plate's L 0.965 for a ratio of 1.25. One step of 0.02
    // down to 0.88 reaches it, with chroma and hue kept.
    void headTooCloseToItsPlateIsDarkened()
    {
        const Morphel::Colours c = Morphel::colours(300, 0.3);
        QCOMPARE(c.head, (Oklch{0.88, 0.028, 300}));
        QVERIFY(contrast(Oklch{0.9, 0.028, 300}, c.plate) < 1.25);
        QVERIFY(contrast(c.head, c.plate) >= 1.25);
    }

    // The last three rows are the edges: a tone of 1, a negative one and NaN land on the first
    // row, not on the dark one that 0.93 selects.
    void toneRows_data()
    {
        QTest::addColumn<double>("tone");
        QTest::addColumn<double>("L");
        QTest::addColumn<double>("C");
        QTest::newRow("0") << 0.0 << 0.86 << 0.085;
        QTest::newRow("0.2") << 0.2 << 0.9 << 0.028;
        QTest::newRow("0.5") << 0.5 << 0.73 << 0.135;
        QTest::newRow("0.62") << 0.62 << 0.62 << 0.165;
        QTest::newRow("0.9") << 0.9 << 0.87 << 0.16;
        QTest::newRow("0.93") << 0.93 << 0.34 << 0.035;
        QTest::newRow("1 is row 1") << 1.0 << 0.86 << 0.085;
        QTest::newRow("negative") << -0.5 << 0.86 << 0.085;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.86 << 0.085;
    }
    void toneRows()
    {
        QFETCH(double, tone);
        QFETCH(double, L);
        QFETCH(double, C);
        const Morphel::ToneRow row = Morphel::toneRow(tone);
        QCOMPARE(row.L, L);
        QCOMPARE(row.C, C);
    }

    void gamutMappingKeepsLightnessAndHue()
    {
        // In gamut: the conversion itself, chroma untouched.
        const Oklch pale{0.8, 0.05, 40};
        QCOMPARE(Morphel::toLinearSRGB(pale), Morphel::oklchToLinear(pale));

        // Far out of gamut: only chroma is lost, to just inside the gamut.
        const Oklch vivid{0.7, 0.4, 150};
        const Morphel::LinearRGB raw = Morphel::oklchToLinear(vivid);
        QVERIFY(raw.r < -0.0001 || raw.g > 1.0001 || raw.b < -0.0001);
        const Morphel::LinearRGB mapped = Morphel::toLinearSRGB(vivid);
        for (const double v : {mapped.r, mapped.g, mapped.b})
            QVERIFY(v >= 0 && v <= 1);
        // Repeats the search to get the expected chroma: twelve halvings of the range from 0 to
        // the colour's own 0.4 leave a width of 0.4 / 4096, about 0.0001. low is the highest
        // chroma found in gamut. Another number of steps or another starting range would end on a
        // different value.
        double low = 0;
        double high = 0.4;
        for (int i = 0; i < 12; ++i) {
            const double mid = (low + high) / 2;
            const Morphel::LinearRGB c = Morphel::oklchToLinear({0.7, mid, 150});
            const bool in = c.r >= -0.0001 && c.r <= 1.0001 && c.g >= -0.0001 && c.g <= 1.0001 &&
                            c.b >= -0.0001 && c.b <= 1.0001;
            (in ? low : high) = mid;
        }
        const Morphel::LinearRGB expected = Morphel::oklchToLinear({0.7, low, 150});
        // The search accepts channels up to 1.0001, so the expected green is cut to 1 like the
        // mapped one.
        QCOMPARE(mapped.g, std::min(expected.g, 1.0));
        QCOMPARE(codes(vivid), (Codes{0, 190, 88}));
        // The same lightness and hue at lower chroma: a grey of that lightness has equal channels.
        const Morphel::LinearRGB grey = Morphel::toLinearSRGB({0.7, 0, 150});
        QVERIFY(std::fabs(grey.r - grey.g) < 1e-6 && std::fabs(grey.g - grey.b) < 1e-6);
    }

    // 0.5 encodes to 187.52 and rounds up to 188; 0.214 gives 127.49, just under the half, and
    // stays at 127.
    void srgbEncoding()
    {
        QCOMPARE(Morphel::encodeSRGB(0), 0);
        QCOMPARE(Morphel::encodeSRGB(1), 255);
        QCOMPARE(Morphel::encodeSRGB(0.0031308), 10); // linear part: 0.0404 * 255 = 10.3
        QCOMPARE(Morphel::encodeSRGB(0.5), 188);
        QCOMPARE(Morphel::encodeSRGB(0.214), 127);
        // Out-of-range input stays a valid code.
        QCOMPARE(Morphel::encodeSRGB(std::numeric_limits<double>::quiet_NaN()), 0);
        QCOMPARE(Morphel::encodeSRGB(-1), 0);
        QCOMPARE(Morphel::encodeSRGB(7), 255);
    }

    // Each luminance gets 0.05 added and the lighter one goes on top: (1 + 0.05) / (0 + 0.05) =
    // 21, the largest ratio there is, in either argument order.
    void contrastRatio()
    {
        const Morphel::LinearRGB black{0, 0, 0};
        const Morphel::LinearRGB white{1, 1, 1};
        QCOMPARE(Morphel::contrastRatio(black, white), 21.0);
        QCOMPARE(Morphel::contrastRatio(white, black), 21.0);
        QCOMPARE(Morphel::contrastRatio(white, white), 1.0);
        QCOMPARE(Morphel::relativeLuminance({0, 1, 0}), 0.7152);
    }

    void ensureContrastSearches()
    {
        // Already enough: unchanged.
        const Oklch dark{0.2, 0.02, 10};
        QCOMPARE(Morphel::ensureContrast(dark, Oklch{0.95, 0, 0}, 4.5), dark);
        // Lighter first when the background is darker, in steps of 0.02.
        const Oklch lifted = Morphel::ensureContrast(Oklch{0.3, 0.02, 10}, Oklch{0.25, 0, 0}, 3);
        QVERIFY(lifted.L > 0.3);
        QCOMPARE(lifted.C, 0.02);
        QCOMPARE(lifted.H, 10.0);
        QVERIFY(contrast(lifted, Oklch{0.25, 0, 0}) >= 3);
        QVERIFY(contrast(Oklch{lifted.L - 0.02, 0.02, 10}, Oklch{0.25, 0, 0}) < 3);
        // When lighter cannot reach it, darker is tried.
        const Oklch lowered = Morphel::ensureContrast(Oklch{0.62, 0, 0}, Oklch{0.6, 0, 0}, 4.5);
        // A grey of lightness L has luminance L cubed, so white on L 0.6 gives 1.05 / 0.266 =
        // 3.95, short of 4.5. Going down, L 0.22 gives 4.39 and L 0.2 gives 4.59. The tolerance
        // covers the rounding of the 21 steps.
        QVERIFY(std::fabs(lowered.L - 0.2) < 1e-9);
        // When nothing reaches it, black or white with no chroma.
        QCOMPARE(Morphel::ensureContrast(Oklch{0.5, 0.1, 20}, Oklch{0.5, 0, 0}, 30), (Oklch{1, 0, 20}));
        // No pair exceeds 21, so 30 is out of reach. On L 0.5 white has the higher ratio, 6
        // against 3.5; on L 0.9 black has it, 15.6 against 1.35.
        QCOMPARE(Morphel::ensureContrast(Oklch{0.5, 0.1, 20}, Oklch{0.9, 0, 0}, 30), (Oklch{0, 0, 20}));
    }

    void contrastRulesOverHuesAndTones()
    {
        // A near-black ground without a plate. A grey at L 0.34, the lightness of the darkest tone
        // row above, has a ratio of about 1.7 to it.
        const Oklch darkSurround{0.145, 0, 0};
        for (int hue = 0; hue < 360; hue += 3) {
            for (double tone = 0.05; tone < 1; tone += 0.07) {
                const Morphel::Colours c = Morphel::colours(hue, tone);
                QVERIFY(contrast(c.head, darkSurround) >= 1.5);
                QVERIFY(contrast(c.head, c.plate) >= 1.25);
                QVERIFY(contrast(c.eye, c.head) >= 4.5);
                // Adjusting for contrast may move lightness alone. A head that fell back to black
                // or white would have chroma 0 and fail here.
                QCOMPARE(c.head.H, double(hue));
                QCOMPARE(c.head.C, Morphel::toneRow(tone).C);
                QCOMPARE(c.eye.L < 0.5, c.head.L >= 0.5);
            }
        }
    }

    void quantisedChannelsAreExact()
    {
        for (int hue = 0; hue < 360; hue += 7) {
            const Morphel::RGB rgb = Morphel::quantised(Oklch{0.73, 0.135, double(hue)});
            for (const double channel : {rgb.red, rgb.green, rgb.blue})
                QVERIFY(isMultipleOf255th(channel));
        }
    }

    void strangeHuesNeverFail()
    {
        for (const double hue : {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), -720.0, 1e300}) {
            Morphel::Options options;
            options.hue = hue;
            const Morphel m(u"x"_qs, options);
            // A NaN channel fails as well, because it is neither >= 0 nor <= 1.
            for (const double channel : {m.head.red, m.head.green, m.head.blue, m.eye.red, m.plate.blue})
                QVERIFY(channel >= 0 && channel <= 1);
        }
        // A hue of -360 is the hue of 0, up to the last bit of a cosine.
        Morphel::Options zero;
        zero.hue = 0;
        Morphel::Options turn;
        turn.hue = -360;
        QCOMPARE(codes(Morphel(u"x"_qs, turn).plate), codes(Morphel(u"x"_qs, zero).plate));
    }
};

QTEST_GUILESS_MAIN(TestMorphelColours)
#include "tst_MorphelColours.moc"
