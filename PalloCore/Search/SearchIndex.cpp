#include "PalloCore/Search/SearchIndex.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/MemoryContextBuilder.h"
#include "PalloCore/Search/SearchIndexData.h"
#include "PalloCore/Search/SearchText.h"

#include <QCollator>

#include <algorithm>
#include <initializer_list>
#include <numeric>

namespace {

constexpr int fieldCount = SearchIndexData::fieldCount;

bool isAllBelowCombiningMarks(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

// Builds SearchIndexData in one pass over the profiles.
class Builder {
public:
    explicit Builder(SearchIndexData &data) : d(data) { m_slots.assign(1 << 12, -1); }

    void add(const Profile &profile)
    {
        const qsizetype index = qsizetype(d.entries.size());
        SearchIndexData::Entry entry;
        entry.id = profile.person.id;
        entry.fullName = profile.displayName();
        entry.tags = profile.record.tags;
        d.entries.push_back(std::move(entry));
        d.cells.resize(d.cells.size() + fieldCount);

        // Name, and the name without white space when it has two tokens or more.
        const quint32 nameStart = quint32(d.text.size());
        Text::appendSearchFolded(d.entries.back().fullName, d.text);
        addField(index, SearchField::name, nameStart);
        if (cell(index, SearchField::name).tokenCount >= 2) {
            const quint32 nameEnd = quint32(d.text.size());
            for (quint32 i = nameStart; i < nameEnd; ++i) {
                const QChar c = d.text.at(i); // by index: appending may move the buffer
                if (!Text::isWhitespace(c.unicode()))
                    d.text.append(c);
            }
            const quint32 joinedSize = quint32(d.text.size()) - nameEnd;
            if (joinedSize > 0)
                d.entries.back().nameJoined = {nameEnd, joinedSize};
        }

        const Details &details = profile.record.details;
        addSources(index, SearchField::nickname, {profile.person.nickname});
        addSources(index, SearchField::company, {profile.company()});
        addSources(index, SearchField::tags, {profile.record.tags.join(u' ')});
        addSources(index, SearchField::role, {profile.jobTitle(), details.team, details.workLocation});
        addSources(index, SearchField::school, {details.school, details.major, details.graduationYear});
        addPhone(index, profile.primaryPhone());
        if (const std::optional<QString> email = profile.email()) {
            const quint32 start = quint32(d.text.size());
            Text::appendSearchFolded(*email, d.text);
            addField(index, SearchField::email, start);
        }
        addSources(index, SearchField::city, {details.currentCity, details.hometown});
        addSources(index, SearchField::about, {profile.record.about, details.howWeMet, details.mutuals});

        const quint32 memoryStart = quint32(d.text.size());
        bool any = false;
        for (const Interaction *memory : MemoryContextBuilder::sortedMemories(profile))
            appendSource(memory->text, any);
        addField(index, SearchField::memory, memoryStart);
    }

    void finish(const QLocale &locale)
    {
        rankNames(locale);
        buildPostings();
        d.tokensByLength.assign(SearchIndexData::lengthBuckets, {});
        for (quint32 t = 0; t < quint32(d.tokens.size()); ++t) {
            const quint32 bucket =
                std::min<quint32>(d.tokens[t].characters, SearchIndexData::lengthBuckets - 1);
            d.tokensByLength[bucket].push_back(t);
        }
        d.firstEntryWithID.reserve(qsizetype(d.entries.size()));
        d.nextEntryWithSameID.assign(d.entries.size(), -1);
        for (qint32 e = qint32(d.entries.size()) - 1; e >= 0; --e) {
            auto it = d.firstEntryWithID.find(d.entries[size_t(e)].id);
            if (it == d.firstEntryWithID.end()) {
                d.firstEntryWithID.insert(d.entries[size_t(e)].id, e);
            } else {
                d.nextEntryWithSameID[size_t(e)] = it.value();
                it.value() = e;
            }
        }
    }

private:
    SearchIndexData::Cell &cell(qsizetype entry, SearchField field)
    {
        return d.cells[size_t(entry * fieldCount + int(field))];
    }

    void appendSource(const QString &source, bool &any)
    {
        const QString trimmed = Text::trimmed(source);
        if (trimmed.isEmpty())
            return;
        if (any)
            d.text.append(u' ');
        Text::appendSearchFolded(trimmed, d.text);
        any = true;
    }

    void addSources(qsizetype entry, SearchField field, std::initializer_list<std::optional<QString>> sources)
    {
        const quint32 start = quint32(d.text.size());
        bool any = false;
        for (const std::optional<QString> &source : sources) {
            if (source)
                appendSource(*source, any);
        }
        addField(entry, field, start);
    }

    // The characters of the primary phone that are numbers, unfolded (NFC, so that equal digits
    // compare equal unit by unit).
    void addPhone(qsizetype entry, const std::optional<QString> &phone)
    {
        if (!phone)
            return;
        const quint32 start = quint32(d.text.size());
        const QStringView number(*phone);
        Text::forEachGrapheme(number, [&](qsizetype begin, qsizetype end) {
            const QStringView character = number.sliced(begin, end - begin);
            if (Text::isNumber(Text::firstScalar(character)))
                d.text.append(character);
        });
        const QStringView digits = QStringView(d.text).sliced(start);
        if (!isAllBelowCombiningMarks(digits)) {
            const QString normalized = Text::nfc(digits.toString());
            d.text.truncate(start);
            d.text.append(normalized);
        }
        addField(entry, SearchField::phone, start);
    }

    // Makes the text appended since `start` the field's text and indexes its tokens; a field
    // whose text is empty stays absent.
    void addField(qsizetype entry, SearchField field, quint32 start)
    {
        const quint32 end = quint32(d.text.size());
        if (end == start)
            return;
        const quint32 cellID = quint32(entry * fieldCount + int(field));
        SearchIndexData::Cell &c = d.cells[cellID];
        c.text = {start, end - start};
        d.entries[size_t(entry)].present |= quint16(1u << int(field));
        const quint32 initialsStart = quint32(d.initials.size());
        const QStringView text = QStringView(d.text).sliced(start, end - start);
        bool irregular = false;
        SearchText::forEachToken(
            text,
            [&](qsizetype begin, qsizetype tokenEnd, qsizetype firstEnd) {
                const quint32 token = intern(text.sliced(begin, tokenEnd - begin));
                if (m_lastCell[token] != cellID + 1) {
                    m_lastCell[token] = cellID + 1;
                    m_pairs.emplace_back(token, cellID);
                }
                const QStringView initial = text.sliced(begin, firstEnd - begin);
                d.initials.append(initial);
                c.initialsMask |= quint64(1) << (initial[0].unicode() & 63);
                if (initial.size() != 1)
                    c.initialsSimple = false;
                ++c.tokenCount;
            },
            &irregular);
        c.irregular = irregular;
        c.initials = {initialsStart, quint32(d.initials.size()) - initialsStart};
    }

    quint32 intern(QStringView token)
    {
        size_t mask = m_slots.size() - 1;
        size_t slot = qHash(token) & mask;
        while (m_slots[slot] >= 0) {
            if (d.tokenText(quint32(m_slots[slot])) == token)
                return quint32(m_slots[slot]);
            slot = (slot + 1) & mask;
        }
        const quint32 id = quint32(d.tokens.size());
        SearchIndexData::Token info;
        info.begin = quint32(d.vocabulary.size());
        info.size = quint32(token.size());
        if (isAllBelowCombiningMarks(token)) {
            info.characters = info.size;
        } else {
            info.simple = SearchText::isUnitSimple(token);
            info.characters = quint32(info.simple ? token.size() : Text::graphemeCount(token));
        }
        d.vocabulary.append(token);
        d.vocabulary.append(QChar(u'\0'));
        d.tokens.push_back(info);
        m_lastCell.push_back(0);
        m_slots[slot] = qint32(id);
        if (d.tokens.size() * 2 > m_slots.size())
            rehash();
        return id;
    }

    void rehash()
    {
        m_slots.assign(m_slots.size() * 2, -1);
        const size_t mask = m_slots.size() - 1;
        for (quint32 t = 0; t < quint32(d.tokens.size()); ++t) {
            size_t slot = qHash(d.tokenText(t)) & mask;
            while (m_slots[slot] >= 0)
                slot = (slot + 1) & mask;
            m_slots[slot] = qint32(t);
        }
    }

    void rankNames(const QLocale &locale)
    {
        const QCollator collator = Text::nameCollator(locale);
        QList<QCollatorSortKey> keys;
        keys.reserve(qsizetype(d.entries.size()));
        for (const SearchIndexData::Entry &entry : d.entries)
            keys.append(collator.sortKey(entry.fullName));
        std::vector<qint32> order(d.entries.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](qint32 a, qint32 b) { return keys[a].compare(keys[b]) < 0; });
        qint32 rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && keys[order[i - 1]].compare(keys[order[i]]) != 0)
                rank = qint32(i);
            d.entries[size_t(order[i])].nameRank = rank;
        }
    }

    void buildPostings()
    {
        d.postingStart.assign(d.tokens.size() + 1, 0);
        for (const auto &[token, cellID] : m_pairs)
            ++d.postingStart[token + 1];
        std::partial_sum(d.postingStart.begin(), d.postingStart.end(), d.postingStart.begin());
        d.postings.resize(m_pairs.size());
        std::vector<quint32> next(d.postingStart.begin(), d.postingStart.end() - 1);
        for (const auto &[token, cellID] : m_pairs)
            d.postings[next[token]++] = cellID;
    }

    SearchIndexData &d;
    std::vector<qint32> m_slots;
    std::vector<quint32> m_lastCell;                  // per token: the last cell it was posted for, plus one
    std::vector<std::pair<quint32, quint32>> m_pairs; // (token, cell)
};

} // namespace

