/*
 * Tests the strict value conversions, the in-memory store and above all the JSON file store: what
 * survives a reopen, when the file is written and when it must be left alone. A typical file test
 * puts a file, a link or an obstacle at a path in a temporary folder, opens a store there and
 * assigns values. It then compares what the store says, what the raw bytes are and what a second
 * store reads from the same place. The linked-file tests also change the target behind an open
 * store, or close the store while values still wait, and check that those values are merged later.
 */
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Gives an empty array when the file can't be opened, so an empty result doesn't tell a missing
// file from an empty one. The empty-file row of the damaged-file test therefore needs its folder
// listing as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folder, then truncates and writes in place, so an existing file keeps its mode
// and a link is followed. By default a failed QVERIFY returns from this helper only: the calling
// test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A link at `path` to `target`, which holds `atStart` (nothing for a null one).
void linkTo(const QString &target, const QString &path, const QByteArray &atStart)
{
    // Only the link's own folder is made here. With a null `atStart` nothing makes the target's
    // folder, so the link dangles and the folder it leads into is absent too.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(QFile::link(target, path));
    if (!atStart.isNull()) {
        writeFile(target, atStart);
    }
}

// Opens the FIFO at `path` for writing and closes it again: a reader waiting in opening it goes on.
void releaseFifoReaders(const QString &path)
{
    // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader is there, so a
    // negative descriptor just means that nobody was waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
}

// The file type bits of what is at `path`, without following a link.
mode_t fileType(const QString &path)
{
    struct stat status {};
    // Gives 0 when nothing can be examined at the path, which matches no file type. A link to a
    // device gives S_IFLNK, so a link replaced by a plain file would show.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// The owner, group and other bits of a file's mode (without the "current user" flags).
QFileDevice::Permissions modeBits(const QString &path)
{
    // The "current user" flags depend on who runs the test and would break exact comparisons: a
    // file of mode 0600 has to come out as ReadOwner | WriteOwner and nothing more.
    return QFile::permissions(path) &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Same type and value; NaN equals NaN, and the sign of zero counts.
bool sameStoredValue(const QVariant &a, const QVariant &b)
{
    // QVariant's own comparison converts between number types, so without this check an int 30
    // would pass for a qint64 30.
    if (a.typeId() != b.typeId()) {
        return false;
    }
    if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // NaN is unequal to itself under ==, so it is handled first. If just one side is NaN, the
        // result is false.
        if (std::isnan(x) || std::isnan(y)) {
            return std::isnan(x) && std::isnan(y);
        }
        // 0.0 == -0.0 holds, so only signbit can notice a minus that was lost on the way through
        // the file.
        return x == y && std::signbit(x) == std::signbit(y);
    }
    return a == b;
}

} // namespace

// Has no fields: stores and temporary folders are locals of the tests, so a test can run alone or
// in another order. Qt Test pairs a slot with the `_data` slot of the same name and runs it once
// for each row added there.
class TestKeyValueStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strictConversions_data();
    void strictConversions();
    void inMemoryKeepsValuesAsPassed();

    void fileKeepsTypesAcrossReopen_data();
    void fileKeepsTypesAcrossReopen();
    void fileIsWrittenOnEveryAssignmentWithPrivateModes();
    void nullRemovesKeyFromFile();
    void refusesUnsupportedTypes();
    void aFileThatDoesNotReadIsNeverWrittenOver_data();
    void aFileThatDoesNotReadIsNeverWrittenOver();
    void unreadableEntriesReadAsMissingAndSurvive();
    void unreadablePathKeepsValuesInMemory();
    void failedWriteIsReportedUntilOneSucceeds();
    void aFileThatIsNoRegularFileIsRefusedAtOnce_data();
    void aFileThatIsNoRegularFileIsRefusedAtOnce();
    void aReadOnlyFileIsNotReplaced();
    void defaultPathFollowsXdgConfigHome();
    void temporariesOfKilledWritesAreSwept_data();
    void temporariesOfKilledWritesAreSwept();
    void aLinkedFileIsNeverWrittenOverBlindly_data();
    void aLinkedFileIsNeverWrittenOverBlindly();
    void aSettingChangedWhileTheFileIsAwayOutlivesTheQuit_data();
    void aSettingChangedWhileTheFileIsAwayOutlivesTheQuit();
};

