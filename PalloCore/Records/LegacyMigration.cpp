#include "PalloCore/Records/LegacyMigration.h"

#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/QuickLinkPolicy.h"
#include "PalloCore/Records/Tag.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

using JsonCodec::Json;

namespace LegacyMigration {
namespace {

// Code-point order (UTF-16 code-unit order differs for characters above U+FFFF).
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

QStringList sortedByCodePoint(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), codePointLess);
    return names;
}

struct LegacyMetadata {
    std::optional<QString> schoolName, majorOrProgram, graduationYear, jobTitle, teamOrDepartment,
        workLocation, hometown, currentCity, howWeMet, mutualConnections, email;
};

struct LegacyQuickActions {
    std::optional<QString> findMyURL;
    std::optional<QString> gmailComposeURLTemplate;
};

struct LegacyPalloData {
    std::optional<QStringList> tags;
    std::optional<QString> lastContacted;
    std::optional<QString> birthday;
    std::optional<QString> company;
    std::optional<LegacyMetadata> metadata;
    std::optional<QMap<QString, QString>> customFields;
    std::optional<QMap<QString, QString>> socialLinks;
    std::optional<LegacyQuickActions> quickActions;
    std::optional<QString> notes;
    std::optional<QString> iMessageHandle;
};

struct LegacyRecord {
    std::optional<LegacyPalloData> palloData;
    std::optional<QString> plainNote;
    std::optional<QString> updatedAt;
};

std::optional<QString> text(const Json &object, const char *key)
{
    return JsonCodec::optional(object, key,
                               [](const Json &value) { return JsonCodec::requireString(value); });
}

QMap<QString, QString> stringDictionary(const Json &value)
{
    JsonCodec::requireObject(value);
    QMap<QString, QString> result;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = JsonCodec::text(it.key());
        result.insert(key, JsonCodec::inKey(it.key(), [&] { return JsonCodec::requireString(it.value()); }));
    }
    return result;
}

LegacyMetadata decodeMetadata(const Json &value)
{
    JsonCodec::requireObject(value);
    LegacyMetadata m;
    m.schoolName = text(value, "schoolName");
    m.majorOrProgram = text(value, "majorOrProgram");
    m.graduationYear = text(value, "graduationYear");
    m.jobTitle = text(value, "jobTitle");
    m.teamOrDepartment = text(value, "teamOrDepartment");
    m.workLocation = text(value, "workLocation");
    m.hometown = text(value, "hometown");
    m.currentCity = text(value, "currentCity");
    m.howWeMet = text(value, "howWeMet");
    m.mutualConnections = text(value, "mutualConnections");
    m.email = text(value, "email");
    return m;
}

LegacyPalloData decodePalloData(const Json &value)
{
    JsonCodec::requireObject(value);
    LegacyPalloData d;
    JsonCodec::optional(value, "version", [](const Json &v) { return JsonCodec::requireInt(v); });
    d.tags =
        JsonCodec::optional(value, "tags", [](const Json &v) { return JsonCodec::requireStringList(v); });
    d.lastContacted = text(value, "lastContacted");
    d.birthday = text(value, "birthday");
    d.company = text(value, "company");
    d.metadata = JsonCodec::optional(value, "metadata", decodeMetadata);
    d.customFields = JsonCodec::optional(value, "customFields", stringDictionary);
    d.socialLinks = JsonCodec::optional(value, "socialLinks", stringDictionary);
    d.quickActions = JsonCodec::optional(value, "quickActions", [](const Json &v) {
        JsonCodec::requireObject(v);
        return LegacyQuickActions{text(v, "findMyURL"), text(v, "gmailComposeURLTemplate")};
    });
    d.notes = text(value, "notes");
    d.iMessageHandle = text(value, "iMessageHandle");
    return d;
}

LegacyRecord decodeEntry(const Json &value)
{
    JsonCodec::requireObject(value);
    LegacyRecord r;
    text(value, "contactID");
    r.palloData = JsonCodec::optional(value, "palloData", decodePalloData);
    r.plainNote = text(value, "plainNote");
    r.updatedAt = text(value, "updatedAt");
    return r;
}

void appendLine(const std::optional<QString> &line, QStringList &lines)
{
    if (line && !line->isEmpty()) {
        lines.append(*line);
    }
}

