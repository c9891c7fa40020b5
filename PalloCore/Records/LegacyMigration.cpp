/*
 * Turns a JSON document of the first format into a map of PalloRecord values. looksLikeLegacy()
 * recognises such a document; migrate() walks its entries, decodes each into the Legacy structs,
 * and convert() builds the record from them. One Drops object goes through the decoding of an
 * entry and gathers a message for each value of the wrong type, so that such a value costs only
 * itself. Dates that can't be placed in a field of the record end up as lines of its `about` text,
 * next to the notes and custom fields.
 */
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
    // U+1F600 is stored as surrogates starting with D83D, so by code units it would sort before
    // U+FF5E; as code points it sorts after.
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

// An empty optional means absent, null or unreadable alike; only the messages in Drops tell the
// last case apart.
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

// `plainNote` and `updatedAt` stand beside `palloData`, so they survive when that is absent or
// unreadable.
struct LegacyRecord {
    std::optional<LegacyPalloData> palloData;
    std::optional<QString> plainNote;
    std::optional<QString> updatedAt;
};

// The values of one entry that cannot be read as their type. Each is left out of the migrated
// record, the rest of the entry is migrated, and the value is noted with its path (the original
// stays in the first-format backup).
class Drops {
public:
    // The path begins with the entry's name, so a noted value can be traced to its entry.
    explicit Drops(const QString &entry) : m_path{entry} {}

    // The member `key` of `object` (an object) read with `read`; nothing when it is absent or null,
    // and nothing, noted, when `read` throws. Values noted inside `read` carry `key` in their path.
    template <typename F>
    auto optional(const Json &object, const char *key, F &&read) -> std::optional<decltype(read(object))>
    {
        const Json *value = JsonCodec::member(object, key);
        if (!value) {
            return std::nullopt;
        }
        // Pushed before `read` runs, so that notes made inside it include this key. It is taken
        // off after the catch, which keeps the path balanced whether or not the value could be
        // read.
        m_path.append(QString::fromLatin1(key));
        std::optional<decltype(read(object))> result;
        try {
            result = read(*value);
        } catch (const DecodeError &error) {
            note(error);
        }
        m_path.removeLast();
        return result;
    }

    // Notes `error`, whose path is relative to the value being read.
    void note(const DecodeError &error)
    {
        // nested() puts one level around the path, so the loop goes from the innermost key
        // outwards: an error at [2] gets `tags`, then `palloData`, then the entry's name.
        DecodeError located = error;
        for (qsizetype i = m_path.size() - 1; i >= 0; --i) {
            located = located.nested(m_path.at(i));
        }
        m_messages.append(located.message());
    }

    const QStringList &messages() const { return m_messages; }

private:
    QStringList m_path;
    QStringList m_messages;
};

std::optional<QString> text(Drops &drops, const Json &object, const char *key)
{
    return drops.optional(object, key, [](const Json &value) { return JsonCodec::requireString(value); });
}

// The texts of a list; an element of another type is left out.
QStringList stringList(Drops &drops, const Json &value)
{
    // A value that isn't an array throws out of this function; the Drops::optional() call around
    // it notes that and leaves out the whole list.
    JsonCodec::requireArray(value);
    QStringList result;
    qsizetype index = 0;
    for (const Json &element : value) {
        try {
            result.append(JsonCodec::requireString(element));
        } catch (const DecodeError &error) {
            // The index counts the elements left out as well, so it is the position in the source:
            // ["a", 5, "b"] gives a and b and notes [1].
            drops.note(error.nested(QStringLiteral("[%1]").arg(index)));
        }
        ++index;
    }
    return result;
}

// The text members of an object; a member of another type is left out.
QMap<QString, QString> stringDictionary(Drops &drops, const Json &value)
{
    JsonCodec::requireObject(value);
    QMap<QString, QString> result;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = JsonCodec::text(it.key());
        try {
            result.insert(key, JsonCodec::requireString(it.value()));
        } catch (const DecodeError &error) {
            // Noted under the member's own name; the members read before and after it are kept.
            drops.note(error.nested(key));
        }
    }
    return result;
}

LegacyMetadata decodeMetadata(Drops &drops, const Json &value)
{
    JsonCodec::requireObject(value);
    LegacyMetadata m;
    m.schoolName = text(drops, value, "schoolName");
    m.majorOrProgram = text(drops, value, "majorOrProgram");
    m.graduationYear = text(drops, value, "graduationYear");
    m.jobTitle = text(drops, value, "jobTitle");
    m.teamOrDepartment = text(drops, value, "teamOrDepartment");
    m.workLocation = text(drops, value, "workLocation");
    m.hometown = text(drops, value, "hometown");
    m.currentCity = text(drops, value, "currentCity");
    m.howWeMet = text(drops, value, "howWeMet");
    m.mutualConnections = text(drops, value, "mutualConnections");
    m.email = text(drops, value, "email");
    return m;
}

