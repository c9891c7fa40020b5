#pragma once

#include "Pallo/Theme/Metrics.h"
#include "Pallo/Theme/Palette.h"
#include "Pallo/Theme/Typography.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloPlatform/DesktopSettings/DesktopSettings.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

// The one token object of the panel's views, the QML singleton `Theme`: every colour token of
// Palette resolved for the effective appearance, every font token of Typography in the desktop's
// fonts, the component sizes, and the desktop's contrast and motion preferences.
//
// The effective appearance is process-wide, like the desktop's own: the appearance setting
// (system, dark, light) decides, "system" follows the desktop's colour scheme live, and an unknown
// or absent scheme is light. Increased contrast and reduced motion follow the desktop.
//
// Every appearance-dependent value is a property with a change signal, so bindings follow it;
// the invokable functions are pure. One instance per process (instance()), shared by every QML
// engine; main thread only.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY contrastChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY motionChanged)

    // Every colour token of Palette as a property of the same name: `Theme.textPrimary`.
#define PALLO_THEME_COLOR(name, darkValue, lightValue)                                            \
    Q_PROPERTY(QColor name READ name NOTIFY schemeChanged)                                       \
public:                                                                                           \
    QColor name() const { return color(Palette::name); }                                         \
                                                                                                  \
private:
    PALLO_COLOR_TOKENS(PALLO_THEME_COLOR)
#undef PALLO_THEME_COLOR

    // The circle palette in order; index it with circlePaletteIndex().
    Q_PROPERTY(QList<QColor> circleColors READ circleColors NOTIFY schemeChanged)
    // The status dot of each BannerStyle, indexed by the style.
    Q_PROPERTY(QList<QColor> bannerDotColors READ bannerDotColors NOTIFY schemeChanged)

    // One-pixel lines switch to their strong token under increased contrast.
    Q_PROPERTY(QColor hairlineColor READ hairlineColor NOTIFY linesChanged)
    Q_PROPERTY(QColor cardBorderColor READ cardBorderColor NOTIFY linesChanged)
    // The border of a key cap that is not emphasized.
    Q_PROPERTY(QColor keycapBorderColor READ keycapBorderColor NOTIFY linesChanged)
    // Every mark of the keyboard focus (rings, focused lines and borders): the accent itself under
    // increased contrast.
    Q_PROPERTY(QColor focusRingColor READ focusRingColor NOTIFY linesChanged)

    Q_PROPERTY(QFont title READ title NOTIFY fontsChanged)
    Q_PROPERTY(QFont searchField READ searchField NOTIFY fontsChanged)
    Q_PROPERTY(QFont headline READ headline NOTIFY fontsChanged)
    Q_PROPERTY(QFont keySequence READ keySequence NOTIFY fontsChanged)
    Q_PROPERTY(QFont rowTitleMatch READ rowTitleMatch NOTIFY fontsChanged)
    Q_PROPERTY(QFont rowTitle READ rowTitle NOTIFY fontsChanged)
    Q_PROPERTY(QFont body READ body NOTIFY fontsChanged)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium NOTIFY fontsChanged)
    Q_PROPERTY(QFont caption READ caption NOTIFY fontsChanged)
    Q_PROPERTY(QFont captionDigits READ captionDigits NOTIFY fontsChanged)
    Q_PROPERTY(QFont captionMedium READ captionMedium NOTIFY fontsChanged)
    Q_PROPERTY(QFont label READ label NOTIFY fontsChanged)
    Q_PROPERTY(QFont footnote READ footnote NOTIFY fontsChanged)
    Q_PROPERTY(QFont footnoteDigits READ footnoteDigits NOTIFY fontsChanged)
    Q_PROPERTY(QFont footnoteMedium READ footnoteMedium NOTIFY fontsChanged)
    Q_PROPERTY(QFont chip READ chip NOTIFY fontsChanged)
    Q_PROPERTY(QFont keyBadge READ keyBadge NOTIFY fontsChanged)
    Q_PROPERTY(QFont micro READ micro NOTIFY fontsChanged)
    // Symbols drawn beside a key cap's title: the UI font's size scale applies to them too.
    Q_PROPERTY(qreal fontScale READ fontScale NOTIFY fontsChanged)

    Q_PROPERTY(KeycapMetrics keycap READ keycap CONSTANT)
    Q_PROPERTY(KeyBadgeMetrics keyBadgeMetrics READ keyBadgeMetrics CONSTANT)
    Q_PROPERTY(CardMetrics card READ card CONSTANT)
    Q_PROPERTY(BannerMetrics banner READ banner CONSTANT)
    Q_PROPERTY(PanelMetrics panel READ panel CONSTANT)
    Q_PROPERTY(RowMetrics row READ row CONSTANT)
    Q_PROPERTY(QuietActionMetrics quietAction READ quietAction CONSTANT)
    Q_PROPERTY(BarMetrics bar READ bar CONSTANT)
    Q_PROPERTY(ChooserMetrics chooser READ chooser CONSTANT)
    Q_PROPERTY(AIScreenMetrics aiScreen READ aiScreen CONSTANT)
    Q_PROPERTY(FormMetrics form READ form CONSTANT)
    Q_PROPERTY(SettingsMetrics settings READ settings CONSTANT)
    Q_PROPERTY(ProfileMetrics profile READ profile CONSTANT)
    Q_PROPERTY(PaletteMetrics palette READ palette CONSTANT)
    Q_PROPERTY(OnboardingMetrics onboarding READ onboarding CONSTANT)

    // Motion: ease-out, 60 ms for pressed states, 90 ms for hover fills; none under reduceMotion.
    Q_PROPERTY(int pressDuration READ pressDuration CONSTANT)
    Q_PROPERTY(int hoverDuration READ hoverDuration CONSTANT)
    // The ease-out curve as QML's Easing.Bezier control points.
    Q_PROPERTY(QVariantList easeOut READ easeOut CONSTANT)

