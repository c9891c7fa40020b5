#include "PalloCore/Records/QuickLink.h"

#include <array>

QString QuickLink::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::instagram:
        return QStringLiteral("instagram");
    case Kind::linkedin:
        return QStringLiteral("linkedin");
    case Kind::x:
        return QStringLiteral("x");
    case Kind::custom:
        return QStringLiteral("custom");
    }
    return {};
}

namespace {
constexpr std::array kinds{QuickLink::Kind::instagram, QuickLink::Kind::linkedin, QuickLink::Kind::x,
                           QuickLink::Kind::custom};
} // namespace

std::optional<QuickLink::Kind> QuickLink::kindFromRawValue(QAnyStringView raw)
{
    for (Kind kind : kinds) {
        if (QAnyStringView::equal(rawValue(kind), raw))
            return kind;
    }
    return std::nullopt;
}

QList<QuickLink::Kind> QuickLink::allKinds() { return QList<Kind>(kinds.begin(), kinds.end()); }

size_t qHash(const QuickLink &link, size_t seed)
{
    return qHashMulti(seed, link.id, int(link.kind), link.title, link.url);
}
