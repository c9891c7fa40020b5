#include "PalloCore/Common/Hashing.h"

namespace Hashing {

quint64 fnv1a64(QByteArrayView bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (char byte : bytes) {
        hash ^= quint64(static_cast<unsigned char>(byte));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QString fnv1a64Hex(const QString &text)
{
    return QStringLiteral("%1").arg(fnv1a64(text.toUtf8()), 16, 16, QLatin1Char('0'));
}

} // namespace Hashing