public:
    static Theme *instance();
    // The QML singleton: the process's instance, owned by C++.
    static Theme *create(QQmlEngine *, QJSEngine *);

    ColorScheme scheme() const { return m_scheme; }
    bool dark() const { return m_scheme == ColorScheme::dark; }
    bool increasedContrast() const { return m_desktopContrast == DesktopSettings::Contrast::high; }
    bool reduceMotion() const { return m_desktopMotion == DesktopSettings::Motion::reduced; }

    // The inputs. Each setter announces only real changes of what follows from it.
    SettingsStore::Appearance appearance() const { return m_appearance; }
    void setAppearance(SettingsStore::Appearance appearance);
    void setDesktopColorScheme(DesktopSettings::ColorScheme scheme);
    void setDesktopContrast(DesktopSettings::Contrast contrast);
    void setDesktopMotion(DesktopSettings::Motion motion);
    // Follows `settings`' appearance and `desktop`'s scheme, contrast and motion from now on (each
    // may be null: that input then keeps its last value); replaces what was followed before.
    void follow(SettingsStore *settings, DesktopSettings *desktop);

    // The desktop's fonts, followed live until setFontSetup() pins others (tests pin Inter).
    FontSetup fontSetup() const { return m_fonts; }
    void setFontSetup(const FontSetup &setup);
    void followDesktopFonts();

    // The effective scheme for an appearance setting and a desktop scheme.
    static ColorScheme resolveScheme(SettingsStore::Appearance appearance,
                                     DesktopSettings::ColorScheme desktop);

    QColor color(const DynamicColor &token) const { return token.resolve(m_scheme); }
    QFont font(const FontToken &token) const { return token.font(m_fonts); }

    QList<QColor> circleColors() const;
    QList<QColor> bannerDotColors() const;

    QColor hairlineColor() const { return increasedContrast() ? hairlineStrong() : hairline(); }
    QColor cardBorderColor() const { return increasedContrast() ? cardBorderStrong() : cardBorder(); }
    QColor keycapBorderColor() const { return increasedContrast() ? hairlineStrong() : keycapBorder(); }
    QColor focusRingColor() const { return increasedContrast() ? accent() : focusRing(); }

    QFont title() const { return font(Typography::title); }
    QFont searchField() const { return font(Typography::searchField); }
    QFont headline() const { return font(Typography::headline); }
    QFont keySequence() const { return font(Typography::keySequence); }
    QFont rowTitleMatch() const { return font(Typography::rowTitleMatch); }
    QFont rowTitle() const { return font(Typography::rowTitle); }
    QFont body() const { return font(Typography::body); }
    QFont bodyMedium() const { return font(Typography::bodyMedium); }
    QFont caption() const { return font(Typography::caption); }
    // The caption and the footnote with digits of one width, for numbers that change in place.
    QFont captionDigits() const { return font(Typography::captionDigits); }
    QFont captionMedium() const { return font(Typography::captionMedium); }
    QFont label() const { return font(Typography::label); }
    QFont footnote() const { return font(Typography::footnote); }
    QFont footnoteDigits() const { return font(Typography::footnoteDigits); }
    QFont footnoteMedium() const { return font(Typography::footnoteMedium); }
    QFont chip() const { return font(Typography::chip); }
    QFont keyBadge() const { return font(Typography::keyBadge); }
    QFont micro() const { return font(Typography::micro); }
    qreal fontScale() const { return m_fonts.scale; }

    KeycapMetrics keycap() const { return {}; }
    KeyBadgeMetrics keyBadgeMetrics() const { return {}; }
    CardMetrics card() const { return {}; }
    BannerMetrics banner() const { return {}; }
    PanelMetrics panel() const { return {}; }
    RowMetrics row() const { return {}; }
    QuietActionMetrics quietAction() const { return {}; }
    BarMetrics bar() const { return {}; }
    ChooserMetrics chooser() const { return {}; }
    AIScreenMetrics aiScreen() const { return {}; }
    FormMetrics form() const { return {}; }
    SettingsMetrics settings() const { return {}; }
    ProfileMetrics profile() const { return {}; }
    PaletteMetrics palette() const { return {}; }
    OnboardingMetrics onboarding() const { return {}; }
    int pressDuration() const { return 60; }
    int hoverDuration() const { return 90; }
    QVariantList easeOut() const { return {0.0, 0.0, 0.58, 1.0, 1.0, 1.0}; }

    // Pure helpers.
    // The circle colour index 0–9 of a circle name.
    Q_INVOKABLE int circleColorIndex(const QString &name) const { return Palette::circleColorIndex(name); }
    // The index into circleColors for any integer.
    Q_INVOKABLE int circlePaletteIndex(int index) const { return Palette::circlePaletteIndex(index); }
    // The width of a one-device-pixel line at a device pixel ratio (1 at 1×, 0.5 at 2×).
    Q_INVOKABLE qreal pixel(qreal devicePixelRatio) const;
    // The width of the panel's border and its separators: one logical pixel, made of whole device
    // pixels (1 at 1×, 1 at 2× as two device pixels, 4/3 at 1.5×), so a line stays visible and sharp
    // on a scaled screen.
    Q_INVOKABLE qreal hairlineWidth(qreal devicePixelRatio) const;
    // Key symbols as Linux names them: "⌘↩" → "Ctrl+Enter" (KeyGlyphs::keyLabel).
    Q_INVOKABLE QString keyLabel(const QString &text) const;

Q_SIGNALS:
    void schemeChanged();
    void contrastChanged();
    void motionChanged();
    void linesChanged();
    void fontsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Theme(QObject *parent = nullptr);
    void updateScheme();
    void readDesktopFonts();

    SettingsStore::Appearance m_appearance = SettingsStore::Appearance::system;
    DesktopSettings::ColorScheme m_desktopScheme = DesktopSettings::ColorScheme::unknown;
    DesktopSettings::Contrast m_desktopContrast = DesktopSettings::Contrast::unknown;
    DesktopSettings::Motion m_desktopMotion = DesktopSettings::Motion::unknown;
    ColorScheme m_scheme = ColorScheme::light;
    FontSetup m_fonts;
    bool m_followsDesktopFonts = true;
    QList<QMetaObject::Connection> m_followed;
};
