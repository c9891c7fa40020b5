/*
 * Runs the per-user install offer against a throwaway home and checks what the user is asked,
 * which files land on disk and which copy is started next. A fixture fakes a build folder and
 * supplies the callbacks the offer uses to ask, relaunch and reveal, each of which records its
 * call. A test queues button answers, calls offerIfNeeded and compares those records with the
 * files found afterwards; a true result tells the caller to end this launch. /bin/sh and
 * desktop-file-validate have to be present.
 */
#include "Pallo/Shell/InstallForUser.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace InstallForUser;

namespace {

// Creates the missing parent folders first, so callers can name a deep path in an empty root. A
// failed open or a short write gives false; with executable set, the owner's execute bit is added
// to the permissions the file already has.
bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return false;
    }
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// A file that can't be opened reads as empty, so a missing file and an empty one look the same
// here. A match with non-empty bytes therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Preferences whose file isn't there yet: defaults meanwhile.
class WaitingForFile final : public KeyValueStore {
public:
    QVariant object(const QString &) const override { return {}; }
    void set(const QVariant &, const QString &) override {}
    bool isWaitingForFile() const override { return true; }
};

// A throwaway home with a build folder holding a copy of Pallo, and the offer's desktop played by
// the test: the answers it gives, and a record of every alert, relaunch and reveal.
struct Home {
    QTemporaryDir root;
    SettingsStore settings{std::make_shared<InMemoryKeyValueStore>()};
    Context context;
    QList<Alert> alerts;
    QList<Answer> answers; // given in turn; "Not Now" when none is left
    QStringList relaunched;
    QStringList revealed;
    bool relaunchFails = false;

    // The callbacks capture this, so a Home has to stay at the address where it was built.
    Home()
    {
        const QString build = root.filePath(QStringLiteral("src/pallo/build/dev"));
        context.running = {build + QStringLiteral("/bin/pallo"),
                           build + QStringLiteral("/lib/pallo/pallo-gui.so"),
                           {},
                           {},
                           build + QStringLiteral("/lib/pallo/pallo-launch.so"),
                           build + QStringLiteral("/lib/pallo/pallo-address-book.so")};
        writeFile(context.running.executable, "#!/bin/sh\necho pallo\n", true);
        writeFile(context.running.guiModule, "module");
        writeFile(context.running.launchModule, "launch module");
        writeFile(context.running.addressBookModule, "address-book module");
        // The module path is relative to the executable's folder: from home/.local/bin,
        // ../lib/pallo/pallo-gui.so leads to home/.local/lib/pallo/pallo-gui.so.
        context.target = userLayout(root.filePath(QStringLiteral("home")), root.filePath(QStringLiteral("home/.local/share")),
                                    QStringLiteral("../lib/pallo/pallo-gui.so"));
        context.version = QStringLiteral("1.2.0");
        context.icon = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
        context.ask = [this](const Alert &alert) {
            alerts << alert;
            // An Answer holds a button's index and the state of the suppression box. takeFirst
            // needs a non-empty list, hence the fallback {1, false}: "Not Now" for the offer, "OK"
            // for the failure alert.
            return answers.isEmpty() ? Answer{1, false} : answers.takeFirst();
        };
        context.relaunch = [this](const QString &executable, QString *error) {
            relaunched << executable;
            if (relaunchFails) {
                *error = QStringLiteral("no shell");
            }
            return !relaunchFails;
        };
        context.reveal = [this](const QString &path) { revealed << path; };
    }
    // An installed copy of `version` already in place.
    void installed(const QString &version)
    {
        QString error;
        // Goes straight to install without an offer, and its version is independent of
        // context.version. QVERIFY2 returns from this helper alone: a failure is recorded, but the
        // calling test runs on.
        QVERIFY2(install(context.running, context.icon, context.target, version, &error), qPrintable(error));
    }
    QStringList titles() const
    {
        QStringList list;
        for (const Alert &alert : alerts) {
            list << alert.title;
        }
        return list;
    }
};

} // namespace

