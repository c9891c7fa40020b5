/*
 * Pins what the design tokens give to the views: colours per scheme, circle and banner palettes,
 * fonts, key labels and line widths. Much of it is read from the one shared Theme object, often by
 * property name, while Palette and KeyGlyphs are also called directly to check that both routes
 * agree. Because that object outlives each test, init() puts its inputs back to a known state
 * before every test and every data row. Tests then change an input, read the result, and in places
 * count signals, so the order of setters and signal spies matters.
 */
#include "Pallo/Theme/KeyGlyphs.h"
#include "Pallo/Theme/Palette.h"
#include "Pallo/Theme/Theme.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QFontDatabase>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Alpha is given as a fraction, since QColor keeps 16 bits per channel. Some tests compare whole
// QColor values and not the 8-bit rgba(), and those match only if the expected alpha is set from
// the same fraction.
QColor rgba(int r, int g, int b, double a = 1.0)
{
    QColor color(r, g, b);
    color.setAlphaF(float(a));
    return color;
}

QColor white(double a = 1.0) { return rgba(255, 255, 255, a); }
QColor black(double a = 1.0) { return rgba(0, 0, 0, a); }

// The tokens as QML reads them, by property name.
QColor themeColor(const char *name) { return Theme::instance()->property(name).value<QColor>(); }

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data fills a table
// for the slot it is named after, which then runs once for each row.
class tst_DesignTokens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each row too, not just once per test function. Without it a forced appearance or
    // a font scale of 1.5 would leak from one row into the next.
    void init()
    {
        Theme *theme = Theme::instance();
        // Detach first, so that a store followed in an earlier test cannot move the values set
        // below.
        theme->follow(nullptr, nullptr);
        theme->setAppearance(SettingsStore::Appearance::system);
        // System appearance with an unknown desktop scheme resolves to light, so every test starts
        // in the light scheme.
        theme->setDesktopColorScheme(DesktopSettings::ColorScheme::unknown);
        theme->setDesktopContrast(DesktopSettings::Contrast::unknown);
        theme->setDesktopMotion(DesktopSettings::Motion::unknown);
        // Scale 1.0 makes the pixel sizes in fontTokens_data the nominal ones, and makes the later
        // step to 1.5 a real change that is announced.
        theme->setFontSetup({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans Mono"), 1.0});
    }

    // Each row holds a property name and its expected colour in dark, then in light. A new token
    // needs both, because colourTokens() reads the two schemes in one pass.
    void colourTokens_data()
    {
        // A byte array, as QObject::property() takes a const char pointer.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QColor>("dark");
        QTest::addColumn<QColor>("light");
        QTest::newRow("textPrimary") << QByteArray("textPrimary") << white(0.92) << black(0.90);
        QTest::newRow("textSecondary") << QByteArray("textSecondary") << white(0.64) << black(0.62);
        QTest::newRow("textTertiary") << QByteArray("textTertiary") << white(0.28) << black(0.30);
        QTest::newRow("accent") << QByteArray("accent") << rgba(141, 170, 255) << rgba(49, 93, 203);
        QTest::newRow("focusRing") << QByteArray("focusRing") << rgba(141, 170, 255, 0.70)
                                   << rgba(49, 93, 203, 0.80);
        QTest::newRow("accentSoft") << QByteArray("accentSoft") << rgba(141, 170, 255, 0.18)
                                    << rgba(49, 93, 203, 0.18);
        QTest::newRow("accentBorder")
            << QByteArray("accentBorder") << rgba(141, 170, 255, 0.35) << rgba(49, 93, 203, 0.35);
        // Same as accentSoft in dark, but fainter in light: 0.10 against 0.18. The two tokens
        // cannot be merged.
        QTest::newRow("selectionFill")
            << QByteArray("selectionFill") << rgba(141, 170, 255, 0.18) << rgba(49, 93, 203, 0.10);
        QTest::newRow("hoverFill") << QByteArray("hoverFill") << white(0.05) << black(0.04);
        QTest::newRow("hairline") << QByteArray("hairline") << white(0.08) << black(0.08);
        QTest::newRow("hairlineStrong") << QByteArray("hairlineStrong") << white(0.20) << black(0.20);
        QTest::newRow("surface") << QByteArray("surface") << rgba(23, 26, 33) << rgba(245, 247, 252);
        QTest::newRow("panelTint") << QByteArray("panelTint") << rgba(17, 20, 27, 0.48)
                                   << rgba(245, 247, 252, 0.60);
        QTest::newRow("panelBase") << QByteArray("panelBase") << rgba(28, 31, 38) << rgba(245, 247, 252);
        // White in both schemes, unlike the hairlines, which turn from white to black in light.
        QTest::newRow("panelEdgeHighlight") << QByteArray("panelEdgeHighlight") << white(0.06) << white(0.60);
        QTest::newRow("cardFill") << QByteArray("cardFill") << rgba(32, 36, 45) << white();
        QTest::newRow("cardBorder") << QByteArray("cardBorder") << white(0.08) << black(0.06);
        QTest::newRow("cardBorderStrong") << QByteArray("cardBorderStrong") << white(0.20) << black(0.20);
        // Zero alpha means that cards cast no visible shadow in dark; the token still has to exist
        // there.
        QTest::newRow("cardShadow") << QByteArray("cardShadow") << black(0) << black(0.06);
        QTest::newRow("cardShadowSoft") << QByteArray("cardShadowSoft") << black(0) << black(0.04);
        QTest::newRow("keycapFill") << QByteArray("keycapFill") << rgba(42, 47, 58) << rgba(233, 237, 245);
        QTest::newRow("keycapBorder") << QByteArray("keycapBorder") << white(0.12) << black(0.12);
        QTest::newRow("keycapEdge") << QByteArray("keycapEdge") << black(0.20) << black(0.14);
        QTest::newRow("photoScrim") << QByteArray("photoScrim") << black(0.60) << black(0.60);
        QTest::newRow("success") << QByteArray("success") << rgba(108, 217, 189) << rgba(46, 158, 122);
        QTest::newRow("warning") << QByteArray("warning") << rgba(242, 193, 78) << rgba(185, 136, 14);
        QTest::newRow("danger") << QByteArray("danger") << rgba(255, 140, 145) << rgba(191, 53, 69);
    }

    void colourTokens()
    {
        QFETCH(QByteArray, name);
        QFETCH(QColor, dark);
        QFETCH(QColor, light);
        Theme *theme = Theme::instance();
        theme->setAppearance(SettingsStore::Appearance::dark);
        // Compared as packed 8-bit channels, which hides rounding below one step. A name that is
        // not a property gives an invalid QColor, which packs to opaque black; no row expects
        // that, so a misspelt name fails.
        QCOMPARE(themeColor(name.constData()).rgba(), dark.rgba());
        theme->setAppearance(SettingsStore::Appearance::light);
        QCOMPARE(themeColor(name.constData()).rgba(), light.rgba());
    }

    // Works on Palette alone by resolving each scheme explicitly, so the state of the Theme object
    // plays no part. The three tokens are tied together: changing one of them means recomputing
    // the others.
    void panelBaseUnderTheTintGivesTheSurface()
    {
        // The opaque ground stands in for the missing backdrop: the tint over it is the surface.
        for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            const QColor base = Palette::panelBase.resolve(scheme);
            const QColor tint = Palette::panelTint.resolve(scheme);
            const QColor surface = Palette::surface.resolve(scheme);
            // Ordinary source-over blending on an opaque ground. Dark red: 0.48 × 17 + 0.52 × 28 =
            // 22.72, which rounds to the surface's 23. In light the tint and the ground have the
            // same channels, so the result holds at whatever alpha the tint has.
            const auto over = [&](int t, int b) {
                return qRound(tint.alphaF() * t + (1 - tint.alphaF()) * b);
            };
            // The blend above ignores the ground's own alpha, so it is valid only when the ground
            // is fully opaque.
            QCOMPARE(base.alpha(), 255);
            QCOMPARE(over(tint.red(), base.red()), surface.red());
            QCOMPARE(over(tint.green(), base.green()), surface.green());
            QCOMPARE(over(tint.blue(), base.blue()), surface.blue());
        }
    }

    // The order of the entries is part of the contract: circleColorIndex() returns a position in
    // this list, so swapping two entries would recolour existing circles.
    void circlePalette()
    {
        // Dark first, light second in each pair. In dark, entry 1 differs from the success colour
        // by a single step of red, 107 against 108, so the inequality at the end has little room.
        const QList<std::pair<QColor, QColor>> expected{
            {rgba(99, 184, 242), rgba(31, 111, 184)},  {rgba(107, 217, 189), rgba(20, 128, 106)},
            {rgba(250, 194, 115), rgba(154, 106, 11)}, {rgba(237, 138, 158), rgba(185, 58, 86)},
            {rgba(186, 158, 242), rgba(101, 64, 190)}, {rgba(250, 168, 227), rgba(168, 58, 144)},
            {rgba(158, 199, 138), rgba(70, 122, 50)},  {rgba(242, 217, 117), rgba(128, 102, 16)},
            {rgba(163, 163, 163), rgba(88, 88, 88)},   {rgba(133, 207, 237), rgba(17, 112, 143)},
        };
        Theme *theme = Theme::instance();
        theme->setAppearance(SettingsStore::Appearance::dark);
        const QList<QColor> dark = theme->property("circleColors").value<QList<QColor>>();
        theme->setAppearance(SettingsStore::Appearance::light);
        const QList<QColor> light = theme->property("circleColors").value<QList<QColor>>();
        // A failed QCOMPARE leaves the function, so these size checks also keep the loop from
        // indexing past the end of a short list.
        QCOMPARE(dark.size(), 10);
        QCOMPARE(light.size(), 10);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(dark[i].rgba(), expected[i].first.rgba());
            QCOMPARE(light[i].rgba(), expected[i].second.rgba());
        }
        // Teal is close to the success colour, but not it.
        QVERIFY(Palette::circleColors[1] != Palette::success);
    }

    // Pins the colour that a name gets. The name is taken exactly as written: case and leading
    // blanks lead to other entries, and a change to the hash or to its reduction would show up
    // here as moved indexes.
    void circleColorIndex_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("empty (hash cbf29ce4…)") << QString() << 4;
        // The hash prefix fits the index: e71fa219 is 3877610009 in decimal, and its remainder by
        // 10 is 9.
        QTest::newRow("abc (hash e71fa219…)") << QStringLiteral("abc") << 9;
        QTest::newRow("Work") << QStringLiteral("Work") << 0;
        QTest::newRow("work: case counts") << QStringLiteral("work") << 8;
        QTest::newRow(" work: blanks count") << QStringLiteral(" work") << 5;
        QTest::newRow("non-ASCII, hashed as UTF-8") << QStringLiteral("Ünïcode") << 1;
    }

    // Asks both the palette function and the Theme method, so the views and direct callers cannot
    // drift apart.
    void circleColorIndex()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(Palette::circleColorIndex(name), index);
        QCOMPARE(Theme::instance()->circleColorIndex(name), index);
    }

    // An index outside 0 to 9 wraps round in both directions. In C++ the remainder keeps the sign
    // of the dividend, so negative input needs a correction: -1 % 10 is -1, and adding 10 gives 9.
    void circleColorAt_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("entry");
        QTest::newRow("-1") << -1 << 9;
        QTest::newRow("10") << 10 << 0;
        QTest::newRow("23") << 23 << 3;
        // The edge of that correction: the remainder is already 0, and adding 10 without reducing
        // again would give 10, one past the last entry.
        QTest::newRow("-10") << -10 << 0;
        // -2147483648 % 10 is -8, which becomes 2. Taking the absolute value first would overflow
        // for this input.
        QTest::newRow("INT_MIN") << INT_MIN << 2;
        QTest::newRow("INT_MAX") << INT_MAX << 7;
    }

    void circleColorAt()
    {
        QFETCH(int, index);
        QFETCH(int, entry);
        QCOMPARE(Palette::circleColor(index), Palette::circleColors[std::size_t(entry)]);
        QCOMPARE(Theme::instance()->circlePaletteIndex(index), entry);
    }

    // The list is indexed by the integer value of BannerStyle, so the order of the dots and of the
    // enumerators must change together.
    void bannerDots()
    {
        Theme *theme = Theme::instance();
        theme->setAppearance(SettingsStore::Appearance::light);
        const QList<QColor> dots = theme->property("bannerDotColors").value<QList<QColor>>();
        QCOMPARE(dots.size(), 4);
        QCOMPARE(dots[int(BannerStyle::info)], theme->textSecondary());
        QCOMPARE(dots[int(BannerStyle::success)], theme->success());
        QCOMPARE(dots[int(BannerStyle::warning)], theme->warning());
        QCOMPARE(dots[int(BannerStyle::error)], theme->danger());
        // An info banner is deliberately neutral: it uses the secondary text colour and not the
        // accent.
        QVERIFY(dots[int(BannerStyle::info)] != theme->accent());
    }

    // An explicit dark or light appearance wins over the desktop. Under system the desktop
    // decides, and of its four values only dark gives dark; unknown and no preference both fall
    // back to light.
    void effectiveScheme_data()
    {
        using A = SettingsStore::Appearance;
        using D = DesktopSettings::ColorScheme;
        QTest::addColumn<A>("appearance");
        QTest::addColumn<D>("desktop");
        QTest::addColumn<bool>("dark");
        QTest::newRow("system, desktop unknown: light") << A::system << D::unknown << false;
        QTest::newRow("system, no preference: light") << A::system << D::noPreference << false;
        QTest::newRow("system, desktop dark") << A::system << D::dark << true;
        QTest::newRow("system, desktop light") << A::system << D::light << false;
        QTest::newRow("dark over a light desktop") << A::dark << D::light << true;
        QTest::newRow("dark, desktop unknown") << A::dark << D::unknown << true;
        QTest::newRow("light over a dark desktop") << A::light << D::dark << false;
    }

    void effectiveScheme()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        QFETCH(DesktopSettings::ColorScheme, desktop);
        QFETCH(bool, dark);
        Theme *theme = Theme::instance();
        theme->setDesktopColorScheme(desktop);
        theme->setAppearance(appearance);
        QCOMPARE(theme->dark(), dark);
        // Checks that a colour token has moved along with the flag, so dark() cannot change while
        // the colours stay behind.
        QCOMPARE(theme->textPrimary(), dark ? white(0.92) : black(0.90));
    }

    // What counts is the resolved scheme, not the inputs. Several setters change a stored value
    // here without changing the result, and those must stay silent. The spies start after init(),
    // so its resets are not counted.
    void schemeAnnouncedOnlyWhenItChanges()
    {
        Theme *theme = Theme::instance();
        QSignalSpy scheme(theme, &Theme::schemeChanged);
        QSignalSpy lines(theme, &Theme::linesChanged);
        theme->setDesktopColorScheme(DesktopSettings::ColorScheme::noPreference); // light stays light
        theme->setAppearance(SettingsStore::Appearance::light);
        QCOMPARE(scheme.count(), 0);
        theme->setDesktopColorScheme(DesktopSettings::ColorScheme::dark); // forced light wins
        QCOMPARE(scheme.count(), 0);
        // The dark desktop was remembered while forced light hid it. Returning to system brings it
        // out without another desktop update, and this is the one real change.
        theme->setAppearance(SettingsStore::Appearance::system);
        QCOMPARE(scheme.count(), 1);
        QVERIFY(theme->dark());
        QCOMPARE(lines.count(), 1); // line colours are tokens too
    }

    // Only high strengthens the lines. Normal and unknown behave alike, so a desktop that does not
    // report its contrast gets the ordinary lines.
    void linesStrengthenUnderIncreasedContrast_data()
    {
        QTest::addColumn<DesktopSettings::Contrast>("contrast");
        QTest::addColumn<bool>("increased");
        QTest::newRow("high") << DesktopSettings::Contrast::high << true;
        QTest::newRow("normal") << DesktopSettings::Contrast::normal << false;
        QTest::newRow("unknown") << DesktopSettings::Contrast::unknown << false;
    }

    void linesStrengthenUnderIncreasedContrast()
    {
        QFETCH(DesktopSettings::Contrast, contrast);
        QFETCH(bool, increased);
        Theme *theme = Theme::instance();
        // Set before the spies exist: going from light to dark emits linesChanged as well, which
        // would add one to the count below.
        theme->setAppearance(SettingsStore::Appearance::dark);
        QSignalSpy contrastSpy(theme, &Theme::contrastChanged);
        QSignalSpy lines(theme, &Theme::linesChanged);
        theme->setDesktopContrast(contrast);
        QCOMPARE(theme->increasedContrast(), increased);
        // The rows for normal and unknown leave the resolved flag at false, so no signal is due
        // even where the stored value changes.
        QCOMPARE(contrastSpy.count(), increased ? 1 : 0);
        QCOMPARE(lines.count(), increased ? 1 : 0);
        // These properties pick between a plain token and its stronger form, whereas hairline and
        // its like in colourTokens_data are fixed per scheme. In dark the hairline goes from 0.08
        // to 0.20.
        QCOMPARE(themeColor("hairlineColor"), increased ? white(0.20) : white(0.08));
        QCOMPARE(themeColor("cardBorderColor"), increased ? white(0.20) : white(0.08));
        // The keycap border starts higher, at 0.12, but ends at the same 0.20 as the other two.
        QCOMPARE(themeColor("keycapBorderColor"), increased ? white(0.20) : white(0.12));
        // The focus ring gains contrast by losing its transparency: it becomes the opaque accent
        // colour.
        QCOMPARE(themeColor("focusRingColor"), increased ? rgba(141, 170, 255) : rgba(141, 170, 255, 0.70));
        // Fills and shadows do not change with contrast.
        QCOMPARE(theme->cardFill(), rgba(32, 36, 45));
    }

    // Unknown counts as full motion. Going from unknown to full is therefore silent, and only the
    // steps into and out of reduced are announced, two in all.
    void reduceMotionFollowsTheDesktop()
    {
        Theme *theme = Theme::instance();
        QSignalSpy motion(theme, &Theme::motionChanged);
        theme->setDesktopMotion(DesktopSettings::Motion::full);
        QCOMPARE(motion.count(), 0);
        theme->setDesktopMotion(DesktopSettings::Motion::reduced);
        QVERIFY(theme->reduceMotion());
        theme->setDesktopMotion(DesktopSettings::Motion::unknown);
        QVERIFY(!theme->reduceMotion());
        QCOMPARE(motion.count(), 2);
    }

    void followsTheAppearanceSettingLive()
    {
        auto settings = std::make_unique<SettingsStore>(std::make_shared<InMemoryKeyValueStore>());
        Theme *theme = Theme::instance();
        // A dark desktop makes the system and light appearances tell apart; on a light one, most
        // checks below would pass even if nothing were followed.
        theme->setDesktopColorScheme(DesktopSettings::ColorScheme::dark);
        settings->setAppearance(SettingsStore::Appearance::light);
        // The store already holds light, so follow() has to take over the current value at once
        // and not wait for the next change. It gets a plain pointer; the test keeps ownership.
        theme->follow(settings.get(), nullptr);
        QVERIFY(!theme->dark());
        QSignalSpy scheme(theme, &Theme::schemeChanged);
        settings->setAppearance(SettingsStore::Appearance::system);
        QVERIFY(theme->dark());
        QCOMPARE(scheme.count(), 1);

        // A new follow replaces the old one; a settings store that goes away is simply left.
        auto other = std::make_unique<SettingsStore>(std::make_shared<InMemoryKeyValueStore>());
        other->setAppearance(SettingsStore::Appearance::light);
        theme->follow(other.get(), nullptr);
        QVERIFY(!theme->dark());
        // If the first store were still connected, this would turn the theme dark.
        settings->setAppearance(SettingsStore::Appearance::dark);
        QVERIFY(!theme->dark());
        // Destroys the store while the theme is following it. The last appearance taken from it,
        // light, must remain in force.
        other.reset();
        // With the desktop dark, the theme would go dark here if it had fallen back to system or
        // picked up the first store again.
        settings->setAppearance(SettingsStore::Appearance::system);
        QVERIFY(!theme->dark());
    }

    // Sizes are pixels at scale 1.0. The two Digits tokens match their plain namesakes in size,
    // weight and family, and differ only in asking for tabular figures. Just keySequence and
    // keyBadge use the monospaced family.
    void fontTokens_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("monospaced");
        // Plain integers, because the column is an int and QFETCH needs the same type as the
        // column.
        const int regular = QFont::Normal;
        const int medium = QFont::Medium;
        const int semibold = QFont::DemiBold;
        QTest::newRow("title") << QByteArray("title") << 22 << semibold << false;
        QTest::newRow("searchField") << QByteArray("searchField") << 17 << regular << false;
        QTest::newRow("headline") << QByteArray("headline") << 15 << semibold << false;
        QTest::newRow("keySequence") << QByteArray("keySequence") << 15 << medium << true;
        QTest::newRow("rowTitleMatch") << QByteArray("rowTitleMatch") << 14 << semibold << false;
        QTest::newRow("rowTitle") << QByteArray("rowTitle") << 14 << medium << false;
        QTest::newRow("body") << QByteArray("body") << 13 << regular << false;
        QTest::newRow("bodyMedium") << QByteArray("bodyMedium") << 13 << medium << false;
        QTest::newRow("caption") << QByteArray("caption") << 12 << regular << false;
        QTest::newRow("captionDigits") << QByteArray("captionDigits") << 12 << regular << false;
        QTest::newRow("captionMedium") << QByteArray("captionMedium") << 12 << medium << false;
        QTest::newRow("label") << QByteArray("label") << 12 << medium << false;
        QTest::newRow("footnote") << QByteArray("footnote") << 11 << regular << false;
        QTest::newRow("footnoteDigits") << QByteArray("footnoteDigits") << 11 << regular << false;
        QTest::newRow("footnoteMedium") << QByteArray("footnoteMedium") << 11 << medium << false;
        QTest::newRow("chip") << QByteArray("chip") << 11 << semibold << false;
        QTest::newRow("keyBadge") << QByteArray("keyBadge") << 11 << medium << true;
        QTest::newRow("micro") << QByteArray("micro") << 10 << medium << false;
    }

    void fontTokens()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, size);
        QFETCH(int, weight);
        QFETCH(bool, monospaced);
        Theme *theme = Theme::instance();
        const QFont font = theme->property(name.constData()).value<QFont>();
        QCOMPARE(font.pixelSize(), size);
        QCOMPARE(int(font.weight()), weight);
        // QFont::family() returns the family that was asked for, not the one found, so this passes
        // on a machine without these fonts.
        QCOMPARE(font.family(), monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("Inter"));
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
        // The digit tokens ask the font for its tabular figures.
        QCOMPARE(font.featureValue(QFont::Tag("tnum")), name.endsWith("Digits") ? 1u : 0u);
