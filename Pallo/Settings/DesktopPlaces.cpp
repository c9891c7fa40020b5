/*
 * Opens desktop programs for the settings: an address book, and a file manager showing a given
 * path. The first works down a fixed list until a program starts; the second asks over the session
 * D-Bus and falls back to opening the folder.
 */
#include "Pallo/Settings/DesktopPlaces.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace DesktopPlaces {

bool openAddressBook()
{
    // Fixed programs with fixed arguments: nothing of the user's reaches the command line.
    struct Program {
        const char *name;
        QStringList arguments;
    };
    // The order is the preference: with both KAddressBook and Evolution installed, KAddressBook
    // opens.
    const Program programs[] = {
        {"gnome-contacts", {}},
        {"kaddressbook", {}},
        {"evolution", {QStringLiteral("--component=contacts")}},
    };
    for (const Program &program : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program.name));
        // A program that is found but fails to start does not end the search; the next one is
        // tried.
        if (!path.isEmpty() && QProcess::startDetached(path, program.arguments)) {
            return true;
        }
    }
    return false;
}

void showInFileManager(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: a file manager slow to start never holds the window.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    // The reply arrives after this function has returned, so the lambda keeps its own copy of the
    // path. A call unanswered for 5000 ms counts as an error too and opens the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, path] {
        watcher->deleteLater();
        if (watcher->isError()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        }
    });
}

} // namespace DesktopPlaces
