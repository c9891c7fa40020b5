/*
 * Checks that a portal signal sent over the session bus ends up as changed colours in a live QML
 * view. FakePortal owns the portal's service name on a second connection, DesktopSettings listens
 * on the session connection, and the Theme singleton combines what it hears with the appearance
 * setting. The portal has to exist before the settings load, and the theme has to let go of both
 * sources before the test's locals die.
 */
#include "Pallo/Theme/Theme.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloPlatform/Common/Portal.h"

#include "PinnedFonts.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <memory>

// Pulls in the statically linked QML plugin, which nothing else here references by symbol; `import
// Pallo` below depends on it.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

// The desktop portal's name on its own connection, announcing appearance changes.
class FakePortal {
public:
    // A connection opened under its own name is separate from sessionBus(), so the signals really
    // cross the bus.
    FakePortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    {
        m_bus.registerService(Portal::service());
    }
    ~FakePortal()
    {
        m_bus.unregisterService(Portal::service());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    void change(const QString &key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(Portal::desktopPath(),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The value goes out wrapped as a D-Bus variant: change("contrast", 1) sends the
        // namespace, "contrast" and a variant holding the unsigned 1.
        signal << QStringLiteral("org.freedesktop.appearance") << key
               << QVariant::fromValue(QDBusVariant(value));
        // Sending does not wait for delivery, so callers poll with QTRY_VERIFY after a change.
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

// The views follow the desktop's colour scheme, contrast and motion as the portal announces them,
// unless the appearance setting forces a scheme.
class itst_ThemeFollowsDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        pinTestFonts();
    }

    void followsThePortalLive()
    {
        FakePortal portal;
        DesktopSettings desktop(QDBusConnection::sessionBus(), std::chrono::seconds(5), false);
        syncWait(desktop.load()); // the fake answers no values: every input stays unknown
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        Theme *theme = Theme::instance();
        theme->follow(&settings, &desktop);
        QVERIFY(!theme->dark());

        // A view that names a token follows it without being rebuilt.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pallo\nRectangle { color: Theme.cardFill; "
                          "border.color: Theme.hairlineColor }",
                          QUrl());
        // create() hands ownership to the caller and returns null when the QML does not compile.
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->property("color").value<QColor>(), QColor(Qt::white));

        portal.change(QStringLiteral("color-scheme"), 1);
        QTRY_VERIFY(theme->dark());
        QCOMPARE(view->property("color").value<QColor>(), QColor(32, 36, 45));

        portal.change(QStringLiteral("contrast"), 1);
        QTRY_VERIFY(theme->increasedContrast());
        // `border` is a grouped property, so its colour is read through the object it returns.
        QCOMPARE(view->property("border").value<QObject *>()->property("color").value<QColor>(),
                 theme->hairlineStrong());

        portal.change(QStringLiteral("reduced-motion"), 1);
        QTRY_VERIFY(theme->reduceMotion());

        // The setting forces light over the dark desktop; back to "system" it is dark again.
        settings.setAppearance(SettingsStore::Appearance::light);
        QVERIFY(!theme->dark());
        portal.change(QStringLiteral("color-scheme"), 2);
        portal.change(QStringLiteral("color-scheme"), 1);
        // Created while light is forced, so it counts just the switch back to dark.
        QSignalSpy scheme(theme, &Theme::schemeChanged);
        settings.setAppearance(SettingsStore::Appearance::system);
        QTRY_VERIFY(theme->dark());
        QCOMPARE(scheme.count(), 1);

        // The theme is a singleton and outlives `settings` and `desktop`; detach it before they go
        // out of scope.
        theme->follow(nullptr, nullptr);
    }
};

QTEST_MAIN(itst_ThemeFollowsDesktop)
#include "itst_ThemeFollowsDesktop.moc"