class tst_InstallForUser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installsIntoTheUsersFolders()
    {
        Home home;
        home.answers = {{0, false}}; // "Install"
        QVERIFY(offerIfNeeded(home.settings, home.context));
        QCOMPARE(home.titles(), QStringList{"Install Pallo for this user?"});
        const Alert &offer = home.alerts.at(0);
        QCOMPARE(offer.buttons, (QStringList{"Install", "Not Now"}));
        QCOMPARE(offer.suppression, QStringLiteral("Don't ask again"));
        QVERIFY(offer.text.contains(QStringLiteral("“") + QFileInfo(home.context.running.executable).absolutePath() + QStringLiteral("”")));

        const Layout &target = home.context.target;
        QCOMPARE(target.executable, home.root.filePath(QStringLiteral("home/.local/bin/pallo")));
        QCOMPARE(target.guiModule, home.root.filePath(QStringLiteral("home/.local/lib/pallo/pallo-gui.so")));
        // Both sides would be empty if neither file could be read, so the next check, which needs
        // the target to exist, belongs with this one.
        QCOMPARE(readFile(target.executable), readFile(home.context.running.executable));
        QVERIFY(QFileInfo(target.executable).isExecutable());
        QCOMPARE(readFile(target.guiModule), QByteArray("module"));
        QCOMPARE(target.launchModule,
                 home.root.filePath(QStringLiteral("home/.local/lib/pallo/pallo-launch.so")));
        QCOMPARE(readFile(target.launchModule), QByteArray("launch module"));
        QCOMPARE(target.addressBookModule,
                 home.root.filePath(QStringLiteral("home/.local/lib/pallo/pallo-address-book.so")));
        QCOMPARE(readFile(target.addressBookModule), QByteArray("address-book module"));
        QCOMPARE(readFile(target.icon), home.context.icon);
        QVERIFY(target.icon.endsWith(u"/home/.local/share/icons/hicolor/scalable/apps/com.corvane.Pallo.svg"));
        QCOMPARE(installedVersion(target), std::optional<QString>(QStringLiteral("1.2.0")));
        QCOMPARE(home.relaunched, QStringList{target.executable});
        QVERIFY(!home.settings.skipsMoveToApplications());

        // The entry names the installed copy and passes the desktop's validator.
        const QString entry = QString::fromUtf8(readFile(target.desktopEntry));
        // The newlines on both sides tie the match to a full line. Without the trailing one, the
        // --toggle line alone would satisfy this check too.
        QVERIFY(entry.contains(QStringLiteral("\nExec=") + target.executable + QStringLiteral("\n")));
        QVERIFY(entry.contains(QStringLiteral("\nExec=") + target.executable + QStringLiteral(" --toggle\n")));
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {target.desktopEntry});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());

        // The installed copy counts as installed: no offer from there.
        QVERIFY(isInstalled(target.executable));
        // A second Home starts with empty settings, so the missing offer can't come from a stored
        // refusal. Its running layout points into the first Home's folder, which exists until the
        // test returns.
        Home again;
        again.context.running = target;
        QVERIFY(!offerIfNeeded(again.settings, again.context));
        QVERIFY(again.alerts.isEmpty());
    }

    // Blanks, double quotes and a dollar sign are special in the Exec key of a desktop entry, so
    // the path has to be quoted and escaped there. The copy is installed directly, then the entry
    // is validated and the version read back through the same path.
    void aPathWithBlanksAndQuotesStaysOneWord()
    {
        Home home;
        home.context.target = userLayout(home.root.filePath(QStringLiteral("my \"home\" $dir")),
                                         home.root.filePath(QStringLiteral("my \"home\" $dir/.local/share")),
                                         QStringLiteral("../lib/pallo/pallo-gui.so"));
        home.installed(QStringLiteral("1.0"));
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {home.context.target.desktopEntry});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        QCOMPARE(installedVersion(home.context.target), std::optional<QString>(QStringLiteral("1.0")));
    }

    void neverOfferedWhenInstalledOrDeclined_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("packaged") << "packaged";
        QTest::newRow("an installed prefix") << "prefix";
        QTest::newRow("don't ask again") << "declined";
        // The preferences are kept where a link leads that isn't there yet: whether the user
        // declined is not known.
        QTest::newRow("settings not there yet") << "waiting";
    }
    void neverOfferedWhenInstalledOrDeclined()
    {
        QFETCH(QString, situation);
        Home home;
        if (situation == u"packaged") {
            home.context.running.executable = QStringLiteral("/usr/bin/pallo");
        } else if (situation == u"prefix") {
            const QString prefix = home.root.filePath(QStringLiteral("opt-prefix"));
            home.context.running.executable = prefix + QStringLiteral("/bin/pallo");
            QVERIFY(writeFile(prefix + QStringLiteral("/share/applications/com.corvane.Pallo.desktop"), "[Desktop Entry]\n"));
        } else if (situation == u"declined") {
            home.settings.setSkipsMoveToApplications(true);
        }
        // This store gives no value for any key, so the skip setting alone would look as if the
        // user had not declined. isWaitingForFile is what has to hold the offer back.
        SettingsStore waiting(std::make_shared<WaitingForFile>());
        QVERIFY(!offerIfNeeded(situation == u"waiting" ? waiting : home.settings, home.context));
        QVERIFY(home.alerts.isEmpty());
        QVERIFY(!QFileInfo::exists(home.context.target.executable));
    }

    void notNowWithDontAskAgainIsRemembered()
    {
        Home home;
        // Index 1 is "Not Now", and true means the suppression box was ticked, which is what gets
        // stored as skipsMoveToApplications.
        home.answers = {{1, true}};
        QVERIFY(!offerIfNeeded(home.settings, home.context));
        QVERIFY(home.settings.skipsMoveToApplications());
        QVERIFY(!QFileInfo::exists(home.context.target.executable));
        QVERIFY(home.relaunched.isEmpty());
        // The stored refusal stops the second call before it asks. Its false result would not
        // prove that, since the fallback answer is "Not Now" as well; the alert count staying at
        // one does.
        QVERIFY(!offerIfNeeded(home.settings, home.context));
        QCOMPARE(home.alerts.size(), 1);
    }

    // The installed copy's version against this one's 1.2.0.
    void anInstalledCopyIsComparedFirst_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("endsLaunch");
        QTest::addColumn<QString>("versionAfter");
        const QString newer = QStringLiteral("A newer Pallo is already installed for you.");
        const QString offer = QStringLiteral("Install Pallo for this user?");
        // Versions compare number by number: against 1.2.0, 1.10 is newer because 10 is greater
        // than 2, although as text it would sort lower.
        QTest::newRow("newer, open it") << "1.10" << 0 << QStringList{newer} << true << "1.10";
        QTest::newRow("newer, not now") << "1.10.0" << 1 << QStringList{newer} << false << "1.10.0";
        // 1.2 does not count as newer than 1.2.0, so the plain offer appears, and accepting it
        // changes the installed version from 1.2 to 1.2.0.
        QTest::newRow("same: offered, replaced") << "1.2" << 0 << QStringList{offer} << true << "1.2.0";
        QTest::newRow("older: offered, replaced") << "1.1.9" << 0 << QStringList{offer} << true << "1.2.0";
    }
    void anInstalledCopyIsComparedFirst()
    {
        QFETCH(QString, installed);
        QFETCH(int, answer);
        QFETCH(QStringList, titles);
        QFETCH(bool, endsLaunch);
        QFETCH(QString, versionAfter);
        Home home;
        home.installed(installed);
        home.answers = {{answer, false}};
        QCOMPARE(offerIfNeeded(home.settings, home.context), endsLaunch);
        QCOMPARE(home.titles(), titles);
        // A launch that ends goes with one start of the installed copy, whether that copy was just
        // replaced or kept because it is newer.
        QCOMPARE(home.relaunched, endsLaunch ? QStringList{home.context.target.executable} : QStringList{});
        QCOMPARE(installedVersion(home.context.target), std::optional<QString>(versionAfter));
        if (titles.first().startsWith(u"A newer")) {
            QCOMPARE(home.alerts.at(0).text,
                     QStringLiteral("This copy is version 1.2.0 and the installed one is %1, so installing this copy "
                                    "would replace the newer Pallo.")
                         .arg(installed));
            QCOMPARE(home.alerts.at(0).buttons, (QStringList{"Open the Installed Pallo", "Not Now"}));
        }
    }

    void failuresAreExplained()
    {
        // The user's bin folder cannot be made (a file is in its way).
        Home home;
        QVERIFY(writeFile(home.root.filePath(QStringLiteral("home/.local/bin")), "not a folder"));
        home.answers = {{0, false}, {0, false}}; // "Install", then "Show in File Manager"
        QVERIFY(!offerIfNeeded(home.settings, home.context));
        QCOMPARE(home.titles(), (QStringList{"Install Pallo for this user?", "Pallo couldn't install itself."}));
        const Alert &failure = home.alerts.at(1);
        QCOMPARE(failure.style, Alert::Style::warning);
        QCOMPARE(failure.buttons, (QStringList{"Show in File Manager", "OK"}));
        QVERIFY(failure.text.startsWith(u"The copy failed: "));
        // Button 0 of the failure alert reveals the running copy, since the install left no other
        // one to show.
        QCOMPARE(home.revealed, QStringList{home.context.running.executable});
        QVERIFY(home.relaunched.isEmpty());

        // Installed, but the installed copy cannot be started: said so, and this copy ends anyway.
        Home relaunch;
        relaunch.relaunchFails = true;
        relaunch.answers = {{0, false}};
        QVERIFY(offerIfNeeded(relaunch.settings, relaunch.context));
        QCOMPARE(relaunch.titles(), (QStringList{"Install Pallo for this user?", "Pallo is now installed for you."}));
    }

    // The relauncher waits for the old process, then runs the path as one word: no part of it is
    // read as shell text.
    void relaunchPassesThePathAsData()
    {
        QTemporaryDir root;
        const QString marker = root.filePath(QStringLiteral("started"));
        const QString pwned = root.filePath(QStringLiteral("pwned"));
        // pwned is a full path with slashes, so this name spans several nested folders, which
        // writeFile creates. If a shell evaluated the text, either touch would create pwned.
        const QString executable =
            root.filePath(QStringLiteral("bin $(touch %1) `touch %1` \"q\" 'a'; x/pallo").arg(pwned));
        QVERIFY(writeFile(executable, "#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + "'\n", true));

        QProcess ended; // a process that has ended: its id is free
        // read blocks until its input closes, which keeps the process alive while its id is taken;
        // processId gives 0 once it has ended. Closing the write channel then lets it finish.
        ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
        QVERIFY(ended.waitForStarted());
        const qint64 pid = ended.processId();
        ended.closeWriteChannel();
        QVERIFY(ended.waitForFinished());

        const QStringList arguments = relaunchArguments(executable, pid);
        QCOMPARE(arguments.at(2), executable);
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), arguments);
        // The process with that id is gone, so the wait for it should end soon; ten seconds cap a
        // relauncher that keeps waiting.
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        // echo ends its output with a newline, hence trimmed. A match shows that the program ran
        // under its exact path, and the absent pwned file that neither touch ran.
        QCOMPARE(readFile(marker).trimmed(), executable.toUtf8());
        QVERIFY(!QFileInfo::exists(pwned));
    }
};

QTEST_GUILESS_MAIN(tst_InstallForUser)
#include "tst_InstallForUser.moc"
