#include "PalloPlatform/Contacts/ContactCard.h"

#include "PalloCore/Common/Text.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <libebook-contacts/libebook-contacts.h>

#include <algorithm>
#include <vector>

namespace {

// --- Reading the card's attributes ------------------------------------------------------------

bool isNamed(EVCardAttribute *attribute, const char *name)
{
    const char *own = e_vcard_attribute_get_name(attribute);
    return own && g_ascii_strcasecmp(own, name) == 0;
}

QString groupOf(EVCardAttribute *attribute)
{
    return QString::fromUtf8(e_vcard_attribute_get_group(attribute)).toLower();
}

QStringList valuesOf(EVCardAttribute *attribute)
{
    QStringList values;
    for (GList *item = e_vcard_attribute_get_values(attribute); item; item = item->next) {
        values.append(QString::fromUtf8(static_cast<const char *>(item->data)));
    }
    return values;
}

QString firstValue(EVCardAttribute *attribute)
{
    GList *values = e_vcard_attribute_get_values(attribute);
    return values ? QString::fromUtf8(static_cast<const char *>(values->data)) : QString();
}

// Every value of every parameter named `name`, in order.
QStringList paramValues(EVCardAttribute *attribute, const char *name)
{
    QStringList values;
    for (GList *item = e_vcard_attribute_get_params(attribute); item; item = item->next) {
        auto *param = static_cast<EVCardAttributeParam *>(item->data);
        const char *own = e_vcard_attribute_param_get_name(param);
        if (!own || g_ascii_strcasecmp(own, name) != 0) {
            continue;
        }
        for (GList *value = e_vcard_attribute_param_get_values(param); value; value = value->next) {
            const QString text = QString::fromUtf8(static_cast<const char *>(value->data));
            for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                values.append(piece.trimmed());
            }
        }
    }
    return values;
}

std::vector<EVCardAttribute *> attributesNamed(EVCard *card, const char *name)
{
    std::vector<EVCardAttribute *> found;
    for (GList *item = e_vcard_get_attributes(card); item; item = item->next) {
        auto *attribute = static_cast<EVCardAttribute *>(item->data);
        if (isNamed(attribute, name)) {
            found.push_back(attribute);
        }
    }
    return found;
}

EVCardAttribute *firstNamed(EVCard *card, const char *name)
{
    const auto found = attributesNamed(card, name);
    return found.empty() ? nullptr : found.front();
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

PhotoRef photoOf(EVCardAttribute *photo, qint64 maxBytes)
{
    if (!photo) {
        return {};
    }
    const QStringList encoding = paramValues(photo, "ENCODING");
    const QByteArray raw = firstValue(photo).toLatin1();
    PhotoRef ref;
    if (encoding.contains(QLatin1String("B"), Qt::CaseInsensitive) ||
        encoding.contains(QLatin1String("BASE64"), Qt::CaseInsensitive)) {
        // Four base64 characters carry three bytes: an oversized photo is never decoded.
        if (qint64(raw.size()) / 4 * 3 > maxBytes) {
            return {};
        }
        ref.data = QByteArray::fromBase64(raw);
        if (ref.data.isEmpty() || qint64(ref.data.size()) > maxBytes) {
            return {};
        }
        ref.kind = PhotoRef::Kind::inlineData;
        return ref;
    }
    // A URI (VALUE=uri, or vCard 4's default): only a local file is ever used; nothing is fetched.
    const QUrl url = QUrl::fromEncoded(raw.trimmed());
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 ||
        !url.host().isEmpty() || url.path().isEmpty()) {
        return {};
    }
    ref.kind = PhotoRef::Kind::localFile;
    ref.path = url.toLocalFile();
    return ref;
}

// The properties a person is read from, found in one pass over the card: the first of each
// single property, every address and number in order, the X-ABLabel of each group.
struct CardProperties {
    EVCardAttribute *uid = nullptr;
    EVCardAttribute *list = nullptr;
    EVCardAttribute *name = nullptr;
    EVCardAttribute *fullName = nullptr;
    EVCardAttribute *nickname = nullptr;
    EVCardAttribute *organization = nullptr;
    EVCardAttribute *title = nullptr;
    EVCardAttribute *birthday = nullptr;
    EVCardAttribute *photo = nullptr;
    std::vector<EVCardAttribute *> emails;
    std::vector<EVCardAttribute *> phones;
    QHash<QString, QString> groupLabels;

