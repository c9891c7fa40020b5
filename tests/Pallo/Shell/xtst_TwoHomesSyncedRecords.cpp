#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "EdsTestClient.h"
#include "OtherWriters.h"
#include "PalloLaunch.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ann's card, with the same id in both homes' address books (one person, two computers).
const QByteArray kAnnCard =
    "BEGIN:VCARD\nVERSION:3.0\nUID:pallo-two-homes-ann\nN:Lee;Ann;;;\nFN:Ann Lee\nEND:VCARD";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every timeline entry of every record in `bytes` (a records or recovery file); none when it does
// not read.
QSet<QUuid> entriesIn(const QByteArray &bytes, bool *reads = nullptr)
{
    QSet<QUuid> ids;
    try {
        const RecordCodec::RecordMap records = StoreFile::decodeContents(bytes).records;
        for (auto it = records.cbegin(); it != records.cend(); ++it) {
            for (const Interaction &interaction : (*it)->interactions) {
                ids.insert(interaction.id);
            }
        }
        if (reads) {
            *reads = true;
        }
    } catch (...) {
        if (reads) {
            *reads = false;
        }
    }
    return ids;
}

// A home of its own (a computer): its data folder, with the records file a link into the shared
// synced folder, and a returning user's preferences.
void prepareHome(const QString &sharedFile)
{
    const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QStringLiteral("Pallo"));
    QDir(data).removeRecursively();
    QFile::remove(JsonFileKeyValueStore::defaultPath());
    PalloLaunch::prepareReturningUser();
    QDir().mkpath(data);
    QFile::link(sharedFile, QDir(data).filePath(QString::fromLatin1(PalloStore::fileName)));
}

void addAnnsCard()
{
    using namespace EdsTestClient;
    const GRef<ESourceRegistry> registry = syncWait(openRegistry());
    const GRef<EBookClient> book = syncWait(connectBook(registry, QStringLiteral("system-address-book")));
    syncWait(addCard(book, kAnnCard));
}

// What the second home, run inside a private session of its own (own D-Bus, address book, keyring,
// X display, home folder), tells the test: its environment and folders.
QJsonObject describeHome()
{
    QJsonObject environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys()) {
        environment.insert(key, system.value(key));
    }
    return {
        {QStringLiteral("environment"), environment},
        {QStringLiteral("data"), QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                     .filePath(QStringLiteral("Pallo"))},
        {QStringLiteral("preferences"), JsonFileKeyValueStore::defaultPath()}};
}

// The second home's side, run as `<test> --other-home <info file> <shared file>` inside
// scripts/test-x11-session: prepares the home, writes its description to the info file, and keeps
// the session until its standard input ends.
int runOtherHome(const QString &info, const QString &sharedFile)
{
    requireTestSession();
    try {
        addAnnsCard();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the second home's address book: %s\n", error.what());
        return 1;
    }
    prepareHome(sharedFile);
    if (!renameInto(info, QJsonDocument(describeHome()).toJson())) {
        return 1;
    }
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

// Each version the shared records file takes, as it was when it took it. A writer's save is a
// temporary written beside the file and renamed over it: the temporary is opened as soon as it is
// made, so that its bytes are read even when another save replaces it a moment after its rename,
// and its writer is found among the processes that hold it open. The test's own in-place changes
// (the cut, the put-back) are added by the test as it makes them.
class FileVersions {
public:
    enum class By { cut, putBack, first, second, unknown };
    struct Version {
        By by = By::unknown;
        std::chrono::steady_clock::time_point at;
        QByteArray bytes;
        // Read from the file the save renamed into place; otherwise from the path, a moment later.
        bool exact = true;
    };

    FileVersions(const QString &folder, const QString &name)
        : m_folder(QFile::encodeName(folder)), m_name(QFile::encodeName(name)),
          m_temporaryPrefix(QByteArray(".") + m_name + ".pallo-write-")
    {
        m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_inotify >= 0 && ::inotify_add_watch(m_inotify, m_folder.constData(),
                                                  IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE) >= 0) {
            m_thread = std::thread([this] { run(); });
        }
    }

    ~FileVersions()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            (void)::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        ::close(m_inotify);
        ::close(m_stop);
    }

    bool isWatching() const { return m_thread.joinable(); }

    void setWriters(pid_t first, pid_t second)
    {
        m_first = first;
        m_second = second;
    }

    // The test's own change, about to be made.
    void add(By by, const QByteArray &bytes)
    {
        const QMutexLocker locker(&m_mutex);
        m_versions.append({by, std::chrono::steady_clock::now(), bytes, true});
    }

    QList<Version> versions() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_versions;
    }

    bool overflowed() const { return m_overflowed; }

