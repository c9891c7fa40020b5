#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What importing a chosen image file gave: the JPEG to store, or why there is none.
struct PhotoImport {
    enum class Failure {
        none,
        unreadable, // the file could not be read, or it is not an image that can be decoded
        tooLarge,   // decoding would take more memory than the image reader allows
    };
    std::optional<QByteArray> jpeg;
    Failure failure = Failure::none;
};

// Re-encoding of the photos a user gives a contact. Pure functions of bytes and files, safe on any
// thread (the person page runs them on its own worker).
namespace PhotoEncoding {

// The image in `bytes` redrawn with its longest side at most `maxDimension` pixels (never
// enlarged; each side rounded half away from zero, at least 1) on white, as a JPEG of quality
// `compressionFactor` (0–1). The picture's orientation tag is applied. Nothing when the bytes are
// not an image that can be decoded; also nothing, with `tooLarge` set, when decoding it would
// exceed the image reader's allocation limit (a decompression bomb).
std::optional<QByteArray> downscaledJPEG(const QByteArray &bytes, double maxDimension, double compressionFactor,
                                         bool *tooLarge = nullptr);

// Reads the whole file at `path` and re-encodes it with downscaledJPEG().
PhotoImport importFile(const QString &path, double maxDimension, double compressionFactor);

} // namespace PhotoEncoding
