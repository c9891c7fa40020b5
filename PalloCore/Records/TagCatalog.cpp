#include "PalloCore/Records/TagCatalog.h"

#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/PreferencesLog.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace {

const QString kKey = QStringLiteral("pallo.tags.catalog.v1");

struct DefaultCircle {
    const char *name;
    int colorIndex;
};
constexpr DefaultCircle kDefaultCircles[] = {
    {"Work", 0}, {"School", 1}, {"Family", 3}, {"Friends", 2}, {"Movie lover", 4},
};

struct CatalogFile {
    QList<Tag> tags;
    bool hasSeededDefaults = false;
};

// Every key is required; "displayName" is the circle's name.
CatalogFile decodeCatalog(const QByteArray &bytes)
{
    using namespace JsonCodec;
    const Json document = parse(bytes);
    requireObject(document);
    CatalogFile file;
    file.tags = required(document, "tags", [](const Json &value) {
        return requireArrayOf(value, [](const Json &entry) {
            requireObject(entry);
            Tag tag;
            tag.id = required(entry, "id", requireString);
            tag.name = required(entry, "displayName", requireString);
            tag.colorIndex = required(entry, "colorIndex", requireInt32);
            tag.isDefault = required(entry, "isDefault", requireBool);
            return tag;
        });
    });
    file.hasSeededDefaults = required(document, "hasSeededDefaults", requireBool);
    return file;
}

QByteArray encodeCatalog(const QList<Tag> &tags)
{
    using JsonCodec::Json;
    Json entries = Json::array();
    for (const Tag &tag : tags) {
        Json entry = Json::object();
        entry["id"] = JsonCodec::string(tag.id);
        entry["displayName"] = JsonCodec::string(tag.name);
        entry["colorIndex"] = tag.colorIndex;
        entry["isDefault"] = tag.isDefault;
        entries.push_back(std::move(entry));
    }
    Json document = Json::object();
    document["tags"] = std::move(entries);
    document["hasSeededDefaults"] = true;
    return JsonCodec::dump(document);
}

// The display name derived from an id: each word with its first character upper-cased.
QString nameFromId(const QString &id)
{
    QStringList words = Text::collapsedWhitespace(id).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &word : words) {
        const QString first = Text::graphemePrefix(word, 1);
        word = Text::uppercased(first) + word.mid(first.size());
    }
    return words.join(QLatin1Char(' '));
}

void sortByName(QList<Tag> &tags)
{
    std::stable_sort(tags.begin(), tags.end(),
                     [](const Tag &a, const Tag &b) { return Text::compareNames(a.name, b.name) < 0; });
}

} // namespace

TagCatalog::RandomSource TagCatalog::systemRandom()
{
    return [](int count) { return int(QRandomGenerator::global()->bounded(count)); };
}