// A row gives a value and, for the six conversions, whether each accepts it. No row has more than
// one true flag: a value has one kind, so 30 is an integer but no double, and 30.0 is a double but
// no integer.
void TestKeyValueStore::strictConversions_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("isBool");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<bool>("isDouble");
    QTest::addColumn<bool>("isString");
    QTest::addColumn<bool>("isStringList");
    QTest::addColumn<bool>("isData");

    QTest::newRow("bool") << QVariant(true) << true << false << false << false << false << false;
    QTest::newRow("int") << QVariant(30) << false << true << false << false << false << false;
    // 1 << 40 is 1,099,511,627,776, which doesn't fit in 32 bits, so a conversion that went
    // through int would lose it.
    QTest::newRow("int64") << QVariant(qint64(1) << 40) << false << true << false << false << false << false;
    // 18446744073709551615 is above the qint64 maximum of 9223372036854775807. It must be refused,
    // not wrapped round to -1.
    QTest::newRow("uint64 too large") << QVariant(std::numeric_limits<quint64>::max()) << false << false
                                      << false << false << false << false;
    QTest::newRow("whole double") << QVariant(30.0) << false << false << true << false << false << false;
    QTest::newRow("digit string") << QVariant(QStringLiteral("30")) << false << false << false << true
                                  << false << false;
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a")}) << false << false << false
                                 << false << true << false;
    QTest::newRow("variant list of strings")
        << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")}) << false << false << false
        << false << true << false;
    // One element that isn't a string disqualifies the whole list; the 1 is neither turned into
    // "1" nor dropped.
    QTest::newRow("mixed variant list") << QVariant(QVariantList{QStringLiteral("a"), 1}) << false << false
                                        << false << false << false << false;
    QTest::newRow("bytes") << QVariant(QByteArray("{}")) << false << false << false << false << false << true;
    QTest::newRow("nothing") << QVariant() << false << false << false << false << false << false;
}

void TestKeyValueStore::strictConversions()
{
    QFETCH(QVariant, value);
    // QTEST compares with the column of the current row named by its second argument. Only whether
    // a conversion gives a value is checked here, not which value it gives.
    QTEST(StoredValue::toBool(value).has_value(), "isBool");
    QTEST(StoredValue::toInt64(value).has_value(), "isInt");
    QTEST(StoredValue::toDouble(value).has_value(), "isDouble");
    QTEST(StoredValue::toString(value).has_value(), "isString");
    QTEST(StoredValue::toStringList(value).has_value(), "isStringList");
    QTEST(StoredValue::toData(value).has_value(), "isData");
}

void TestKeyValueStore::inMemoryKeepsValuesAsPassed()
{
    InMemoryKeyValueStore store;
    QVERIFY(!store.object(QStringLiteral("k")).isValid());
    store.set(QVariant(int(7)), QStringLiteral("k"));
    // The type stays int, as assigned. The file store differs: its "int becomes int64" row expects
    // the same kind of value back as qint64.
    QCOMPARE(store.object(QStringLiteral("k")).typeId(), QMetaType::Int);
    QCOMPARE(store.object(QStringLiteral("k")).toInt(), 7);
    store.set(QVariantList{QStringLiteral("x")}, QStringLiteral("k"));
    QCOMPARE(store.object(QStringLiteral("k")).typeId(), QMetaType::QVariantList);
    // Assigning an invalid QVariant removes the key, which then reads as it did before the first
    // assignment.
    store.set(QVariant(), QStringLiteral("k"));
    QVERIFY(!store.object(QStringLiteral("k")).isValid());
}

// `expected` differs from `value` where the file store settles on one form: an int comes back as
// qint64, and a variant list holding only strings comes back as a QStringList.
void TestKeyValueStore::fileKeepsTypesAcrossReopen_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("true") << QVariant(true) << QVariant(true);
    QTest::newRow("false") << QVariant(false) << QVariant(false);
    QTest::newRow("int becomes int64") << QVariant(int(30)) << QVariant(qint64(30));
    // 9223372036854775807 has no exact double; the nearest is 9223372036854775808. A reader that
    // took JSON numbers through double would fail this row.
    QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max())
                               << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min())
                               << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("whole double") << QVariant(20.0) << QVariant(20.0);
    // 0.1 has no exact binary form, so the file must hold enough digits (17 significant ones
    // always suffice) for the very same double to be read back.
    QTest::newRow("double 0.1") << QVariant(0.1) << QVariant(0.1);
    QTest::newRow("double seconds") << QVariant(1700000000.123456) << QVariant(1700000000.123456);
    QTest::newRow("negative zero") << QVariant(-0.0) << QVariant(-0.0);
    QTest::newRow("huge double") << QVariant(1e300) << QVariant(1e300);
    // JSON has no number for infinity or NaN, so for these two rows the store can't rely on a
    // plain JSON number.
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity())
                              << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN())
                         << QVariant(std::numeric_limits<double>::quiet_NaN());
    // Qt treats a null string and an empty one as equal, so this row checks that an empty string
    // is kept as a string, not whether it is null.
    QTest::newRow("empty string") << QVariant(QString()) << QVariant(QString(""));
    QTest::newRow("digit string stays a string")
        << QVariant(QStringLiteral("30")) << QVariant(QStringLiteral("30"));
    QTest::newRow("unicode string") << QVariant(QStringLiteral(" caf\u00e9 \U0001F600\n"))
                                    << QVariant(QStringLiteral(" caf\u00e9 \U0001F600\n"));
    QTest::newRow("string list")
        << QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("\u00df")})
        << QVariant(QStringList{QStringLiteral("a"), QString(""), QStringLiteral("\u00df")});
    QTest::newRow("empty string list") << QVariant(QStringList()) << QVariant(QStringList());
    QTest::newRow("variant list of strings")
        << QVariant(QVariantList{QStringLiteral("x")}) << QVariant(QStringList{QStringLiteral("x")});
    // The length 9 is given because the first byte is zero and would otherwise end the literal at
    // length 0. The byte 0xff never occurs in valid UTF-8, so these bytes can't be stored as if
    // they were text.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff{\"a\":1}", 9))
                           << QVariant(QByteArray("\x00\xff{\"a\":1}", 9));
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << QVariant(QByteArray(""));
}