#endif

        // Scaled with the desktop's font size, in whole pixels.
        QSignalSpy fonts(theme, &Theme::fontsChanged);
        // Sizes round to the nearest pixel, with halves going up: 11 × 1.5 = 16.5 gives 17, and 13
        // × 1.5 = 19.5 gives 20.
        theme->setFontSetup({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans Mono"), 1.5});
        QCOMPARE(fonts.count(), 1);
        QCOMPARE(theme->property(name.constData()).value<QFont>().pixelSize(), qRound(size * 1.5));
        // The same setup again must not be announced, or views would lay out their text anew for
        // nothing.
        theme->setFontSetup({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans Mono"), 1.5});
        QCOMPARE(fonts.count(), 1);
    }

    // The result depends on the machine, so the expected scale is worked out from the same system
    // font instead of being a fixed number.
    void desktopFontScale()
    {
        // The desktop's fonts are what the platform reports; the scale is relative to 10 pt.
        const FontSetup desktop = FontSetup::fromDesktop();
        QVERIFY(!desktop.family.isEmpty());
        QVERIFY(!desktop.monospaceFamily.isEmpty());
        const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // pointSizeF() is -1 for a font sized in pixels, and then there is no point size to
        // compare with. Otherwise 12 pt gives 1.2, while 4 pt and 40 pt are held at 0.5 and 3.0.
        if (general.pointSizeF() > 0) {
            QCOMPARE(desktop.scale, std::clamp(general.pointSizeF() / 10.0, 0.5, 3.0));
        }
    }

    // These are the marks used in stored shortcuts. Two of them map to the same text, which is why
    // rendering has to guard against naming Ctrl twice. The size check catches an added mark that
    // has no line here.
    void keyGlyphTable()
    {
        const QHash<QChar, QString> &table = KeyGlyphs::table();
        QCOMPARE(table.size(), 4);
        QCOMPARE(table.value(QLatin1Char('^')), QStringLiteral("Ctrl+"));
        QCOMPARE(table.value(QLatin1Char('@')), QStringLiteral("Ctrl+"));
        QCOMPARE(table.value(QLatin1Char('~')), QStringLiteral("Alt+"));
        QCOMPARE(table.value(QLatin1Char('$')), QStringLiteral("Shift+"));
    }

    // Covers what the table alone does not give: a repeated modifier is named once, the key keeps
    // its case, and text without these marks passes through untouched.
    void renderShortcut_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("rendered");
        QTest::newRow("Control and Command are both Ctrl")
            << QStringLiteral("^@k") << QStringLiteral("Ctrl+k");
        QTest::newRow("Control") << QStringLiteral("^k") << QStringLiteral("Ctrl+k");
        QTest::newRow("Option and Shift") << QStringLiteral("~$x") << QStringLiteral("Alt+Shift+x");
        QTest::newRow("all four") << QStringLiteral("^~$@k") << QStringLiteral("Ctrl+Alt+Shift+k");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("glyphs already: unchanged") << QStringLiteral("⌃K") << QStringLiteral("⌃K");
        // The table's text ends in a plus, which must go when no key follows it.
        QTest::newRow("a lone modifier") << QStringLiteral("@") << QStringLiteral("Ctrl");
        // Ctrl is named once per chord, not once per string: the blank starts a new chord, and the
        // second one names it again.
        QTest::newRow("two chords") << QStringLiteral("^a ^b") << QStringLiteral("Ctrl+a Ctrl+b");
    }

    void renderShortcut()
    {
        QFETCH(QString, shortcut);
        QFETCH(QString, rendered);
        QCOMPARE(KeyGlyphs::render(shortcut), rendered);
    }

    // Here the input is display text with key symbols in it, possibly a whole sentence, and not a
    // stored shortcut. Symbols become key names in the order they appear, so ⇧⌘K gives Shift
    // before Ctrl.
    void keyLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("⌘K") << QStringLiteral("⌘K") << QStringLiteral("Ctrl+K");
        QTest::newRow("⌘↩") << QStringLiteral("⌘↩") << QStringLiteral("Ctrl+Enter");
        QTest::newRow("↩") << QStringLiteral("↩") << QStringLiteral("Enter");
        QTest::newRow("⌃⌘K names Ctrl once") << QStringLiteral("⌃⌘K") << QStringLiteral("Ctrl+K");
        QTest::newRow("⇧⌘K") << QStringLiteral("⇧⌘K") << QStringLiteral("Shift+Ctrl+K");
        QTest::newRow("⌥") << QStringLiteral("⌥") << QStringLiteral("Alt");
        QTest::newRow("⌘ alone") << QStringLiteral("⌘") << QStringLiteral("Ctrl");
        // The second plus is the key itself. Trimming every trailing plus to handle a lone
        // modifier would lose it.
        QTest::newRow("⌘+") << QStringLiteral("⌘+") << QStringLiteral("Ctrl++");
        QTest::newRow("⌘-") << QStringLiteral("⌘-") << QStringLiteral("Ctrl+-");
        QTest::newRow("⌘⌫") << QStringLiteral("⌘⌫") << QStringLiteral("Ctrl+Backspace");
        QTest::newRow("↵") << QStringLiteral("↵") << QStringLiteral("Enter");
        QTest::newRow("ESC") << QStringLiteral("ESC") << QStringLiteral("Esc");
        QTest::newRow("⎋") << QStringLiteral("⎋") << QStringLiteral("Esc");
        QTest::newRow("ESC in a hint") << QStringLiteral("Close ESC") << QStringLiteral("Close Esc");
        // ESC is replaced only as a whole word; a plain text replacement would turn this into
        // EscAPE.
        QTest::newRow("a word holding ESC stays") << QStringLiteral("ESCAPE") << QStringLiteral("ESCAPE");
        QTest::newRow("arrows stay") << QStringLiteral("↑↓") << QStringLiteral("↑↓");
        QTest::newRow("in a sentence") << QStringLiteral("The tutorial only messages Alex. Press ⌘M.")
                                       << QStringLiteral("The tutorial only messages Alex. Press Ctrl+M.");
        // The marks that render() translates are ordinary characters here, so an address or a
        // price in a sentence stays as it is.
        QTest::newRow("marks of stored shortcuts stay")
            << QStringLiteral("a@b.com $5") << QStringLiteral("a@b.com $5");
    }

    void keyLabels()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(KeyGlyphs::keyLabel(text), label);
        QCOMPARE(Theme::instance()->keyLabel(text), label);
    }

    // The width of one device pixel in logical units is 1 divided by the screen's pixel ratio, so
    // a line stays one pixel thick at ratio 2 by being 0.5 wide. A ratio of 0 gives 1.0 in place
    // of a division by zero.
    void onePixelLines()
    {
        Theme *theme = Theme::instance();
        QCOMPARE(theme->pixel(1), 1.0);
        QCOMPARE(theme->pixel(2), 0.5);
        QCOMPARE(theme->pixel(1.5), 1 / 1.5);
        QCOMPARE(theme->pixel(0), 1.0); // no screen yet
    }
};

// The tests need a GUI application object, since fonts and the font database depend on it. The moc
// include after this line is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_DesignTokens)
#include "tst_DesignTokens.moc"
