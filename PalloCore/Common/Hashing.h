#pragma once

#include <QByteArrayView>
#include <QString>

// FNV-1a 64-bit, the content hash of profiles and semantic-index documents and the seed of
// circle colours. Pure functions.
namespace Hashing {

quint64 fnv1a64(QByteArrayView bytes);
// FNV-1a 64 of the UTF-8 bytes of `text` (no normalisation), as 16 lowercase hex digits.
QString fnv1a64Hex(const QString &text);

} // namespace Hashing