TagCatalog::TagCatalog(std::shared_ptr<KeyValueStore> store, RandomSource random, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_random(std::move(random))
{
    Q_ASSERT(m_store);
    Q_ASSERT(m_random);
    // Circles another installation saved are joined with these, not put in their place.
    m_store->joinWithoutBase(kKey, &TagCatalog::joinStored);
    load();
    // The catalog another writer saved (Pallo on another computer, through a synced folder), or
    // the one in a preferences file that was not there at the start.
    m_store->reloadOnChanges(this, {kKey}, [this] { load(); });
}

QVariant TagCatalog::joinStored(const QVariant &ours, const QVariant &theirs)
{
    const std::optional<QByteArray> ourBytes = StoredValue::toData(ours);
    const std::optional<QByteArray> theirBytes = StoredValue::toData(theirs);
    if (!ourBytes || !theirBytes) {
        return {};
    }
    CatalogFile joined;
    CatalogFile other;
    try {
        joined = decodeCatalog(*ourBytes);
        other = decodeCatalog(*theirBytes);
    } catch (const std::exception &) {
        return {};
    }
    QSet<QString> ids;
    for (const Tag &tag : std::as_const(joined.tags)) {
        ids.insert(tag.id);
    }
    bool added = false;
    for (const Tag &tag : std::as_const(other.tags)) {
        if (!ids.contains(tag.id)) {
            ids.insert(tag.id);
            joined.tags.append(tag);
            added = true;
        }
    }
    if (!added) {
        return ours;
    }
    sortByName(joined.tags);
    try {
        return QVariant(encodeCatalog(joined.tags));
    } catch (const std::exception &) {
        return {};
    }
}

void TagCatalog::load()
{
    QList<Tag> tags;
    bool seeded = false;
    const QVariant stored = m_store->object(kKey);
    if (stored.isValid()) {
        try {
            const std::optional<QByteArray> bytes = StoredValue::toData(stored);
            if (!bytes) {
                throw DecodeError(QString(), QStringLiteral("The stored value is not a byte buffer."));
            }
            const CatalogFile file = decodeCatalog(*bytes);
            tags = file.tags;
            seeded = file.hasSeededDefaults;
        } catch (const DecodeError &error) {
            // Keep the user's circles where they can still be recovered before the defaults replace them.
            const QString backupKey =
                kKey + QStringLiteral(".unreadable.") + Text::isoDateText(QDateTime::currentDateTimeUtc());
            m_store->set(stored, backupKey);
            qCWarning(lcPreferences,
                      "the circle catalog cannot be read (%s); kept it under %s and started from "
                      "the default circles",
                      qUtf8Printable(error.message()), qUtf8Printable(backupKey));
        }
    }

    if (!seeded) {
        for (const DefaultCircle &circle : kDefaultCircles) {
            const QString name = QString::fromLatin1(circle.name);
            const QString id = Tag::normalizedNameKey(name);
            const bool present =
                std::any_of(tags.cbegin(), tags.cend(), [&id](const Tag &tag) { return tag.id == id; });
            if (!present) {
                tags.append(Tag{id, name, circle.colorIndex, true});
            }
        }
    }
    sortByName(tags);
    setTags(std::move(tags));
    // Preferences that cannot be read yet may well hold the user's circles: the defaults are not
    // written over them.
    if (!seeded && !m_store->isWaitingForFile()) {
        save();
    }
}

void TagCatalog::save()
{
    QByteArray bytes;
    try {
        bytes = encodeCatalog(m_tags);
    } catch (const std::exception &) {
        return; // the stored catalog stays as it was; the list in memory keeps the change
    }
    m_store->set(bytes, kKey);
}

void TagCatalog::setTags(QList<Tag> tags)
{
    if (tags == m_tags) {
        return;
    }
    m_tags = std::move(tags);
    Q_EMIT tagsChanged();
}

qsizetype TagCatalog::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_tags.size(); ++i) {
        if (m_tags.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

std::optional<Tag> TagCatalog::tag(const QString &id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return std::nullopt;
    }
    return m_tags.at(index);
}

int TagCatalog::pickColor(const QString &id) const
{
    QSet<int> used;
    for (const Tag &tag : m_tags) {
        used.insert(tag.colorIndex);
    }
    QList<int> free;
    for (int color = 0; color < colorCount; ++color) {
        if (!used.contains(color)) {
            free.append(color);
        }
    }
    if (!free.isEmpty()) {
        const int position = m_random(int(free.size()));
        return free.at(qBound(0, position, int(free.size()) - 1));
    }
    // A full palette: the id decides, so the same id always gets the same colour.
    const quint64 hash = Hashing::fnv1a64(id.toUtf8());
    return int((hash >> 32) % quint64(colorCount));
}

int TagCatalog::colorForNewTag(const QString &id) const
{
    const auto drawn = m_drawnColors.constFind(id);
    if (drawn != m_drawnColors.cend() &&
        std::none_of(m_tags.cbegin(), m_tags.cend(), [color = *drawn](const Tag &tag) { return tag.colorIndex == color; })) {
        return *drawn;
    }
    const int color = pickColor(id);
    m_drawnColors.insert(id, color);
    return color;
}

int TagCatalog::colorForName(const QString &name) const
{
    const QString id = Tag::normalizedNameKey(Text::collapsedWhitespace(name));
    if (const std::optional<Tag> existing = tag(id)) {
        return existing->colorIndex;
    }
    return colorForNewTag(id);
}

Tag TagCatalog::ensureTag(const QString &name)
{
    const QString cleaned = Text::collapsedWhitespace(name);
    const QString id = Tag::normalizedNameKey(cleaned);
    if (const std::optional<Tag> existing = tag(id)) {
        return *existing;
    }
    const Tag created{id, cleaned, colorForNewTag(id), false};
    m_drawnColors.remove(id);
    QList<Tag> tags = m_tags;
    tags.append(created);
    sortByName(tags);
    setTags(std::move(tags));
    save();
    return created;
}

void TagCatalog::ensureTags(const QSet<QString> &ids)
{
    QStringList missing;
    for (const QString &id : ids) {
        if (!id.isEmpty() && indexOf(id) < 0) {
            missing.append(id);
        }
    }
    if (missing.isEmpty()) {
        return;
    }
    std::sort(missing.begin(), missing.end());
    for (const QString &id : std::as_const(missing)) {
        QList<Tag> tags = m_tags;
        tags.append(Tag{id, nameFromId(id), pickColor(id), false});
        sortByName(tags);
        setTags(std::move(tags));
    }
    save();
}

QString TagCatalog::rename(const QString &id, const QString &newName)
{
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return id;
    }
    const QString cleaned = Text::collapsedWhitespace(newName);
    const QString newId = Tag::normalizedNameKey(cleaned);
    if (newId != id && indexOf(newId) >= 0) {
        throw PalloError::duplicateTag(cleaned);
    }
    const Tag old = m_tags.at(index);
    QList<Tag> tags = m_tags;
    tags.removeAt(index);
    tags.append(Tag{newId, cleaned, old.colorIndex, old.isDefault});
    sortByName(tags);
    setTags(std::move(tags));
    save();
    return newId;
}

void TagCatalog::remove(const QString &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    m_tags.removeAt(index);
    Q_EMIT tagsChanged();
    save();
}

void TagCatalog::setColor(const QString &id, int colorIndex)
{
    if (colorIndex < 0 || colorIndex >= colorCount) {
        return;
    }
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    m_tags[index].colorIndex = colorIndex;
    Q_EMIT tagsChanged();
    save();
}

QList<Tag> TagCatalog::suggestions(const QString &query, const QSet<QString> &excluding) const
{
    const QString needle = Text::lowercased(Text::trimmed(query));
    QList<Tag> prefixed;
    QList<Tag> containing;
    for (const Tag &tag : m_tags) {
        if (excluding.contains(tag.id)) {
            continue;
        }
        if (needle.isEmpty()) {
            prefixed.append(tag);
            continue;
        }
        const QString name = Text::lowercased(tag.name);
        if (name.startsWith(needle)) {
            prefixed.append(tag);
        } else if (name.contains(needle)) {
            containing.append(tag);
        }
    }
    return prefixed + containing;
}
