/*
 * Runs PhotoStore against real temporary folders and checks both its answers and the files it
 * leaves behind. An id leads to one file name, and reading it gives one of three states: no
 * override, photo removed, or photo bytes. The store's operations are asynchronous, so syncWait
 * finishes one before the next step looks at the disk; errors of save, remove and ensureDirectory
 * come out of it as StoreError. Each test makes its own folder, so no state passes between them.
 */
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"

#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns -1 when stat fails, which equals no expected mode, so a missing file fails the
// comparison. The mask drops the file type bits and keeps the nine permission bits.
int posixMode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}

void touch(const QString &path, const QByteArray &bytes = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Hidden files are listed so that leftover temporaries and names starting with a dot show up.
// Sorting by name lets a test compare the whole folder with a fixed list.
QStringList filesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestPhotoStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overridesReadBackAsWritten()
    {
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("Pallo/Photos"));
        PhotoStore photos(folder);
        const QString id = QStringLiteral("1B2C-77:ABPerson");
        QCOMPARE(syncWait(photos.read(id)), PhotoOverride::none());
        QVERIFY(!QFileInfo::exists(folder)); // reading creates nothing

        // Saving no bytes is not the same as having no override: it records that the photo was
        // removed, and a later read must tell the two apart.
        syncWait(photos.save(std::nullopt, id));
        QCOMPARE(syncWait(photos.read(id)), PhotoOverride::removed());

        // The explicit length of 16 keeps the zero byte and the text after it; without it the
        // array would end after three bytes. The content is no valid image, so the store must hand
        // bytes through unchanged.
        const QByteArray bytes("\xff\xd8\xff\x00 not decoded", 16);
        syncWait(photos.save(bytes, id));
        QCOMPARE(syncWait(photos.read(id)), PhotoOverride::data(bytes));
        QVERIFY(syncWait(photos.read(id)) != PhotoOverride::data(QByteArray("other")));

        // Two saves under one id leave a single file, so the bytes took the place of the removal
        // marker and no temporary stayed behind.
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("1B2C-77_ABPerson.jpg")});
        QCOMPARE(posixMode(photos.filePath(id)), 0600);
        QCOMPARE(posixMode(folder), 0700);
    }

    void separatorsInIdsMapToOneFile()
    {
        QTemporaryDir dir;
        PhotoStore photos(dir.path());
        const QString id = QStringLiteral("source/uid:contact");
        syncWait(photos.save(QByteArray("a"), id));
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("source_uid_contact.jpg")});
        QCOMPARE(syncWait(photos.read(id)), PhotoOverride::data(QByteArray("a")));
        // Ids cannot reach outside the folder.
        syncWait(photos.save(QByteArray("b"), QStringLiteral("../../escape")));
        // Slashes become underscores, so "../../escape" turns into one plain name in this folder.
        // That name starts with a dot and is counted because filesIn lists hidden files.
        QCOMPARE(filesIn(dir.path()).size(), 2);
        QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral(".._.._escape.jpg"))));

        syncWait(photos.remove(id));
        QCOMPARE(syncWait(photos.read(id)), PhotoOverride::none());
        syncWait(photos.remove(id)); // no file: nothing happens
    }

    void failuresAreThrown()
    {
        QTemporaryDir dir;
        // A regular file stands where the parent folder would be, so creating the folder fails
        // whatever rights the user running the test has.
        const QString blocked = QDir(dir.path()).filePath(QStringLiteral("file"));
        touch(blocked);
        PhotoStore photos(QDir(blocked).filePath(QStringLiteral("Photos")));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(photos.save(QByteArray("x"), QStringLiteral("1"))));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(photos.ensureDirectory()));

        PhotoStore other(dir.path());
        // A directory that is not empty takes the photo's name, so it can neither be deleted as a
        // file nor read as one.
        QVERIFY(QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("stuck.jpg/inside"))));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(other.remove(QStringLiteral("stuck"))));
        // An unreadable override counts as none.
        QCOMPARE(syncWait(other.read(QStringLiteral("stuck"))), PhotoOverride::none());
    }

    // A FIFO in a photo's place counts as none at once: reading it would wait for a writer.
    void aPhotoThatIsNoRegularFileCountsAsNone()
    {
        QTemporaryDir dir;
        PhotoStore photos(dir.path());
        const QString fifo = photos.filePath(QStringLiteral("piped"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Runs before the store goes: a read stuck in the FIFO ends.
        const auto release = qScopeGuard([&] {
            // Opening for writing without blocking fails at once if nobody reads, so the guard
            // cannot hang itself. If a read is waiting, the open succeeds and the close gives that
            // reader its end of file.
            if (const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
        });
        QCOMPARE(syncWait(photos.read(QStringLiteral("piped")), std::chrono::seconds(10)),
                 PhotoOverride::none());
    }

    void pruneDeletesOnlyPhotosOfIdsNotKept()
    {
        QTemporaryDir dir;
        PhotoStore photos(dir.path());
        syncWait(photos.save(QByteArray("a"), QStringLiteral("keep:me")));
        syncWait(photos.save(QByteArray("b"), QStringLiteral("drop:me")));
        // The extension is matched with its case: "upper.JPG" survives both prunes, as do the
        // files without ".jpg".
        touch(QDir(dir.path()).filePath(QStringLiteral("upper.JPG")));
        touch(QDir(dir.path()).filePath(QStringLiteral("notes.txt")));
        touch(QDir(dir.path()).filePath(QStringLiteral("noextension")));
        // A killed write's temporary (0600, like every one the writer makes), and names like it
        // that are not one.
        const QString killed =
            QDir(dir.path()).filePath(PrivateFiles::ownTemporaryName(QStringLiteral("keep_me.jpg")));
        touch(killed);
        QVERIFY(QFile::setPermissions(killed, QFile::ReadOwner | QFile::WriteOwner));
        touch(QDir(dir.path()).filePath(QStringLiteral(".notes.txt.pallo-write-Xy12Zw")));
        touch(QDir(dir.path()).filePath(QStringLiteral("notes.txt.Xy12Zw")));
        touch(QDir(dir.path()).filePath(QStringLiteral("a")));

        // Ids are kept by the file name they map to, so "keep:me" protects "keep_me.jpg". The
        // killed write's temporary goes although the photo it was meant for stays.
        syncWait(photos.prune({QStringLiteral("keep:me")}));
        QCOMPARE(filesIn(dir.path()),
                 (QStringList{QStringLiteral(".notes.txt.pallo-write-Xy12Zw"), QStringLiteral("a"),
                              QStringLiteral("keep_me.jpg"), QStringLiteral("noextension"),
                              QStringLiteral("notes.txt"), QStringLiteral("notes.txt.Xy12Zw"),
                              QStringLiteral("upper.JPG")}));

        // An empty set of ids is taken literally and deletes the last photo too, so a caller must
        // not pass one when its ids merely failed to load.
        syncWait(photos.prune({}));
        QCOMPARE(filesIn(dir.path()),
                 (QStringList{QStringLiteral(".notes.txt.pallo-write-Xy12Zw"), QStringLiteral("a"),
                              QStringLiteral("noextension"), QStringLiteral("notes.txt"),
                              QStringLiteral("notes.txt.Xy12Zw"), QStringLiteral("upper.JPG")}));

        // Pruning a folder that does not exist neither throws nor creates it.
        PhotoStore missing(QDir(dir.path()).filePath(QStringLiteral("missing")));
        syncWait(missing.prune({}));
        QVERIFY(!QFileInfo::exists(missing.directory()));
    }

    void defaultFolderIsInTheDataHome()
    {
        QVERIFY(PhotoStore::defaultDirectory().endsWith(QStringLiteral("/Pallo/Photos")));
    }
};

QTEST_GUILESS_MAIN(TestPhotoStore)
#include "tst_PhotoStore.moc"
