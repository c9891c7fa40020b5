#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// `image` encoded in `format` ("PNG", "JPEG", …), as a file of that type holds it.
inline QByteArray encodedImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The PNG bytes of a picture of one colour, as a photo store or an address book would hand them over.
inline QByteArray pngBytes(const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return encodedImage(image, "PNG");
}
