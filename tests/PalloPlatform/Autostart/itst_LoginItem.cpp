/*
 * Checks that LoginItem registers the application to start at login by writing and removing a
 * desktop entry in the autostart folder of the test session. The item's status follows from the
 * entry on disk, so the tests read or write that file directly and ask the same item again. The
 * entries it writes are also passed to desktop-file-validate, and failures have to surface as
 * PlatformError. The autostart folder is removed after each test function, so a test starts
 * without an entry.
 */
#include "PalloPlatform/Autostart/LoginItem.h"
#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Instance/LaunchCommand.h"

#include "TestSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {
// Reads the variable on each call, so it follows the environment that requireTestSession demands.
QString autostartFolder() { return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"); }

// A file that cannot be opened reads as empty text, which makes the content checks of the callers
// fail without an error of their own.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates the parent folders too, which the failure test uses to put a folder in the place of the
// entry. The file is closed on return, so the contents are on disk before the caller asks for the
// status.
void write(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// What desktop-file-validate says about the entry: nothing when it is valid.
QString validate(const QString &path)
{
    QProcess validator;
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    validator.waitForFinished();
    // Both output streams are joined, so a complaint on either one shows up in the failed
    // comparison.
    return QString::fromUtf8(validator.readAllStandardOutput() + validator.readAllStandardError());
}
} // namespace

class itst_LoginItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    // Qt Test calls this after each test function and each data row. It also clears the folder
    // that failuresAreThrown leaves where the entry belongs.
    void cleanup() { QDir(autostartFolder()).removeRecursively(); }

    void registerAndUnregister()
    {
        // The item can be const although it is switched on and off, because the state lies in the
        // file and not in the object.
        const LoginItem item;
        QCOMPARE(item.entryPath(), autostartFolder() + QStringLiteral("/com.corvane.Pallo.desktop"));
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);

        item.setEnabled(true);
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        const QString entry = readAll(item.entryPath());
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        // The line breaks on both sides make this a match of the whole Exec line, so an extra
        // argument at its end would fail.
        QVERIFY(entry.contains(QStringLiteral("\nExec=") +
                               LaunchCommand::desktopExec(LaunchCommand::currentProgram(), {}) + "\n"));
        QCOMPARE(validate(item.entryPath()), QString());

        item.setEnabled(true); // again: still one entry, still enabled
        QCOMPARE(item.status(), LoginItem::Status::enabled);

        item.setEnabled(false);
        // Turning the item off removes the file; it does not leave an entry marked as disabled.
        QVERIFY(!QFile::exists(item.entryPath()));
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        item.setEnabled(false); // nothing to remove is no error
    }

    void anUnusualLocationIsQuotedValidly()
    {
        // Path and command are given explicitly here, so a program location with spaces, a percent
        // sign and quotes can be tried without such a program existing.
        const LoginItem item(
            autostartFolder() + QStringLiteral("/com.corvane.Pallo.desktop"),
            LaunchCommand::desktopExec(QStringLiteral("/home/ann/My Apps/100% \"Pallo\"/pallo"), {}));
        item.setEnabled(true);
        QCOMPARE(validate(item.entryPath()), QString());
        // In the file the line reads Exec="/home/ann/My Apps/100%% \\"Pallo\\"/pallo". The percent
        // sign is doubled because a single one begins a field code. A quote gets a backslash for
        // the quoted argument, and that backslash is doubled again because the value is an escaped
        // string.
        QVERIFY(readAll(item.entryPath())
                    .contains(QStringLiteral("Exec=\"/home/ann/My Apps/100%% \\\\\"Pallo\\\\\"/pallo\"\n")));
    }

    void entriesTheUserTurnedOff_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // In each row a file exists at the entry's path and still does not count as registered, so
        // a check for the file alone would not do.
        QTest::newRow("Hidden") << QByteArray(
            "[Desktop Entry]\nType=Application\nName=Pallo\nExec=pallo\nHidden=true\n");
        QTest::newRow("GNOME switch off") << QByteArray(
            "[Desktop Entry]\nType=Application\nName=Pallo\nExec=pallo\nX-GNOME-Autostart-enabled=false\n");
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\nName=Pallo\n");
    }

    void entriesTheUserTurnedOff()
    {
        QFETCH(QByteArray, contents);
        const LoginItem item;
        // Written after the item was constructed, so the status must come from a fresh look at the
        // file.
        write(item.entryPath(), contents);
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        // Enabling has to replace the existing entry, since keeping it would leave the status
        // unchanged.
        item.setEnabled(true);
        QCOMPARE(item.status(), LoginItem::Status::enabled);
    }

    void failuresAreThrown()
    {
        // A file where the autostart folder belongs.
        write(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/blocked"), "x");
        // The parent of this path is a regular file, so the folder for the entry cannot be
        // created.
        const LoginItem blocked(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                    QStringLiteral("/blocked/com.corvane.Pallo.desktop"),
                                QStringLiteral("pallo"));
        // Caught by hand and not with the macro, because the message is checked too: it must name
        // the path that failed.
        try {
            blocked.setEnabled(true);
            QFAIL("registering succeeded");
        } catch (const PlatformError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("/blocked")), qPrintable(error.message()));
        }
        QCOMPARE(blocked.status(), LoginItem::Status::notRegistered);

        // A folder with contents where the entry belongs cannot be removed.
        const LoginItem item;
        // Creates a folder named like the entry with a file inside, which can neither be deleted
        // as a file nor overwritten.
        write(item.entryPath() + QStringLiteral("/inside"), "x");
        QVERIFY_THROWS_EXCEPTION(PlatformError, item.setEnabled(false));
        QVERIFY_THROWS_EXCEPTION(PlatformError, item.setEnabled(true));
        // Something exists at the path, but a folder is not an entry.
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);

        const LoginItem unwritable(autostartFolder() + QStringLiteral("/com.corvane.Pallo.desktop"),
                                   QString());
        QVERIFY_THROWS_EXCEPTION(PlatformError, unwritable.setEnabled(true));
    }
};

QTEST_GUILESS_MAIN(itst_LoginItem)
#include "itst_LoginItem.moc"