void TestKeyValueStore::fileKeepsTypesAcrossReopen()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pallo/preferences.json"));
    const QString key = QStringLiteral("pallo.some.key");
    {
        // The block destroys this store before the next one opens, so what is read after it can
        // come only from the file.
        JsonFileKeyValueStore store(path);
        store.set(value, key);
        // This save happens when `value` is already in the file, so the value must also survive a
        // later write for another key.
        store.set(QStringLiteral("other"), QStringLiteral("pallo.other"));
        // The writing store must already answer with the `expected` form, so that a caller sees
        // the same type before and after a restart: an int 30 reads as qint64 here too.
        QVERIFY2(sameStoredValue(store.object(key), expected), "in the writing process");
    }
    JsonFileKeyValueStore reopened(path);
    const QVariant read = reopened.object(key);
    QVERIFY2(sameStoredValue(read, expected),
             qPrintable(QStringLiteral("read back %1 of type %2")
                            .arg(read.toString(), QString::fromLatin1(read.typeName()))));
    QCOMPARE(reopened.object(QStringLiteral("pallo.other")), QVariant(QStringLiteral("other")));
}

void TestKeyValueStore::fileIsWrittenOnEveryAssignmentWithPrivateModes()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config/Pallo"));
    const QString path = folder + QStringLiteral("/preferences.json");
    JsonFileKeyValueStore store(path);
    QVERIFY(store.persists());
    QVERIFY(!QFile::exists(path)); // opening writes nothing

    store.set(true, QStringLiteral("a"));
    QVERIFY(QFile::exists(path));
    // An exact match with 0600 for the file, and below with 0700 for the folder made on the way:
    // group and others get no bit at all.
    QCOMPARE(modeBits(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(modeBits(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Every assignment reaches the file, also one that repeats the value.
    const QByteArray first = readFile(path);
    store.set(qint64(5), QStringLiteral("b"));
    QVERIFY(readFile(path) != first);
    QCOMPARE(JsonFileKeyValueStore(path).object(QStringLiteral("b")), QVariant(qint64(5)));
    // With the file gone, assigning the same 5 again must bring it back; a store that skipped
    // equal values would leave nothing here. `a` must be in the new file as well, so a save writes
    // the whole set of values and not just the assigned key.
    QFile::remove(path);
    store.set(qint64(5), QStringLiteral("b"));
    QVERIFY(QFile::exists(path));
    QCOMPARE(JsonFileKeyValueStore(path).object(QStringLiteral("a")), QVariant(true));

    // A file made with wider permissions is narrowed on the next write.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    store.set(false, QStringLiteral("a"));
    QVERIFY(!QFile::permissions(path).testFlag(QFileDevice::ReadOther));
    // Hidden files are listed too, so a temporary left behind by one of the saves above would fail
    // this.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("preferences.json")});
}

void TestKeyValueStore::nullRemovesKeyFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    JsonFileKeyValueStore store(path);
    store.set(QStringLiteral("x"), QStringLiteral("k"));
    store.set(QVariant(), QStringLiteral("k"));
    QVERIFY(!store.object(QStringLiteral("k")).isValid());
    QVERIFY(!JsonFileKeyValueStore(path).object(QStringLiteral("k")).isValid());
    // An entry that is present but unreadable would also read as invalid in the check above, so
    // the bytes are searched for the key itself.
    QVERIFY(!readFile(path).contains("\"k\""));
}

void TestKeyValueStore::refusesUnsupportedTypes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    JsonFileKeyValueStore store(path);
    store.set(QStringLiteral("kept"), QStringLiteral("k"));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("refused a value of type QVariantMap")));
    // The expected message was announced beforehand because Qt Test matches it as it arrives; the
    // test also fails if it never comes.
    store.set(QVariantMap{{QStringLiteral("a"), 1}}, QStringLiteral("k"));
    // A refused value changes nothing: the earlier one stays in memory and in the file, and the
    // key isn't treated as removed.
    QCOMPARE(store.object(QStringLiteral("k")), QVariant(QStringLiteral("kept")));
    QCOMPARE(JsonFileKeyValueStore(path).object(QStringLiteral("k")), QVariant(QStringLiteral("kept")));
}