Details details(const std::optional<QString> &company, const std::optional<LegacyMetadata> &metadata)
{
    Details d;
    d.company = company;
    if (metadata) {
        d.school = metadata->schoolName;
        d.major = metadata->majorOrProgram;
        d.graduationYear = metadata->graduationYear;
        d.jobTitle = metadata->jobTitle;
        d.team = metadata->teamOrDepartment;
        d.workLocation = metadata->workLocation;
        d.hometown = metadata->hometown;
        d.currentCity = metadata->currentCity;
        d.howWeMet = metadata->howWeMet;
        d.mutuals = metadata->mutualConnections;
        d.email = metadata->email;
    }
    return d;
}

PalloRecord convert(const LegacyRecord &entry, const QDateTime &now)
{
    const LegacyPalloData data = entry.palloData.value_or(LegacyPalloData{});
    PalloRecord record(now);
    record.schema = PalloRecord::currentSchema;
    record.tags = tagIDs(data.tags.value_or(QStringList{}));
    record.links = quickLinks(data.socialLinks.value_or(QMap<QString, QString>{}));
    record.details = details(data.company, data.metadata);
    record.messageHandle = data.iMessageHandle;
    if (data.quickActions) {
        record.findMyURL = data.quickActions->findMyURL;
        record.gmailTemplate = data.quickActions->gmailComposeURLTemplate;
    }

    QStringList lines;
    appendLine(data.notes, lines);
    appendLine(entry.plainNote, lines);
    if (data.customFields) {
        const QStringList names = sortedByCodePoint(data.customFields->keys());
        for (const QString &name : names) {
            lines.append(name + QStringLiteral(": ") + data.customFields->value(name));
        }
    }
    if (data.birthday && !data.birthday->isEmpty()) {
        if (const auto day = parseDay(*data.birthday)) {
            record.birthday = DateComponents{day->year, day->month, day->day};
        } else {
            lines.append(QStringLiteral("Birthday: ") + *data.birthday);
        }
    }
    if (data.lastContacted && !data.lastContacted->isEmpty()) {
        std::optional<QDateTime> when;
        if (const auto day = parseDay(*data.lastContacted)) {
            when = noonUTC(day->year, day->month, day->day, now);
        }
        if (when) {
            record.insertInteraction(Interaction(QUuid::createUuid(), *when, Interaction::Kind::other,
                                                 QStringLiteral("Last contacted (migrated)"),
                                                 Interaction::Source::user()));
        } else {
            lines.append(QStringLiteral("Last contacted: ") + *data.lastContacted);
        }
    }
    record.about = lines.join(QStringLiteral("\n\n"));

    std::optional<QDateTime> updatedAt;
    if (entry.updatedAt) {
        updatedAt = Text::parseIsoDate(*entry.updatedAt);
    }
    record.updatedAt = Text::wholeSeconds(updatedAt.value_or(now));
    return record;
}

