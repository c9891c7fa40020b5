#include "PalloCore/Records/QuickLink.h"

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

std::optional<QuickLink::Kind> QuickLink::kindFromRawValue(const QString &raw)
{
    for (Kind kind : allKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QList<QuickLink::Kind> QuickLink::allKinds()
{
    return {Kind::instagram, Kind::linkedin, Kind::x, Kind::custom};
}

size_t qHash(const QuickLink &link, size_t seed)
{
    return qHashMulti(seed, link.id, int(link.kind), link.title, link.url);
}