private:
    struct Temporary {
        int fd = -1;
        By writer = By::unknown;
    };

    // The writer of the file open as `fd`: the process among the two homes' that holds it open.
    By writerOf(int fd) const
    {
        struct stat made {};
        if (::fstat(fd, &made) != 0) {
            return By::unknown;
        }
        for (const auto &[pid, by] :
             {std::pair{m_first.load(), By::first}, std::pair{m_second.load(), By::second}}) {
            const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
            DIR *dir = ::opendir(fds.constData());
            if (!dir) {
                continue;
            }
            bool holds = false;
            while (const dirent *entry = ::readdir(dir)) {
                struct stat open {};
                if (entry->d_name[0] != '.' && ::stat((fds + '/' + entry->d_name).constData(), &open) == 0 &&
                    open.st_ino == made.st_ino && open.st_dev == made.st_dev) {
                    holds = true;
                    break;
                }
            }
            ::closedir(dir);
            if (holds) {
                return by;
            }
        }
        return By::unknown;
    }

    static QByteArray readAll(int fd)
    {
        QByteArray bytes;
        char buffer[65536];
        off_t offset = 0;
        for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, offset)) > 0; offset += got) {
            bytes.append(buffer, got);
        }
        return bytes;
    }

    void run()
    {
        QHash<QByteArray, Temporary> temporaries;
        QHash<uint32_t, Temporary> renamed;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
                break;
            }
            const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
            // The temporaries made are opened first, the quicker to hold each before its rename.
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
                if ((event->mask & IN_CREATE) && name.startsWith(m_temporaryPrefix) &&
                    !temporaries.contains(name)) {
                    const int fd = ::open((m_folder + '/' + name).constData(), O_RDONLY | O_CLOEXEC);
                    if (fd >= 0) {
                        temporaries.insert(name, {fd, By::unknown});
                    }
                }
            }
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    m_overflowed = true;
                    continue;
                }
                const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
                if ((event->mask & IN_CREATE) && temporaries.contains(name)) {
                    Temporary &temporary = temporaries[name];
                    temporary.writer = writerOf(temporary.fd);
                } else if ((event->mask & IN_MOVED_FROM) && temporaries.contains(name)) {
                    renamed.insert(event->cookie, temporaries.take(name));
                } else if ((event->mask & IN_DELETE) && temporaries.contains(name)) {
                    ::close(temporaries.take(name).fd);
                } else if ((event->mask & IN_MOVED_TO) && name == m_name) {
                    Version version;
                    version.at = std::chrono::steady_clock::now();
                    if (renamed.contains(event->cookie)) {
                        const Temporary temporary = renamed.take(event->cookie);
                        version.bytes = readAll(temporary.fd);
                        version.by = temporary.writer;
                        ::close(temporary.fd);
                    } else {
                        version.bytes = readFile(QFile::decodeName(m_folder + '/' + m_name));
                        version.exact = false;
                    }
                    const QMutexLocker locker(&m_mutex);
                    m_versions.append(version);
                }
            }
        }
        for (const Temporary &temporary : std::as_const(temporaries)) {
            ::close(temporary.fd);
        }
        for (const Temporary &temporary : std::as_const(renamed)) {
            ::close(temporary.fd);
        }
    }

    const QByteArray m_folder;
    const QByteArray m_name;
    const QByteArray m_temporaryPrefix;
    int m_inotify = -1;
    int m_stop = -1;
    std::atomic<pid_t> m_first{0};
    std::atomic<pid_t> m_second{0};
    std::atomic<bool> m_overflowed{false};
    mutable QMutex m_mutex;
    QList<Version> m_versions;
    std::thread m_thread;
};

