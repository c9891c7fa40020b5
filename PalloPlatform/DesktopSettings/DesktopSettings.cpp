/*
 * Merges two live sources of desktop preferences into three values with change signals. load()
 * reads GNOME's key first and then asks the portal for its appearance settings; later portal
 * changes reach onSettingChanged(), and both portal paths end in apply(), while GNOME's changes
 * come back through readGnome(). The setters compare before they emit, so a signal means that the
 * visible value differs. The two motion answers are stored apart, so that GNOME's shows again when
 * the portal's is withdrawn.
 */
#include "PalloPlatform/DesktopSettings/DesktopSettings.h"

#include "PalloPlatform/Common/Portal.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <gio/gio.h>

Q_LOGGING_CATEGORY(lcDesktopSettings, "com.corvane.Pallo.settings")

namespace {
constexpr const char *kGnomeInterface = "org.gnome.desktop.interface";
constexpr const char *kEnableAnimations = "enable-animations";

QString settingsInterface() { return QStringLiteral("org.freedesktop.portal.Settings"); }
QString appearance() { return QStringLiteral("org.freedesktop.appearance"); }

// The portal sends numbers as uint32; anything else is not an answer.
std::optional<uint> number(const QVariant &value)
{
    QVariant plain = value;
    // A value can arrive inside nested D-Bus variants; the loop peels every layer, so a uint 1
    // wrapped twice still gives 1.
    while (plain.metaType() == QMetaType::fromType<QDBusVariant>()) {
        plain = plain.value<QDBusVariant>().variant();
    }
    if (plain.metaType() == QMetaType::fromType<uint>()) {
        return plain.toUInt();
    }
    // A signed int counts too unless it is negative: 2 gives 2u, -1 gives nullopt.
    if (plain.metaType() == QMetaType::fromType<int>() && plain.toInt() >= 0) {
        return uint(plain.toInt());
    }
    return std::nullopt;
}

// Must be asked before g_settings_new(), which aborts the process when the schema is not
// installed. Reading a key the schema lacks is just as fatal, so the key is checked too.
bool gnomeSchemaInstalled()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema =
        source ? g_settings_schema_source_lookup(source, kGnomeInterface, TRUE) : nullptr;
    if (!schema) {
        return false;
    }
    const bool hasKey = g_settings_schema_has_key(schema, kEnableAnimations);
    g_settings_schema_unref(schema);
    return hasKey;
}
} // namespace

