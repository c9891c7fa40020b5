#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloPlatform/Instance/SingleInstance.h"

#include "TestSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
QString pallo() { return QStringLiteral(PALLO_EXECUTABLE); }

// The variables by which Qt finds a display; the session has no DISPLAY or WAYLAND_DISPLAY, and
// the tests' QT_QPA_PLATFORM=offscreen is what lets a `pallo` start its GUI here.
const QStringList kDisplayVariables{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// A `pallo` started with `arguments`, extra environment and the variables `unset` removed.
std::unique_ptr<QProcess> launch(const QStringList &arguments, const QStringList &environment = {},
                                 const QStringList &unset = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.corvane.Pallo.panel.debug=true"));
    for (const QString &entry : environment) {
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    for (const QString &name : unset) {
        env.remove(name);
    }
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(pallo(), arguments);
    return process;
}

// The panel's show and hide log lines a running `pallo` wrote so far.
QStringList panelLog(QProcess &process, QByteArray &seen)
{
    seen += process.readAllStandardError();
    QStringList lines;
    for (const QByteArray &line : seen.split('\n')) {
        if (line.contains("panel show")) {
            lines << QStringLiteral("show");
        } else if (line.contains("panel hide")) {
            lines << QStringLiteral("hide");
        }
    }
    return lines;
}

bool nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(SingleInstance::serviceName());
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}
} // namespace

class itst_PalloToggle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        // A returning user: a launch shows the panel (a first launch opens the welcome window).
        SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath()));
        settings.setHasCompletedOnboarding(true);
        settings.setOnboardingVersion(3);
    }

    void laterLaunchesReachTheRunningInstance_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("token");
        QTest::newRow("--toggle on Wayland")
            << QStringList{"--toggle"} << QStringList{"XDG_ACTIVATION_TOKEN=wl-token-1"} << QStringList{}
            << "toggle"
            << "wl-token-1";
        QTest::newRow("--toggle on X11")
            << QStringList{"--toggle"} << QStringList{"DESKTOP_STARTUP_ID=launcher-7_TIME4242"}
            << QStringList{} << "toggle"
            << "launcher-7_TIME4242";
        QTest::newRow("--toggle without a token")
            << QStringList{"--toggle"} << QStringList{} << QStringList{} << "toggle"
            << "";
        QTest::newRow("a second plain launch")
            << QStringList{} << QStringList{"XDG_ACTIVATION_TOKEN=wl-token-2"} << QStringList{} << ""
            << "wl-token-2";
        // Handing over builds no GUI application: without a display one would abort.
        QTest::newRow("--toggle without a display")
            << QStringList{"--toggle"} << QStringList{"DESKTOP_STARTUP_ID=launcher-8_TIME99"}
            << kDisplayVariables << "toggle"
            << "launcher-8_TIME99";
        QTest::newRow("a plain launch without a display")
            << QStringList{} << QStringList{} << kDisplayVariables << ""
            << "";
    }

    void laterLaunchesReachTheRunningInstance()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, unset);
        QFETCH(QString, action);
        QFETCH(QString, token);
        SingleInstance running;
        QCOMPARE(running.claimOrForward(SingleInstance::Request::activate, {}),
                 SingleInstance::Role::primary);
        QSignalSpy activated(&running, &SingleInstance::activateRequested);
        QSignalSpy actions(&running, &SingleInstance::actionRequested);

        auto later = launch(arguments, environment, unset);
        QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 20000);
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        if (action.isEmpty()) {
            QCOMPARE(activated.count(), 1);
            QCOMPARE(activated.at(0).at(0).toString(), token);
            QCOMPARE(actions.count(), 0);
        } else {
            QCOMPARE(actions.count(), 1);
            QCOMPARE(actions.at(0).at(0).toString(), action);
            QCOMPARE(actions.at(0).at(1).toString(), token);
            QCOMPARE(activated.count(), 0);
        }
    }

    void aRunningPalloThatDoesNotAnswerFailsTheLaunch()
    {
        // The name is owned, but nothing serves the interface: no second Pallo may start.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService(SingleInstance::serviceName()));
        auto later = launch({QStringLiteral("--toggle")});
        QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 20000);
        QVERIFY(bus.unregisterService(SingleInstance::serviceName()));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 1);
        const QString errors = QString::fromUtf8(later->readAllStandardError());
        QVERIFY2(errors.startsWith(QStringLiteral("pallo: The running Pallo did not answer: ")),
                 qPrintable(errors));
    }

    void withoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");
        const QString noDisplay =
            QStringLiteral("pallo: no graphical display found (DISPLAY and WAYLAND_DISPLAY are unset).\n");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Show or hide the panel."
                                << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QStringLiteral("Pallo " PALLO_VERSION "\n") << "";
        QTest::newRow("a first plain launch") << QStringList{} << 1 << "" << noDisplay;
        QTest::newRow("--toggle, none running") << QStringList{"--toggle"} << 1 << "" << noDisplay;
        QTest::newRow("started by the bus") << QStringList{"--gapplication-service"} << 1 << "" << noDisplay;
    }

    void withoutADisplay()
    {
        // `output` appears in what is printed; `errors` is all of stderr (no abort from Qt's GUI start).
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        auto process = launch(arguments, {}, kDisplayVariables);
        QVERIFY(process->waitForFinished(20000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), exitCode);
        const QString printed = QString::fromUtf8(process->readAllStandardOutput());
        QVERIFY2(printed.contains(output), qPrintable(printed));
        QCOMPARE(QString::fromUtf8(process->readAllStandardError()), errors);
        QVERIFY(!nameOwned());
    }

    void toggleStartsPalloWhenNoneRuns()
    {
        QVERIFY(!nameOwned());
        QByteArray seen;
        auto first = launch({QStringLiteral("--toggle")});
        QTRY_COMPARE_WITH_TIMEOUT(panelLog(*first, seen), QStringList{"show"}, 20000);
        QVERIFY(nameOwned());

        auto toggle = launch({QStringLiteral("--toggle")});
        QTRY_COMPARE_WITH_TIMEOUT(panelLog(*first, seen), (QStringList{"show", "hide"}), 20000);
        QTRY_VERIFY(toggle->state() == QProcess::NotRunning);
        QCOMPARE(toggle->exitCode(), 0);

        toggle = launch({QStringLiteral("--toggle")});
        QTRY_COMPARE_WITH_TIMEOUT(panelLog(*first, seen), (QStringList{"show", "hide", "show"}), 20000);

        // A plain launch shows the panel, also when it is already shown.
        auto plain = launch({});
        QTRY_COMPARE_WITH_TIMEOUT(panelLog(*first, seen), (QStringList{"show", "hide", "show", "show"}),
                                  20000);
        QTRY_VERIFY(plain->state() == QProcess::NotRunning);
        QCOMPARE(plain->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        stop(*first);
        QTRY_VERIFY(!nameOwned());
    }

    void busActivationWaitsForTheRequest()
    {
        // Started by the bus for a call: the panel shows for the call, not on its own before it.
        QByteArray seen;
        auto started = launch({QStringLiteral("--gapplication-service")});
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(), 20000);
        QDBusMessage activate = QDBusMessage::createMethodCall(
            SingleInstance::serviceName(), SingleInstance::objectPath(),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        activate << QVariantMap();
        QCOMPARE(QDBusConnection::sessionBus().call(activate).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(panelLog(*started, seen), QStringList{"show"}, 20000);
        stop(*started);
    }
};

QTEST_GUILESS_MAIN(itst_PalloToggle)
#include "itst_PalloToggle.moc"
