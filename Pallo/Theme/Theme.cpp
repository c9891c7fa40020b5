#include "Pallo/Theme/Theme.h"

#include "Pallo/Theme/KeyGlyphs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

Theme::Theme(QObject *parent) : QObject(parent), m_fonts(FontSetup::fromDesktop())
{
    connect(this, &Theme::schemeChanged, this, &Theme::linesChanged);
    connect(this, &Theme::contrastChanged, this, &Theme::linesChanged);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationFontChange && watched == QCoreApplication::instance()) {
        readDesktopFonts();
    }
    return QObject::eventFilter(watched, event);
}

Theme *Theme::instance()
{
    static QPointer<Theme> theme;
    if (!theme) {
        theme = new Theme(QCoreApplication::instance());
    }
    return theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *theme = instance();
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

ColorScheme Theme::resolveScheme(SettingsStore::Appearance appearance, DesktopSettings::ColorScheme desktop)
{
    switch (appearance) {
    case SettingsStore::Appearance::dark:
        return ColorScheme::dark;
    case SettingsStore::Appearance::light:
        return ColorScheme::light;
    case SettingsStore::Appearance::system:
        break;
    }
    return desktop == DesktopSettings::ColorScheme::dark ? ColorScheme::dark : ColorScheme::light;
}

void Theme::updateScheme()
{
    const ColorScheme scheme = resolveScheme(m_appearance, m_desktopScheme);
    if (scheme != m_scheme) {
        m_scheme = scheme;
        Q_EMIT schemeChanged();
    }
}

void Theme::setAppearance(SettingsStore::Appearance appearance)
{
    m_appearance = appearance;
    updateScheme();
}

void Theme::setDesktopColorScheme(DesktopSettings::ColorScheme scheme)
{
    m_desktopScheme = scheme;
    updateScheme();
}

void Theme::setDesktopContrast(DesktopSettings::Contrast contrast)
{
    const bool before = increasedContrast();
    m_desktopContrast = contrast;
    if (increasedContrast() != before) {
        Q_EMIT contrastChanged();
    }
}

void Theme::setDesktopMotion(DesktopSettings::Motion motion)
{
    const bool before = reduceMotion();
    m_desktopMotion = motion;
    if (reduceMotion() != before) {
        Q_EMIT motionChanged();
    }
}

void Theme::follow(SettingsStore *settings, DesktopSettings *desktop)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_followed)) {
        disconnect(connection);
    }
    m_followed.clear();
    if (settings) {
        m_followed << connect(settings, &SettingsStore::appearanceChanged, this,
                              [this, settings] { setAppearance(settings->appearance()); });
        setAppearance(settings->appearance());
    }
    if (desktop) {
        m_followed << connect(desktop, &DesktopSettings::colorSchemeChanged, this,
                              [this, desktop] { setDesktopColorScheme(desktop->colorScheme()); });
        m_followed << connect(desktop, &DesktopSettings::contrastChanged, this,
                              [this, desktop] { setDesktopContrast(desktop->contrast()); });
        m_followed << connect(desktop, &DesktopSettings::motionChanged, this,
                              [this, desktop] { setDesktopMotion(desktop->motion()); });
        setDesktopColorScheme(desktop->colorScheme());
        setDesktopContrast(desktop->contrast());
        setDesktopMotion(desktop->motion());
    }
}

void Theme::setFontSetup(const FontSetup &setup)
{
    m_followsDesktopFonts = false;
    if (setup != m_fonts) {
        m_fonts = setup;
        Q_EMIT fontsChanged();
    }
}

void Theme::followDesktopFonts()
{
    m_followsDesktopFonts = true;
    readDesktopFonts();
}

void Theme::readDesktopFonts()
{
    if (!m_followsDesktopFonts) {
        return;
    }
    const FontSetup setup = FontSetup::fromDesktop();
    if (setup != m_fonts) {
        m_fonts = setup;
        Q_EMIT fontsChanged();
    }
}

QList<QColor> Theme::circleColors() const
{
    QList<QColor> colors;
    colors.reserve(qsizetype(Palette::circleColors.size()));
    for (const DynamicColor &token : Palette::circleColors) {
        colors << color(token);
    }
    return colors;
}

QList<QColor> Theme::bannerDotColors() const
{
    QList<QColor> colors;
    for (BannerStyle style :
         {BannerStyle::info, BannerStyle::success, BannerStyle::warning, BannerStyle::error}) {
        colors << color(Palette::bannerDot(style));
    }
    return colors;
}

qreal Theme::pixel(qreal devicePixelRatio) const
{
    return devicePixelRatio > 0 ? 1.0 / devicePixelRatio : 1.0;
}

qreal Theme::hairlineWidth(qreal devicePixelRatio) const
{
    if (devicePixelRatio <= 0) {
        return 1.0;
    }
    return std::max(1.0, std::round(devicePixelRatio)) / devicePixelRatio;
}

QString Theme::keyLabel(const QString &text) const { return KeyGlyphs::keyLabel(text); }
