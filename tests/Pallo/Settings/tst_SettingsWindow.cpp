#include "Pallo/Settings/AIPaneModel.h"
#include "Pallo/Settings/DataPaneModel.h"
#include "Pallo/Settings/SettingsWindow.h"
#include "Pallo/Theme/Theme.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloPlatform/DesktopSettings/DesktopSettings.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "ScreenDrawing.h"
#include "SettingsFixtures.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

Q_DECLARE_METATYPE(SettingsStore::Appearance)

namespace {

void addAppearanceRows(const QStringList &states)
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<SettingsStore::Appearance>("appearance");
    for (const QString &state : states) {
        QTest::addRow("%s-dark", qPrintable(state)) << state << SettingsStore::Appearance::dark;
        QTest::addRow("%s-light", qPrintable(state)) << state << SettingsStore::Appearance::light;
    }
}

// The colour at the middle of the top edge's first row of pixels (the window's background).
QColor backgroundOf(const QImage &image) { return image.pixelColor(image.width() / 2, 2); }

} // namespace

// The settings window's panes and the diagnostics screen, drawn in both appearances in their main
// states, loading without a QML warning; the window is made once and raised again.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        m_fixture = std::make_unique<SettingsFixture>(
            QList<Person>{makePerson(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee")),
                          makePerson(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Stone"))},
            true);
        AppEnvironment &env = *m_fixture->env;
        syncWait(env.sync().start());
        env.store().upsert(PalloRecord(), QStringLiteral("gone"));
        syncWait(env.store().flush());
        syncWait(env.sync().refresh());
        m_fixture->calendar->setCalendars({{QStringLiteral("a"), QStringLiteral("Work")},
                                           {QStringLiteral("b"), QStringLiteral("Home")}});
        env.setHotkeyGlyphs(QStringLiteral("Ctrl+Alt+K"));
        ScreenDrawing::QmlWarnings warnings;
        m_window = std::make_unique<SettingsWindow>(env, m_engine, nullptr, nullptr);
        QVERIFY(m_window->create());
        QCOMPARE(warnings.messages, QStringList());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_view.reset();
        m_fixture.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void openingAgainRaisesTheSameWindow()
    {
        int hides = 0;
        m_fixture->env->hidePanel = [&hides] { ++hides; };
        QVERIFY(m_window->open());
        QQuickWindow *first = m_window->window();
        QVERIFY(first && first->isVisible());
        QVERIFY(m_window->open());
        QCOMPARE(m_window->window(), first);
        QCOMPARE(hides, 2);
        m_fixture->env->hidePanel = nullptr;
    }

    void drawPanes_data()
    {
        addAppearanceRows({QStringLiteral("general"), QStringLiteral("calendar-off"),
                           QStringLiteral("calendar-connected"), QStringLiteral("actions"),
                           QStringLiteral("ai-local"), QStringLiteral("ai-cloud"), QStringLiteral("data"),
                           QStringLiteral("data-confirm"), QStringLiteral("about")});
    }

    void drawPanes()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppEnvironment &env = *m_fixture->env;
        ScreenDrawing::QmlWarnings warnings;
        const QString pane = state.section(QLatin1Char('-'), 0, 0);
        const QStringList panes = {QStringLiteral("general"), QStringLiteral("calendar"), QStringLiteral("actions"),
                                   QStringLiteral("ai"), QStringLiteral("data"), QStringLiteral("about")};
        if (state == QLatin1String("calendar-connected")) {
            m_fixture->calendar->setAuthorization(CalendarAccess::fullAccess);
            env.settings().setCalendarConnected(true);
            env.settings().setMomentsEnabled(true);
            env.settings().setCalendarIDs({QStringLiteral("a")});
            env.settings().setCalendarOwnAddresses({QStringLiteral("me@example.com")});
            syncWait(env.moments().reloadAccessAndCalendars());
        } else if (state == QLatin1String("ai-cloud")) {
            env.settings().setAiProvider(AIProviderID::claude);
            env.settings().setAiEnabled(true);
            syncWait(m_window->ai().refresh());
        } else if (state == QLatin1String("ai-local")) {
            env.settings().setAiProvider(AIProviderID::onDevice);
            syncWait(m_window->ai().refresh());
        } else if (state == QLatin1String("data-confirm")) {
            m_window->data().askPrune();
        } else if (state == QLatin1String("data")) {
            m_window->data().cancelPrune();
        }
        m_window->showPane(int(panes.indexOf(pane)));
        m_window->window()->resize(int(Theme::instance()->settings().paneWidth),
                                   int(Theme::instance()->settings().paneHeight));
        m_window->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window->window()));
        if (state == QLatin1String("ai-cloud")) {
            // The switches show the stored preferences.
            auto *aiSwitch = m_window->window()->findChild<QObject *>(QStringLiteral("aiEnabled"));
            QVERIFY(aiSwitch);
            QCOMPARE(aiSwitch->property("checked").toBool(), true);
        }
        const QImage image = ScreenDrawing::draw(*m_window->window(), QStringLiteral("Settings"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(backgroundOf(image), Theme::instance()->panelBase());
        QCOMPARE(warnings.messages, QStringList());
    }

    // Where no key opens Pallo (no portal, no X11 grab: GNOME or Plasma on Wayland before a desktop
    // shortcut exists), no key cap pretends one does: the row says what to do instead.
    void generalPaneWithoutAKey_data() { addAppearanceRows({QStringLiteral("general-no-key")}); }

    void generalPaneWithoutAKey()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppEnvironment &env = *m_fixture->env;
        GlobalHotkeyService hotkeys(env.preferences(), GlobalHotkeyService::Session(),
                                    QDBusConnection(QStringLiteral("none")));
        hotkeys.registerShortcut(QStringLiteral("togglePallo"), QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        syncWait(hotkeys.start());
        QCOMPARE(hotkeys.backend(), GlobalHotkeyService::Backend::none);
        ScreenDrawing::QmlWarnings warnings;
        SettingsWindow window(env, m_engine, &hotkeys, nullptr);
        QVERIFY(window.create());
        window.showPane(0);
        window.window()->resize(int(Theme::instance()->settings().paneWidth),
                                int(Theme::instance()->settings().paneHeight));
        window.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        auto *recorder = window.window()->findChild<QQuickItem *>(QStringLiteral("shortcutRecorder"));
        auto *advice = window.window()->findChild<QQuickItem *>(QStringLiteral("shortcutAdvice"));
        QVERIFY(recorder && advice);
        QVERIFY(!recorder->isVisible());
        QVERIFY(advice->isVisible());
        QCOMPARE(advice->property("text").toString(), QStringLiteral("Use a desktop shortcut"));
        const QImage image = ScreenDrawing::draw(*window.window(), QStringLiteral("Settings"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

    void drawDiagnostics_data() { addAppearanceRows({QStringLiteral("status")}); }

    void drawDiagnostics()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppEnvironment &env = *m_fixture->env;
        if (!m_view) {
            m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
            m_view->setResizeMode(QQuickView::SizeRootObjectToView);
            m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(&env)}});
            m_view->resize(640, 480);
            m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
            QCOMPARE(m_view->status(), QQuickView::Ready);
            m_view->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        }
        ScreenDrawing::QmlWarnings warnings;
        env.router().reset();
        env.router().push(Route::diagnostics());
        QTRY_VERIFY(m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("diagnosticsScreen")));
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("DiagnosticsScreen"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<SettingsFixture> m_fixture;
    std::unique_ptr<SettingsWindow> m_window;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_SettingsWindow.moc"