    explicit CardProperties(EVCard *card)
    {
        const std::pair<const char *, EVCardAttribute **> singles[] = {
            {EVC_UID, &uid},     {EVC_X_LIST, &list},       {EVC_N, &name},
            {EVC_FN, &fullName}, {EVC_NICKNAME, &nickname}, {EVC_ORG, &organization},
            {EVC_TITLE, &title}, {EVC_BDAY, &birthday},     {EVC_PHOTO, &photo}};
        for (GList *item = e_vcard_get_attributes(card); item; item = item->next) {
            auto *attribute = static_cast<EVCardAttribute *>(item->data);
            if (isNamed(attribute, EVC_EMAIL)) {
                emails.push_back(attribute);
            } else if (isNamed(attribute, EVC_TEL)) {
                phones.push_back(attribute);
            } else if (isNamed(attribute, "X-ABLABEL")) {
                if (const QString group = groupOf(attribute); !group.isEmpty()) {
                    groupLabels.insert(group, firstValue(attribute));
                }
            } else {
                for (const auto &[propertyName, slot] : singles) {
                    if (!*slot && isNamed(attribute, propertyName)) {
                        *slot = attribute;
                        break;
                    }
                }
            }
        }
    }
};

QList<LabeledValue> labelledValues(const std::vector<EVCardAttribute *> &attributes,
                                   const QHash<QString, QString> &groupLabels,
                                   QString (*label)(const QStringList &, const QString &))
{
    // Sized exactly (a list grown by appending keeps room for a second value): people are kept.
    QList<LabeledValue> values;
    values.reserve(qsizetype(attributes.size()));
    for (EVCardAttribute *attribute : attributes) {
        const QString value = Text::trimmed(firstValue(attribute));
        if (value.isEmpty()) {
            continue;
        }
        values.append(LabeledValue{
            label(paramValues(attribute, "TYPE"), groupLabels.value(groupOf(attribute))), value});
    }
    values.squeeze(); // when values were left out
    return values;
}

// The components a BDAY property holds, valid or not; nothing without one.
std::optional<DateComponents> storedBirthday(EVCardAttribute *birthday)
{
    if (!birthday) {
        return std::nullopt;
    }
    return ContactCard::parseBirthday(firstValue(birthday),
                                      paramValues(birthday, "X-APPLE-OMIT-YEAR").value(0));
}

// The person a card shows, without id, thumbnail and full-image flag.
Person personOf(const CardProperties &card)
{
    Person person;
    if (card.name) {
        const QStringList parts = valuesOf(card.name);
        person.familyName = parts.value(0);
        person.givenName = parts.value(1);
    }
    if (card.nickname) {
        person.nickname = firstValue(card.nickname);
    }
    if (card.organization) {
        person.organization = nonEmpty(firstValue(card.organization));
    }
    if (card.title) {
        person.jobTitle = nonEmpty(firstValue(card.title));
    }
    // A card named only by FN (no usable N) is known by that name, unless FN is just the
    // organization, which names the card anyway.
    if (card.fullName && Text::isBlank(person.givenName) && Text::isBlank(person.familyName)) {
        const QString text = firstValue(card.fullName);
        if (!Text::isBlank(text) &&
            Text::trimmed(text) != Text::trimmed(person.organization.value_or(QString()))) {
            person.givenName = text;
            person.familyName.clear();
        }
    }
    person.emails = labelledValues(card.emails, card.groupLabels, &ContactCard::emailLabel);
    person.phones = labelledValues(card.phones, card.groupLabels, &ContactCard::phoneLabel);
    person.birthday = ContactCard::validBirthday(storedBirthday(card.birthday));
    return person;
}

// --- Writing ----------------------------------------------------------------------------------

void setValues(EVCardAttribute *attribute, const QStringList &values)
{
    e_vcard_attribute_remove_values(attribute);
    for (const QString &value : values) {
        e_vcard_attribute_add_value(attribute, value.toUtf8().constData());
    }
}