void TestKeyValueStore::aFileThatDoesNotReadIsNeverWrittenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    // The text stops inside `values`, as a write cut short could leave it.
    QTest::newRow("not JSON") << QByteArray("{\"format\": 1, \"values\": {");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("an array") << QByteArray("[1, 2]");
    QTest::newRow("no format") << QByteArray(R"({"values": {}})");
    QTest::newRow("unknown format") << QByteArray(R"({"format": 2, "values": {}})");
    QTest::newRow("values not an object") << QByteArray(R"({"format": 1, "values": []})");
    // 1e400 is beyond the largest double, about 1.8e308. The whole document is refused, unlike a
    // wrong type in one entry, which costs only that entry.
    QTest::newRow("number beyond a double")
        << QByteArray(R"({"format": 1, "values": {"a": {"type": "double", "value": 1e400}}})");
    // JSON readers commonly keep just one of two equal keys, and the next save would then drop the
    // other for good.
    QTest::newRow("key given twice") << QByteArray(R"({"format": 1, "values": {}, "values": {}})");
    // An entry nested this deep used to be kept and written back indented, growing quadratically.
    QTest::newRow("10,000 levels in one entry")
        << QByteArray(R"({"format": 1, "values": {"a": {"type": "x", "value": )") + QByteArray(10000, '[') +
               QByteArray(10000, ']') + "}}}";
    // The brackets balance, but a parser that recurses without a depth limit could run out of
    // stack before it gets to refuse the document.
    QTest::newRow("1,000,000 levels") << QByteArray(1000000, '[') + QByteArray(1000000, ']');
}

void TestKeyValueStore::aFileThatDoesNotReadIsNeverWrittenOver()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    writeFile(path, content);

    // Nothing written over it, nothing copied away: the values wait in memory, and the card says why.
    JsonFileKeyValueStore store(path);
    QVERIFY(store.isWaitingForFile());
    QVERIFY2(store.fileStatus().problem.startsWith(QStringLiteral("Settings aren't saved: Pallo's settings file ")),
             qPrintable(store.fileStatus().problem));
    store.set(true, QStringLiteral("k"));
    QCOMPARE(store.object(QStringLiteral("k")), QVariant(true));
    QCOMPARE(readFile(path), content);
    // The listing is sorted by name and includes hidden files, so exactly these two may exist: the
    // untouched file and the recovery file that holds what was assigned.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("preferences.json"), QStringLiteral("preferences.recovery.json")}));

    // Mended (or replaced by a file that reads): taken in, and what waited is written there.
    writeFile(path, R"({"format": 1, "values": {"mended": {"type": "bool", "value": true}}})");
    // checkFile makes the store look at the path again at once, without waiting to notice the
    // change by itself. The file's `mended` and the waiting `k` end up together in one saved
    // document.
    store.checkFile();
    QVERIFY(!store.isWaitingForFile());
    QCOMPARE(store.fileStatus().problem, QString());
    const JsonFileKeyValueStore reread(path);
    QCOMPARE(reread.object(QStringLiteral("k")), QVariant(true));
    QCOMPARE(reread.object(QStringLiteral("mended")), QVariant(true));
}

void TestKeyValueStore::unreadableEntriesReadAsMissingAndSurvive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // The document reads as a whole, so the store opens normally, and seven entries are wrong each
    // in its own way: 2.7 isn't whole, true isn't a number, 18446744073709551615 is above the
    // qint64 maximum, @@@ isn't base64, and so on. The last two entries are readable and show that
    // their neighbours do no harm.
    writeFile(path, R"({"format": 1, "values": {
        "fraction": {"type": "int", "value": 2.7},
        "bool as int": {"type": "int", "value": true},
        "too large": {"type": "int", "value": 18446744073709551615},
        "unknown type": {"type": "date", "value": "2024-01-01"},
        "bad base64": {"type": "data", "value": "@@@"},
        "list with a number": {"type": "strings", "value": ["a", 1]},
        "no type": {"value": 1},
        "good": {"type": "int", "value": 30},
        "integer as double": {"type": "double", "value": 3}
    }})");

    JsonFileKeyValueStore store(path);
    for (const char *key : {"fraction", "bool as int", "too large", "unknown type", "bad base64",
                            "list with a number", "no type"}) {
        QVERIFY2(!store.object(QString::fromLatin1(key)).isValid(), key);
    }
    QCOMPARE(store.object(QStringLiteral("good")), QVariant(qint64(30)));
    // A whole number is accepted where the entry says double, since 3 converts without loss; 2.7
    // in an entry that says int isn't.
    QCOMPARE(store.object(QStringLiteral("integer as double")), QVariant(3.0));

    // Writing another key keeps the unreadable entries as they were; assigning one replaces it.
    store.set(true, QStringLiteral("new"));
    store.set(qint64(2), QStringLiteral("fraction"));
    const QByteArray written = readFile(path);
    QVERIFY(written.contains("\"date\""));
    QVERIFY(written.contains("\"@@@\""));
    QVERIFY(!written.contains("2.7"));
    JsonFileKeyValueStore reopened(path);
    QCOMPARE(reopened.object(QStringLiteral("fraction")), QVariant(qint64(2)));
    // Surviving in the file doesn't make the entry readable: a reopened store still reports it as
    // missing.
    QVERIFY(!reopened.object(QStringLiteral("unknown type")).isValid());
    QCOMPARE(reopened.object(QStringLiteral("new")), QVariant(true));
}

void TestKeyValueStore::unreadablePathKeepsValuesInMemory()
{
    // A directory where the file should be: it can be neither read nor replaced.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // The child keeps the folder from being empty, so a plain rmdir would fail on it, and the last
    // check would notice a recursive removal.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read")));
    JsonFileKeyValueStore store(path);
    QVERIFY(!store.persists());
    QVERIFY(store.fileStatus().problem.contains(path));
    store.set(true, QStringLiteral("k"));
    QCOMPARE(store.object(QStringLiteral("k")), QVariant(true));
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QFileInfo::exists(path + QStringLiteral("/inside")));
}

