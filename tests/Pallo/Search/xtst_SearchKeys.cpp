#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "TestSession.h"

#include <QApplication>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {
void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}
WId focusedWindow()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    xdotool.waitForFinished();
    return WId(xdotool.readAllStandardOutput().trimmed().toULongLong());
}
Person person(const QString &id, const QString &given, const QString &family)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = family;
    return p;
}
} // namespace

// The main road on an X11 desktop: the global shortcut opens the panel, a typed name selects the
// best match, Return opens that person's page.
class xtst_SearchKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void hotkeyTypeReturn()
    {
        AppDelegate::Options options;
        options.exitApplication = [] {};
        options.makeEnvironment = [] {
            auto env = AppEnvironment::makeInMemory(
                QStringLiteral("test"), {person(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee")),
                                         person(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Stone")),
                                         person(QStringLiteral("hanna"), QStringLiteral("Hanna"), QStringLiteral("Berg"))});
            env->settings().setHasCompletedOnboarding(true);
            env->settings().setOnboardingVersion(3);
            return env;
        };
        AppDelegate delegate(nullptr, options);
        QVERIFY(delegate.launch(false, {}));
        PalloPanel *panel = &delegate.panel()->window();
        QVERIFY(!panel->isVisible());
        QTRY_COMPARE(delegate.hotkeys()->backend(), GlobalHotkeyService::Backend::x11Grab);

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        QTRY_COMPARE(focusedWindow(), panel->winId());
        auto *field = panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("queryField"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());

        SearchViewModel &search = delegate.environment()->search();
        xdotool({QStringLiteral("type"), QStringLiteral("bob")});
        QTRY_COMPARE(search.query(), QStringLiteral("bob"));
        QTRY_COMPARE(search.selectedProfileID(), std::optional<QString>(QStringLiteral("bob")));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        AppRouter &router = delegate.environment()->router();
        QTRY_COMPARE(router.current(), Route::profile(QStringLiteral("bob")));
        QCOMPARE(delegate.environment()->recents().ids().value(0), QStringLiteral("bob"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    xtst_SearchKeys test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_SearchKeys.moc"
