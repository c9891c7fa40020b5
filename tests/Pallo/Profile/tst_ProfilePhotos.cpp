#include "ProfileFixture.h"

#include "Pallo/Profile/PhotoEncoding.h"
#include "PalloCore/Records/PhotoStore.h"

#include "SampleImages.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>

using namespace ProfileFixture;

namespace {

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    std::array<uchar, 4> word{};
    qToBigEndian<quint32>(quint32(data.size()), word.data());
    chunk.append(reinterpret_cast<const char *>(word.data()), 4);
    chunk.append(type + data);
    qToBigEndian<quint32>(crc32(type + data), word.data());
    chunk.append(reinterpret_cast<const char *>(word.data()), 4);
    return chunk;
}

// A few hundred bytes of PNG whose header promises 60000 × 60000 pixels (a decompression bomb:
// decoding it would take over 13 GB).
QByteArray bombPNG()
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(60000, reinterpret_cast<uchar *>(header.data()));
    qToBigEndian<quint32>(60000, reinterpret_cast<uchar *>(header.data()) + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray(64, '\0'))
        + pngChunk("IEND", {});
}

QSize jpegSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.format() != "jpeg")
        return {};
    return reader.size();
}

} // namespace

class TestProfilePhotos : public PageTest {
    Q_OBJECT

private:
    QTemporaryDir m_files;

    QUrl file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return QUrl::fromLocalFile(path);
    }
    PhotoOverride stored() { return syncWait(m_env->photos().read(kAnn)); }

private Q_SLOTS:
    void initTestCase() { pinLocaleAndZone(); }
    void init() { m_env = makeEnvironment(); }
    void cleanup() { m_env.reset(); }

    void importedImagesAreSmallJPEGs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("png") << pngBytes(Qt::red, {300, 200}) << QSize(300, 200);
        QImage transparent(40, 30, QImage::Format_ARGB32);
        transparent.fill(Qt::transparent);
        QTest::newRow("transparent png") << encodedImage(transparent, "PNG") << QSize(40, 30);
        QTest::newRow("jpeg") << encodedImage(QImage(640, 480, QImage::Format_RGB32), "JPEG") << QSize(512, 384);
        QTest::newRow("huge") << pngBytes(Qt::blue, {4000, 3000}) << QSize(512, 384);
        QTest::newRow("one pixel high") << pngBytes(Qt::green, {2000, 1}) << QSize(512, 1);
        QTest::newRow("tall") << pngBytes(Qt::green, {3, 1025}) << QSize(1, 512);
    }

    // Any image the user chooses is stored as a JPEG of at most 512 pixels a side, never
    // enlarged, and the page shows it.
    void importedImagesAreSmallJPEGs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);
        ProfileViewModel &ann = model(kAnn);
        syncWait(ann.photos().importPhoto(file(QStringLiteral("chosen.img"), bytes)));
        QCOMPARE(bannerText(), QString());
        const PhotoOverride photo = stored();
        QCOMPARE(photo.kind, PhotoOverride::Kind::data);
        QCOMPARE(jpegSize(photo.bytes), expected);
        QCOMPARE(ann.photos().photoOverride(), photo);
        QCOMPARE(ann.photos().photo(), std::optional<QByteArray>(photo.bytes));
    }

    void unusableFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::addColumn<QString>("banner");
        QTest::newRow("text") << QByteArray("this is not a picture") << "That image could not be read.";
        QTest::newRow("missing file") << QByteArray() << "That image could not be read.";
        QTest::newRow("decompression bomb") << bombPNG() << "That image is too large to import.";
    }

    // A file that is not an image, or one too large to decode, leaves the earlier photo.
    void unusableFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, banner);
        ProfileViewModel &ann = model(kAnn);
        syncWait(ann.photos().importPhoto(file(QStringLiteral("first.png"), pngBytes(Qt::red, {10, 10}))));
        const PhotoOverride before = stored();
        const QUrl chosen = bytes.isEmpty() ? QUrl::fromLocalFile(m_files.filePath(QStringLiteral("none.png")))
                                            : file(QStringLiteral("chosen.png"), bytes);
        syncWait(ann.photos().importPhoto(chosen));
        QCOMPARE(bannerText(), banner);
        QCOMPARE(m_env->router().banner()->style, BannerStyle::warning);
        QCOMPARE(stored(), before);
        QCOMPARE(ann.photos().photoOverride(), before);
    }

    // Removing hides every photo; using the address book's photo drops the app's own choice.
    void removeAndRestore()
    {
        ProfileViewModel &ann = model(kAnn);
        syncWait(ann.photos().removePhoto());
        QCOMPARE(stored(), PhotoOverride::removed());
        QCOMPARE(ann.photos().photoOverride(), PhotoOverride::removed());
        QCOMPARE(ann.photos().photo(), std::nullopt);
        syncWait(ann.actions().perform(ProfileAction::useContactsPhoto()));
        QCOMPARE(stored(), PhotoOverride::none());
        QCOMPARE(ann.photos().photoOverride(), PhotoOverride::none());

        ProfileViewModel &gone = model(kGone);
        gone.photos().setPhoto(QByteArray("x"));
        syncWait(gone.photos().loadPhoto());
        QCOMPARE(gone.photos().photo(), std::nullopt);
    }

    // A photo stored elsewhere (the contact form, another page) reaches the open page.
    void pageFollowsPhotoChanges()
    {
        ProfileViewModel &ann = model(kAnn);
        const QByteArray bytes = pngBytes(Qt::red, {8, 8});
        syncWait(m_env->sync().setPhoto(bytes, kAnn));
        QTRY_COMPARE(ann.photos().photoOverride(), PhotoOverride::data(bytes));
        QCOMPARE(ann.photos().photo(), std::optional<QByteArray>(bytes));
    }

    // The encoder alone: a bomb is flagged as too large, garbage is not.
    void encoderFlagsBombs()
    {
        bool tooLarge = false;
        QCOMPARE(PhotoEncoding::downscaledJPEG(bombPNG(), 512, 0.85, &tooLarge), std::nullopt);
        QVERIFY(tooLarge);
        QCOMPARE(PhotoEncoding::downscaledJPEG(QByteArray("GIF89a garbage"), 512, 0.85, &tooLarge), std::nullopt);
        QVERIFY(!tooLarge);
    }
};

QTEST_GUILESS_MAIN(TestProfilePhotos)
#include "tst_ProfilePhotos.moc"
