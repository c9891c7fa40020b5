#include "PalloCore/Common/VersionOrder.h"

#include <QStringList>

#include <optional>

namespace {

// A decimal integer: an optional sign, then digits only, within the signed 64-bit range.
std::optional<qint64> integer(const QString &part)
{
    const QStringView digits = part.startsWith(u'+') || part.startsWith(u'-') ? QStringView(part).mid(1)
                                                                                : QStringView(part);
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = part.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

VersionOrder compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'.', Qt::KeepEmptyParts);
    const QStringList right = b.split(u'.', Qt::KeepEmptyParts);
    const qsizetype count = std::max(left.size(), right.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < count; ++i) {
        const QString &x = i < left.size() ? left.at(i) : zero;
        const QString &y = i < right.size() ? right.at(i) : zero;
        if (x == y) {
            continue;
        }
        const std::optional<qint64> m = integer(x);
        const std::optional<qint64> n = integer(y);
        if (m && n) {
            if (*m == *n) {
                continue;
            }
            return *m > *n ? VersionOrder::descending : VersionOrder::ascending;
        }
        const int order = QString::compare(x, y, Qt::CaseSensitive);
        return order < 0 ? VersionOrder::ascending : VersionOrder::descending;
    }
    return VersionOrder::same;
}
