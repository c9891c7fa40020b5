#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/RecentsStore.h"

#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "PalloLaunch.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

using DesktopSession::xdotool;

namespace {

// The Wayland platform the `pallo` under test runs on; this test itself talks to the X server that
// weston's window is on (keys typed there reach the focused Wayland window).
QProcessEnvironment palloEnvironment;

QStringList recentIDs()
{
    return RecentsStore(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath())).ids();
}

// The X screen with weston's output on it, to <build>/tests/screens/Wayland-<state>.png.
void saveScreen(const QString &state)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(folder);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(!screen.isNull());
    QVERIFY(screen.save(folder + QStringLiteral("/Wayland-%1.png").arg(state)));
}

} // namespace

// The real `pallo` on weston at scale 2 (scripts/test-wayland-session --scale 2):
// a name typed into the panel finds the person, and Return opens the person's page.
class wtst_PalloWaylandTyping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(palloEnvironment.value(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("wayland"));
        using namespace EdsTestClient;
        const GRef<ESourceRegistry> registry = syncWait(openRegistry());
        const GRef<EBookClient> book = syncWait(connectBook(registry, QStringLiteral("system-address-book")));
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nEND:VCARD"));
        PalloLaunch::prepareReturningUser();
    }

    void typingANameFindsThePerson()
    {
        auto pallo = PalloLaunch::start({}, palloEnvironment);
        QVERIFY2(pallo->waitForStarted(), qPrintable(pallo->errorString()));
        PalloLaunch::Output output(*pallo);
        QTRY_VERIFY2_WITH_TIMEOUT(output.panel() == (QStringList{"show", "focused"}),
                                  qPrintable(output.lines().join(QLatin1Char('\n'))), 30000);
        saveScreen(QStringLiteral("started-scale2"));

        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("ann")});
        // The search runs a moment after the typing: Return is pressed until it opens Ann's page
        // (which puts her on the recent list); before, it does nothing.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && recentIDs().isEmpty()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            (void)QTest::qWaitFor([] { return !recentIDs().isEmpty(); }, 500);
        }
        QCOMPARE(recentIDs().size(), 1);
        QCOMPARE(output.panel(), (QStringList{"show", "focused"}));
        saveScreen(QStringLiteral("person-scale2"));
        QVERIFY2(output.complaints().isEmpty(), qPrintable(output.complaints().join(QLatin1Char('\n'))));
        PalloLaunch::stop(*pallo);
    }
};

int main(int argc, char **argv)
{
    palloEnvironment = QProcessEnvironment::systemEnvironment();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    wtst_PalloWaylandTyping test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "wtst_PalloWaylandTyping.moc"
