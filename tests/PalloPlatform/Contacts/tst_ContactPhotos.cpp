/*
 * Builds small images in memory, hands them to ContactPhotos as inline bytes or as files under a
 * temporary directory, and checks which are accepted, how they are scaled and when they are
 * decoded again. Thumbnail requests carry a number from beginPass(), and a matching endPass() is
 * where entries not requested in that pass leave the cache. The tests see the cache through
 * decodeCount() and cachedCount(). Each test constructs its own ContactPhotos, so counts start
 * afresh, but the directory tree is shared and files written by one test stay for the next.
 */
#include "PalloPlatform/Contacts/ContactPhotos.h"

#include "SampleImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A single flat colour compresses well as PNG, so a PNG can break the side limit while staying
// small in bytes; BMP is used where many bytes are wanted.
QByteArray photo(int width, int height, const char *format = "PNG", QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encodedImage(image, format);
}

// Asks the image reader for the dimensions rather than decoding into a QImage. Bytes that are not
// a readable image give an invalid QSize, which fails the comparison in the caller.
QSize sizeOf(const QByteArray &bytes)
{
    QBuffer buffer;
    // The data must be set before open(): QBuffer ignores setData() while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// Creates missing parent folders and replaces an existing file. The file is closed on return, so
// the content is on disk before a lookup.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failure ends the whole test program, because QVERIFY in a helper would only return from
    // the helper and let the test go on without its file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

PhotoRef inlinePhoto(const QByteArray &bytes) { return PhotoRef{PhotoRef::Kind::inlineData, bytes, {}}; }
PhotoRef filePhoto(const QString &path) { return PhotoRef{PhotoRef::Kind::localFile, {}, path}; }

} // namespace

// Which address-book photos are used, their thumbnails, and the thumbnail cache.
class TestContactPhotos : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_folder;  // the address book's own photo folder
    QString m_outside; // any other folder