bool DesktopSettings::gnomeSettingsApply()
{
    static const QStringList gnomeBased{QStringLiteral("GNOME"), QStringLiteral("Unity"),
                                        QStringLiteral("Budgie"), QStringLiteral("Pantheon")};
    // The variable is a colon-separated list and whole entries are compared: "ubuntu:GNOME"
    // matches by its second entry, "KDE" does not, and an unset variable gives one empty entry
    // that matches nothing.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    for (const QString &desktop : desktops) {
        if (gnomeBased.contains(desktop, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

DesktopSettings::DesktopSettings(QDBusConnection bus, std::chrono::milliseconds timeout, bool gnomeFallback,
                                 QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_timeout(timeout)
{
    // A slot taking QDBusVariant is connected silently to nothing unless the type is registered.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(Portal::service(), Portal::desktopPath(), settingsInterface(),
                  QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (gnomeFallback && gnomeSchemaInstalled()) {
        m_gnomeInterface = g_settings_new(kGnomeInterface);
        // GSettings reports a key's changes only once the key has been read with the handler
        // connected, so the readGnome() in load() is also what sets these reports going.
        g_signal_connect(m_gnomeInterface, "changed::enable-animations",
                         G_CALLBACK(&DesktopSettings::onGnomeChanged), this);
    }
}

DesktopSettings::~DesktopSettings()
{
    if (m_gnomeInterface) {
        // The handler holds a bare pointer to this object, so it goes first: unref alone need not
        // destroy the GSettings.
        g_signal_handlers_disconnect_by_data(m_gnomeInterface, this);
        g_object_unref(m_gnomeInterface);
    }
}

DesktopSettings::Motion DesktopSettings::motion() const
{
    // The portal's answer wins even when it disagrees: portal full with GNOME reduced gives full,
    // and no portal answer with GNOME reduced gives reduced.
    return m_portalMotion.value_or(m_gnomeMotion.value_or(Motion::unknown));
}

QCoro::Task<void> DesktopSettings::load()
{
    QPointer<DesktopSettings> self(this);
    // Read before the wait, so the fallback is in place even if the portal never answers.
    readGnome();
    QDBusMessage call = QDBusMessage::createMethodCall(Portal::service(), Portal::desktopPath(),
                                                       settingsInterface(), QStringLiteral("ReadAll"));
    call << QStringList{appearance()};
    QDBusPendingCall pending = m_bus.asyncCall(call, int(m_timeout.count()));
    const QDBusMessage reply = co_await pending;
    // The object may have been destroyed during the wait; from here on no member may be touched
    // without this check.
    if (!self) {
        co_return;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcDesktopSettings) << "no portal settings:" << reply.errorMessage();
        co_return;
    }
    // a{sa{sv}}: namespace → key → value.
    const QDBusArgument all = reply.arguments().constFirst().value<QDBusArgument>();
    all.beginMap();
    while (!all.atEnd()) {
        QString group;
        QVariantMap values;
        all.beginMapEntry();
        // The entry is read and closed before its group is tested, because that is what moves the
        // iterator on; skipping earlier would break the walk.
        all >> group >> values;
        all.endMapEntry();
        if (group != appearance()) {
            continue;
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            apply(it.key(), it.value());
        }
    }
    all.endMap();
}

void DesktopSettings::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == appearance()) {
        apply(key, value.variant());
    }
}

void DesktopSettings::apply(const QString &key, const QVariant &value)
{
    const std::optional<uint> n = number(value);
    if (key == QLatin1String("color-scheme")) {
        setColorScheme(!n        ? ColorScheme::unknown
                       : *n == 1 ? ColorScheme::dark
                       : *n == 2 ? ColorScheme::light
                                 : ColorScheme::noPreference);
    } else if (key == QLatin1String("contrast")) {
        setContrast(!n ? Contrast::unknown : *n == 1 ? Contrast::high : Contrast::normal);
    } else if (key == QLatin1String("reduced-motion")) {
        // An unreadable value withdraws the portal's answer and lets GNOME's count again. Any
        // number other than 1 is an answer of full, so 0 overrides GNOME's reduced.
        setMotions(n ? std::optional(*n == 1 ? Motion::reduced : Motion::full) : std::nullopt, m_gnomeMotion);
    }
}

void DesktopSettings::readGnome()
{
    if (!m_gnomeInterface) {
        return;
    }
    const bool animations = g_settings_get_boolean(m_gnomeInterface, kEnableAnimations);
    setMotions(m_portalMotion, animations ? Motion::full : Motion::reduced);
}

void DesktopSettings::onGnomeChanged(GSettings *, const char *, void *self)
{
    // Queued: nothing of Qt's runs inside GLib's callback.
    QMetaObject::invokeMethod(static_cast<DesktopSettings *>(self), &DesktopSettings::readGnome,
                              Qt::QueuedConnection);
}

void DesktopSettings::setColorScheme(ColorScheme value)
{
    if (m_colorScheme != value) {
        m_colorScheme = value;
        Q_EMIT colorSchemeChanged();
    }
}

void DesktopSettings::setContrast(Contrast value)
{
    if (m_contrast != value) {
        m_contrast = value;
        Q_EMIT contrastChanged();
    }
}

void DesktopSettings::setMotions(std::optional<Motion> portal, std::optional<Motion> gnome)
{
    // The effective motion is compared, not the two parts: GNOME going from full to reduced while
    // the portal says full emits nothing.
    const Motion before = motion();
    m_portalMotion = portal;
    m_gnomeMotion = gnome;
    if (motion() != before) {
        Q_EMIT motionChanged();
    }
}
