/*
 * Reduces a stored profile to the few facts a prompt carries, then writes them as JSON. build()
 * selects and shortens the fields, with birthdayText() and dateText() turning dates into text;
 * render() needs only the resulting context, not the profile. Hidden controls are removed from the
 * notes and timeline text before they are cut, so they use up none of the limit, and render()
 * removes them again from every value, which covers the fields build() copies unchanged.
 */
#include "PalloCore/AI/PersonContextBuilder.h"

#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/Profile.h"

#include <QDate>
#include <QLocale>
#include <QTimeZone>

namespace PersonContextBuilder {

std::optional<QString> birthdayText(const DateComponents &birthday)
{
    if (!birthday.month || !birthday.day)
        return std::nullopt;
    // Without a year, a leap year stands in so that February 29 stays a day.
    const QDate date(birthday.year.value_or(2000), *birthday.month, *birthday.day);
    // February 29, 1990 ends here, while February 29 without a year passes.
    if (!date.isValid())
        return std::nullopt;
    // The C locale keeps month names in English whatever the user's language.
    const QLocale english = QLocale::c();
    return english.toString(date, birthday.year ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d"));
}

QString dateText(const QDateTime &date)
{
    // The day can differ from the local one: 23:30 on March 5 at UTC-5 gives March 6.
    return QLocale::c().toString(date.toTimeZone(QTimeZone::utc()).date(), QStringLiteral("yyyy-MM-dd"));
}

PersonContext build(const Profile &profile, const QDateTime &now, qsizetype aboutLimit,
                    qsizetype interactionLimit)
{
    Q_UNUSED(now)
    const PalloRecord &record = profile.record;
    PersonContext context;
    context.name = profile.displayName();
    context.role = profile.roleLine();
    context.company = profile.company();
    context.school = profile.schoolLine();
    context.howWeMet = record.details.howWeMet;
    context.mutuals = record.details.mutuals;

    QStringList cities;
    // Hometown comes first, so the arrow points to the current city; one city alone stands without
    // an arrow.
    for (const CompactOptional<QString> *city : {&record.details.hometown, &record.details.currentCity}) {
        if (*city && !Text::isBlank(**city))
            cities.append(Text::trimmed(**city));
    }
    if (!cities.isEmpty())
        context.cities = cities.join(QStringLiteral(" \u2192 "));

    // The record's birthday wins even when birthdayText() gives nothing for it; the person's own
    // is read only when the record has none.
    if (record.birthday)
        context.birthday = birthdayText(*record.birthday);
    else if (profile.person->birthday)
        context.birthday = birthdayText(*profile.person->birthday);

    if (const std::optional<QDateTime> last = record.lastContacted())
        context.lastContacted = dateText(*last);
    context.tags = record.tags;

    // What was stored before answers lost their hidden controls goes without them.
    const QString about = Text::trimmed(Text::withoutHiddenControls(record.about));
    if (!about.isEmpty())
        context.about = Text::graphemePrefix(about, aboutLimit);

    // Entries are taken from the front in stored order, without sorting, so that order decides
    // which ones count as recent. A limit of zero gives none.
    for (qsizetype i = 0; i < record.interactions.size() && i < interactionLimit; ++i) {
        const Interaction &entry = record.interactions.at(i);
        const QString line = dateText(entry.date) + u' ' + Interaction::rawValue(entry.kind) +
                             QStringLiteral(": ") + Text::withoutHiddenControls(entry.text);
        // The cut covers the whole line, so the date, the kind and the separators count toward the
        // limit too.
        context.recentInteractions.append(Text::graphemePrefix(line, interactionLineLimit));
    }
    return context;
}

QString render(const PersonContext &context)
{
    using JsonCodec::Json;
    // JSON writes a control as an escape of plain letters, which the request writer passes on and
    // the model reads as the control: the values go without hidden controls.
    const auto put = [](Json &object, const char *key, const std::optional<QString> &value) {
        // A missing value is passed on as missing, not as an empty string.
        JsonCodec::putIfPresent(object, key,
                                value ? std::optional<QString>(Text::withoutHiddenControls(*value)) : std::nullopt);
    };
    const auto list = [](const QStringList &values) {
        QStringList clean;
        clean.reserve(values.size());
        for (const QString &value : values)
            clean.append(Text::withoutHiddenControls(value));
        return JsonCodec::stringList(clean);
    };
    Json object = Json::object();
    put(object, "name", context.name);
    put(object, "role", context.role);
    put(object, "company", context.company);
    put(object, "school", context.school);
    put(object, "howWeMet", context.howWeMet);
    put(object, "mutuals", context.mutuals);
    put(object, "cities", context.cities);
    put(object, "birthday", context.birthday);
    put(object, "lastContacted", context.lastContacted);
    object["tags"] = list(context.tags);
    put(object, "about", context.about);
    object["recentInteractions"] = list(context.recentInteractions);
    // If writing fails, the prompt still gets a valid, empty JSON object, and the caller is not
    // told.
    try {
        return QString::fromUtf8(JsonCodec::dump(object, JsonCodec::Layout::pretty, true));
    } catch (const std::exception &) {
        return QStringLiteral("{}");
    }
}

} // namespace PersonContextBuilder