namespace SearchFields {

QString rawValue(SearchField field)
{
    switch (field) {
    case SearchField::name:
        return QStringLiteral("name");
    case SearchField::nickname:
        return QStringLiteral("nickname");
    case SearchField::company:
        return QStringLiteral("company");
    case SearchField::tags:
        return QStringLiteral("tags");
    case SearchField::role:
        return QStringLiteral("role");
    case SearchField::school:
        return QStringLiteral("school");
    case SearchField::phone:
        return QStringLiteral("phone");
    case SearchField::email:
        return QStringLiteral("email");
    case SearchField::city:
        return QStringLiteral("city");
    case SearchField::about:
        return QStringLiteral("about");
    case SearchField::memory:
        return QStringLiteral("memory");
    }
    return {};
}

std::optional<SearchField> fromRawValue(const QString &raw)
{
    for (SearchField field : allCases) {
        if (rawValue(field) == raw)
            return field;
    }
    return std::nullopt;
}

} // namespace SearchFields

quint32 SearchIndexData::tokenAt(qsizetype position) const
{
    const auto it = std::upper_bound(tokens.begin(), tokens.end(), quint32(position),
                                     [](quint32 p, const Token &token) { return p < token.begin; });
    return quint32(it - tokens.begin()) - 1;
}

SearchIndex::SearchIndex() : SearchIndex(QList<Profile>()) {}

