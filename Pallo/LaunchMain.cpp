// The launch module: QtCore and QtDBus only, so that what needs no window (--help, --version,
// handing a request to the running Pallo) is settled without loading any GUI library; only a
// launch that runs Pallo loads the GUI module (GuiMain.h).
#include "Pallo/LaunchMain.h"
#include "Pallo/GuiMain.h"
#include "Pallo/Startup.h"
#include "PalloPlatform/Instance/InstanceClient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>

namespace {

// Whether Qt's GUI start can find a display: an X11 or Wayland one, or a platform the user chose
// (QT_QPA_PLATFORM, `-platform`). Without one it aborts.
bool displayFound(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform")) {
            return true;
        }
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// What a launch settles with a core application only: --help, --version, handing its request to a
// running Pallo, and the lack of a display to run Pallo on. The exit status when settled; nothing
// when this launch goes on to run Pallo from `guiModule`. The request is offered to a running Pallo
// unless the executable found the name unowned already (`noInstance`). The bus connection used here
// is a private one, closed before Pallo runs: the connection Pallo serves on must be made under the
// GUI application (one made under this short-lived application would never deliver incoming calls).
std::optional<int> settleWithoutGui(int &argc, char **argv, const QString &activationToken, bool noInstance,
                                    QString &guiModule)
{
    QCoreApplication core(argc, argv);
    guiModule = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(PALLO_GUI_MODULE));
    CommandLine commandLine;
    if (!commandLine.parser.parse(QCoreApplication::arguments())) {
        // Perhaps an option of Qt's GUI application (-platform, -style …), which takes its own out.
        if (displayFound(QCoreApplication::arguments())) {
            return std::nullopt;
        }
        commandLine.parser.process(core); // reports the error and exits
    }
    if (commandLine.parser.isSet(QStringLiteral("help"))) {
        commandLine.parser.showHelp();
    }
    if (commandLine.parser.isSet(QStringLiteral("version"))) {
        commandLine.parser.showVersion();
    }
    if (!glibEventLoop()) {
        return 1;
    }

    const QString connectionName = QStringLiteral("com.corvane.Pallo.launch");
    auto forwarded = InstanceClient::Forward::noInstance;
    QString failure;
    if (!noInstance) {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (bus.isConnected()) {
            forwarded = InstanceClient::forward(bus, commandLine.request(), activationToken,
                                                InstanceClient::defaultForwardTimeout, failure);
        }
    }
    // A launch that ends here leaves the connection open: main() ends the process without
    // tearing it down.
    switch (forwarded) {
    case InstanceClient::Forward::delivered:
        return 0;
    case InstanceClient::Forward::failed:
        std::fprintf(stderr, "pallo: %s\n", qPrintable(failure));
        return 1; // a running Pallo exists but does not answer
    case InstanceClient::Forward::noInstance:
        if (commandLine.request() == InstanceClient::Request::quit) {
            return 0; // nothing runs, nothing to quit
        }
        break; // also without a session bus: the GUI start reports that and runs on its own
    }
    if (!displayFound(QCoreApplication::arguments())) {
        std::fputs("pallo: no graphical display found (DISPLAY and WAYLAND_DISPLAY are unset).\n", stderr);
        return 1;
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return std::nullopt;
}

} // namespace

extern "C" Q_DECL_EXPORT int palloLaunchMain(int *argcPointer, char **argv, bool noInstance)
{
    int &argc = *argcPointer;
    QCoreApplication::setApplicationName(QStringLiteral("Pallo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvane.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PALLO_VERSION));

    // The launch's token is used once, by this launch's panel or the running instance's. Read before
    // any GUI start: Qt's X11 connection takes DESKTOP_STARTUP_ID out of the environment.
    const QString token = InstanceClient::launchToken();
    QString guiModule;
    if (const std::optional<int> status = settleWithoutGui(argc, argv, token, noInstance, guiModule)) {
        // Nothing is left to save: end without Qt's teardown, which can race the bus connection's
        // thread (still delivering a name-owner signal) and print stray metatype warnings.
        std::fflush(nullptr);
        std::_Exit(*status);
    }

    // Loaded for good: the GUI's statics live until the process ends.
    void *gui = dlopen(QFile::encodeName(guiModule).constData(), RTLD_NOW | RTLD_LOCAL);
    auto run = gui ? reinterpret_cast<PalloGuiMain>(dlsym(gui, palloGuiMainSymbol)) : nullptr;
    if (!run) {
        std::fprintf(stderr, "pallo: could not load %s: %s\n", qPrintable(guiModule), dlerror());
        return 1;
    }
    return run(&argc, argv, &token);
}