// What the versions of the shared file show, round by round (a round starts at a cut).
struct Figures {
    int rounds = 0;
    int writes = 0;
    // Writes whose bytes were read from the path a moment after their rename, not from the file
    // renamed (a later write may have replaced it first), and writes of neither home's process.
    int inexact = 0;
    int unattributed = 0;
    // Per round: the writes of each home.
    QList<std::pair<int, int>> writesPerRound;
    // Per round: the writes whose process could not be told (it may have gone from the file
    // before it was looked at, on a busy machine).
    QList<int> unattributedPerRound;
    // The longest time a note that a save had put in the file was missing from it again, and the
    // most writes in a row it was missing from.
    std::chrono::nanoseconds longestMissing{0};
    int longestMissingWrites = 0;
    // Writes that left the file holding the notes it held before (read exactly, both).
    int redundant = 0;
    // The longest time from a put-back to the file holding every note logged before it.
    std::chrono::nanoseconds longestToAllSaved{0};
    QStringList faults;
};

Figures analyse(const QList<FileVersions::Version> &versions, const QList<QSet<QUuid>> &loggedByRound)
{
    using By = FileVersions::By;
    Figures figures;
    QSet<QUuid> saved;
    QSet<QUuid> logged;
    QHash<QUuid, std::pair<std::chrono::steady_clock::time_point, int>> missing;
    std::optional<std::chrono::steady_clock::time_point> putBack;
    // The notes of the version before, when it was read exactly.
    std::optional<QSet<QUuid>> before;
    int round = -1;
    for (const FileVersions::Version &version : versions) {
        if (version.by == By::cut) {
            before.reset();
            ++round;
            figures.writesPerRound.append({0, 0});
            figures.unattributedPerRound.append(0);
            continue;
        }
        bool reads = false;
        const QSet<QUuid> held = entriesIn(version.bytes, &reads);
        if (version.by == By::putBack) {
            putBack = version.at;
            if (round >= 0 && round < loggedByRound.size()) {
                logged.unite(loggedByRound.at(round));
            }
        } else {
            ++figures.writes;
            figures.inexact += version.exact ? 0 : 1;
            if (round >= 0) {
                if (version.by == By::first) {
                    ++figures.writesPerRound[round].first;
                } else if (version.by == By::second) {
                    ++figures.writesPerRound[round].second;
                }
            }
            if (version.by != By::first && version.by != By::second) {
                ++figures.unattributed;
                if (round >= 0) {
                    ++figures.unattributedPerRound[round];
                }
            }
            if (!reads && version.exact) {
                figures.faults.append(
                    QStringLiteral("round %1: a save left a file that does not read").arg(round + 1));
            }
        }
        if (version.by != By::putBack && version.exact && reads && before && *before == held) {
            ++figures.redundant;
        }
        before = version.exact && reads ? std::optional(held) : std::nullopt;
        if (!reads && !version.exact) {
            // Read from the path after the test changed the file: says nothing of that write.
            continue;
        }
        for (const QUuid &note : std::as_const(saved)) {
            if (!held.contains(note)) {
                auto &[since, writes] = missing[note];
                if (writes == 0) {
                    since = version.at;
                }
                ++writes;
                figures.longestMissingWrites = std::max(figures.longestMissingWrites, writes);
            } else if (const auto it = missing.constFind(note); it != missing.cend()) {
                figures.longestMissing =
                    std::max<std::chrono::nanoseconds>(figures.longestMissing, version.at - it->first);
                missing.erase(it);
            }
        }
        if (version.by != By::putBack) {
            saved.unite(held);
        }
        if (putBack && held.contains(logged)) {
            figures.longestToAllSaved =
                std::max<std::chrono::nanoseconds>(figures.longestToAllSaved, version.at - *putBack);
            putBack.reset();
        }
    }
    figures.rounds = round + 1;
    for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
        figures.faults.append(
            QStringLiteral("note %1 missing from the file at the end").arg(it.key().toString()));
    }
    return figures;
}

// One computer: its environment (its own session), folders, and the `pallo` running there.
struct Home {
    QString name;
    QProcessEnvironment environment;
    QString data;
    QString preferences;
    std::unique_ptr<QProcess> pallo;
    std::unique_ptr<PalloLaunch::Output> output;
    QString annID;

