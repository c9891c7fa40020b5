#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pallo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvane.com"));
    QApplication::setApplicationVersion(QStringLiteral(PALLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.Pallo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Keyboard-driven personal relationship manager"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("toggle"), QStringLiteral("Show or hide the panel.")});
    parser.process(app);

    // The address book and keyring are reached through GLib's main context, which only Qt's GLib
    // event dispatcher runs.
    auto *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        std::fputs("pallo: Qt runs without GLib's event loop (QT_NO_GLIB is set); Pallo needs it.\n", stderr);
        return 1;
    }

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/Main.qml")));
    return QApplication::exec();
}