void TestKeyValueStore::failedWriteIsReportedUntilOneSucceeds()
{
    // A file where the preferences folder should be: every write fails until it is gone.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("config"));
    const QString path = blocker + QStringLiteral("/preferences.json");
    writeFile(blocker, "not a folder");
    JsonFileKeyValueStore store(path);
    int reports = 0;
    // Counts status notices: 1 after the first failed save, still 1 after the second, 2 once a
    // save succeeds.
    store.observeFileStatus([&reports] { ++reports; });
    // Opening finds no file and writes nothing, so the obstacle goes unnoticed until the first
    // assignment tries to save.
    QVERIFY(store.persists());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write")));
    store.set(true, QStringLiteral("a"));
    QVERIFY(!store.persists());
    QVERIFY(store.fileStatus().problem.contains(blocker));
    QCOMPARE(reports, 1);
    // Failing again is no news: told once, and logged once (the save backs off).
    QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot write")));
    // The failOnWarning rule starts only after the first failed save, because that one is expected
    // to warn; from here on another "cannot write" fails the test.
    store.set(qint64(2), QStringLiteral("b"));
    QVERIFY(!store.persists());
    QCOMPARE(reports, 1);

    // The next write that succeeds carries every value, the failed ones too.
    QVERIFY(QFile::remove(blocker));
    store.set(QStringLiteral("x"), QStringLiteral("c"));
    QVERIFY(store.persists());
    QVERIFY(store.fileStatus().problem.isEmpty());
    QCOMPARE(reports, 2);
    JsonFileKeyValueStore reopened(path);
    // `a` and `b` were assigned while saving failed and never assigned again, so they can be in
    // the file only because the save for `c` wrote them too.
    QCOMPARE(reopened.object(QStringLiteral("a")), QVariant(true));
    QCOMPARE(reopened.object(QStringLiteral("b")), QVariant(qint64(2)));
}

void TestKeyValueStore::aFileThatIsNoRegularFileIsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    // Opening a FIFO to read waits for a writer: the start-up would hang for good.
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("not a regular file");
    // A device never ends; a link to it is never replaced.
    QTest::newRow("link to a device") << QStringLiteral("device") << QStringLiteral("isn't Pallo's settings");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("not a regular file");
}

void TestKeyValueStore::aFileThatIsNoRegularFileIsRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    // Noted before the store opens, to prove at the end that neither opening nor assigning
    // replaced what stands there. For the device row this is the type of the link, not of the
    // device.
    const mode_t before = fileType(path);

    std::unique_ptr<JsonFileKeyValueStore> store;
    // The store is built on another thread so that a constructor stuck on the path shows as a
    // timeout and not as a hung test run. `store` is set on that thread and used here only after
    // wait() has returned true, so the two never touch it at once.
    std::unique_ptr<QThread> opening(QThread::create([&] { store = std::make_unique<JsonFileKeyValueStore>(path); }));
    opening->start();
    // Runs however the test ends: an opening stuck in the FIFO goes on (and the thread ends).
    const auto release = qScopeGuard([&] {
        // If the opening never blocked, this finds no reader and does nothing.
        if (kind == QLatin1String("fifo")) {
            releaseFifoReaders(path);
        }
        // The guard is declared after `store` and `opening`, so it runs before they are destroyed.
        // That order matters: a QThread must not be destroyed while it runs, and the thread still
        // writes to `store`.
        opening->wait();
    });
    QVERIFY2(opening->wait(QDeadlineTimer(10s)), "opening the preferences did not return");
    QVERIFY(!store->persists());
    QVERIFY2(store->fileStatus().problem.contains(problem),
             qPrintable(store->fileStatus().problem));

    // Values live in memory; whatever stands at the path stays as it was.
    store->set(true, QStringLiteral("k"));
    QCOMPARE(store->object(QStringLiteral("k")), QVariant(true));
    QCOMPARE(fileType(path), before);
}

void TestKeyValueStore::aReadOnlyFileIsNotReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    writeFile(path, R"({"format": 1, "values": {"k": {"type": "bool", "value": false}}})");
    // Replacing a file by a rename needs write access to its folder, not to the file, so a
    // read-only mode holds only if the store looks at it before it saves.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    const QByteArray original = readFile(path);

    JsonFileKeyValueStore store(path);
    QCOMPARE(store.object(QStringLiteral("k")), QVariant(false));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write .*read-only")));
    store.set(true, QStringLiteral("k"));
    // The new value counts for this process although it can't be saved, so memory says true while
    // the file still says false.
    QCOMPARE(store.object(QStringLiteral("k")), QVariant(true));
    QVERIFY2(store.fileStatus().problem.contains(QLatin1String("read-only")), qPrintable(store.fileStatus().problem));
    QCOMPARE(readFile(path), original);
    // A replacement would have come out with mode 0600, so an unchanged 0400 backs up the
    // comparison of the bytes.
    QCOMPARE(modeBits(path), QFileDevice::ReadOwner);
}

