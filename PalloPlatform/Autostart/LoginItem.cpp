/*
 * Reads, writes and removes the desktop entry that starts the program at login. The file is the
 * sole record of the setting: status() parses it afresh at each call, and setEnabled() replaces it
 * whole or deletes it. Both work on the path given at construction, and the Exec value is needed
 * just for writing.
 */
#include "PalloPlatform/Autostart/LoginItem.h"

#include "PalloCore/Common/PrivateFiles.h"

#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Instance/LaunchCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString LoginItem::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/com.corvane.Pallo.desktop");
}

LoginItem::LoginItem(QString entryPath, QString exec)
    : m_entryPath(std::move(entryPath)), m_exec(std::move(exec))
{
}

LoginItem::LoginItem()
    : LoginItem(defaultEntryPath(), LaunchCommand::desktopExec(LaunchCommand::currentProgram(), {}))
{
}

LoginItem::Status LoginItem::status() const
{
    // Only a regular file (a FIFO in its place would hold the caller up for good), and no more
    // than a desktop entry can be.
    QByteArray entry;
    try {
        // Whatever raises a StoreError here, the answer is the same as for no entry at all.
        entry = PrivateFiles::readRegularFile(m_entryPath, 1024 * 1024, StoreError(QString()));
    } catch (const StoreError &) {
        return Status::notRegistered;
    }
    bool inMainGroup = false;
    bool hasExec = false;
    for (const QByteArray &rawLine : entry.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count in the main group alone, so an Exec line under another heading does not
            // make the entry enabled.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Either switch ends the search at once, so it wins over an Exec line wherever that
        // stands.
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) {
            return Status::notRegistered;
        }
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) {
            return Status::notRegistered;
        }
        // Sticky: once a filled Exec was seen, a later empty one does not undo it.
        hasExec = hasExec || (key == QLatin1String("Exec") && !value.isEmpty());
    }
    return hasExec ? Status::enabled : Status::notRegistered;
}

void LoginItem::setEnabled(bool enabled) const
{
    if (!enabled) {
        QFile file(m_entryPath);
        // exists() follows symbolic links and is false for a dangling one, so the link itself is
        // tested too; otherwise it would stay behind. Nothing there counts as already removed.
        if (!QFileInfo::exists(m_entryPath) && !QFileInfo(m_entryPath).isSymLink()) {
            return;
        }
        if (!file.remove()) {
            throw PlatformError(
                QStringLiteral("%1 can't be removed: %2").arg(m_entryPath, file.errorString()));
        }
        return;
    }
    // Checked before the folder is made, so an unusable command leaves the disk untouched.
    if (m_exec.isEmpty()) {
        throw PlatformError(QStringLiteral("Pallo's location can't be written into a login entry."));
    }
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw PlatformError(QStringLiteral("The folder %1 can't be created.").arg(folder));
    }
    const QByteArray contents = QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Pallo\n"
                                               "Comment=Start Pallo when you log in\n"
                                               "Exec=%1\n"
                                               "Icon=com.corvane.Pallo\n"
                                               "Terminal=false\n"
                                               "X-GNOME-Autostart-enabled=true\n")
                                    .arg(m_exec)
                                    .toUtf8();
    // QSaveFile writes to a temporary file that replaces the entry at commit(), so a failure on
    // the way leaves the previous entry as it was.
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        throw PlatformError(QStringLiteral("%1 can't be written: %2").arg(m_entryPath, file.errorString()));
    }
}
