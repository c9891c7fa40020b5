/*
 * Turns an image, as bytes or as a file, into a JPEG of limited size. importFile() reads the file
 * and hands its bytes to downscaledJPEG(), which checks the declared size, decodes, shrinks,
 * paints on white and encodes. The first step that fails ends the work without a JPEG.
 */
#include "Pallo/Profile/PhotoEncoding.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace PhotoEncoding {

std::optional<QByteArray> downscaledJPEG(const QByteArray &bytes, double maxDimension, double compressionFactor,
                                         bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return std::nullopt;
    // Refuse before decoding what the reader would refuse while decoding: the header's size alone
    // can promise gigabytes of pixels.
    const QSize declared = reader.size();
    // An image whose header gives no size skips this check and is left to the reader's own limit.
    if (declared.isValid()) {
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        // Counts four bytes a pixel, in 64 bits: 50000 by 50000 needs 10,000,000,000 bytes, which
        // would overflow an int. A limit of 0 means that Qt sets none.
        const qint64 needed = qint64(declared.width()) * declared.height() * 4;
        if (limit > 0 && needed > limit) {
            if (tooLarge)
                *tooLarge = true;
            return std::nullopt;
        }
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Measured on the decoded picture, because applying the orientation tag can swap the declared
    // sides.
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // With a maximum of 1000, 4000 by 3000 has scale 0.25 and becomes 1000 by 750, while 300 by
    // 200 stays as it is. 5000 by 2 has scale 0.2, and its short side, rounded to 0, is raised to
    // 1.
    const double scale = std::min(maxDimension / double(std::max(w, h)), 1.0);
    const int width = std::max(1, int(std::lround(w * scale)));
    const int height = std::max(1, int(std::lround(h * scale)));

    QImage canvas(width, height, QImage::Format_RGB32);
    if (canvas.isNull())
        return std::nullopt;
    // JPEG has no transparency, so see-through parts of the picture show this white.
    canvas.fill(Qt::white);
    {
        // Lives in its own block so that painting has ended before the canvas is saved.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (width == w && height == h)
            painter.drawImage(0, 0, image);
        else
            painter.drawImage(QRect(0, 0, width, height),
                              image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    if (!out.open(QIODevice::WriteOnly))
        return std::nullopt;
    // A factor of 0.8 gives quality 80; factors outside 0 to 1 are held at the nearest end.
    const int quality = std::clamp(int(std::lround(compressionFactor * 100)), 0, 100);
    if (!canvas.save(&out, "JPEG", quality) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

PhotoImport importFile(const QString &path, double maxDimension, double compressionFactor)
{
    PhotoImport result;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        result.failure = PhotoImport::Failure::unreadable;
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        result.failure = PhotoImport::Failure::unreadable;
        return result;
    }
    bool tooLarge = false;
    result.jpeg = downscaledJPEG(bytes, maxDimension, compressionFactor, &tooLarge);
    if (!result.jpeg)
        result.failure = tooLarge ? PhotoImport::Failure::tooLarge : PhotoImport::Failure::unreadable;
    return result;
}

} // namespace PhotoEncoding