EVCardAttribute *appendAttribute(EVCard *card, const char *name, const QStringList &values,
                                 const char *type = nullptr)
{
    EVCardAttribute *attribute = e_vcard_attribute_new(nullptr, name);
    setValues(attribute, values);
    if (type) {
        e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(EVC_TYPE), type);
    }
    e_vcard_append_attribute(card, attribute);
    return attribute;
}

void removeAll(EVCard *card, const char *name)
{
    for (EVCardAttribute *attribute : attributesNamed(card, name)) {
        e_vcard_remove_attribute(card, attribute);
    }
}

// Sets the single value of the first `name` property (its parameters and group stay), adds one
// when there is none, removes every one when `value` is empty.
void setSingle(EVCard *card, const char *name, const QString &value)
{
    if (value.isEmpty()) {
        removeAll(card, name);
        return;
    }
    if (EVCardAttribute *attribute = firstNamed(card, name)) {
        setValues(attribute, {value});
    } else {
        appendAttribute(card, name, {value});
    }
}

// Sets component `index` of the structured property `name`, padding it to `size` components;
// the other components stay.
void setComponents(EVCard *card, const char *name, qsizetype size,
                   const QList<std::pair<qsizetype, QString>> &parts, bool removeWhenEmpty)
{
    EVCardAttribute *attribute = firstNamed(card, name);
    QStringList values = attribute ? valuesOf(attribute) : QStringList();
    while (values.size() < size) {
        values.append(QString());
    }
    for (const auto &[index, text] : parts) {
        values[index] = text;
    }
    const bool empty =
        std::all_of(values.cbegin(), values.cend(), [](const QString &v) { return v.isEmpty(); });
    if (empty && removeWhenEmpty) {
        removeAll(card, name);
    } else if (attribute) {
        setValues(attribute, values);
    } else if (!empty) {
        appendAttribute(card, name, values);
    }
}

// The entry a person shows first: the first property whose value is not blank, else the first.
EVCardAttribute *primaryEntry(EVCard *card, const char *name)
{
    const auto entries = attributesNamed(card, name);
    for (EVCardAttribute *attribute : entries) {
        if (!Text::isBlank(firstValue(attribute))) {
            return attribute;
        }
    }
    return entries.empty() ? nullptr : entries.front();
}

bool writeFirstValue(EVCard *card, const char *name, const QString &value, const char *newType)
{
    if (value.isEmpty()) {
        return false;
    }
    if (EVCardAttribute *attribute = primaryEntry(card, name)) {
        // Compared as read: a value with white space around it or with further values is unchanged.
        if (Text::trimmed(firstValue(attribute)) == value) {
            return false;
        }
        setValues(attribute, {value});
    } else {
        appendAttribute(card, name, {value}, newType);
    }
    return true;
}

QString joinedName(const QString &given, const QString &family)
{
    QStringList parts;
    if (!given.isEmpty()) {
        parts.append(given);
    }
    if (!family.isEmpty()) {
        parts.append(family);
    }
    return parts.join(QLatin1Char(' '));
}

// Evolution's default "file as": "Family, Given".
QString fileAs(const QString &given, const QString &family, const QString &organization)
{
    if (!given.isEmpty() && !family.isEmpty()) {
        return family + QStringLiteral(", ") + given;
    }
    if (!given.isEmpty() || !family.isEmpty()) {
        return given + family;
    }
    return organization;
}

// libebook decodes a quoted-printable value when it parses a card and keeps whatever bytes come
// out, UTF-8 or not; its writer (e_vcard_to_string, also behind every save to the server) then
// reads past the end of such a value. Each value that is not UTF-8 is replaced by its repaired
// form (every invalid sequence becomes U+FFFD); valid values, parameters and groups stay as they
// are. Parsing already repairs the raw text, so parameters are always UTF-8.
void repairValues(EVCard *card)
{
    for (GList *item = e_vcard_get_attributes(card); item; item = item->next) {
        auto *attribute = static_cast<EVCardAttribute *>(item->data);
        bool valid = true;
        for (GList *value = e_vcard_attribute_get_values(attribute); value && valid; value = value->next) {
            valid = !value->data || g_utf8_validate(static_cast<const char *>(value->data), -1, nullptr);
        }
        if (valid) {
            continue;
        }
        std::vector<gchar *> repaired;
        for (GList *value = e_vcard_attribute_get_values(attribute); value; value = value->next) {
            const auto *text = static_cast<const char *>(value->data);
            repaired.push_back(text ? g_utf8_make_valid(text, -1) : nullptr);
        }
        e_vcard_attribute_remove_values(attribute);
        for (gchar *value : repaired) {
            e_vcard_attribute_add_value(attribute, value);
            g_free(value);
        }
    }
}

