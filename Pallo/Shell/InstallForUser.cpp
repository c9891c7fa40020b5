/*
 * Copies the running program into the user's own folders and hands the session to that copy, or
 * hands it to a newer copy already there. offerIfNeeded() drives the flow: it rules out installed
 * copies, compares versions through installedVersion(), asks the user, then calls install() and
 * the relaunch callback. The dialogs, the relaunch and the file manager are reached through the
 * callbacks in Context, which currentContext() fills with the real desktop versions. A Layout
 * carries the paths for both source and target, and the version line desktopEntry() writes is the
 * one installedVersion() reads back on a later launch.
 */
#include "Pallo/Shell/InstallForUser.h"

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/VersionOrder.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloPlatform/Instance/LaunchCommand.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMove, "com.corvane.Pallo.move")

namespace {

// Shared by userLayout(), which places the entry, and isInstalled(), which looks for it: the two
// must agree, or a copy would not recognise its own prefix.
const QString kDesktopFile = QStringLiteral("com.corvane.Pallo.desktop");
const QString kIconFile = QStringLiteral("com.corvane.Pallo.svg");
// Written by desktopEntry() and searched for by installedVersion(). Changing it makes entries
// already on disk read as having no version.
const QString kVersionKey = QStringLiteral("X-Pallo-Version");

// Free functions have no QObject::tr(), so the context is given by hand. Without a matching
// translation Qt returns the source text.
QString tr(const char *text) { return QCoreApplication::translate("InstallForUser", text); }

// Writes `bytes` beside `path` and renames it over `path`: whole or not at all.
bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions, QString *error)
{
    // QSaveFile does not create missing folders, and a fresh account may have no ~/.local/bin.
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = tr("The folder of %1 could not be made.").arg(path);
        return false;
    }
    // The bytes go to a temporary file until commit() renames it. Each early exit skips commit(),
    // so the destructor drops the temporary file and the old one stays. A short write counts as
    // failure, and the permissions are set before the rename so that the file appears under its
    // name with its final mode.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.setPermissions(permissions) || !file.commit()) {
        *error = tr("%1 could not be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Loads the whole source into memory and passes it to writeFile(), so the target gets the same
// replace-by-rename treatment as the icon and the entry.
bool copyFile(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = tr("%1 could not be read: %2").arg(from, source.errorString());
        return false;
    }
    // Mode 0755, given to the modules as well as the program, whatever mode the source file has.
    constexpr auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    return writeFile(to, source.readAll(), executable, error);
}

