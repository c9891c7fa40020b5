#include "PalloPlatform/DesktopSettings/DesktopSettings.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include <gio/gio.h>

using namespace std::chrono_literals;

using SettingsTable = QMap<QString, QVariantMap>;

namespace {
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

class FakeSettingsPortal;

// Qt exports an adaptor's slots under the interface name given in its class info, which is how
// ReadAll becomes a method of org.freedesktop.portal.Settings on the parent's object path.
class FakeSettingsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakeSettingsAdaptor(QObject *portal, SettingsTable *table)
        : QDBusAbstractAdaptor(portal), m_table(table)
    {
    }
public Q_SLOTS:
    // Groups are matched by exact name. A requested group the table lacks is left out of the
    // answer rather than returned as an empty map.
    SettingsTable ReadAll(const QStringList &namespaces)
    {
        SettingsTable answer;
        for (const QString &group : namespaces) {
            if (m_table->contains(group)) {
                answer.insert(group, m_table->value(group));
            }
        }
        return answer;
    }

private:
    // Borrowed from the portal object and read at the time of each call, not copied at
    // construction.
    SettingsTable *m_table;
};

// The desktop portal's Settings interface on its own bus connection, with values the test sets.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
public:
    // The connection is named so that it stays separate from sessionBus(), which the object under
    // test uses.
    explicit FakeSettingsPortal(QVariantMap appearance)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    {
        m_table.insert(kAppearance, appearance);
        // A second group beside the appearance one gives ReadAll something to filter by namespace.
        m_table.insert(QStringLiteral("org.gnome.desktop.interface"),
                       {{QStringLiteral("font-name"), QStringLiteral("x")}});
        // The portal object owns the adaptor as its parent, and registerObject exports adaptors by
        // default.
        new FakeSettingsAdaptor(this, &m_table);
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this);
        // The name is claimed last, so a client that finds it also finds the object and a filled
        // table.
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakeSettingsPortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        // This frees the connection name for the next test's portal. The connection itself closes
        // once m_bus, the remaining reference, is destroyed.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    // Only sends the signal. The table keeps its old values, so a later ReadAll would still return
    // what the constructor was given.
    void change(const QString &group, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The signal's third argument must be a D-Bus variant. Without the QDBusVariant wrapper,
        // 1u would go out as a bare unsigned integer and change the signature.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
    SettingsTable m_table;
};

void setAnimations(bool enabled)
{
    GSettings *settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", enabled);
    g_object_unref(settings);
}
} // namespace

