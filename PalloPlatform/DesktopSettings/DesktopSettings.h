#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <optional>

class QDBusMessage;
typedef struct _GSettings GSettings;

// The desktop's appearance and accessibility preferences, live: colour scheme, contrast and
// reduced motion from the portal's settings (org.freedesktop.appearance), with GNOME's
// enable-animations as the fallback for motion. Each is `unknown` while nothing answers for it.
// Main thread.
class DesktopSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(ColorScheme colorScheme READ colorScheme NOTIFY colorSchemeChanged)
    Q_PROPERTY(Contrast contrast READ contrast NOTIFY contrastChanged)
    Q_PROPERTY(Motion motion READ motion NOTIFY motionChanged)
public:
    enum class ColorScheme { unknown, noPreference, dark, light };
    Q_ENUM(ColorScheme)
    enum class Contrast { unknown, normal, high };
    Q_ENUM(Contrast)
    enum class Motion { unknown, full, reduced };
    Q_ENUM(Motion)

    // Whether GNOME's own settings speak for this desktop (GNOME and the desktops built on its
    // settings, by XDG_CURRENT_DESKTOP); elsewhere their defaults would pass for an answer.
    static bool gnomeSettingsApply();

    // `gnomeFallback` false leaves GNOME's settings unread.
    explicit DesktopSettings(QDBusConnection bus = QDBusConnection::sessionBus(),
                             std::chrono::milliseconds timeout = std::chrono::seconds(5),
                             bool gnomeFallback = gnomeSettingsApply(), QObject *parent = nullptr);
    ~DesktopSettings() override;

    // Reads the current values; changes arrive by themselves afterwards (also those that come
    // while the read is under way). Never throws: what does not answer stays `unknown`.
    [[nodiscard]] QCoro::Task<void> load();

    ColorScheme colorScheme() const { return m_colorScheme; }
    Contrast contrast() const { return m_contrast; }
    Motion motion() const;

Q_SIGNALS:
    void colorSchemeChanged();
    void contrastChanged();
    void motionChanged();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void apply(const QString &key, const QVariant &value);
    void setColorScheme(ColorScheme value);
    void setContrast(Contrast value);
    void setMotions(std::optional<Motion> portal, std::optional<Motion> gnome);
    void readGnome();
    static void onGnomeChanged(GSettings *settings, const char *key, void *self);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    ColorScheme m_colorScheme = ColorScheme::unknown;
    Contrast m_contrast = Contrast::unknown;
    std::optional<Motion> m_portalMotion;
    std::optional<Motion> m_gnomeMotion;
    GSettings *m_gnomeInterface = nullptr;
};
