/*
 * Checks that the tray menu mirrors the entries it is given, and that an entry may replace the
 * menu while it is being triggered. The menu is read and triggered directly through its QActions,
 * so no tray host is needed. Each setMenu call replaces the previous entries as a whole.
 */
#include "PalloPlatform/Tray/StatusTray.h"

#include <QAction>
#include <QMenu>
#include <QTest>

namespace {
// Flattens a menu into strings for one comparison: "--" for a separator, and " (off)" after the
// text of a disabled entry.
QStringList shape(const QMenu *menu)
{
    QStringList items;
    for (const QAction *action : menu->actions()) {
        items << (action->isSeparator() ? QStringLiteral("--")
                                        : action->text() + (action->isEnabled() ? "" : " (off)"));
    }
    return items;
}
} // namespace

class tst_StatusTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuFollowsTheCallersEntries()
    {
        StatusTray tray(QIcon(), QStringLiteral("Pallo"));
        int shown = 0;
        int quit = 0;
        TrayMenuEntry later = TrayMenuEntry::action(QStringLiteral("Check for Updates…"), {});
        later.enabled = false;
        tray.setMenu({TrayMenuEntry::action(QStringLiteral("Show Pallo (Ctrl+Alt+K)"), [&] { ++shown; }),
                      TrayMenuEntry::separator(), later, TrayMenuEntry::separator(),
                      TrayMenuEntry::action(QStringLiteral("Quit Pallo"), [&] { ++quit; })});
        QCOMPARE(shape(tray.menu()), (QStringList{"Show Pallo (Ctrl+Alt+K)", "--", "Check for Updates… (off)",
                                                  "--", "Quit Pallo"}));
        tray.menu()->actions().at(0)->trigger();
        // Separators are actions too and take positions 1 and 3, so Quit is at 4.
        tray.menu()->actions().at(4)->trigger();
        QCOMPARE(shown, 1);
        QCOMPARE(quit, 1);

        tray.setMenu({TrayMenuEntry::action(QStringLiteral("Show Pallo"), [&] { ++shown; })});
        QCOMPARE(shape(tray.menu()), QStringList{"Show Pallo"});
    }

    void anEntryMayRebuildTheMenu()
    {
        // The menu changes with what its entries do (an update installed, AI switched off).
        StatusTray tray(QIcon(), QStringLiteral("Pallo"));
        int rebuilds = 0;
        // A named std::function lets the lambda pass itself on as the next entry's callback. It
        // refers to locals of this test, so it must not be triggered after they are gone.
        std::function<void()> rebuild = [&] {
            ++rebuilds;
            tray.setMenu({TrayMenuEntry::action(QStringLiteral("Again %1").arg(rebuilds), rebuild)});
        };
        tray.setMenu({TrayMenuEntry::action(QStringLiteral("Start"), rebuild)});
        // "Start" leaves "Again 1" in the menu, and triggering that leaves "Again 2". The action
        // is fetched anew each time because the previous one has been replaced.
        tray.menu()->actions().at(0)->trigger();
        tray.menu()->actions().at(0)->trigger();
        QCOMPARE(rebuilds, 2);
        QCOMPARE(shape(tray.menu()), QStringList{"Again 2"});
        // No event loop runs here, so deferred deletions are carried out by hand; the current
        // entry must survive them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(tray.menu()->actions().size(), 1);
    }

    void noTrayWithoutAHost()
    {
        // The offscreen platform has no tray host.
        QVERIFY(!StatusTray::isAvailable());
    }
};

QTEST_MAIN(tst_StatusTray)
#include "tst_StatusTray.moc"