    QString run(const QString &program, const QStringList &arguments, int *status = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        const bool done = process.waitForFinished(30000);
        if (status) {
            *status = done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    bool xdotool(const QStringList &arguments) const
    {
        int status = -1;
        run(QStringLiteral("xdotool"), arguments, &status);
        return status == 0;
    }

    WId focusedWindow() const
    {
        return WId(
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULongLong());
    }

    QList<WId> visibleWindows() const
    {
        QList<WId> windows;
        const QString found =
            run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pallo->processId())});
        for (const QString &line : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            windows.append(WId(line.trimmed().toULongLong()));
        }
        return windows;
    }

    // The recent list as the preferences file holds it now (read as bytes, never through a store).
    QStringList recentIDs() const
    {
        const QJsonDocument document = QJsonDocument::fromJson(readFile(preferences));
        return document[QStringLiteral("values")][QStringLiteral("pallo.recentContactIDs")]
                       [QStringLiteral("value")]
                           .toVariant()
                           .toStringList();
    }

    QSet<QUuid> kept() const
    {
        return entriesIn(readFile(QDir(data).filePath(QString::fromLatin1(PalloStore::recoveryName))));
    }

    // Starts `pallo`, waits for its panel to have the keyboard and the address book to have loaded,
    // and opens Ann's page as a user does. False on a failure.
    bool openAnnsPage()
    {
        pallo = PalloLaunch::start({}, environment);
        output = std::make_unique<PalloLaunch::Output>(*pallo);
        if (!pallo->waitForStarted()) {
            return false;
        }
        WId panel = 0;
        if (!QTest::qWaitFor([&] { return (panel = focusedWindow(), visibleWindows().contains(panel)); },
                             30000) ||
            !QTest::qWaitFor([&] { return recentIDs().isEmpty(); }, 30000)) {
            return false;
        }
        // The search runs a moment after the typing, so Return is pressed until it opens the page
        // (which puts her on the recent list); before, it does nothing.
        if (!xdotool({QStringLiteral("type"), QStringLiteral("ann")})) {
            return false;
        }
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && recentIDs().isEmpty()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            (void)QTest::qWaitFor([&] { return !recentIDs().isEmpty(); }, 500);
        }
        const QStringList recent = recentIDs();
        annID = recent.size() == 1 ? recent.first() : QString();
        return !annID.isEmpty();
    }

    bool quit() const
    {
        int status = -1;
        run(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--quit")}, &status);
        return status == 0 && pallo->waitForFinished(30000) && pallo->exitStatus() == QProcess::NormalExit &&
               pallo->exitCode() == 0;
    }

    // Lines of the store's log that say it wrote again what another computer's save replaced.
    int writeBacks()
    {
        int count = 0;
        for (const QString &line : output->lines()) {
            count += line.contains(QLatin1String("made without this computer's last save")) ? 1 : 0;
        }
        return count;
    }
};

QString describe(const Figures &figures, int notes)
{
    QMap<std::pair<int, int>, int> spread;
    for (const auto &writes : figures.writesPerRound) {
        ++spread[writes];
    }
    QStringList rounds;
    for (auto it = spread.cbegin(); it != spread.cend(); ++it) {
        rounds.append(QStringLiteral("%1+%2 writes x%3").arg(it.key().first).arg(it.key().second).arg(*it));
    }
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    return QStringLiteral(
               "%1 rounds, %2 notes, %3 writes (%4 read late, %5 of neither home, %6 adding nothing); "
               "per put-back (first+second home): %7; longest a saved note was missing: %8 ms over %9 "
               "write(s); longest from a put-back to every note saved: %10 ms")
        .arg(figures.rounds)
        .arg(notes)
        .arg(figures.writes)
        .arg(figures.inexact)
        .arg(figures.unattributed)
        .arg(figures.redundant)
        .arg(rounds.join(QStringLiteral(", ")))
        .arg(double(duration_cast<microseconds>(figures.longestMissing).count()) / 1000.0, 0, 'f', 1)
        .arg(figures.longestMissingWrites)
        .arg(double(duration_cast<microseconds>(figures.longestToAllSaved).count()) / 1000.0, 0, 'f', 1);
}

} // namespace

