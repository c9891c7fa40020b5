#include "PalloCore/Moments/MomentCodec.h"

#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Moments/MomentMerge.h"

#include <cmath>

// The moment file: {"pending": [<candidate>…], "suppressed": {"<identity>": "<status>"…},
// "excludedSeries": [[<alias>…]…], "lineage": [<write id>…]}, compact JSON, dates as seconds since
// 2001-01-01T00:00:00Z. Read strictly (DecodeError).

namespace {

using JsonCodec::Json;

// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 referenceOffset = 978307200;

Json dateJson(const QDateTime &date)
{
    const qint64 ms = date.toMSecsSinceEpoch() - referenceOffset * 1000;
    if (ms % 1000 == 0)
        return Json(ms / 1000);
    return Json(double(ms) / 1000.0);
}

QDateTime requireReferenceDate(const Json &value)
{
    const double seconds = JsonCodec::requireDouble(value);
    const double ms = std::round((seconds + double(referenceOffset)) * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) > 8.0e15)
        JsonCodec::dataCorrupted(QStringLiteral("date out of range"));
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

Json setJson(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return JsonCodec::stringList(list);
}

QSet<QString> requireSet(const Json &value)
{
    const QStringList list = JsonCodec::requireStringList(value);
    return QSet<QString>(list.cbegin(), list.cend());
}

MomentStatus requireStatus(const Json &value)
{
    const QString raw = JsonCodec::requireString(value);
    const std::optional<MomentStatus> status = momentStatusFromRawValue(raw);
    if (!status)
        JsonCodec::dataCorrupted(QStringLiteral("unknown status \"%1\"").arg(raw));
    return *status;
}

Json candidateJson(const MomentCandidate &c)
{
    Json object = Json::object();
    object["id"] = JsonCodec::string(c.id);
    object["aliases"] = setJson(c.aliases);
    object["calendarID"] = JsonCodec::string(c.calendarID);
    object["profileID"] = JsonCodec::string(c.profileID);
    object["eventTitle"] = JsonCodec::string(c.eventTitle);
    object["startDate"] = dateJson(c.startDate);
    object["endDate"] = dateJson(c.endDate);
    object["createdAt"] = dateJson(c.createdAt);
    object["expiresAt"] = dateJson(c.expiresAt);
    JsonCodec::putIfPresent(object, "seriesHash", c.seriesHash);
    object["seriesAliases"] = setJson(c.seriesAliases);
    object["status"] = JsonCodec::string(rawValue(c.status));
    return object;
}

MomentCandidate requireCandidate(const Json &value)
{
    using JsonCodec::required;
    JsonCodec::requireObject(value);
    MomentCandidate c;
    c.id = required(value, "id", JsonCodec::requireString);
    c.aliases = required(value, "aliases", requireSet);
    c.calendarID = required(value, "calendarID", JsonCodec::requireString);
    c.profileID = required(value, "profileID", JsonCodec::requireString);
    c.eventTitle = required(value, "eventTitle", JsonCodec::requireString);
    c.startDate = required(value, "startDate", requireReferenceDate);
    c.endDate = required(value, "endDate", requireReferenceDate);
    c.createdAt = required(value, "createdAt", requireReferenceDate);
    c.expiresAt = required(value, "expiresAt", requireReferenceDate);
    c.seriesHash = JsonCodec::optional(value, "seriesHash", JsonCodec::requireString);
    c.seriesAliases = required(value, "seriesAliases", requireSet);
    c.status = required(value, "status", requireStatus);
    return c;
}

MomentStore::State decodeState(const Json &root)
{
    using JsonCodec::required;
    JsonCodec::requireObject(root);
    MomentStore::State state;
    state.pending = required(root, "pending", [](const Json &value) {
        return JsonCodec::requireArrayOf(value, requireCandidate);
    });
    state.suppressed = required(root, "suppressed", [](const Json &value) {
        JsonCodec::requireObject(value);
        QHash<QString, MomentStatus> map;
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            map.insert(JsonCodec::text(it.key()),
                       JsonCodec::inKey(it.key(), [&] { return requireStatus(it.value()); }));
        }
        return map;
    });
    state.excludedSeries = required(root, "excludedSeries", [](const Json &value) {
        return JsonCodec::requireArrayOf(value, requireSet);
    });
    return state;
}

} // namespace

QByteArray MomentStore::encode(const State &state, const QStringList &lineage)
{
    Json pending = Json::array();
    for (const MomentCandidate &candidate : state.pending)
        pending.push_back(candidateJson(candidate));
    Json suppressed = Json::object();
    for (auto it = state.suppressed.cbegin(); it != state.suppressed.cend(); ++it)
        suppressed[it.key().toStdString()] = JsonCodec::string(rawValue(it.value()));
    Json excluded = Json::array();
    for (const QSet<QString> &series : state.excludedSeries)
        excluded.push_back(setJson(series));
    Json root = Json::object();
    root["pending"] = std::move(pending);
    root["suppressed"] = std::move(suppressed);
    root["excludedSeries"] = std::move(excluded);
    if (!lineage.isEmpty())
        root["lineage"] = JsonCodec::stringList(lineage);
    return JsonCodec::dump(root);
}

QStringList MomentStore::decodeLineage(const QByteArray &bytes)
{
    try {
        const Json root = JsonCodec::parse(bytes);
        if (const auto lineage = root.find("lineage"); root.is_object() && lineage != root.end())
            return JsonCodec::requireStringList(*lineage);
    } catch (const DecodeError &) {
        // A lineage that can't be read says nothing of the file's history: none.
    }
    return {};
}


MomentStore::State MomentStore::decode(const QByteArray &bytes) { return decodeState(JsonCodec::parse(bytes)); }

// The recovery file: {"base": <the state as the file last held it>, "changes": <that state with
// what was changed since>}, each without what the two hold alike.
QByteArray MomentCodec::encodeKept(const MomentStore::State &base, const MomentStore::State &changes)
{
    const auto [before, after] = MomentMerge::differing(base, changes);
    Json root = Json::object();
    root["base"] = JsonCodec::parse(MomentStore::encode(before));
    root["changes"] = JsonCodec::parse(MomentStore::encode(after));
    return JsonCodec::dump(root);
}

std::pair<MomentStore::State, MomentStore::State> MomentCodec::decodeKept(const QByteArray &bytes)
{
    const Json root = JsonCodec::parse(bytes);
    JsonCodec::requireObject(root);
    return {JsonCodec::required(root, "base", decodeState), JsonCodec::required(root, "changes", decodeState)};
}

