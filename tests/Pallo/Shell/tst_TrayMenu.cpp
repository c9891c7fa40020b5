/*
 * Checks the tray menu's entries and the tray icon without a real tray. The menu tests fill a
 * TrayMenu::State, pass it to TrayMenu::entries and read the result back, either as text through
 * shape or by running the entries and looking at what recordingActions wrote into ran. That list
 * is shared by the whole file, so a test that reads it has to clear it first. The icon test reads
 * single pixels and also saves pictures for a person to look at.
 */
#include "Pallo/Shell/TrayMenu.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

namespace {
// The menu as text: titles, "--" for separators, " (off)" after a disabled entry.
QStringList shape(const QList<TrayMenuEntry> &entries)
{
    QStringList items;
    for (const TrayMenuEntry &entry : entries) {
        // The kind is looked at first, so a separator comes out as "--" whatever its title and
        // enabled flag hold.
        items << (entry.kind == TrayMenuEntry::Kind::separator
                      ? QStringLiteral("--")
                      : entry.title + (entry.enabled ? QString() : QStringLiteral(" (off)")));
    }
    return items;
}

QStringList ran;
TrayMenu::Actions recordingActions()
{
    // Each action keeps only the pointer to its name, which is enough because the names are string
    // literals and live as long as the program.
    const auto record = [](const char *name) { return [name] { ran << QString::fromLatin1(name); }; };
    // Filled by position: this order has to match the order of the members of Actions, or a name
    // would be recorded for the wrong entry.
    return {record("update"), record("show"),  record("capture"), record("settings"),
            record("practice"), record("about"), record("quit")};
}

// Needs the application object, so call it only from code that runs after main has made one.
QString screensFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/screens"); }
} // namespace