// ("version" is not read: nothing depends on it.)
LegacyPalloData decodePalloData(Drops &drops, const Json &value)
{
    JsonCodec::requireObject(value);
    LegacyPalloData d;
    // The lambda passes on the same `drops`, so the path and the messages of nested values stay in
    // one place.
    d.tags = drops.optional(value, "tags", [&](const Json &v) { return stringList(drops, v); });
    d.lastContacted = text(drops, value, "lastContacted");
    d.birthday = text(drops, value, "birthday");
    d.company = text(drops, value, "company");
    d.metadata = drops.optional(value, "metadata", [&](const Json &v) { return decodeMetadata(drops, v); });
    d.customFields =
        drops.optional(value, "customFields", [&](const Json &v) { return stringDictionary(drops, v); });
    d.socialLinks =
        drops.optional(value, "socialLinks", [&](const Json &v) { return stringDictionary(drops, v); });
    d.quickActions = drops.optional(value, "quickActions", [&](const Json &v) {
        // If this throws, both templates are lost together; a wrong type in just one of them is
        // handled by text() and leaves the other.
        JsonCodec::requireObject(v);
        return LegacyQuickActions{text(drops, v, "findMyURL"), text(drops, v, "gmailComposeURLTemplate")};
    });
    d.notes = text(drops, value, "notes");
    d.iMessageHandle = text(drops, value, "iMessageHandle");
    return d;
}

// `value` is an object.
LegacyRecord decodeEntry(Drops &drops, const Json &value)
{
    LegacyRecord r;
    r.palloData =
        drops.optional(value, "palloData", [&](const Json &v) { return decodePalloData(drops, v); });
    r.plainNote = text(drops, value, "plainNote");
    r.updatedAt = text(drops, value, "updatedAt");
    return r;
}

void appendLine(const std::optional<QString> &line, QStringList &lines)
{
    // Empty text is left out so that the joined `about` has no blank paragraph.
    if (line && !line->isEmpty()) {
        lines.append(*line);
    }
}

// The company comes from the entry's data itself and the other fields from its metadata, so a
// company is kept even without metadata.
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
    // An entry without readable `palloData` is converted from empty defaults, and its plain note
    // and update time are still carried over.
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

    // The order is fixed: notes, plain note, custom fields by name, then a birthday and a last
    // contact that couldn't be read as days.
    QStringList lines;
    appendLine(data.notes, lines);
    appendLine(entry.plainNote, lines);
    if (data.customFields) {
        const QStringList names = sortedByCodePoint(data.customFields->keys());
        for (const QString &name : names) {
            // Added without appendLine(), so a custom field with an empty value still leaves its
            // name in the text.
            lines.append(name + QStringLiteral(": ") + data.customFields->value(name));
        }
    }
    if (data.birthday && !data.birthday->isEmpty()) {
        // "1990-05-17" and "05/17" fill the birthday, the second without a year; "May 17" becomes
        // the line "Birthday: May 17".
        if (const auto day = parseDay(*data.birthday)) {
            record.birthday = DateComponents{day->year, day->month, day->day};
        } else {
            lines.append(QStringLiteral("Birthday: ") + *data.birthday);
        }
    }
    if (data.lastContacted && !data.lastContacted->isEmpty()) {
        // Stays empty in two cases: the text isn't a day, or noonUTC() finds no date for it.
        // Either way the text itself is kept as a line.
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
    // Joined only here, because the two dates above may still add lines.
    record.about = lines.join(QStringLiteral("\n\n"));

    std::optional<QDateTime> updatedAt;
    if (entry.updatedAt) {
        updatedAt = Text::parseIsoDate(*entry.updatedAt);
    }
    // `now` stands in when the entry has no update time to use.
    record.updatedAt = Text::wholeSeconds(updatedAt.value_or(now));
    return record;
}

// A parse error and a bare scalar both give nothing, so callers have one failure to test. Arrays
// pass, and the callers check for an object themselves.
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
    // Each character is checked because toLongLong() alone would also take a sign or spaces, as in
    // "other_-1".
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    // Digits alone can still overflow: "other_9223372036854775808" is refused here, and
    // quickLinks() then treats it like any other name.
    if (!ok) {
        return std::nullopt;
    }
    return number;
}

} // namespace

// One entry with `palloData` is enough, but a top-level "schema" member rules the document out.
// Bytes that don't parse, and an empty object, give false.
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

