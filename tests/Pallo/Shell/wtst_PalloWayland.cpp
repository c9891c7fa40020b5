#include "PalloLaunch.h"
#include "TestSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

// The real `pallo` on a Wayland compositor (weston, scripts/test-wayland-session): the
// first start shows the panel and it stays, `pallo --toggle` hides and shows it, and nothing is
// complained about on the way.
class wtst_PalloWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        QVERIFY(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        PalloLaunch::prepareReturningUser();
        m_pallo = PalloLaunch::start({});
        QVERIFY2(m_pallo->waitForStarted(), qPrintable(m_pallo->errorString()));
        m_output = std::make_unique<PalloLaunch::Output>(*m_pallo);
    }

    void cleanupTestCase()
    {
        if (m_pallo) {
            PalloLaunch::stop(*m_pallo);
        }
    }

    void firstStartShowsThePanelAndItStays()
    {
        // Shown, then focused by the compositor once its first frame is up: cold, that takes
        // longer than the time a shown panel has to get the keyboard.
        QTRY_COMPARE_WITH_TIMEOUT(m_output->panel(), (QStringList{"show", "focused"}), 30000);
        // Still shown: a toggle now hides it (it would show a panel that had gone).
        QVERIFY(PalloLaunch::toggle());
        QTRY_COMPARE_WITH_TIMEOUT(m_output->panel(), (QStringList{"show", "focused", "hide"}), 30000);
        QCOMPARE(m_pallo->state(), QProcess::Running);
    }

    void nothingIsComplainedAboutAtStart()
    {
        QVERIFY2(m_output->complaints().isEmpty(), qPrintable(m_output->complaints().join(QLatin1Char('\n'))));
    }

    void toggleShowsAndHides()
    {
        const QStringList before = m_output->panel();
        QVERIFY(PalloLaunch::toggle());
        QTRY_COMPARE_WITH_TIMEOUT(m_output->panel(), (before + QStringList{"show", "focused"}), 30000);
        QVERIFY(PalloLaunch::toggle());
        QTRY_COMPARE_WITH_TIMEOUT(m_output->panel(), (before + QStringList{"show", "focused", "hide"}), 30000);
        QVERIFY2(m_output->complaints().isEmpty(), qPrintable(m_output->complaints().join(QLatin1Char('\n'))));
    }

private:
    std::unique_ptr<QProcess> m_pallo;
    std::unique_ptr<PalloLaunch::Output> m_output;
};

QTEST_GUILESS_MAIN(wtst_PalloWayland)
#include "wtst_PalloWayland.moc"