void TestKeyValueStore::defaultPathFollowsXdgConfigHome()
{
    QTemporaryDir dir;
    // An unset variable and one set to nothing both read as empty, so this is asked separately to
    // put back the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString path = JsonFileKeyValueStore::defaultPath();
    // The environment is restored before the comparison, because a failing QCOMPARE returns from
    // the test and would leave later tests with a path into a removed folder.
    if (wasSet) {
        qputenv("XDG_CONFIG_HOME", saved);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
    QCOMPARE(path, dir.path() + QStringLiteral("/Pallo/preferences.json"));
}

void TestKeyValueStore::temporariesOfKilledWritesAreSwept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("besideTheLinkedFile");
    QTest::addColumn<bool>("removed");
    // Rows that expect a removal take their names from the writer's own helper, so they follow its
    // naming rule. Rows that expect the file to stay change the mode or use a literal name that
    // isn't for this file.
    const QString ours = PrivateFiles::ownTemporaryName(QStringLiteral("preferences.json"));
    QTest::newRow("a killed save") << ours << 0600 << false << true;
    QTest::newRow("a killed copy of a damaged file")
        << PrivateFiles::ownTemporaryName(QStringLiteral("preferences.json.corrupt-20261216T103000Z")) << 0600
        << false << true;
    QTest::newRow("a killed save through a link") << ours << 0600 << true << true;
    // Not certainly ours: left alone.
    QTest::newRow("readable by others") << ours << 0644 << false << false;
    // The shape is that of a temporary, but it belongs to notes.json: carrying the marker isn't
    // enough to be swept from beside preferences.json.
    QTest::newRow("another file's") << QStringLiteral(".notes.json.pallo-write-Ab12Cd") << 0600 << false
                                    << false;
    // Names the right file but lacks the leading dot, so it isn't taken for a temporary of the
    // writer.
    QTest::newRow("not hidden") << QStringLiteral("preferences.json.pallo-write-Ab12Cd") << 0600 << false
                                << false;
    QTest::newRow("another file's, beside the linked file")
        << QStringLiteral(".notes.json.pallo-write-Ab12Cd") << 0600 << true << false;
}

// A save killed before its rename leaves its temporary: the next start removes it, and only what
// the writer certainly made.
void TestKeyValueStore::temporariesOfKilledWritesAreSwept()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(bool, besideTheLinkedFile);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config/preferences.json"));
    const QByteArray document = R"({"format": 1, "values": {"k": {"type": "bool", "value": true}}})";
    QString folder = QFileInfo(path).absolutePath();
    if (besideTheLinkedFile) {
        const QString target = dir.filePath(QStringLiteral("Synced/preferences.json"));
        writeFile(target, document);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(target, path));
        // A rename replaces a file in one step only within one file system, so a save through a
        // link leaves its temporary beside the target. The sweep has to look there and not only
        // beside the link.
        folder = QFileInfo(target).absolutePath();
    } else {
        writeFile(path, document);
    }
    const QString temporary = QDir(folder).filePath(name);
    writeFile(temporary, "half a save");
    // The mode of a new file depends on the umask, so it is set outright: the same name is swept
    // with 0600 and left alone with 0644.
    QVERIFY(::chmod(QFile::encodeName(temporary).constData(), mode_t(mode)) == 0);

    JsonFileKeyValueStore store(path);
    // Nothing has been assigned yet, so opening alone must have done the sweep. The read shows
    // that the preferences themselves came through it.
    QCOMPARE(store.object(QStringLiteral("k")), QVariant(true));
    QCOMPARE(QFileInfo::exists(temporary), !removed);
}

namespace {
// `values` goes in as it stands, so it must be entries separated by commas with none at the end.
// Empty `values` gives {"format": 1, "values": {}}.
QByteArray preferences(const QByteArray &values) { return R"({"format": 1, "values": {)" + values + "}}"; }
// What happens to the file the link leads to between the start and the first assignment.
using Meanwhile = std::function<void(const QString &target)>;
} // namespace