// A desktop entry's string value: the escapes of the Desktop Entry rules.
QString entryString(const QString &text)
{
    // One pass over the characters, so a backslash added for a newline is not escaped a second
    // time, as chained replacements in the wrong order would do. The path /a\b becomes /a\\b.
    QString escaped;
    for (const QChar c : text) {
        if (c == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (c == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (c == u'\r') {
            escaped += QStringLiteral("\\r");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The folder shown to the user in the dialogs: /home/u/dl/pallo gives /home/u/dl.
QString folderName(const InstallForUser::Layout &running)
{
    return QDir::toNativeSeparators(QFileInfo(running.executable).absolutePath());
}

} // namespace

using namespace InstallForUser;

// Builds paths from text alone and touches no file, so the folders need not exist. With home
// /home/u and a relative module path of ../lib/pallo/gui.so, cleanPath() folds
// /home/u/.local/bin/../lib/pallo/gui.so into /home/u/.local/lib/pallo/gui.so. The other two
// modules are derived from guiModule, so it has to be set before them.
Layout InstallForUser::userLayout(const QString &home, const QString &dataHome, const QString &guiModuleRelative)
{
    const QString bin = QDir(home).filePath(QStringLiteral(".local/bin"));
    Layout layout;
    layout.executable = QDir(bin).filePath(QStringLiteral("pallo"));
    layout.guiModule = QDir::cleanPath(QDir(bin).filePath(guiModuleRelative));
    layout.desktopEntry = QDir(dataHome).filePath(QStringLiteral("applications/") + kDesktopFile);
    layout.icon = QDir(dataHome).filePath(QStringLiteral("icons/hicolor/scalable/apps/") + kIconFile);
    layout.launchModule = moduleBeside(layout.guiModule, launchModuleName);
    layout.addressBookModule = moduleBeside(layout.guiModule, addressBookModuleName);
    return layout;
}

QString InstallForUser::moduleBeside(const QString &guiModule, const char *name)
{
    return QFileInfo(guiModule).dir().filePath(QString::fromLatin1(name));
}

Layout InstallForUser::currentUserLayout()
{
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset and an empty variable both end up here. The XDG rules say a relative path is to be
    // ignored, and using one would make the target depend on the working folder.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir(home).filePath(QStringLiteral(".local/share"));
    }
    return userLayout(home, dataHome, QStringLiteral(PALLO_GUI_MODULE_PATH));
}

bool InstallForUser::isInstalled(const QString &executable)
{
    // Links are resolved first, so a link in the home folder that leads to /usr/bin/pallo counts
    // as installed. canonicalFilePath() is empty for a file that does not exist, hence the
    // fallback to the absolute path.
    const QFileInfo info(executable);
    const QString path = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    // The closing slash keeps a folder such as /optional from matching /opt.
    for (const char *system : {"/usr/", "/opt/", "/app/", "/snap/", "/nix/"}) {
        if (path.startsWith(QLatin1String(system))) {
            return true;
        }
    }
    // From here on the path is taken as given, links unresolved, so the prefix is the one the
    // program was started through.
    const QDir bin = info.absoluteDir();
    if (bin.dirName() != u"bin") {
        return false;
    }
    // For /home/u/.local/bin/pallo the first test looks in /home/u/.local/share/applications. When
    // XDG_DATA_HOME points elsewhere the entry is not there, and the second test recognises the
    // user's copy by its path.
    return QFileInfo::exists(QDir::cleanPath(bin.filePath(QStringLiteral("../share/applications/") + kDesktopFile))) ||
           QFileInfo(currentUserLayout().executable).absoluteFilePath() == info.absoluteFilePath();
}

// Gives no version when the program or the entry is missing, the entry cannot be read, or the
// version line is absent or empty. offerIfNeeded() then makes its ordinary install offer.
std::optional<QString> InstallForUser::installedVersion(const Layout &layout)
{
    // Both files are required: an entry left behind after its program was deleted must not be
    // offered as an installed copy.
    if (!QFileInfo::exists(layout.executable) || !QFileInfo::exists(layout.desktopEntry)) {
        return std::nullopt;
    }
    // Read at start: only a regular file (a FIFO in its place would hold the start up for good), and
    // no more than a desktop entry can be.
    QByteArray entry;
    try {
        entry = PrivateFiles::readRegularFile(layout.desktopEntry, 1024 * 1024, StoreError(QString()));
    } catch (const StoreError &) {
        // An unreadable entry is treated like a missing one, so it cannot stop the launch.
        return std::nullopt;
    }
    // Tracks whether the current line lies in the main group. Any other header, such as an
    // action's, switches it off, so a version key in those groups is ignored.
    bool inMain = false;
    for (const QByteArray &rawLine : entry.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inMain = line == u"[Desktop Entry]";
        } else if (inMain && line.startsWith(kVersionKey + u'=')) {
            // The key has 15 characters, so X-Pallo-Version=1.2 is cut at 16, just past the equals
            // sign, leaving 1.2.
            const QString version = line.mid(kVersionKey.size() + 1).trimmed();
            return version.isEmpty() ? std::nullopt : std::optional(version);
        }
    }
    return std::nullopt;
}

QString InstallForUser::desktopEntry(const Layout &layout, const QString &version)
{
    const QString program = layout.executable;
    const auto exec = [&program](const QStringList &arguments) {
        return LaunchCommand::desktopExec(program, arguments);
    };
    // The version line has to stay above the first action group, because installedVersion() reads
    // only the main group. Each name in Actions= needs a [Desktop Action …] group of the same
    // name, so add or rename both together. Exec values come from LaunchCommand, which deals with
    // their quoting, while TryExec is a plain string value and goes through entryString().
    QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=Pallo"),
        QStringLiteral("GenericName=Personal Relationship Manager"),
        QStringLiteral("Comment=Find the people you know and stay in touch, from the keyboard"),
        QStringLiteral("Exec=") + exec({}),
        QStringLiteral("TryExec=") + entryString(program),
        QStringLiteral("Icon=com.corvane.Pallo"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("Categories=Office;ContactManagement;"),
        QStringLiteral("Keywords=contacts;people;relationships;friends;crm;"),
        QStringLiteral("StartupNotify=false"),
        QStringLiteral("DBusActivatable=false"),
        QStringLiteral("Actions=Toggle;Quit;"),
        kVersionKey + u'=' + entryString(version),
        QString(),
        QStringLiteral("[Desktop Action Toggle]"),
        QStringLiteral("Name=Show or Hide the Panel"),
        QStringLiteral("Exec=") + exec({QStringLiteral("--toggle")}),
        QString(),
        QStringLiteral("[Desktop Action Quit]"),
        QStringLiteral("Name=Quit Pallo"),
        QStringLiteral("Exec=") + exec({QStringLiteral("--quit")}),
    };
    return lines.join(u'\n') + u'\n';
}

bool InstallForUser::install(const Layout &running, const QByteArray &icon, const Layout &target,
                             const QString &version, QString *error)
{
    // A trial run, made before any file is written: an empty result means the path cannot be put
    // in an Exec line, so the install stops with nothing copied. The text itself is dropped, as
    // desktopEntry() builds its own.
    const QString exec = LaunchCommand::desktopExec(target.executable, {});
    if (exec.isEmpty()) {
        *error = tr("The folder %1 cannot be named in a desktop entry.").arg(target.executable);
        return false;
    }
    // Mode 0644 for the icon and the entry, which are read and not run. In the chain below, &&
    // stops at the first step that fails, so `error` holds that step's message.
    constexpr auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // The modules first, the executable after them, the entry last: an entry always names a complete
    // copy.
    return copyFile(running.guiModule, target.guiModule, error) &&
           copyFile(running.launchModule, target.launchModule, error) &&
           copyFile(running.addressBookModule, target.addressBookModule, error) &&
           copyFile(running.executable, target.executable, error) &&
           writeFile(target.icon, icon, readable, error) &&
           writeFile(target.desktopEntry, desktopEntry(target, version).toUtf8(), readable, error);
}

// The words after the script become $0 and $1 for sh -c. For pid 4321 the shell tests every 0.1 s
// whether 4321 exists; kill -0 sends no signal. The final exec replaces the shell with the new
// copy, so no helper process is left behind.
QStringList InstallForUser::relaunchArguments(const QString &executable, qint64 pid)
{
    // Waits for this process to end (it holds the application's bus name), then becomes the copy.
    const QString script = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; sleep 0.3; exec \"$0\"");
    return {QStringLiteral("-c"), script, executable, QString::number(pid)};
}

Context InstallForUser::currentContext()
{
    // The running layout keeps its desktopEntry and icon paths empty: install() takes the icon as
    // bytes and writes the entry anew.
    Context context;
    context.running.executable = QCoreApplication::applicationFilePath();
    context.running.guiModule = QDir::cleanPath(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(PALLO_GUI_MODULE_PATH)));
    context.running.launchModule = moduleBeside(context.running.guiModule, launchModuleName);
    context.running.addressBookModule = moduleBeside(context.running.guiModule, addressBookModuleName);
    context.target = currentUserLayout();
    context.version = QStringLiteral(PALLO_VERSION);
    QFile icon(QStringLiteral(":/icons/") + kIconFile);
    if (icon.open(QIODevice::ReadOnly)) {
        context.icon = icon.readAll();
    }
    context.ask = [](const Alert &alert) {
        QMessageBox box(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                        alert.title, alert.text);
        QList<QPushButton *> buttons;
        // Position gives meaning: button 0 accepts and the later ones reject. The callers rely on
        // this when they test for answer.button != 0.
        for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
            buttons << box.addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        }
        if (!buttons.isEmpty()) {
            // Enter picks the first button and Escape the second. A box with a single button uses
            // it for both.
            box.setDefaultButton(buttons.first());
            box.setEscapeButton(buttons.size() > 1 ? buttons.at(1) : buttons.first());
        }
        QCheckBox *check = nullptr;
        if (!alert.suppression.isEmpty()) {
            check = new QCheckBox(alert.suppression, &box);
            box.setCheckBox(check);
        }
        box.exec();
        Answer answer;
        // indexOf() gives -1 for a button not in the list, and max() turns that into 0, which
        // callers read as consent. The check that follows therefore sets 1 when no button was
        // clicked at all.
        answer.button = std::max<qsizetype>(0, buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
        if (!box.clickedButton()) {
            answer.button = 1;
        }
        answer.suppressed = check && check->isChecked();
        return answer;
    };
    // The helper must outlive this process, since it waits for this process to end, so it is
    // started detached. True means that the shell started; whether the new copy runs is not known
    // yet.
    context.relaunch = [](const QString &executable, QString *error) {
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments(relaunchArguments(executable, QCoreApplication::applicationPid()));
        // The null device keeps the helper, and the copy it becomes, off the terminal or pipes
        // this process was started with.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!process.startDetached()) {
            *error = process.errorString();
            return false;
        }
        return true;
    };
    context.reveal = [](const QString &path) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // send() queues the message and does not wait for a reply. When it cannot even be queued,
        // as without a session bus, the containing folder is opened instead.
        if (!QDBusConnection::sessionBus().send(call)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        }
    };
    return context;
}

