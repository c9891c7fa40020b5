#include "PalloPlatform/Tray/StatusTray.h"

#include "TestSession.h"

#include <QProcess>
#include <QTest>

// A tray host appears and goes away while Pallo runs (trayer, an XEmbed system tray).
class xtst_StatusTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void followsTheTrayHost()
    {
        StatusTray tray(
            QIcon(QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-apply-16.png")),
            QStringLiteral("Pallo"));
        tray.setMenu({TrayMenuEntry::action(QStringLiteral("Show Pallo"), [] {})});
        QVERIFY(!StatusTray::isAvailable());
        tray.show(); // no host yet: nothing to show in

        QProcess host;
        host.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY(host.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(StatusTray::isAvailable(), 20000);
        // The icon shown before the host existed is embedded once it appears.
        QTRY_VERIFY_WITH_TIMEOUT(!tray.geometry().isEmpty(), 20000);

        host.terminate();
        QVERIFY(host.waitForFinished(10000));
        QTRY_VERIFY(!StatusTray::isAvailable());
    }
};

QTEST_MAIN(xtst_StatusTray)
#include "xtst_StatusTray.moc"