class tst_TrayMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_data()
    {
        QTest::addColumn<bool>("environment");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("glyphs");
        QTest::addColumn<bool>("ai");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("menu");
        const QStringList tail{"--", "Quit Pallo"};
        // The version, the hotkey and AI are all set here, yet without the environment there is no
        // update entry, no glyphs and no Quick Capture.
        QTest::newRow("before the environment")
            << false << "2.0" << "Ctrl+Alt+K" << true << true
            << QStringList{"Show Pallo", "--", "Settings…", "Replay practice… (off)", "Check for Updates… (off)",
                           "About Pallo"} + tail;
        QTest::newRow("plain") << true << "" << "" << false << true
                               << QStringList{"Show Pallo", "--", "Settings…", "Replay practice…",
                                              "Check for Updates…", "About Pallo"} + tail;
        QTest::newRow("hotkey, AI on") << true << "" << "Ctrl+Alt+K" << true << true
                                       << QStringList{"Show Pallo (Ctrl+Alt+K)", "Quick Capture", "--", "Settings…",
                                                      "Replay practice…", "Check for Updates…", "About Pallo"} +
                                              tail;
        QTest::newRow("an update waits") << true << "2.0" << "" << false << true
                                         << QStringList{"Pallo 2.0 is available…", "--", "Show Pallo", "--",
                                                        "Settings…", "Replay practice…", "Check for Updates…",
                                                        "About Pallo"} + tail;
        // Only practice and About go off without windows; Show, Settings and the update check stay
        // enabled.
        QTest::newRow("no windows yet") << true << "" << "" << false << false
                                        << QStringList{"Show Pallo", "--", "Settings…", "Replay practice… (off)",
                                                       "Check for Updates…", "About Pallo (off)"} + tail;
    }
    void entries()
    {
        QFETCH(bool, environment);
        QFETCH(QString, pending);
        QFETCH(QString, glyphs);
        QFETCH(bool, ai);
        QFETCH(bool, windows);
        QFETCH(QStringList, menu);
        TrayMenu::State state;
        state.hasEnvironment = environment;
        // An empty cell stands for no value, so the table can hold plain strings where the state
        // has optionals.
        state.pendingVersion = pending.isEmpty() ? std::nullopt : std::optional(pending);
        state.hotkeyGlyphs = glyphs.isEmpty() ? std::nullopt : std::optional(glyphs);
        state.aiEnabled = ai;
        state.canOpenWindows = windows;
        QCOMPARE(shape(TrayMenu::entries(state, recordingActions())), menu);
    }

    void theUpdateEntryAndCheckForUpdatesDoTheSame()
    {
        TrayMenu::State state;
        state.hasEnvironment = true;
        state.pendingVersion = QStringLiteral("2.0");
        // No hotkey is set, yet "capture" is expected below: Quick Capture depends on aiEnabled
        // and not on the hotkey.
        state.aiEnabled = true;
        state.canOpenWindows = true;
        ran.clear();
        for (const TrayMenuEntry &entry : TrayMenu::entries(state, recordingActions())) {
            // Entries with an empty action are passed over, so ran gets one name for each entry
            // that does something, in menu order.
            if (entry.run) {
                entry.run();
            }
        }
        // "update" comes twice: from the waiting version's entry at the top, and from "Check for
        // Updates…" between practice and About.
        QCOMPARE(ran, (QStringList{"update", "show", "capture", "settings", "practice", "update", "about", "quit"}));
    }

    void iconWithAndWithoutTheDot_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void iconWithAndWithoutTheDot()
    {
        QFETCH(bool, dark);
        const ColorScheme scheme = dark ? ColorScheme::dark : ColorScheme::light;
        const QImage plain = TrayMenu::icon(scheme, false);
        const QImage dotted = TrayMenu::icon(scheme, true);
        // The pictures are written before the pixels are checked, so they are there to look at
        // when a check below fails.
        QDir().mkpath(screensFolder());
        const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Drawn larger too, over a panel of the same appearance, so the ring can be seen.
        for (const auto &[image, state] : {std::pair{plain, "plain"}, std::pair{dotted, "dot"}}) {
            QVERIFY(image.save(screensFolder() + QStringLiteral("/TrayIcon-%1-%2.png").arg(QLatin1String(state), name)));
            // 176 is four times the icon's 44 pixels, so the icon is enlarged evenly.
            QImage large(176, 176, QImage::Format_ARGB32_Premultiplied);
            large.fill(Palette::surface.resolve(scheme));
            QPainter painter(&large);
            painter.drawImage(QRect(0, 0, 176, 176), image);
            painter.end();
            QVERIFY(large.save(screensFolder() + QStringLiteral("/TrayIcon-%1-large-%2.png").arg(QLatin1String(state), name)));
        }
        QCOMPARE(plain.size(), QSize(44, 44));

        const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        // Takes coordinates on a 22 by 22 grid and doubles them into pixels: (14.5, 3.5) reads
        // pixel (29, 7).
        const auto at = [](const QImage &image, double x, double y) { return image.pixelColor(int(x * 2), int(y * 2)); };
        // The figure: the head's middle is ink in both.
        QCOMPARE(at(plain, 11, 10).rgb(), ink.rgb());
        QCOMPARE(at(dotted, 11, 10).rgb(), ink.rgb());
        // rgb() leaves the alpha out, so a see-through pixel could pass the colour checks; this
        // one makes sure it is solid.
        QCOMPARE(at(plain, 11, 10).alpha(), 255);
        // The dot's middle: ink with the dot, nothing without (it lies above the head).
        QCOMPARE(at(dotted, 14.5, 3.5).alpha(), 255);
        QCOMPARE(at(dotted, 14.5, 3.5).rgb(), ink.rgb());
        QCOMPARE(at(plain, 14.5, 3.5).alpha(), 0);
        // The ring between dot and figure is cut out: head in the plain icon, clear with the dot.
        QCOMPARE(at(plain, 13.0, 7.0).alpha(), 255);
        QCOMPARE(at(dotted, 13.0, 7.0).alpha(), 0);
        // Away from the dot the two are the same.
        QCOMPARE(at(dotted, 6, 19).alpha(), 255);
        QCOMPARE(at(dotted, 1, 1).alpha(), 0);
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_TrayMenu)
#include "tst_TrayMenu.moc"