class itst_DesktopSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        // ReadAll's nested map can only be marshalled once its type is registered with QtDBus.
        qDBusRegisterMetaType<SettingsTable>();
    }

    // Runs after each test and each data row, even a failed one, so a switch left off cannot
    // change the starting motion of the next test.
    void cleanup() { setAnimations(true); }

    void initialValues_data()
    {
        QTest::addColumn<QVariantMap>("appearance");
        QTest::addColumn<DesktopSettings::ColorScheme>("scheme");
        QTest::addColumn<DesktopSettings::Contrast>("contrast");
        QTest::addColumn<DesktopSettings::Motion>("motion");
        QTest::newRow("dark, high contrast, reduced motion")
            << QVariantMap{{"color-scheme", 1u}, {"contrast", 1u}, {"reduced-motion", 1u}}
            << DesktopSettings::ColorScheme::dark << DesktopSettings::Contrast::high
            << DesktopSettings::Motion::reduced;
        QTest::newRow("light, normal")
            << QVariantMap{{"color-scheme", 2u}, {"contrast", 0u}, {"reduced-motion", 0u}}
            << DesktopSettings::ColorScheme::light << DesktopSettings::Contrast::normal
            << DesktopSettings::Motion::full;
        // A zero and a missing key differ: color-scheme 0 must give noPreference, while the two
        // absent keys must give unknown.
        QTest::newRow("no preference")
            << QVariantMap{{"color-scheme", 0u}} << DesktopSettings::ColorScheme::noPreference
            << DesktopSettings::Contrast::unknown << DesktopSettings::Motion::unknown;
        // The string "dark" must not be read as the dark scheme, since the portal's value is an
        // unsigned integer.
        QTest::newRow("a value of the wrong type")
            << QVariantMap{{"color-scheme", QStringLiteral("dark")}} << DesktopSettings::ColorScheme::unknown
            << DesktopSettings::Contrast::unknown << DesktopSettings::Motion::unknown;
    }

    void initialValues()
    {
        QFETCH(QVariantMap, appearance);
        QFETCH(DesktopSettings::ColorScheme, scheme);
        QFETCH(DesktopSettings::Contrast, contrast);
        QFETCH(DesktopSettings::Motion, motion);
        FakeSettingsPortal portal(appearance);
        // With the GNOME fallback off, a missing reduced-motion stays unknown instead of being
        // filled in from the animation switch.
        DesktopSettings settings(QDBusConnection::sessionBus(), 5s, /*gnomeFallback=*/false);
        syncWait(settings.load());
        QCOMPARE(settings.colorScheme(), scheme);
        QCOMPARE(settings.contrast(), contrast);
        QCOMPARE(settings.motion(), motion);
    }

    void liveChanges()
    {
        FakeSettingsPortal portal({{"color-scheme", 2u}, {"contrast", 0u}, {"reduced-motion", 0u}});
        DesktopSettings settings(QDBusConnection::sessionBus(), 5s, false);
        syncWait(settings.load());
        // The spies are attached after load(), so the counts below cover live changes only.
        QSignalSpy scheme(&settings, &DesktopSettings::colorSchemeChanged);
        QSignalSpy contrast(&settings, &DesktopSettings::contrastChanged);
        QSignalSpy motion(&settings, &DesktopSettings::motionChanged);

        // The same key in another group must be ignored. It is sent before the real change, and
        // messages from one connection arrive in order, so once dark shows up this one has been
        // delivered too, and a scheme count of 1 proves it raised nothing.
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                      QStringLiteral("prefer-dark"));
        portal.change(kAppearance, QStringLiteral("color-scheme"), 1u);
        QTRY_COMPARE(settings.colorScheme(), DesktopSettings::ColorScheme::dark);
        QCOMPARE(scheme.count(), 1);
        portal.change(kAppearance, QStringLiteral("contrast"), 1u);
        QTRY_COMPARE(settings.contrast(), DesktopSettings::Contrast::high);
        portal.change(kAppearance, QStringLiteral("reduced-motion"), 1u);
        QTRY_COMPARE(settings.motion(), DesktopSettings::Motion::reduced);
        portal.change(kAppearance, QStringLiteral("color-scheme"), 1u); // the same value again
        // Also serves as a marker: when normal is seen, the repeated color-scheme sent before it
        // has arrived. Scheme therefore stays at 1, contrast reaches 2 (high, then normal) and
        // motion 1.
        portal.change(kAppearance, QStringLiteral("contrast"), 0u);
        QTRY_COMPARE(settings.contrast(), DesktopSettings::Contrast::normal);
        QCOMPARE(scheme.count(), 1);
        QCOMPARE(contrast.count(), 2);
        QCOMPARE(motion.count(), 1);
    }

    // No fake portal exists here, so load() has to finish without throwing and leave all three
    // values unknown.
    void nothingAnswers()
    {
        DesktopSettings settings(QDBusConnection::sessionBus(), 5s, false);
        syncWait(settings.load());
        QCOMPARE(settings.colorScheme(), DesktopSettings::ColorScheme::unknown);
        QCOMPARE(settings.contrast(), DesktopSettings::Contrast::unknown);
        QCOMPARE(settings.motion(), DesktopSettings::Motion::unknown);
    }

    void gnomeAnimationsStandInForMotion()
    {
        // No portal: GNOME's own switch decides, live.
        DesktopSettings settings(QDBusConnection::sessionBus(), 5s, true);
        syncWait(settings.load());
        QCOMPARE(settings.motion(), DesktopSettings::Motion::full);
        // The fallback supplies motion only; the colour scheme stays unknown without a portal.
        QCOMPARE(settings.colorScheme(), DesktopSettings::ColorScheme::unknown);
        QSignalSpy motion(&settings, &DesktopSettings::motionChanged);
        setAnimations(false);
        QTRY_COMPARE(settings.motion(), DesktopSettings::Motion::reduced);
        QCOMPARE(motion.count(), 1);
    }

    void gnomeSettingsSpeakOnlyForGnome_data()
    {
        QTest::addColumn<QByteArray>("desktops");
        QTest::addColumn<bool>("apply");
        // XDG_CURRENT_DESKTOP is a colon-separated list, so one matching element is enough, as in
        // ubuntu:GNOME.
        QTest::newRow("GNOME") << QByteArray("GNOME") << true;
        QTest::newRow("Ubuntu") << QByteArray("ubuntu:GNOME") << true;
        QTest::newRow("Plasma") << QByteArray("KDE") << false;
        QTest::newRow("none") << QByteArray() << false;
    }

    void gnomeSettingsSpeakOnlyForGnome()
    {
        QFETCH(QByteArray, desktops);
        QFETCH(bool, apply);
        const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");
        qputenv("XDG_CURRENT_DESKTOP", desktops);
        const bool applies = DesktopSettings::gnomeSettingsApply();
        // Restored before the comparison, because a failing QCOMPARE returns from the function at
        // once.
        qputenv("XDG_CURRENT_DESKTOP", saved);
        QCOMPARE(applies, apply);
    }

    void portalMotionWinsOverGnome()
    {
        // The two sources disagree on purpose: GNOME's switch alone would give reduced, the
        // portal's 0 gives full.
        setAnimations(false);
        FakeSettingsPortal portal({{"reduced-motion", 0u}});
        DesktopSettings settings(QDBusConnection::sessionBus(), 5s, true);
        syncWait(settings.load());
        QCOMPARE(settings.motion(), DesktopSettings::Motion::full);
    }
};

QTEST_GUILESS_MAIN(itst_DesktopSettings)
#include "itst_DesktopSettings.moc"
