#include "PalloCore/Records/Profile.h"

#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/MemoryContextBuilder.h"

namespace {

// The value when it is present and not blank, as stored.
std::optional<QString> ifCounts(const std::optional<QString> &text)
{
    return Text::counts(text) ? text : std::nullopt;
}

constexpr qsizetype hashedInteractions = 5;

} // namespace

QString Profile::displayName() const { return person->displayName(); }

std::optional<QString> Profile::primaryPhone() const { return person->primaryPhone(); }

std::optional<QString> Profile::company() const
{
    if (auto value = ifCounts(record->details.company))
        return value;
    return ifCounts(person->organization);
}

std::optional<QString> Profile::jobTitle() const
{
    if (auto value = ifCounts(record->details.jobTitle))
        return value;
    return ifCounts(person->jobTitle);
}

std::optional<QString> Profile::roleLine() const
{
    const std::optional<QString> job = jobTitle();
    const std::optional<QString> company = this->company();
    if (job && company)
        return *job + QStringLiteral(" @ ") + *company;
    if (job)
        return job;
    return company;
}

std::optional<QString> Profile::schoolLine() const
{
    const std::optional<QString> school = ifCounts(record->details.school);
    const std::optional<QString> year = ifCounts(record->details.graduationYear);
    if (school && year)
        return *school + QStringLiteral(" \u00B7 Class of ") + *year;
    if (school)
        return school;
    if (year)
        return QStringLiteral("Class of ") + *year;
    return std::nullopt;
}

std::optional<QString> Profile::email() const
{
    if (auto value = ifCounts(record->details.email))
        return value;
    return person->primaryEmail();
}

std::optional<QString> Profile::messagesHandle() const
{
    if (auto value = ifCounts(record->messageHandle))
        return value;
    if (auto phone = person->primaryPhone())
        return phone;
    return email();
}

std::optional<QString> Profile::subtitle() const
{
    if (jobTitle() || company())
        return roleLine();
    if (auto line = schoolLine())
        return line;
    if (auto address = email())
        return address;
    return person->primaryPhone();
}

std::optional<DateComponents> Profile::birthday() const
{
    return record->birthday ? std::optional<DateComponents>(record->birthday)
                            : std::optional<DateComponents>(person->birthday);
}

std::optional<QDateTime> Profile::lastContacted() const { return record->lastContacted(); }

QString Profile::contentHashText() const
{
    const Details &details = record->details;
    const std::optional<QString> values[] = {
        displayName(),
        person->nickname,
        jobTitle(),
        company(),
        details.school,
        details.major,
        record->tags.isEmpty() ? std::nullopt : std::optional<QString>(record->tags.join(u' ')),
        details.howWeMet,
        details.mutuals,
        details.hometown,
        details.currentCity,
        email(),
        person->primaryPhone(),
        record->about,
        MemoryContextBuilder::memoryTexts(*this).join(u'\n'),
    };
    QStringList counted;
    for (const std::optional<QString> &value : values) {
        if (Text::counts(value))
            counted.append(*value);
    }
    const QString profileText = Text::lowercased(counted.join(u' '));

    QStringList lines;
    const qsizetype count = std::min(hashedInteractions, record->interactions.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Interaction &entry = record->interactions.at(i);
        // Whole seconds, as the records file keeps them, so the hash survives a restart even for
        // an entry whose date was set without truncation.
        lines.append(Text::uuidText(entry.id) + u'|' +
                     Text::secondsSince1970Text(Text::wholeSeconds(entry.date)) + u'|' +
                     Interaction::rawValue(entry.kind) + u'|' + entry.text);
    }

    return profileText + u'|' + record->tags.join(u',') + u'|' + record->about + u'|' + lines.join(u'\n');
}

QString Profile::contentHash() const { return Hashing::fnv1a64Hex(contentHashText()); }
