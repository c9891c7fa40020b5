#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/RecentsStore.h"

#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "PalloLaunch.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

using DesktopSession::xdotool;

namespace {

// The Wayland platform the `pallo` under test runs on; this test itself talks to the X server that
// weston's window is on (keys typed there reach the focused Wayland window).
QProcessEnvironment palloEnvironment;

QStringList recentIDs()
{
    return RecentsStore(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath())).ids();
}

// weston's background around the windows (scripts/test-wayland-session's weston.ini).
constexpr QRgb kBackground = 0xff6d7380;

// The X screen with weston's output on it.
QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool isBackground(QRgb pixel)
{
    // Beyond weston's output the X screen is black.
    return (pixel | 0xff000000) == kBackground || (pixel | 0xff000000) == 0xff000000;
}

// The panel on the screen: the rows and columns of which a good part is not background (the
// pointer is too small to count); empty while no panel is drawn.
QRect panelArea(const QImage &screen)
{
    constexpr int enough = 200;
    QList<int> columns(screen.width(), 0);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        int count = 0;
        for (int x = 0; x < screen.width(); ++x) {
            if (!isBackground(line[x])) {
                ++count;
                ++columns[x];
            }
        }
        if (count >= enough) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    const auto left = std::find_if(columns.cbegin(), columns.cend(), [](int n) { return n >= enough; });
    const auto right = std::find_if(columns.crbegin(), columns.crend(), [](int n) { return n >= enough; });
    if (top < 0 || left == columns.cend()) {
        return {};
    }
    return QRect(QPoint(int(left - columns.cbegin()), top),
                 QPoint(int(columns.crend() - right) - 1, bottom));
}

// How many pixels of `band` of the panel differ clearly from the panel's face (its most common
// colour there): text, icons and rows drawn on it.
int ink(const QImage &screen, const QRect &band)
{
    QHash<QRgb, int> colours;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            ++colours[screen.pixel(x, y)];
        }
    }
    QRgb face = 0;
    int most = 0;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    }
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            if (std::abs(qGray(pixel) - qGray(face)) > 48) {
                ++count;
            }
        }
    }
    return count;
}

// The panel's search row (its top eighth) and footer (its bottom fourteenth).
QRect searchRow(const QRect &panel) { return QRect(panel.left(), panel.top(), panel.width(), panel.height() / 8); }
QRect footer(const QRect &panel)
{
    return QRect(panel.left(), panel.bottom() - panel.height() / 14, panel.width(), panel.height() / 14);
}

// Whether `band` of the panel differs between two screens.
bool changed(const QImage &before, const QImage &after, QRect (*band)(const QRect &))
{
    return before.copy(band(panelArea(before))) != after.copy(band(panelArea(after)));
}

// What weston shows of the panel, once `shows` holds for it: grabbed again until it does (the
// compositor draws a little after `pallo`).
QImage waitForScreen(const std::function<bool(const QImage &, const QRect &)> &shows)
{
    QImage screen;
    const bool shown = QTest::qWaitFor(
        [&] {
            screen = grabScreen();
            const QRect panel = panelArea(screen);
            return panel.width() > 400 && panel.height() > 300 && shows(screen, panel);
        },
        30000);
    return shown ? screen : QImage();
}

// To <build>/tests/screens/Wayland-<state>.png.
void saveScreen(const QImage &screen, const QString &state)
{
    QVERIFY2(!screen.isNull(), qPrintable(QStringLiteral("the screen never showed %1").arg(state)));
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(folder);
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
        // Started: the panel with its search field and the empty search's footer on screen.
        const QImage started = waitForScreen([](const QImage &screen, const QRect &panel) {
            return ink(screen, searchRow(panel)) > 100 && ink(screen, footer(panel)) > 100;
        });
        saveScreen(started, QStringLiteral("started-scale2"));

        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("ann")});
        // Ann listed: the search row holds what was typed and the footer offers more (she is
        // selected), and the list has stopped moving.
        QImage previous;
        const auto settled = [&previous](const QImage &screen, const QRect &panel) {
            const bool still = !previous.isNull() && previous == screen.copy(panel);
            previous = screen.copy(panel);
            return still;
        };
        const QImage listed = waitForScreen([&](const QImage &screen, const QRect &panel) {
            return changed(started, screen, searchRow) && changed(started, screen, footer) && settled(screen, panel);
        });
        QVERIFY2(!listed.isNull(), "Ann was never listed");

        // Return opens Ann's page (which puts her on the recent list); pressed again while the
        // search has not run yet, when it does nothing.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && recentIDs().isEmpty()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            (void)QTest::qWaitFor([] { return !recentIDs().isEmpty(); }, 500);
        }
        QCOMPARE(recentIDs().size(), 1);
        QCOMPARE(output.panel(), (QStringList{"show", "focused"}));
        // Ann's page: the search row and the search's footer are gone, and its arrival has ended.
        previous = QImage();
        const QImage person = waitForScreen([&](const QImage &screen, const QRect &panel) {
            return changed(listed, screen, searchRow) && changed(listed, screen, footer) && settled(screen, panel);
        });
        saveScreen(person, QStringLiteral("person-scale2"));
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
