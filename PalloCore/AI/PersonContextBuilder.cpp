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
    if (!date.isValid())
        return std::nullopt;
    const QLocale english = QLocale::c();
    return english.toString(date, birthday.year ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d"));
}

QString dateText(const QDateTime &date)
{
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
    for (const std::optional<QString> &city : {record.details.hometown, record.details.currentCity}) {
        if (city && !Text::isBlank(*city))
            cities.append(Text::trimmed(*city));
    }
    if (!cities.isEmpty())
        context.cities = cities.join(QStringLiteral(" \u2192 "));

    if (record.birthday)
        context.birthday = birthdayText(*record.birthday);
    else if (profile.person.birthday)
        context.birthday = birthdayText(*profile.person.birthday);

    if (const std::optional<QDateTime> last = record.lastContacted())
        context.lastContacted = dateText(*last);
    context.tags = record.tags;

    // What was stored before answers lost their hidden controls goes without them.
    const QString about = Text::trimmed(Text::withoutHiddenControls(record.about));
    if (!about.isEmpty())
        context.about = Text::graphemePrefix(about, aboutLimit);

    for (qsizetype i = 0; i < record.interactions.size() && i < interactionLimit; ++i) {
        const Interaction &entry = record.interactions.at(i);
        const QString line = dateText(entry.date) + u' ' + Interaction::rawValue(entry.kind) +
                             QStringLiteral(": ") + Text::withoutHiddenControls(entry.text);
        context.recentInteractions.append(Text::graphemePrefix(line, interactionLineLimit));
    }
    return context;
}

QString render(const PersonContext &context)
{
    using JsonCodec::Json;
    Json object = Json::object();
    JsonCodec::putIfPresent(object, "name", context.name);
    JsonCodec::putIfPresent(object, "role", context.role);
    JsonCodec::putIfPresent(object, "company", context.company);
    JsonCodec::putIfPresent(object, "school", context.school);
    JsonCodec::putIfPresent(object, "howWeMet", context.howWeMet);
    JsonCodec::putIfPresent(object, "mutuals", context.mutuals);
    JsonCodec::putIfPresent(object, "cities", context.cities);
    JsonCodec::putIfPresent(object, "birthday", context.birthday);
    JsonCodec::putIfPresent(object, "lastContacted", context.lastContacted);
    object["tags"] = JsonCodec::stringList(context.tags);
    JsonCodec::putIfPresent(object, "about", context.about);
    object["recentInteractions"] = JsonCodec::stringList(context.recentInteractions);
    try {
        return QString::fromUtf8(JsonCodec::dump(object, JsonCodec::Layout::pretty, true));
    } catch (const std::exception &) {
        return QStringLiteral("{}");
    }
}

} // namespace PersonContextBuilder