void TestKeyValueStore::aLinkedFileIsNeverWrittenOverBlindly_data()
{
    QTest::addColumn<QByteArray>("atStart");
    QTest::addColumn<Meanwhile>("meanwhile");
    // `waits` says whether the first assignment has to be held back, `otherWriter` whether another
    // writer's save must end up merged. Rows that wait receive that save later in the test, so
    // they set both.
    QTest::addColumn<bool>("waits");
    QTest::addColumn<bool>("otherWriter");
    // `shared` still reads "start" at the end only in the row where nothing happens to the file;
    // in the others it must have become "theirs".
    const QByteArray ours = preferences(R"("shared": {"type": "string", "value": "start"})");
    // Another writer's save: one key of its own, one both know, and one this process assigns.
    const Meanwhile anotherWriterSaves = [](const QString &target) {
        // Written beside the target and then renamed over it, so the target changes in one step
        // and becomes a different file on disk. A store that went by the file it first opened
        // would miss that.
        writeFile(target + QStringLiteral(".new"),
                  preferences(R"("shared": {"type": "string", "value": "theirs"},)"
                              R"("theirs": {"type": "bool", "value": true},)"
                              R"("mine": {"type": "bool", "value": false})"));
        QVERIFY(::rename(QFile::encodeName(target + QStringLiteral(".new")).constData(),
                         QFile::encodeName(target).constData()) == 0);
    };
    const Meanwhile nothing = [](const QString &) {};
    QTest::newRow("present") << ours << nothing << false << false;
    // Cut off by a sync under way, or something else: never written over, read again until it reads.
    QTest::newRow("damaged") << QByteArray("{") << nothing << true << true;
    // A null array makes linkTo create no target at all, unlike the damaged row, where the file
    // exists but doesn't read.
    QTest::newRow("missing at start") << QByteArray() << nothing << true << true;
    QTest::newRow("removed while running") << ours << Meanwhile([](const QString &target) {
        // The folder goes along with the file, and the test later checks that the store didn't
        // make it again to have somewhere to write.
        QVERIFY(QDir(QFileInfo(target).absolutePath()).removeRecursively());
    }) << true << true;
    QTest::newRow("changed by another writer") << ours << anotherWriterSaves << false << true;
}

// The preferences kept in a synced folder through a link: the link stays whatever happens to the
// folder, nothing is written where the target isn't or over a target that isn't preferences, and
// what another writer saved is read before anything is written over it: its keys are taken in, the
// keys assigned here keep their values.
void TestKeyValueStore::aLinkedFileIsNeverWrittenOverBlindly()
{
    QFETCH(QByteArray, atStart);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(bool, waits);
    QFETCH(bool, otherWriter);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Synced/preferences.json"));
    const QString path = dir.filePath(QStringLiteral("config/preferences.json"));
    linkTo(target, path, atStart);

    JsonFileKeyValueStore store(path);
    QStringList heard;
    // Attached after opening, so the first read isn't heard. The store's own assignment of `mine`
    // must not be reported either, as the lists expected at the end show.
    store.observeChanges([&heard](const QStringList &keys) { heard += keys; });
    // Runs once the store has read the file and before it saves, so what the store knows may be
    // out of date at the very moment it wants to write.
    meanwhile(target);
    store.set(true, QStringLiteral("mine"));
    QCOMPARE(store.isWaitingForFile(), waits);
    QVERIFY(QFileInfo(path).isSymLink());
    if (waits) {
        // Nothing in place of the link or where it leads; the values wait in memory (and in a
        // recovery file beside the link).
        const bool damaged = QFileInfo::exists(target);
        // Judged by the disk and not by `atStart`, which is also set in the row where the target
        // is removed while running.
        if (damaged) {
            QCOMPARE(readFile(target), atStart);
        } else {
            QVERIFY(!QFileInfo::exists(QFileInfo(target).absolutePath()));
        }
        // QDir::System is needed for broken links: without it a dangling preferences.json would be
        // left out of the listing.
        QCOMPARE(QDir(QFileInfo(path).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("preferences.json"), QStringLiteral("preferences.recovery.json")}));
        QVERIFY2(store.fileStatus().problem.contains(damaged ? QLatin1String("can't be read")
                                                             : QLatin1String("isn't there")),
                 qPrintable(store.fileStatus().problem));
        QCOMPARE(store.object(QStringLiteral("mine")), QVariant(true));
        // The folder comes back, or the file is whole again, with what another writer saved (as
        // a sync client leaves it: renamed into place): it is taken in and written to.
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        writeFile(target + QStringLiteral(".new"), preferences(R"("shared": {"type": "string", "value": "theirs"},)"
                                                               R"("theirs": {"type": "bool", "value": true},)"
                                                               R"("mine": {"type": "bool", "value": false})"));
        QVERIFY(::rename(QFile::encodeName(target + QStringLiteral(".new")).constData(),
                         QFile::encodeName(target).constData()) == 0);
        // No checkFile call this time: QTRY_VERIFY keeps the event loop running until the store
        // has noticed the file by itself, and fails when its time limit passes first.
        QTRY_VERIFY(!store.isWaitingForFile());
        // Once the waiting values are in the target, the recovery file has to go; otherwise the
        // next start would offer them again.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absoluteDir().filePath(QStringLiteral("preferences.recovery.json"))));
        QCOMPARE(store.fileStatus().problem, QString());
    }

    // Opened on the target and not on the link, which proves that the save landed where the link
    // leads.
    const JsonFileKeyValueStore reread(target);
    // The other writer saved `mine` as false. The true assigned here must win, in the file and in
    // the running store.
    QCOMPARE(reread.object(QStringLiteral("mine")), QVariant(true));
    QCOMPARE(store.object(QStringLiteral("mine")), QVariant(true));
    QVERIFY(QFileInfo(path).isSymLink());
    if (otherWriter) {
        // The running store and a fresh one must both show the merge, so it was neither kept in
        // memory alone nor written without being taken in.
        for (const KeyValueStore *holder :
             {static_cast<const KeyValueStore *>(&store), static_cast<const KeyValueStore *>(&reread)}) {
            QCOMPARE(holder->object(QStringLiteral("shared")), QVariant(QStringLiteral("theirs")));
            QCOMPARE(holder->object(QStringLiteral("theirs")), QVariant(true));
        }
        // The order of the reports is left open, but a key reported twice would fail, and so would
        // `mine`, whose value never changed for this store.
        heard.sort();
        QCOMPARE(heard, (QStringList{QStringLiteral("shared"), QStringLiteral("theirs")}));
        return;
    }
    QCOMPARE(heard, QStringList());
    QCOMPARE(reread.object(QStringLiteral("shared")), QVariant(QStringLiteral("start")));
}

