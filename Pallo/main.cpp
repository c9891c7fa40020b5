#include "Pallo/Shell/PanelLauncher.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloPlatform/Instance/SingleInstance.h"
#include "PalloPlatform/Panel/PanelPlacement.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QtQml/QQmlExtensionPlugin>

#include <csignal>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

int main(int argc, char *argv[])
{
    // Under a file-size limit a write past it fails with EFBIG, reported like any failed write,
    // instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // xcb (X11, XWayland) unless the user chose: there the panel can be placed and raised.
    const QByteArray platform =
        PanelPlacement::preferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"));
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
    }
    QApplication app(argc, argv);
    if (!platform.isEmpty()) {
        qunsetenv("QT_QPA_PLATFORM"); // programs Pallo starts choose for themselves
    }
    QApplication::setApplicationName(QStringLiteral("Pallo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvane.com"));
    QApplication::setApplicationVersion(QStringLiteral(PALLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.Pallo"));
    // The panel hides instead of closing; Pallo keeps running until it is told to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Keyboard-driven personal relationship manager"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("toggle"), QStringLiteral("Show or hide the panel.")});
    QCommandLineOption service(QStringLiteral("gapplication-service"),
                               QStringLiteral("Started by the session bus: wait for requests."));
    service.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(service);
    parser.process(app);

    // The address book and keyring are reached through GLib's main context, which only Qt's GLib
    // event dispatcher runs.
    auto *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        std::fputs("pallo: Qt runs without GLib's event loop (QT_NO_GLIB is set); Pallo needs it.\n", stderr);
        return 1;
    }

    // The launch's token is used once, by this launch's panel or the running instance's.
    const QString token = SingleInstance::launchToken();
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");

    SingleInstance instance;
    const bool toggle = parser.isSet(QStringLiteral("toggle"));
    switch (instance.claimOrForward(
        toggle ? SingleInstance::Request::toggle : SingleInstance::Request::activate, token)) {
    case SingleInstance::Role::forwarded:
        return 0;
    case SingleInstance::Role::failed:
        std::fprintf(stderr, "pallo: %s\n", qPrintable(instance.failure()));
        if (QDBusConnection::sessionBus().isConnected()) {
            return 1; // a running Pallo exists but does not answer
        }
        break; // no session bus: run on our own
    case SingleInstance::Role::primary:
        break;
    }

    JsonFileKeyValueStore preferences(JsonFileKeyValueStore::defaultPath());
    PanelLauncher launcher(instance, preferences);
    if (!launcher.start(!parser.isSet(service), token)) {
        return 1;
    }
    return QApplication::exec();
}