// Two computers (two homes, each the real `pallo` in a private session and on an X display of its
// own) share one records file: each home's records file is a link into one synced folder. Round
// after round, a sync program cuts the file off mid-transfer, a note is logged on each computer
// (kept by each, the file being unusable), the file is put back whole, as it was before the cut,
// and both computers save at once. Every version the file takes is checked: a note a save put in
// the file is never missing from it for longer than one further save, every note ends up in it,
// and a put-back costs each computer two writes at most (its save, and one write back when the
// other computer's save replaced it).
class xtst_TwoHomesSyncedRecords : public QObject {
    Q_OBJECT

    QString m_shared;
    QString m_info;
    QProcess m_otherSession;
    Home m_first;
    Home m_second;

    // The rounds: 20 unless PALLO_TWO_HOMES_ROUNDS says otherwise.
    static int rounds()
    {
        bool ok = false;
        const int asked = qEnvironmentVariableIntValue("PALLO_TWO_HOMES_ROUNDS", &ok);
        return ok && asked > 0 ? asked : 20;
    }

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        addAnnsCard();

        // The synced folder both homes' links lead to, with an empty records file.
        const QString sync = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("shared-sync"));
        QVERIFY(QDir().mkpath(sync));
        m_shared = sync + QLatin1Char('/') + QString::fromLatin1(PalloStore::fileName);
        QVERIFY(renameInto(m_shared, StoreFile::encode({}, StoreFile::Style::compact)));

        m_first.name = QStringLiteral("first");
        m_first.environment = QProcessEnvironment::systemEnvironment();
        m_first.data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                           .filePath(QStringLiteral("Pallo"));
        m_first.preferences = JsonFileKeyValueStore::defaultPath();
        prepareHome(m_shared);

        // The second home: this program again, inside a private session of its own.
        m_info = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                     .filePath(QStringLiteral("second-home.json"));
        m_otherSession.setProcessChannelMode(QProcess::ForwardedChannels);
        m_otherSession.start(
            QStringLiteral(PALLO_X11_SESSION),
            {QCoreApplication::applicationFilePath(), QStringLiteral("--other-home"), m_info, m_shared});
        QVERIFY2(m_otherSession.waitForStarted(), qPrintable(m_otherSession.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_info) || m_otherSession.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(QFile::exists(m_info), "the second home's session ended before it was ready");
        const QJsonObject info = QJsonDocument::fromJson(readFile(m_info)).object();
        m_second.name = QStringLiteral("second");
        const QJsonObject environment = info[QStringLiteral("environment")].toObject();
        for (auto it = environment.begin(); it != environment.end(); ++it) {
            m_second.environment.insert(it.key(), it.value().toString());
        }
        m_second.data = info[QStringLiteral("data")].toString();
        m_second.preferences = info[QStringLiteral("preferences")].toString();
        QVERIFY(m_second.environment.value(QStringLiteral("DISPLAY")) !=
                m_first.environment.value(QStringLiteral("DISPLAY")));
        QVERIFY(
            QFileInfo(QDir(m_second.data).filePath(QString::fromLatin1(PalloStore::fileName))).isSymLink());
    }

    void cleanupTestCase()
    {
        for (Home *home : {&m_first, &m_second}) {
            if (home->pallo && home->pallo->state() != QProcess::NotRunning) {
                PalloLaunch::stop(*home->pallo);
            }
        }
        if (m_otherSession.state() != QProcess::NotRunning) {
            m_otherSession.closeWriteChannel();
            if (!m_otherSession.waitForFinished(60000)) {
                m_otherSession.kill();
                m_otherSession.waitForFinished();
            }
        }
    }

    void bothComputersKeepEveryNoteThroughCutsAndPutBacks()
    {
        FileVersions versions(QFileInfo(m_shared).absolutePath(), QFileInfo(m_shared).fileName());
        QVERIFY(versions.isWatching());
        QVERIFY(m_first.openAnnsPage());
        QVERIFY(m_second.openAnnsPage());
        versions.setWriters(pid_t(m_first.pallo->processId()), pid_t(m_second.pallo->processId()));
        QCOMPARE(m_first.annID, m_second.annID);

        QSet<QUuid> notes;
        QList<QSet<QUuid>> loggedByRound;
        const int count = rounds();
        for (int round = 1; round <= count; ++round) {
            // A sync program starts bringing the file and has written half of it.
            const QByteArray whole = readFile(m_shared);
            QVERIFY(entriesIn(whole).contains(notes));
            const QByteArray cut = whole.left(whole.size() / 2);
            versions.add(FileVersions::By::cut, cut);
            QVERIFY(QFile::resize(m_shared, cut.size()));

            // A note on each computer, kept there (and in its recovery file) meanwhile.
            QSet<QUuid> logged;
            for (Home *home : {&m_first, &m_second}) {
                QVERIFY(home->xdotool(
                    {QStringLiteral("key"), QStringLiteral("ctrl+j"), QStringLiteral("ctrl+Return")}));
            }
            for (Home *home : {&m_first, &m_second}) {
                QSet<QUuid> added;
                QVERIFY2(
                    QTest::qWaitFor(
                        [&] { return !(added = home->kept().subtract(notes).subtract(logged)).isEmpty(); },
                        30000),
                    qPrintable(
                        QStringLiteral("round %1: the %2 home kept no new note").arg(round).arg(home->name)));
                QCOMPARE(added.size(), 1);
                logged.unite(added);
            }
            QVERIFY2(readFile(m_shared) == cut,
                     qPrintable(QStringLiteral("round %1: the cut-off file was written over").arg(round)));
            notes.unite(logged);
            loggedByRound.append(logged);

            // The rest of the file arrives: whole again, as before the cut. Both computers save.
            versions.add(FileVersions::By::putBack, whole);
            {
                QFile file(m_shared);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.seek(cut.size()));
                QCOMPARE(file.write(whole.mid(cut.size())), whole.size() - cut.size());
            }
            // Every note is in the file, and every write so far has been read.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             const QList<FileVersions::Version> seen = versions.versions();
                             const QByteArray now = readFile(m_shared);
                             return seen.constLast().bytes == now && entriesIn(now).contains(notes);
                         },
                         30000),
                     qPrintable(QStringLiteral("round %1: the notes never all reached the file").arg(round)));
        }
        // Every write seen, the last one holding every note.
        QTRY_VERIFY_WITH_TIMEOUT(!versions.versions().isEmpty() &&
                                     entriesIn(versions.versions().constLast().bytes).contains(notes),
                                 30000);
        QVERIFY(!versions.overflowed());

        const Figures figures = analyse(versions.versions(), loggedByRound);
        const QString summary = describe(figures, int(notes.size()));
        std::fprintf(stderr, "two homes: %s; writes back logged: first %d, second %d\n", qPrintable(summary),
                     m_first.writeBacks(), m_second.writeBacks());
        QVERIFY2(figures.faults.isEmpty(), qPrintable(figures.faults.join(QStringLiteral("; "))));
        QCOMPARE(figures.rounds, count);
        QVERIFY2(figures.longestMissingWrites <= 1, qPrintable(summary));
        QVERIFY2(figures.redundant == 0, qPrintable(summary));
        for (qsizetype round = 0; round < figures.writesPerRound.size(); ++round) {
            const auto &[first, second] = figures.writesPerRound.at(round);
            QVERIFY2(first + second + figures.unattributedPerRound.at(round) >= 1, qPrintable(summary));
            QVERIFY2(first <= 2 && second <= 2, qPrintable(summary));
        }

        // Both quit; every note is in the shared file, the links kept.
        QVERIFY(m_first.quit());
        QVERIFY(m_second.quit());
        QVERIFY(entriesIn(readFile(m_shared)).contains(notes));
        for (const Home *home : {&m_first, &m_second}) {
            QVERIFY(
                QFileInfo(QDir(home->data).filePath(QString::fromLatin1(PalloStore::fileName))).isSymLink());
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--other-home") == 0) {
        return runOtherHome(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    xtst_TwoHomesSyncedRecords test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_TwoHomesSyncedRecords.moc"
