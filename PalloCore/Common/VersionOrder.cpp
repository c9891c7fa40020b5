#include "PalloCore/Common/VersionOrder.h"

#include <QStringList>

#include <optional>

namespace {

// A decimal integer of any length: an optional sign, then digits only. Held as its sign and its
// digits without leading zeros, so that comparing needs no conversion that could overflow.
struct Integer {
    bool negative = false;
    QStringView magnitude; // no leading zero; empty for zero
};

std::optional<Integer> integer(QStringView part)
{
    Integer value;
    if (part.startsWith(u'+') || part.startsWith(u'-')) {
        value.negative = part.front() == u'-';
        part = part.mid(1);
    }
    if (part.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : part) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    qsizetype zeros = 0;
    while (zeros < part.size() && part.at(zeros) == u'0') {
        ++zeros;
    }
    value.magnitude = part.mid(zeros);
    if (value.magnitude.isEmpty()) {
        value.negative = false; // "-0" is zero
    }
    return value;
}

// <0, 0 or >0 as `m` is below, equal to or above `n`.
int compareIntegers(const Integer &m, const Integer &n)
{
    if (m.negative != n.negative) {
        return m.negative ? -1 : 1;
    }
    // Same sign: the longer magnitude is the larger; equal lengths compare digit by digit.
    int order = 0;
    if (m.magnitude.size() != n.magnitude.size()) {
        order = m.magnitude.size() < n.magnitude.size() ? -1 : 1;
    } else {
        order = m.magnitude.compare(n.magnitude, Qt::CaseSensitive);
    }
    return m.negative ? -order : order;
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
        const std::optional<Integer> m = integer(x);
        const std::optional<Integer> n = integer(y);
        int order = 0;
        if (m && n) {
            order = compareIntegers(*m, *n);
            if (order == 0) {
                continue;
            }
        } else {
            order = QString::compare(x, y, Qt::CaseSensitive);
        }
        return order < 0 ? VersionOrder::ascending : VersionOrder::descending;
    }
    return VersionOrder::same;
}