std::optional<Json> parseContainer(const QByteArray &bytes)
{
    try {
        Json value = JsonCodec::parse(bytes);
        if (!value.is_object() && !value.is_array()) {
            return std::nullopt;
        }
        return value;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

// "other_" followed by digits that fit a signed 64-bit integer.
std::optional<qint64> otherNumber(const QString &name)
{
    static const QString prefix = QStringLiteral("other_");
    if (!name.startsWith(prefix) || name.size() == prefix.size()) {
        return std::nullopt;
    }
    const QStringView digits = QStringView(name).mid(prefix.size());
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return number;
}

} // namespace

bool looksLikeLegacy(const QByteArray &bytes)
{
    const std::optional<Json> root = parseContainer(bytes);
    if (!root || !root->is_object() || root->contains("schema")) {
        return false;
    }
    for (const Json &value : *root) {
        if (value.is_object() && value.contains("palloData")) {
            return true;
        }
    }
    return false;
}

RecordCodec::RecordMap migrate(const QByteArray &bytes, const QDateTime &now, int *skipped)
{
    const std::optional<Json> root = parseContainer(bytes);
    if (!root || !root->is_object()) {
        throw PalloError::storeCorrupt();
    }
    RecordCodec::RecordMap result;
    int skippedCount = 0;
    for (auto it = root->begin(); it != root->end(); ++it) {
        const Json &value = it.value();
        if (!value.is_object()) {
            continue; // not an entry
        }
        const auto contactID = value.find("contactID");
        if (contactID == value.end() || !contactID->is_string() ||
            contactID->get_ref<const std::string &>().empty()) {
            ++skippedCount;
            continue;
        }
        try {
            result.insert(JsonCodec::text(it.key()), convert(decodeEntry(value), now));
        } catch (const DecodeError &) {
            ++skippedCount;
        }
    }
    if (skipped) {
        *skipped = skippedCount;
    }
    return result;
}

std::optional<Day> parseDay(const QString &text)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression withYear(QStringLiteral("^([0-9]{4})([-/])([0-9]{2})\\2([0-9]{2})$"));
    static const QRegularExpression withoutYear(QStringLiteral("^([0-9]{2})[-/]([0-9]{2})$"));
    if (const auto match = withYear.match(trimmed); match.hasMatch()) {
        const int year = match.captured(1).toInt();
        const int month = match.captured(3).toInt();
        const int day = match.captured(4).toInt();
        if (!QDate::isValid(year, month, day)) {
            return std::nullopt;
        }
        return Day{year, month, day};
    }
    if (const auto match = withoutYear.match(trimmed); match.hasMatch()) {
        const int month = match.captured(1).toInt();
        const int day = match.captured(2).toInt();
        // Checked against a leap year: a birthday on 29 February is a real day without a year.
        if (!QDate::isValid(2000, month, day)) {
            return std::nullopt;
        }
        return Day{std::nullopt, month, day};
    }
    return std::nullopt;
}

std::optional<QDateTime> noonUTC(std::optional<int> year, int month, int day, const QDateTime &now)
{
    const QDateTime nowUtc = now.toUTC();
    const auto at = [month, day](int y) -> std::optional<QDateTime> {
        const QDate date(y, month, day);
        if (!date.isValid()) {
            return std::nullopt;
        }
        return QDateTime(date, QTime(12, 0), Qt::UTC);
    };
    if (year) {
        return at(*year);
    }
    std::optional<QDateTime> thisYear = at(nowUtc.date().year());
    if (thisYear && *thisYear <= nowUtc) {
        return thisYear;
    }
    // Still to come this year (or no such day this year): the last contact was the year before.
    if (auto lastYear = at(nowUtc.date().year() - 1)) {
        return lastYear;
    }
    return std::nullopt;
}

QStringList tagIDs(const QStringList &tags)
{
    QStringList ids;
    QSet<QString> seen;
    for (const QString &tag : tags) {
        const QString key = Tag::normalizedNameKey(tag);
        if (key.isEmpty() || seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        ids.append(key);
    }
    return ids;
}

QList<QuickLink> quickLinks(const QMap<QString, QString> &socialLinks)
{
    QList<QuickLink> links;
    QSet<QString> used;
    const QStringList names = sortedByCodePoint(socialLinks.keys());
    const auto append = [&links](QuickLink::Kind kind, const QString &typed) {
        if (const auto url = QuickLinkPolicy::normalizedURL(typed)) {
            links.append(QuickLink{QUuid::createUuid(), kind, QuickLinkPolicy::title(kind, *url), *url});
        }
    };

    for (const QuickLink::Kind kind :
         {QuickLink::Kind::instagram, QuickLink::Kind::linkedin, QuickLink::Kind::x}) {
        for (const QString &name : names) {
            if (used.contains(name)) {
                continue;
            }
            if (QuickLinkPolicy::kind(socialLinks.value(name), name) == kind) {
                used.insert(name);
                append(kind, socialLinks.value(name));
                break;
            }
        }
    }

    QList<std::pair<qint64, QString>> numbered;
    for (const QString &name : names) {
        if (used.contains(name)) {
            continue;
        }
        if (const auto number = otherNumber(name)) {
            numbered.append({*number, name});
        }
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[number, name] : numbered) {
        used.insert(name);
        append(QuickLink::Kind::custom, socialLinks.value(name));
    }

    for (const QString &name : names) {
        if (!used.contains(name)) {
            append(QuickLink::Kind::custom, socialLinks.value(name));
        }
    }
    return links;
}

} // namespace LegacyMigration