private Q_SLOTS:
    // Runs before the data functions, so the rows of usablePhotos_data() can build their paths
    // from the two folders.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_folder = m_root.filePath(QStringLiteral("evolution/addressbook"));
        m_outside = m_root.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/system/photos")));
        QVERIFY(QDir().mkpath(m_outside));
    }

    void usablePhotos_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("usable");

        const QByteArray small = photo(40, 30);
        QTest::newRow("inline") << QStringLiteral("inline") << QString() << small << true;
        QTest::newRow("inline, not an image")
            << QStringLiteral("inline") << QString() << QByteArray("not an image") << false;
        // At 24 bits a pixel this is about 1,080,000 bytes against a limit of 102,400; its 600
        // pixel sides are over the limit too.
        QTest::newRow("inline, too many bytes")
            << QStringLiteral("inline") << QString() << photo(600, 600, "BMP") << false;
        // Few bytes, but 300 is above 256, so this row depends on the side limit alone.
        QTest::newRow("inline, too wide") << QStringLiteral("inline") << QString() << photo(300, 10) << false;
        QTest::newRow("file in the folder")
            << QStringLiteral("file") << m_folder + QStringLiteral("/system/photos/a.png") << small << true;
        QTest::newRow("file outside the folder")
            << QStringLiteral("file") << m_outside + QStringLiteral("/a.png") << small << false;
        // The three steps up from system/photos end in evolution, so the path resolves to
        // evolution/elsewhere/b.png. The raw text still begins with the photo folder, so comparing
        // unresolved paths would accept it.
        QTest::newRow("dot-dot out of the folder")
            << QStringLiteral("file") << m_folder + QStringLiteral("/system/photos/../../../elsewhere/b.png")
            << small << false;
        // Resolves to the sibling addressbook-copy: a prefix test without a separator after the
        // folder name would let it through.
        QTest::newRow("folder name as a prefix only")
            << QStringLiteral("file") << m_folder + QStringLiteral("-copy/c.png") << small << false;
        QTest::newRow("missing file")
            << QStringLiteral("file") << m_folder + QStringLiteral("/system/photos/missing.png")
            << QByteArray() << false;
        QTest::newRow("file too large")
            << QStringLiteral("file") << m_folder + QStringLiteral("/system/photos/big.bmp")
            << photo(600, 600, "BMP") << false;
    }

    // Limits: 100 KiB, 256 pixels a side.
    void usablePhotos()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, usable);
        // The third limit is the longest side of a thumbnail, here 64 pixels.
        ContactPhotos photos({m_folder}, ContactPhotoLimits{100 * 1024, 256, 64});
        PhotoRef ref = kind == QLatin1String("inline") ? inlinePhoto(bytes) : filePhoto(path);
        // Empty bytes mark the missing-file row, which must stay unwritten. Files outside the
        // folder are really created, so those rows are refused for their place and not for being
        // absent.
        if (kind == QLatin1String("file") && !bytes.isEmpty()) {
            writeFile(QDir::cleanPath(path), bytes);
        }
        const quint64 pass = photos.beginPass();
        const ContactPhotos::Thumbnail thumbnail = photos.thumbnail(ref, pass);
        QCOMPARE(thumbnail.hasFullImage, usable);
        QCOMPARE(thumbnail.bytes.has_value(), usable);
        // The full image must come back byte for byte as supplied, without re-encoding.
        QCOMPARE(photos.fullImage(ref), usable ? std::optional<QByteArray>(bytes) : std::nullopt);
    }

    void symbolicLinkOutOfTheFolderIsIgnored()
    {
        const QString target = m_outside + QStringLiteral("/secret.png");
        writeFile(target, photo(20, 20));
        const QString link = m_folder + QStringLiteral("/system/photos/link.png");
        // The link's own path lies inside the folder, so only following it to its target shows
        // that the photo is elsewhere.
        QVERIFY(QFile::link(target, link));
        ContactPhotos photos({m_folder});
        QVERIFY(!photos.fullImage(filePhoto(link)));
        QVERIFY(!photos.thumbnail(filePhoto(link), photos.beginPass()).hasFullImage);
    }

    void thumbnailIsScaledDownOnce()
    {
        ContactPhotos photos({m_folder}, ContactPhotoLimits{20 * 1024 * 1024, 8192, 64});
        const QByteArray large = photo(400, 200, "JPG");
        const QByteArray small = photo(32, 32);

        quint64 pass = photos.beginPass();
        const ContactPhotos::Thumbnail scaled = photos.thumbnail(inlinePhoto(large), pass);
        QVERIFY(scaled.bytes);
        // The longer side goes from 400 to 64, a factor of 0.16, so 200 becomes 32 and the
        // proportions hold.
        QCOMPARE(sizeOf(*scaled.bytes), QSize(64, 32));
        // A photo that already fits is its own thumbnail.
        QCOMPARE(photos.thumbnail(inlinePhoto(small), pass).bytes, std::optional<QByteArray>(small));
        photos.endPass(pass);
        // The small photo counts as a decode as well, although its bytes are returned unchanged.
        QCOMPARE(photos.decodeCount(), 2);

        // The next pass finds both in the cache: the same bytes, nothing decoded.
        pass = photos.beginPass();
        QCOMPARE(photos.thumbnail(inlinePhoto(large), pass).bytes, scaled.bytes);
        QCOMPARE(photos.thumbnail(inlinePhoto(small), pass).bytes, std::optional<QByteArray>(small));
        photos.endPass(pass);
        QCOMPARE(photos.decodeCount(), 2);
        QCOMPARE(photos.cachedCount(), 2);

        // A pass without the small photo drops it from the cache.
        pass = photos.beginPass();
        QVERIFY(photos.thumbnail(inlinePhoto(large), pass).bytes);
        photos.endPass(pass);
        QCOMPARE(photos.cachedCount(), 1);
        QCOMPARE(photos.decodeCount(), 2);
    }

    // A file's thumbnail is cached by its path, size and modification time: a rewritten photo
    // is decoded again.
    void rewrittenFileIsDecodedAgain()
    {
        // Thumbnails are at most 16 pixels a side, so both versions of the 64 pixel wide photo
        // need scaling.
        ContactPhotos photos({m_folder}, ContactPhotoLimits{20 * 1024 * 1024, 8192, 16});
        const QString path = m_folder + QStringLiteral("/system/photos/changing.png");
        writeFile(path, photo(64, 64, "PNG", Qt::red));
        const QByteArray first = photos.thumbnail(filePhoto(path), photos.beginPass()).bytes.value();
        // A new pass with the file untouched must be served from the cache, leaving the count at
        // 1.
        QCOMPARE(photos.thumbnail(filePhoto(path), photos.beginPass()).bytes,
                 std::optional<QByteArray>(first));
        QCOMPARE(photos.decodeCount(), 1);

        writeFile(path, photo(64, 32, "PNG", Qt::blue));
        QFile file(path);
        // ReadWrite keeps the content, where WriteOnly alone would truncate it; the file has to be
        // open for setFileTime().
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moving the time ten seconds ahead makes it differ from the first version's even if both
        // writes fall within one tick of the file system's clock.
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
        file.close();
        const QByteArray second = photos.thumbnail(filePhoto(path), photos.beginPass()).bytes.value();
        QCOMPARE(photos.decodeCount(), 2);
        // 64 by 32 scaled to a longest side of 16 gives 16 by 8; the first version was square, so
        // a stale thumbnail would show here.
        QCOMPARE(sizeOf(second), QSize(16, 8));
        QVERIFY(second != first);
    }

    // A default PhotoRef yields empty results from both calls and must not reach the decoder.
    void noPhoto()
    {
        ContactPhotos photos({m_folder});
        const ContactPhotos::Thumbnail thumbnail = photos.thumbnail(PhotoRef{}, photos.beginPass());
        QVERIFY(!thumbnail.bytes);
        QVERIFY(!thumbnail.hasFullImage);
        QVERIFY(!photos.fullImage(PhotoRef{}));
        QCOMPARE(photos.decodeCount(), 0);
    }
};

// Runs with a QCoreApplication, so no display is needed; QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestContactPhotos)
#include "tst_ContactPhotos.moc"