bool InstallForUser::offerIfNeeded(SettingsStore &settings, const Context &context)
{
    // Settings that cannot be read yet (kept where a link leads that isn't there) do not say
    // whether the user declined before.
    if (settings.skipsMoveToApplications() || settings.isWaitingForStoredSettings() ||
        isInstalled(context.running.executable)) {
        // False lets this launch carry on as usual; true tells the caller to end it.
        return false;
    }

    // A newer copy already installed: offer it instead of replacing it.
    if (const std::optional<QString> installed = installedVersion(context.target);
        installed && compareVersions(*installed, context.version) == VersionOrder::descending) {
        // Reached only when the installed version is the later one, say 2.1 against 2.0 here. An
        // equal or older one goes on to the ordinary offer and is replaced if the user accepts.
        qCInfo(lcMove, "%s is version %s, newer than this copy's %s; not offering to replace it",
               qUtf8Printable(context.target.executable), qUtf8Printable(*installed), qUtf8Printable(context.version));
        const Answer answer = context.ask(
            {Alert::Style::informational, tr("A newer Pallo is already installed for you."),
             tr("This copy is version %1 and the installed one is %2, so installing this copy would replace the "
                "newer Pallo.")
                 .arg(context.version, *installed),
             {tr("Open the Installed Pallo"), tr("Not Now")},
             {}});
        if (answer.button != 0) {
            return false;
        }
        QString error;
        // Nothing has been changed on disk at this point, so when the helper fails this copy
        // simply keeps running.
        if (!context.relaunch(context.target.executable, &error)) {
            qCWarning(lcMove, "Could not start the installed Pallo: %s", qUtf8Printable(error));
            return false;
        }
        return true;
    }

    const Answer answer = context.ask(
        {Alert::Style::informational, tr("Install Pallo for this user?"),
         tr("Pallo is running from “%1”. Installed in your home folder it stays in one place and appears "
            "with your other applications.")
             .arg(folderName(context.running)),
         {tr("Install"), tr("Not Now")},
         tr("Don't ask again")});
    // Stored before the button is looked at, so the tick counts with Install as well as with Not
    // Now.
    if (answer.suppressed) {
        settings.setSkipsMoveToApplications(true);
    }
    if (answer.button != 0) {
        return false;
    }

    qCInfo(lcMove, "Installing %s into %s", qUtf8Printable(context.running.executable),
           qUtf8Printable(context.target.executable));
    // Tells the user and returns false, so a failing step can end with `return failed(…)` and this
    // copy keeps running. An empty message gives the short lead without a reason.
    const auto failed = [&](const QString &message) {
        const QString lead = message.isEmpty() ? tr("The copy failed.") : tr("The copy failed: %1").arg(message);
        const Answer shown = context.ask(
            {Alert::Style::warning, tr("Pallo couldn't install itself."),
             tr("%1 Pallo keeps running from “%2”.").arg(lead, folderName(context.running)),
             {tr("Show in File Manager"), tr("OK")},
             {}});
        // `reveal` may be left unset in a Context. `ask` and `relaunch` are called without such a
        // test and have to be set.
        if (shown.button == 0 && context.reveal) {
            context.reveal(context.running.executable);
        }
        return false;
    };
    QString error;
    if (!install(context.running, context.icon, context.target, context.version, &error)) {
        qCWarning(lcMove, "Pallo was not installed: %s", qUtf8Printable(error));
        return failed(error);
    }
    // Checks the outcome on disk as well as the return value: quitting in favour of a program that
    // is missing or not executable would leave the user with none running.
    if (!QFileInfo(context.target.executable).isExecutable()) {
        qCWarning(lcMove, "The copy reported success but nothing is at %s", qUtf8Printable(context.target.executable));
        return failed({});
    }
    qCInfo(lcMove, "Installed; relaunching from %s", qUtf8Printable(context.target.executable));
    // The installed files are in place by now, so a failed helper still ends in true. The user is
    // asked to start the new copy by hand.
    if (!context.relaunch(context.target.executable, &error)) {
        qCWarning(lcMove, "Relaunch helper failed: %s", qUtf8Printable(error));
        context.ask({Alert::Style::informational, tr("Pallo is now installed for you."),
                     tr("Open it from your applications. This copy will quit now."),
                     {tr("OK")},
                     {}});
    }
    return true;
}