void TestKeyValueStore::aSettingChangedWhileTheFileIsAwayOutlivesTheQuit_data()
{
    QTest::addColumn<QByteArray>("atStart");
    QTest::addColumn<QString>("targetName");
    // The null content leaves target and folder absent; the other row has a target that exists but
    // is a plain text file with a name of its own.
    QTest::newRow("folder away") << QByteArray() << QStringLiteral("preferences.json");
    QTest::newRow("not preferences") << QByteArray("shopping list\n") << QStringLiteral("notes.txt");
}

// A setting assigned (a star, a removed key) while the linked file is away or isn't preferences,
// then Pallo quits: the next start offers it from the recovery file, and once merged writes it
// where the link leads as soon as the file is there; the link stays a link and a file of someone
// else's is never written.
void TestKeyValueStore::aSettingChangedWhileTheFileIsAwayOutlivesTheQuit()
{
    QFETCH(QByteArray, atStart);
    QFETCH(QString, targetName);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Synced/") + targetName);
    const QString path = dir.filePath(QStringLiteral("config/preferences.json"));
    linkTo(target, path, atStart);
    {
        JsonFileKeyValueStore store(path);
        store.set(QStringList{QStringLiteral("ada")}, QStringLiteral("starred"));
        // Removing a key this store never held is still a change to keep: it is the second of the
        // two counted at the next start, and it later deletes the `gone` that the file turns out
        // to have.
        store.set(QVariant(), QStringLiteral("gone"));
        QVERIFY(store.isWaitingForFile());
        QVERIFY(!store.fileStatus().problem.isEmpty());
    }
    QVERIFY(QFileInfo(path).isSymLink());
    if (!atStart.isNull()) {
        QCOMPARE(readFile(target), atStart);
    }
    // Still away at the next start: offered, and merged it shows all the same (and is kept again).
    {
        JsonFileKeyValueStore store(path);
        // The two are `starred` and the removal of `gone`. They are only offered: until
        // mergeRecovery is called, `starred` reads as missing.
        QCOMPARE(store.fileStatus().recovered, 2);
        QVERIFY(!store.object(QStringLiteral("starred")).isValid());
        QStringList heard;
        store.observeChanges([&heard](const QStringList &keys) { heard += keys; });
        store.mergeRecovery();
        QCOMPARE(store.object(QStringLiteral("starred")), QVariant(QStringList{QStringLiteral("ada")}));
        // The merge uses up the offer, but the target is still away, so the changes are kept on
        // disk once more and the third store finds the same 2.
        QCOMPARE(store.fileStatus().recovered, 0);
        // A merge is reported to observers, whereas a plain assignment isn't.
        QVERIFY(heard.contains(QStringLiteral("starred")));
    }
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    // The test itself puts preferences at the target, in the second row over the text file. `gone`
    // is true there, which gives the kept removal something to remove, and `theirs` is a key the
    // earlier stores never saw.
    writeFile(target, preferences(R"("gone": {"type": "bool", "value": true},)"
                                  R"("theirs": {"type": "bool", "value": true})"));

    JsonFileKeyValueStore store(path);
    QCOMPARE(store.fileStatus().problem, QString());
    // What the file holds stands until the user merges what was kept.
    QCOMPARE(store.object(QStringLiteral("gone")), QVariant(true));
    QCOMPARE(store.fileStatus().recovered, 2);
    // Now the target can be written, so the merge goes through to the file: `starred` is added and
    // `gone` is deleted, both in memory and in the reread copy.
    store.mergeRecovery();
    QCOMPARE(store.object(QStringLiteral("starred")), QVariant(QStringList{QStringLiteral("ada")}));
    QVERIFY(!store.object(QStringLiteral("gone")).isValid());
    const JsonFileKeyValueStore reread(target);
    QCOMPARE(reread.object(QStringLiteral("starred")), QVariant(QStringList{QStringLiteral("ada")}));
    QVERIFY(!reread.object(QStringLiteral("gone")).isValid());
    // The merge touches only the two kept keys; a save made from the recovery file alone would
    // have lost this one.
    QCOMPARE(reread.object(QStringLiteral("theirs")), QVariant(true));
    QVERIFY(QFileInfo(path).isSymLink());
    // The kept changes have reached the file, so nothing may be left for a later start to offer.
    QVERIFY(!QFileInfo::exists(QFileInfo(path).absoluteDir().filePath(QStringLiteral("preferences.recovery.json"))));
}

// Runs the tests under a QCoreApplication, so they need no display. The moc file is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_KeyValueStore.moc"