SearchIndex::SearchIndex(const QList<Profile> &profiles, const QLocale &locale)
{
    auto data = std::make_shared<SearchIndexData>();
    data->entries.reserve(size_t(profiles.size()));
    data->cells.reserve(size_t(profiles.size()) * fieldCount);
    Builder builder(*data);
    for (const Profile &profile : profiles)
        builder.add(profile);
    builder.finish(locale);
    m_data = std::move(data);
}

qsizetype SearchIndex::size() const { return qsizetype(m_data->entries.size()); }

IndexEntry SearchIndex::entry(qsizetype index) const
{
    const SearchIndexData &d = *m_data;
    const SearchIndexData::Entry &source = d.entries[size_t(index)];
    IndexEntry entry;
    entry.id = source.id;
    entry.fullName = source.fullName;
    entry.tagIDs = QSet<QString>(source.tags.begin(), source.tags.end());
    for (SearchField field : SearchFields::allCases) {
        const SearchIndexData::Cell &cell = d.cells[size_t(index * fieldCount + int(field))];
        if (cell.text.size == 0)
            continue;
        const QStringView text = d.view(cell.text, d.text);
        entry.text.insert(field, text.toString());
        entry.tokens.insert(field, tokenize(text));
    }
    if (source.nameJoined.size > 0)
        entry.nameJoined = d.view(source.nameJoined, d.text).toString();
    return entry;
}

QList<IndexEntry> SearchIndex::entries() const
{
    QList<IndexEntry> result;
    result.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        result.append(entry(i));
    return result;
}

QStringList SearchIndex::tokenize(QStringView text)
{
    QStringList tokens;
    SearchText::forEachToken(text, [&](qsizetype begin, qsizetype end, qsizetype) {
        tokens.append(text.sliced(begin, end - begin).toString());
    });
    return tokens;
}