std::optional<int> inRange(std::optional<int> value, int low, int high)
{
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

} // namespace

namespace ContactCard {

std::optional<DateComponents> parseBirthday(const QString &text, const QString &omitYear)
{
    QString date = text.trimmed();
    if (const qsizetype time = date.indexOf(QLatin1Char('T')); time >= 0) {
        date.truncate(time);
    }
    static const QRegularExpression full(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})$"));
    static const QRegularExpression yearMonth(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    static const QRegularExpression yearOnly(QStringLiteral("^(\\d{4})$"));
    static const QRegularExpression monthDay(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    static const QRegularExpression monthOnly(QStringLiteral("^--(\\d{2})$"));
    static const QRegularExpression dayOnly(QStringLiteral("^---(\\d{2})$"));

    DateComponents components;
    QRegularExpressionMatch match;
    if ((match = full.match(date)).hasMatch()) {
        components = {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
    } else if ((match = yearMonth.match(date)).hasMatch()) {
        components = {match.captured(1).toInt(), match.captured(2).toInt(), std::nullopt};
    } else if ((match = yearOnly.match(date)).hasMatch()) {
        components = {match.captured(1).toInt(), std::nullopt, std::nullopt};
    } else if ((match = monthDay.match(date)).hasMatch()) {
        components = {std::nullopt, match.captured(1).toInt(), match.captured(2).toInt()};
    } else if ((match = monthOnly.match(date)).hasMatch()) {
        components = {std::nullopt, match.captured(1).toInt(), std::nullopt};
    } else if ((match = dayOnly.match(date)).hasMatch()) {
        components = {std::nullopt, std::nullopt, match.captured(1).toInt()};
    } else {
        return std::nullopt;
    }
    bool numeric = false;
    const int omitted = omitYear.trimmed().toInt(&numeric);
    if (numeric && components.year == omitted) {
        components.year.reset();
    }
    return components;
}

std::optional<DateComponents> validBirthday(const std::optional<DateComponents> &components)
{
    if (!components || !components->month || !components->day) {
        return std::nullopt;
    }
    // Any year: 29 February stays valid without one.
    if (!QDate(2000, *components->month, *components->day).isValid()) {
        return std::nullopt;
    }
    return components;
}

QString birthdayText(const DateComponents &components)
{
    const std::optional<int> year = inRange(components.year, 1, 9999);
    const std::optional<int> month = inRange(components.month, 1, 12);
    const std::optional<int> day = inRange(components.day, 1, 31);
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const auto four = [](int value) { return QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0')); };
    if (year && month && day) {
        return four(*year) + QLatin1Char('-') + two(*month) + QLatin1Char('-') + two(*day);
    }
    if (year && month) {
        return four(*year) + QLatin1Char('-') + two(*month);
    }
    if (year) {
        return four(*year);
    }
    if (month && day) {
        return QStringLiteral("--") + two(*month) + two(*day);
    }
    if (month) {
        return QStringLiteral("--") + two(*month);
    }
    if (day) {
        return QStringLiteral("---") + two(*day);
    }
    return {};
}

std::optional<Reading> read(EContact *contact, const QString &idPrefix, qint64 maxPhotoBytes)
{
    const CardProperties card(E_VCARD(contact));
    const QString uid = card.uid ? firstValue(card.uid) : QString();
    if (uid.isEmpty()) {
        return std::nullopt;
    }
    if (card.list && firstValue(card.list).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    Reading reading;
    reading.person = personOf(card);
    // Sized exactly (appending keeps room to grow): every person's id is kept.
    reading.person.id.reserve(idPrefix.size() + uid.size());
    reading.person.id.append(idPrefix).append(uid);
    reading.photo = photoOf(card.photo, maxPhotoBytes);
    return reading;
}

void shareRepeatedTexts(Person &person, RepeatedTexts &texts)
{
    for (QString *text : {&person.givenName, &person.familyName, &person.nickname})
        texts.share(*text);
    texts.share(person.organization);
    texts.share(person.jobTitle);
    for (QList<LabeledValue> *values : {&person.emails, &person.phones}) {
        for (LabeledValue &value : *values)
            texts.share(value.label);
    }
}

bool applyDraft(const ContactDraft &draft, EContact *contact)
{
    EVCard *card = E_VCARD(contact);
    // The card as the person it shows, so that only what the draft changes is written. Both sides
    // are compared trimmed, as the draft is written: a draft built from the person is unchanged
    // even where the card holds white space around a value.
    const CardProperties properties(card);
    const Person current = personOf(properties);
    const auto shown = [](const std::optional<QString> &text) {
        return Text::trimmed(text.value_or(QString()));
    };

    const QString given = Text::trimmed(draft.givenName);
    const QString family = Text::trimmed(draft.familyName);
    const QString nickname = Text::trimmed(draft.nickname);
    const QString organization = Text::trimmed(draft.organization);
    const QString jobTitle = Text::trimmed(draft.jobTitle);
    bool changed = false;

    const bool namesChanged = given != shown(current.givenName) || family != shown(current.familyName);
    const bool organizationChanged = organization != shown(current.organization);
    // A card named only by FN no longer shows that name once the organization is the same text:
    // the name then goes into N.
    const QStringList nameParts = properties.name ? valuesOf(properties.name) : QStringList();
    const bool namedByFullName =
        !given.isEmpty() && Text::isBlank(nameParts.value(0)) && Text::isBlank(nameParts.value(1));
    const bool nameHidden =
        organizationChanged && namedByFullName && organization == joinedName(given, family);
    if (namesChanged || nameHidden) {
        setComponents(card, EVC_N, 5, {{0, family}, {1, given}}, false);
        changed = true;
    }
    if (namesChanged || (organizationChanged && given.isEmpty() && family.isEmpty())) {
        // FN is what other address-book programs show: it follows the names, else the organization.
        const QString fullName = joinedName(given, family);
        setSingle(card, EVC_FN, fullName.isEmpty() ? organization : fullName);
        if (EVCardAttribute *fileAsAttribute = firstNamed(card, EVC_X_FILE_AS)) {
            setValues(fileAsAttribute, {fileAs(given, family, organization)});
        }
        changed = true;
    }
    if (nickname != shown(current.nickname)) {
        setSingle(card, EVC_NICKNAME, nickname);
        changed = true;
    }
    if (organizationChanged) {
        setComponents(card, EVC_ORG, 1, {{0, organization}}, true);
        changed = true;
    }
    if (jobTitle != shown(current.jobTitle)) {
        setSingle(card, EVC_TITLE, jobTitle);
        changed = true;
    }
    changed |= writeFirstValue(card, EVC_EMAIL, Text::trimmed(draft.email), "WORK");
    changed |= writeFirstValue(card, EVC_TEL, Text::trimmed(draft.phone), "CELL");

    if (draft.clearBirthday) {
        if (firstNamed(card, EVC_BDAY)) {
            removeAll(card, EVC_BDAY);
            changed = true;
        }
    } else if (draft.birthday && draft.birthday != current.birthday) {
        // Components out of range are not written: the card may already hold all the draft can
        // store, and is then left as it is.
        const QString text = birthdayText(*draft.birthday);
        EVCardAttribute *stored = firstNamed(card, EVC_BDAY);
        const bool held = text.isEmpty() ? !stored : stored && storedBirthday(stored) == parseBirthday(text);
        if (!held) {
            removeAll(card, EVC_BDAY);
            if (!text.isEmpty()) {
                appendAttribute(card, EVC_BDAY, {text});
            }
            changed = true;
        }
    }
    if (changed) {
        // The card is about to be written.
        repairValues(card);
    }
    return changed;
}

} // namespace ContactCard
