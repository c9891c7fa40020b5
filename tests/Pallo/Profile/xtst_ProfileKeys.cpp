/*
 * Drives the real application with xdotool key presses and checks the result in the router, the
 * profile model and the QML tree. Setup registers a shell script as the session's web browser; the
 * script writes the address it receives to a file, and the test reads that file to prove that the
 * link left the application. The test body is one chain in which each step starts from the state
 * the previous one left, so a wait for that state comes before the next key.
 */
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "DesktopSession.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

// A statically linked QML plugin needs this reference, or the linker can drop it and its QML types
// are missing at run time.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

const QString annID = QStringLiteral("local:ann");
const QString blogURL = QStringLiteral("https://ann.example/blog");

using DesktopSession::focusedWindow;
using DesktopSession::readText;
using DesktopSession::writeFile;
using DesktopSession::xdotool;

} // namespace

// The person page on an X11 desktop, from the keyboard: a found name, Enter to the page, the
// arrows move the selection, Ctrl+1 opens the first numbered link with the web browser this
// session registers, Escape goes back to the search.
class xtst_ProfileKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before any write, since the files below land wherever XDG_DATA_HOME and
        // XDG_CONFIG_HOME point.
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Only this session's applications count (set before GIO reads them).
        QVERIFY(m_systemData.isValid());
        // The directory is empty, so no system-wide desktop entry can compete with the one written
        // below.
        qputenv("XDG_DATA_DIRS", m_systemData.path().toUtf8());
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        m_opened = data + QStringLiteral("/opened-link");
        // arg() fills only %1, so printf's %s reaches the script intact. The owner needs the
        // execute bit because the desktop entry starts this file directly.
        writeFile(data + QStringLiteral("/pallo-test/browser"),
              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" > '%1'\n").arg(m_opened).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Here too only %1 is replaced; %u stays for the launcher, which puts the link's address
        // there and so makes it the script's $1.
        writeFile(data + QStringLiteral("/applications/pallo-test-browser.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Browser test\nExec=%1/pallo-test/browser %u\n"
                             "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n")
                  .arg(data)
                  .toUtf8());
        // The defaults name the entry by its file name under applications/, so the two must stay
        // equal.
        writeFile(config + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/https=pallo-test-browser.desktop\n"
              "x-scheme-handler/http=pallo-test-browser.desktop\n");
    }

    void arrowsLinksAndBack()
    {
        AppDelegate::Options options;
        // A quit through this callback does nothing, so it cannot end the test process.
        options.exitApplication = [] {};
        options.makeEnvironment = [] {
            Person ann;
            ann.id = annID;
            ann.givenName = QStringLiteral("Ann");
            ann.familyName = QStringLiteral("Lee");
            auto env = AppEnvironment::makeInMemory(QStringLiteral("test"), {ann});
            env->settings().setHasCompletedOnboarding(true);
            env->settings().setOnboardingVersion(3);
            return env;
        };
        AppDelegate delegate(nullptr, options);
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().profile(annID).has_value());
        PalloPanel *panel = &delegate.panel()->window();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        // xdotool sends its keys to whichever window has the focus, so they would go astray if
        // sent before the panel has it.
        QTRY_COMPARE(focusedWindow(), panel->winId());

        // The query as typed (typing itself is the search screen's test); the keys from here on are
        // real key presses.
        env.search().setQuery(QStringLiteral("ann"));
        // Return acts on the selected result, so the key has to wait until the search has selected
        // Ann.
        QTRY_COMPARE(env.search().selectedProfileID(), std::optional(annID));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(env.router().current(), Route::profile(annID));
        QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("profileScreen")));

        ProfileViewModel &model = env.profileModel(annID);
        QCOMPARE(model.selectedID(), std::nullopt);
        // The person's saved link, once the launch's refreshes are over (a refresh running meanwhile
        // publishes the list it joined before the edit).
        QTRY_VERIFY(env.sync().hasLoaded() && env.sync().state() == SyncState::idle());
        syncWait(env.sync().updateRecord(annID, [](PalloRecord &record) {
            record.links = {QuickLink{QUuid::createUuid(), QuickLink::Kind::custom, QStringLiteral("Blog"), blogURL}};
        }));
        // Compared without a retry: the model must already show the link when the awaited update
        // returns.
        QCOMPARE(model.links().size(), 1);
        // With nothing selected, the first Down lands on "back", the second on "star", and Up
        // returns to "back".
        xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        QTRY_COMPARE(model.selectedID(), std::optional(QStringLiteral("back")));
        xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        QTRY_COMPARE(model.selectedID(), std::optional(QStringLiteral("star")));
        xdotool({QStringLiteral("key"), QStringLiteral("Up")});
        QTRY_COMPARE(model.selectedID(), std::optional(QStringLiteral("back")));

        QStringList banners;
        // Collects each banner message from here on, so that a link that fails to open can report
        // why.
        QObject::connect(&env.router(), &AppRouter::bannerChanged, &env.router(), [&env, &banners] {
            if (env.router().banner()) {
                banners.append(env.router().banner()->message);
            }
        });
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+1")});
        // The message is built after the wait and so includes banners raised during it. The limit
        // exceeds the usual five seconds because a separate process has to start and write the
        // file.
        QTRY_VERIFY2_WITH_TIMEOUT(readText(m_opened) == blogURL, qPrintable(banners.join(QLatin1Char('|'))), 20000);
        QCOMPARE(banners, QStringList());
        QVERIFY(panel->isVisible());

        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_COMPARE(env.router().current(), Route::search());
        QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("searchScreen")));
        QVERIFY(panel->isVisible());
    }

private:
    // A member rather than a local, because XDG_DATA_DIRS names this directory until the last test
    // function ends and the destructor deletes it.
    QTemporaryDir m_systemData;
    QString m_opened;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Hiding or closing the panel must not end the event loop that the waits depend on.
    app.setQuitOnLastWindowClosed(false);
    xtst_ProfileKeys test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_ProfileKeys.moc"
