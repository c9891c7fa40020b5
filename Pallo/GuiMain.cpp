#include "Pallo/GuiMain.h"

#include "Pallo/Shell/AppDelegate.h"
#include "Pallo/Shell/InstallForUser.h"
#include "Pallo/Startup.h"
#include "PalloCore/Common/Memory.h"
#include "PalloPlatform/Instance/SingleInstance.h"
#include "PalloPlatform/Panel/GraphicsDevice.h"
#include "PalloPlatform/Panel/PanelPlacement.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <optional>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

// Ends the process with `status` once the bus has sent what is queued (the answer to a
// `pallo --quit`): a round trip on the connection comes back only after every message queued
// before it went out. Tearing the GLib-based services down while their threads still deliver (an
// address-book connection that is still opening) can abort inside GObject, and the quit has saved
// what was pending, so nothing is destroyed.
[[noreturn]] void endProcess(int status)
{
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
        QDBus::Block, 1000);
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

extern "C" Q_DECL_EXPORT int palloGuiMain(int *argc, char **argv, const QString *activationToken)
{
    // Before the GUI's threads start, so that they share malloc's arenas.
    Memory::configureAllocator();
    const QString token = *activationToken;
    // xcb (X11, XWayland) unless the user chose: there the panel can be placed and raised.
    const QByteArray platform =
        PanelPlacement::preferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"));
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
    }
    // A window asking to be drawn again is drawn on the next turn of the event loop, not 5 ms
    // later (Qt's default, made to gather changes): a key's echo and its rows are drawn that much
    // sooner. Unless the user chose; programs Pallo starts inherit it, which costs them nothing.
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) {
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    }
    // Without a GPU the windows are drawn by Qt Quick's software renderer, not by OpenGL emulated
    // on the processor, unless the user chose a backend.
    if (GraphicsDevice::prefersSoftwareRenderer(qgetenv("QT_QUICK_BACKEND"), qgetenv("QSG_RHI_BACKEND"),
                                                GraphicsDevice::present())) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QApplication app(*argc, argv);
    if (!platform.isEmpty()) {
        qunsetenv("QT_QPA_PLATFORM"); // programs Pallo starts choose for themselves
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.Pallo"));
    // The panel hides instead of closing; Pallo keeps running until it is told to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    CommandLine commandLine;
    commandLine.parser.process(app);
    if (!glibEventLoop()) {
        return 1;
    }

    // The bus connection Pallo serves on is made here, under the application whose event loop
    // delivers the requests.
    SingleInstance instance;
    switch (instance.claimOrForward(commandLine.request(), token)) {
    case SingleInstance::Role::forwarded:
        return 0;
    case SingleInstance::Role::failed:
        std::fprintf(stderr, "pallo: %s\n", qPrintable(instance.failure()));
        if (QDBusConnection::sessionBus().isConnected()) {
            return 1; // a running Pallo exists but does not answer
        }
        break; // no session bus: run on our own
    case SingleInstance::Role::primary:
        if (commandLine.request() == InstanceClient::Request::quit) {
            return 0; // the Pallo to quit ended meanwhile
        }
        break;
    }

    AppDelegate::Options options;
    // The hidden test options: a positive number each, else nothing.
    const auto number = [&commandLine](const QCommandLineOption &option) -> std::optional<qint64> {
        bool valid = false;
        const qint64 value = commandLine.parser.value(option).toLongLong(&valid);
        return valid && value >= 0 ? std::optional(value) : std::nullopt;
    };
    std::chrono::milliseconds storeWriteDelay = EnvironmentParts{}.storeWriteDelay;
    NetworkTransport::Limits httpLimits;
    bool tested = false;
    if (commandLine.parser.isSet(commandLine.storeWriteDelay)) {
        const std::optional<qint64> delay = number(commandLine.storeWriteDelay);
        if (!delay) {
            std::fputs("pallo: --store-write-delay takes a number of milliseconds.\n", stderr);
            return 1;
        }
        storeWriteDelay = std::chrono::milliseconds(*delay);
        tested = true;
    }
    if (commandLine.parser.isSet(commandLine.requestTimeLimit)) {
        const std::optional<qint64> limit = number(commandLine.requestTimeLimit);
        if (!limit) {
            std::fputs("pallo: --request-time-limit takes a number of milliseconds.\n", stderr);
            return 1;
        }
        httpLimits.timeout = std::chrono::milliseconds(*limit);
        tested = true;
    }
    if (commandLine.parser.isSet(commandLine.responseSizeLimit)) {
        httpLimits.maximumResponseBytes = number(commandLine.responseSizeLimit);
        if (!httpLimits.maximumResponseBytes) {
            std::fputs("pallo: --response-size-limit takes a number of bytes.\n", stderr);
            return 1;
        }
        tested = true;
    }
    if (tested) {
        options.makeEnvironment = [storeWriteDelay, httpLimits] {
            return AppEnvironment::makeLive(storeWriteDelay, httpLimits);
        };
    }
    // Offered only to someone who can answer: not to a start by the bus, nor without a screen.
    const QString platformName = QGuiApplication::platformName();
    if (!commandLine.parser.isSet(commandLine.service) && platformName != u"offscreen" && platformName != u"minimal") {
        options.offerInstall = [](AppEnvironment &env) {
            return InstallForUser::offerIfNeeded(env.settings(), InstallForUser::currentContext());
        };
    }
    // A quit asked before the main loop runs (a logout's SIGTERM while the install offer waits
    // for an answer) cannot end a loop: Qt ignores exit() until exec() has begun, and the quit
    // would be lost. It has saved what was pending by then, so the process ends where it is, once
    // the event that asked has been answered (a `pallo --quit` waits for its reply).
    bool mainLoopRunning = false;
    options.exitApplication = [&mainLoopRunning] {
        QTimer::singleShot(0, [&mainLoopRunning] {
            if (mainLoopRunning) {
                QCoreApplication::exit(0);
            } else {
                endProcess(0);
            }
        });
    };
    AppDelegate delegate(&instance, std::move(options));
    if (!delegate.launch(!commandLine.parser.isSet(commandLine.service), token)) {
        return 1;
    }
    mainLoopRunning = true;
    // The loop ends only through AppDelegate::quit(), which has saved what was pending.
    endProcess(QApplication::exec());
}