// Throws only when the document as a whole isn't a JSON object; trouble inside an entry is counted
// or noted instead. `report` may be null.
RecordCodec::RecordMap migrate(const QByteArray &bytes, const QDateTime &now, Report *report)
{
    const std::optional<Json> root = parseContainer(bytes);
    if (!root || !root->is_object()) {
        throw PalloError::storeCorrupt();
    }
    RecordCodec::RecordMap result;
    // Filled locally and moved to `report` at the end, so the caller's report isn't touched when
    // this throws.
    Report found;
    for (auto it = root->begin(); it != root->end(); ++it) {
        const Json &value = it.value();
        if (!value.is_object()) {
            continue; // not an entry
        }
        const auto contactID = value.find("contactID");
        // The type is tested before get_ref(), which throws on a value that isn't a string. The
        // contact ID only decides whether the entry counts; the result is keyed by the member's
        // name. Values that aren't objects were passed over above without being counted as
        // skipped.
        if (contactID == value.end() || !contactID->is_string() ||
            contactID->get_ref<const std::string &>().empty()) {
            ++found.skipped;
            continue;
        }
        const QString name = JsonCodec::text(it.key());
        // A new one for each entry, so its paths start from this name and its messages are
        // appended once.
        Drops drops(name);
        result.insert(name, convert(decodeEntry(drops, value), now));
        found.dropped.append(drops.messages());
    }
    if (report) {
        *report = std::move(found);
    }
    return result;
}

// Reads a day with or without a year; surrounding space is ignored, and anything that isn't a real
// calendar day gives nothing.
std::optional<Day> parseDay(const QString &text)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The back reference asks for the same separator twice: "2020-01-02" and "2020/01/02" match,
    // "2020-01/02" doesn't.
    static const QRegularExpression withYear(QStringLiteral("^([0-9]{4})([-/])([0-9]{2})\\2([0-9]{2})$"));
    static const QRegularExpression withoutYear(QStringLiteral("^([0-9]{2})[-/]([0-9]{2})$"));
    if (const auto match = withYear.match(trimmed); match.hasMatch()) {
        const int year = match.captured(1).toInt();
        const int month = match.captured(3).toInt();
        const int day = match.captured(4).toInt();
        // The pattern checks only digits, so this is what refuses 2023-02-29 or month 13.
        if (!QDate::isValid(year, month, day)) {
            return std::nullopt;
        }
        return Day{year, month, day};
    }
    // The month comes first: "03/04" is 4 March.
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

// Gives noon UTC on the day. A given year is used as it is, even if that lies after `now`; without
// one, the latest such noon not after `now` is sought in this year and the one before.
std::optional<QDateTime> noonUTC(std::optional<int> year, int month, int day, const QDateTime &now)
{
    // The year and the comparison both use UTC, since a local date near New Year may fall in
    // another year.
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
    // With `now` at 09:00 UTC on 10 March 2024, 5 March gives 2024 and 20 March gives 2023. 10
    // March gives 2023 too, as its noon is still to come.
    if (thisYear && *thisYear <= nowUtc) {
        return thisYear;
    }
    // Still to come this year (or no such day this year): the last contact was the year before.
    if (auto lastYear = at(nowUtc.date().year() - 1)) {
        return lastYear;
    }
    // Reached for 29 February when neither year is a leap year, such as in 2026; convert() then
    // keeps the text.
    return std::nullopt;
}

// The normalized name serves as the ID. Names that normalize to the same key give one ID, at the
// place of the first, and names that normalize to nothing are left out.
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

// Builds the links in three passes: one for each known kind, then the numbered "other_" names,
// then the rest. `used` carries the names already taken from pass to pass, so no name gives two
// links.
QList<QuickLink> quickLinks(const QMap<QString, QString> &socialLinks)
{
    QList<QuickLink> links;
    QSet<QString> used;
    const QStringList names = sortedByCodePoint(socialLinks.keys());
    const auto append = [&links](QuickLink::Kind kind, const QString &typed) {
        // Text that gives no URL adds no link. Its name is marked as used all the same, so a later
        // pass doesn't try it again.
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
                // Only the first name of each kind, in code-point order, is taken here; a second
                // one of the same kind falls through to the later passes and becomes a custom
                // link.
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
    // Sorted by number, so "other_2" comes before "other_10", which code-point order would
    // reverse. Being stable, the sort leaves "other_01" before "other_1", equal in number, as the
    // names were.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[number, name] : numbered) {
        // Without this the last pass would add the numbered links a second time.
        used.insert(name);
        append(QuickLink::Kind::custom, socialLinks.value(name));
    }

    // What is left follows in code-point order, so the same input gives the same order of links.
    for (const QString &name : names) {
        if (!used.contains(name)) {
            append(QuickLink::Kind::custom, socialLinks.value(name));
        }
    }
    return links;
}

} // namespace LegacyMigration
