#include "PalloCore/Search/SearchIndex.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/KeyNumbers.h"
#include "PalloCore/Search/SearchIndexData.h"
#include "PalloCore/Search/SearchText.h"

#include <QCollator>
#include <QtNumeric>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <utility>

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

// About how many UTF-16 units the profile's folded field texts take: the lengths of the sources.
// The timeline's apart: most of it is not kept.
struct TextSize {
    qsizetype kept = 0;
    qsizetype timeline = 0;
};
TextSize estimatedTextSize(const Profile &profile)
{
    const Person &person = profile.person;
    const PalloRecord &record = profile.record;
    const Details &details = record.details;
    qsizetype size = 2 * (person.givenName.size() + person.familyName.size()) + person.nickname.size() + 16;
    for (const CompactOptional<QString> *text : {&person.organization, &person.jobTitle}) {
        if (*text)
            size += (*text)->size() + 1;
    }
    for (const CompactOptional<QString> *text :
         {&details.company, &details.jobTitle, &details.team, &details.workLocation, &details.school, &details.major,
          &details.graduationYear, &details.howWeMet, &details.mutuals, &details.hometown, &details.currentCity,
          &details.email}) {
        if (*text)
            size += (*text)->size() + 1;
    }
    for (const QString &tag : record.tags)
        size += tag.size() + 1;
    if (!person.emails.isEmpty())
        size += person.emails.first().value.size();
    if (!person.phones.isEmpty())
        size += person.phones.first().value.size();
    size += record.about.size();
    qsizetype timeline = 0;
    for (const Interaction &entry : record.interactions)
        timeline += entry.text.size() + 1;
    return {size, timeline};
}

// Builds SearchIndexData in one pass over the profiles.
class Builder {
public:
    // `profiles`: how many will be added; `tokens`: about how many tokens they hold.
    Builder(SearchIndexData &data, size_t profiles, size_t tokens) : d(data)
    {
        m_slots.assign(1 << 12, -1);
        d.postingStart.assign(1, 0);
        m_cellTokens.reserve(tokens);
        m_cellTokensEnd.assign(profiles * fieldCount, 0);
    }

    void add(const Profile &profile)
    {
        const qsizetype index = qsizetype(d.entries.size());
        const QString fullName = profile.displayName();
        SearchIndexData::Entry entry;
        entry.firstCell = quint32(d.cells.size());
        entry.fullNameNarrow = isNarrow(fullName);
        if (entry.fullNameNarrow) {
            entry.fullName = {quint32(d.narrowText.size()), quint32(fullName.size())};
            appendNarrow(fullName);
        } else {
            entry.fullName = {quint32(d.text.size()), quint32(fullName.size())};
            d.text.append(fullName);
        }
        d.entries.push_back(std::move(entry));

        // Name, and the name without white space when it has two tokens or more (always in the
        // wide buffer, which the ranking compares unit by unit).
        const quint32 nameStart = quint32(d.text.size());
        Text::appendSearchFolded(fullName, d.text);
        addField(index, SearchField::name, nameStart);
        if ((d.entries.back().present & (1u << int(SearchField::name))) && d.cells.back().tokenCount >= 2) {
            QString folded = d.cellText(d.cells.back());
            folded.detach(); // a wide name's view would not survive the appends below
            const quint32 joinedStart = quint32(d.text.size());
            for (const QChar unit : folded) {
                if (!Text::isWhitespace(unit.unicode()))
                    d.text.append(unit);
            }
            const quint32 joinedSize = quint32(d.text.size()) - joinedStart;
            if (joinedSize > 0)
                d.entries.back().nameJoined = {joinedStart, joinedSize};
        }

        const Details &details = profile.record->details;
        addSources(index, SearchField::nickname, {profile.person->nickname});
        addSources(index, SearchField::company, {profile.company()});
        addSources(index, SearchField::tags, {profile.record->tags.join(u' ')});
        addSources(index, SearchField::role, {profile.jobTitle(), details.team, details.workLocation});
        addSources(index, SearchField::school, {details.school, details.major, details.graduationYear});
        addPhone(index, profile.primaryPhone());
        if (const std::optional<QString> email = profile.email()) {
            const quint32 start = quint32(d.text.size());
            Text::appendSearchFolded(*email, d.text);
            addField(index, SearchField::email, start);
        }
        addSources(index, SearchField::city, {details.currentCity, details.hometown});
        addSources(index, SearchField::about, {profile.record->about, details.howWeMet, details.mutuals});

        const quint32 memoryStart = quint32(d.text.size());
        SearchIndexData::appendMemoryText(profile, d.text);
        addField(index, SearchField::memory, memoryStart);
    }

    void finish(const QLocale &locale)
    {
        d.locale = locale;
        buildTieRanks();
        buildPostings();
        buildCircles();
        buildInitialPairs();
        buildGrams();
        for (qint32 e = 0; e < qint32(d.entries.size()); ++e) {
            if (d.entries[size_t(e)].nameJoined.size > 0)
                d.entriesByJoinedName.push_back(e);
        }
        std::sort(d.entriesByJoinedName.begin(), d.entriesByJoinedName.end(), [&](qint32 a, qint32 b) {
            return d.view(d.entries[size_t(a)].nameJoined, d.text) <
                   d.view(d.entries[size_t(b)].nameJoined, d.text);
        });
        d.joinedNames.reserve(d.entriesByJoinedName.size());
        for (const qint32 e : d.entriesByJoinedName)
            d.joinedNames.push_back(d.entries[size_t(e)].nameJoined);
        buildLengthBuckets();
        const auto idOf = [this](qsizetype e) -> const QString & { return d.idOf(size_t(e)); };
        d.firstEntryWithID = PositionsByID(qsizetype(d.entries.size()), idOf);
        // Each entry's next of the same id: from the last entry back, the latest seen of each id is
        // kept at that id's first entry.
        d.nextEntryWithSameID.assign(d.entries.size(), -1);
        std::vector<qint32> latest(d.entries.size(), -1);
        for (qint32 e = qint32(d.entries.size()) - 1; e >= 0; --e) {
            const size_t first = size_t(d.firstEntryWithID.find(idOf(e), idOf));
            d.nextEntryWithSameID[size_t(e)] = std::exchange(latest[first], e);
        }
    }

private:
    void appendSource(const QString &source, bool &any) { SearchIndexData::appendFolded(source, any, d.text); }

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
        // Fields are added in their order, so the entry's cells stay in field order.
        SearchIndexData::Cell &c = d.cells.emplace_back();
        c.text = {start, end - start};
        d.entries[size_t(entry)].present |= quint16(1u << int(field));
        const quint32 initialsStart = quint32(d.initials.size());
        const QStringView text = QStringView(d.text).sliced(start, end - start);
        bool irregular = false;
        SearchText::forEachToken(
            text,
            [&](qsizetype begin, qsizetype tokenEnd, qsizetype firstEnd) {
                const quint32 token = intern(text.sliced(begin, tokenEnd - begin));
                if (m_lastCell[token] != cellID + 1) { // each token once per cell
                    m_lastCell[token] = cellID + 1;
                    m_cellTokens.push_back(token);
                    ++d.postingStart[token + 1];
                }
                if (firstEnd - begin == 1) {
                    d.initials.push_back(text[begin].unicode());
                } else {
                    d.initials.append(text.utf16() + begin, size_t(firstEnd - begin));
                    c.initialsSimple = false;
                }
                ++c.tokenCount;
            },
            &irregular);
        m_cellTokensEnd[cellID] = quint32(m_cellTokens.size());
        c.irregular = irregular;
        if (irregular)
            d.irregularCells.push_back(cellID);
        c.initials = {initialsStart, quint32(d.initials.size() - initialsStart)};
        // A timeline is most of the text and read again only for rare terms: its profile keeps it.
        c.refolded = field == SearchField::memory && !irregular && c.initialsSimple;
        if (c.refolded)
            c.text.begin = 0;
        if (isNarrow(text)) {
            c.narrow = true;
            if (!c.refolded) {
                c.text.begin = quint32(d.narrowText.size());
                appendNarrow(text);
            }
            d.text.truncate(start);
            c.initials.begin = quint32(d.narrowInitials.size());
            for (size_t i = initialsStart; i < d.initials.size(); ++i)
                d.narrowInitials.push_back(char(d.initials[i]));
            d.initials.resize(initialsStart);
        } else if (c.refolded) {
            d.text.truncate(start);
        }
    }

    // Appends `text`, every unit below U+0100, to the narrow buffer a byte per unit.
    void appendNarrow(QStringView text)
    {
        const qsizetype at = d.narrowText.size();
        d.narrowText.resize(at + text.size());
        char *bytes = d.narrowText.data() + at;
        for (const QChar unit : text)
            *bytes++ = char(unit.unicode());
    }

    // Whether every unit of `text` is below U+0100, so that it is its own Latin-1 byte.
    static bool isNarrow(QStringView text)
    {
        char16_t any = 0;
        for (const QChar unit : text)
            any |= unit.unicode();
        return any < 0x100;
    }

    // A multiply-xorshift hash over four UTF-16 units at a time.
    static size_t hashOf(QStringView token)
    {
        const char16_t *units = token.utf16();
        const qsizetype size = token.size();
        quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(size);
        qsizetype i = 0;
        for (; i + 4 <= size; i += 4) {
            quint64 chunk;
            std::memcpy(&chunk, units + i, sizeof chunk);
            h = (h ^ chunk) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        quint64 tail = 0;
        for (; i < size; ++i)
            tail = tail << 16 | units[i];
        h = (h ^ tail) * 0x94D049BB133111EBull;
        return size_t(h ^ (h >> 29));
    }

    quint32 intern(QStringView token)
    {
        size_t mask = m_slots.size() - 1;
        size_t slot = hashOf(token) & mask;
        while (m_slots[slot] >= 0) {
            const SearchIndexData::Token &known = d.tokens[size_t(m_slots[slot])];
            if (known.size == quint32(token.size()) &&
                std::equal(token.begin(), token.end(), d.vocabulary.constData() + known.begin))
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
        d.postingStart.push_back(0);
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
            size_t slot = hashOf(d.tokenText(t)) & mask;
            while (m_slots[slot] >= 0)
                slot = (slot + 1) & mask;
            m_slots[slot] = qint32(t);
        }
    }

    void buildTieRanks()
    {
        const QCollator collator = Text::nameCollator(d.locale);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(d.entries.size());
        for (const SearchIndexData::Entry &entry : d.entries)
            keys.push_back(collator.sortKey(d.fullNameOf(entry)));
        std::vector<qint32> order(d.entries.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
            if (const int names = keys[size_t(a)].compare(keys[size_t(b)]))
                return names < 0;
            const QString &idA = d.idOf(size_t(a));
            const QString &idB = d.idOf(size_t(b));
            if (idA != idB)
                return idA < idB;
            return a < b;
        });
        d.tieRanks.assign(d.entries.size(), 0);
        for (size_t i = 0; i < order.size(); ++i)
            d.tieRanks[size_t(order[i])] = qint32(i);
    }

    // Cells by token: postingStart holds each token's count at [token + 1] so far.
    void buildPostings()
    {
        std::partial_sum(d.postingStart.begin(), d.postingStart.end(), d.postingStart.begin());
        d.postings.resize(m_cellTokens.size());
        std::vector<quint32> next(d.postingStart.begin(), d.postingStart.end() - 1);
        quint32 at = 0;
        for (quint32 cellID = 0; cellID < quint32(m_cellTokensEnd.size()); ++cellID) {
            for (const quint32 end = m_cellTokensEnd[cellID]; at < end; ++at)
                d.postings[next[m_cellTokens[at]]++] = cellID;
        }
        m_cellTokens = {};
        m_cellTokensEnd = {};
    }

    void buildCircles()
    {
        std::vector<std::vector<qint32>> members;
        for (qint32 e = 0; e < qint32(d.entries.size()); ++e) {
            for (const QString &tag : d.tagsOf(size_t(e))) {
                const auto it = d.circleNumbers.constFind(tag);
                const quint32 circle = it != d.circleNumbers.cend() ? *it : quint32(members.size());
                if (it == d.circleNumbers.cend()) {
                    d.circleNumbers.insert(tag, circle);
                    members.emplace_back();
                }
                std::vector<qint32> &list = members[circle];
                if (list.empty() || list.back() != e)
                    list.push_back(e);
            }
        }
        d.circleStart.assign(1, 0);
        for (const std::vector<qint32> &list : members) {
            d.circleEntries.insert(d.circleEntries.end(), list.begin(), list.end());
            d.circleStart.push_back(quint32(d.circleEntries.size()));
        }
    }

    // The first UTF-16 unit of each initial of a cell with two tokens or more, in order.
    QVarLengthArray<char16_t, 64> initialUnits(const SearchIndexData::Cell &cell) const
    {
        QVarLengthArray<char16_t, 64> units;
        if (cell.narrow) {
            for (const char unit : d.narrowInitialsOf(cell))
                units.append(char16_t(uchar(unit)));
        } else if (cell.initialsSimple) {
            units.append(d.initials.data() + cell.initials.begin, cell.initials.size);
        } else {
            const QString text = d.cellText(cell);
            SearchText::forEachToken(text, [&](qsizetype begin, qsizetype, qsizetype) {
                units.append(text.at(begin).unicode());
            });
        }
        return units;
    }

    // Cells by each pair of consecutive initials.
    void buildInitialPairs()
    {
        fillKeyedLists(quint32(d.cellIDCount()), d.pairKeys, d.pairStart, d.pairCells,
                       [&](quint32 cellID, auto &&add) {
                           if (!d.isPresent(cellID))
                               return;
                           const SearchIndexData::Cell &cell = d.cell(cellID);
                           if (cell.tokenCount < 2)
                               return;
                           const QVarLengthArray<char16_t, 64> units = initialUnits(cell);
                           for (qsizetype i = 1; i < units.size(); ++i)
                               add(SearchIndexData::gramKey(units[i - 1], units[i]));
                       });
    }

    // Tokens by each of their units and each pair of consecutive units.
    void buildGrams()
    {
        fillKeyedLists(quint32(d.tokens.size()), d.gramKeys, d.gramStart, d.gramTokens,
                       [&](quint32 token, auto &&add) {
                           const QStringView text = d.tokenText(token);
                           const char16_t *units = text.utf16();
                           for (qsizetype i = 0; i < text.size(); ++i) {
                               add(SearchIndexData::gramKey(units[i]));
                               if (i + 1 < text.size())
                                   add(SearchIndexData::gramKey(units[i], units[i + 1]));
                           }
                       });
        if (d.tokens.size() <= size_t(std::numeric_limits<quint16>::max()) + 1) {
            d.narrowGramTokens.assign(d.gramTokens.begin(), d.gramTokens.end());
            std::vector<quint32>().swap(d.gramTokens); // assigning {} would keep its room
        }
    }

    void buildLengthBuckets()
    {
        constexpr int buckets = SearchIndexData::lengthBuckets;
        d.simpleTokensByFirstUnit.assign(buckets, {});
        d.simpleTokensByLastUnit.assign(buckets, {});
        d.otherTokensByLength.assign(buckets, {});
        for (quint32 t = 0; t < quint32(d.tokens.size()); ++t) {
            const SearchIndexData::Token &token = d.tokens[t];
            const quint32 bucket = std::min<quint32>(token.characters, buckets - 1);
            if (token.simple) {
                d.simpleTokensByFirstUnit[bucket].push_back(t);
                d.simpleTokensByLastUnit[bucket].push_back(t);
            } else {
                d.otherTokensByLength[bucket].push_back(t);
            }
        }
        // By unit, then by token: sorted as numbers made of the two, each unit read once.
        std::vector<quint64> keyed;
        using UnitOf = char16_t (SearchIndexData::*)(quint32) const;
        const auto sortByUnit = [&](std::vector<quint32> &list, UnitOf unitOf) {
            keyed.resize(list.size());
            for (size_t i = 0; i < list.size(); ++i)
                keyed[i] = quint64((d.*unitOf)(list[i])) << 32 | list[i];
            std::sort(keyed.begin(), keyed.end());
            for (size_t i = 0; i < list.size(); ++i)
                list[i] = quint32(keyed[i]);
        };
        for (std::vector<quint32> &list : d.simpleTokensByFirstUnit)
            sortByUnit(list, &SearchIndexData::firstUnit);
        for (std::vector<quint32> &list : d.simpleTokensByLastUnit)
            sortByUnit(list, &SearchIndexData::lastUnit);
    }

    // Lists of items by key: `keys` ascending, each key once, and list[start[k] .. start[k + 1])
    // the items, ascending and each once, for which keysOf(item, add) called add(keys[k]).
    // Counted, filled, then the room counted for repeats closed.
    template <typename KeysOf>
    static void fillKeyedLists(quint32 items, std::vector<quint32> &keys, std::vector<quint32> &start,
                               std::vector<quint32> &list, KeysOf keysOf)
    {
        KeyNumbers slots; // each key's count, then its slot
        for (quint32 item = 0; item < items; ++item)
            keysOf(item, [&](quint32 key) { ++slots[key]; });
        keys = slots.keys();
        std::sort(keys.begin(), keys.end());
        start.assign(keys.size() + 1, 0);
        for (size_t k = 0; k < keys.size(); ++k) {
            quint32 &slot = slots[keys[k]];
            start[k + 1] = start[k] + slot;
            slot = quint32(k);
        }
        list.resize(start.back());
        std::vector<quint32> next(start.begin(), start.end() - 1);
        for (quint32 item = 0; item < items; ++item) {
            keysOf(item, [&](quint32 key) {
                const quint32 k = slots[key];
                if (next[k] == start[k] || list[next[k] - 1] != item)
                    list[next[k]++] = item;
            });
        }
        quint32 write = 0;
        for (size_t k = 0; k < keys.size(); ++k) {
            const quint32 begin = start[k];
            start[k] = write;
            for (quint32 i = begin; i < next[k]; ++i)
                list[write++] = list[i];
        }
        start[keys.size()] = write;
        list.resize(write);
        list.shrink_to_fit(); // the room counted for repeats, often most of it
    }

    SearchIndexData &d;
    std::vector<qint32> m_slots;
    std::vector<quint32> m_lastCell;      // per token: the last cell it was posted for, plus one
    std::vector<quint32> m_cellTokens;    // the distinct tokens of each cell, cell after cell
    std::vector<quint32> m_cellTokensEnd; // per cell: where its tokens end in m_cellTokens
};

} // namespace

namespace {

std::shared_ptr<const SearchIndexData> build(const QList<Profile> &profiles, const QLocale &locale)
{
    auto data = std::make_shared<SearchIndexData>();
    qsizetype textSize = 0;
    qsizetype timelineSize = 0;
    for (const Profile &profile : profiles) {
        const TextSize size = estimatedTextSize(profile);
        textSize += size.kept;
        timelineSize += size.timeline;
    }
    data->profiles = profiles; // entries read their ids and circles from it
    data->entries.reserve(size_t(profiles.size()));
    // Most texts fit one byte per unit; the wide buffer takes the joined names (about a tenth)
    // and grows for the others.
    data->narrowText.reserve(textSize + textSize / 8);
    data->text.reserve(textSize / 8);
    data->narrowInitials.reserve(size_t((textSize + timelineSize) / 4));
    Builder builder(*data, size_t(profiles.size()), size_t((textSize + timelineSize) / 4));
    for (const Profile &profile : profiles)
        builder.add(profile);
    builder.finish(locale);
    // The room reserved above was estimated, and lists grown by appending hold up to twice what
    // they use: what is left goes back (spans are offsets). The index is kept as long as the
    // profiles it was built from, so the copies cost less than the room would.
    data->text.squeeze();
    data->narrowText.squeeze();
    data->cells.shrink_to_fit();
    data->initials.shrink_to_fit();
    data->narrowInitials.shrink_to_fit();
    data->vocabulary.squeeze();
    data->tokens.shrink_to_fit();
    data->postingStart.shrink_to_fit();
    data->irregularCells.shrink_to_fit();
    data->entriesByJoinedName.shrink_to_fit();
    for (auto *lists :
         {&data->otherTokensByLength, &data->simpleTokensByFirstUnit, &data->simpleTokensByLastUnit}) {
        for (std::vector<quint32> &list : *lists)
            list.shrink_to_fit();
    }
    return data;
}

} // namespace

SearchIndex::SearchIndex() : SearchIndex(QList<Profile>()) {}

SearchIndex::SearchIndex(const QList<Profile> &profiles, const QLocale &locale)
{
    if (profiles.size() < backgroundBuildThreshold) {
        m_data = QtFuture::makeReadyFuture(build(profiles, locale));
        return;
    }
    // The list is a shared copy: the profiles are only read. A reader that waits on a worker of
    // the same pool before the build started runs the build itself.
    m_data = QtConcurrent::run(QThreadPool::globalInstance(), build, profiles, locale);
}

const SearchIndexData &SearchIndex::data() const
{
    // The future keeps its result as long as any copy of the index holds it.
    return *m_data.result();
}

qsizetype SearchIndex::size() const { return qsizetype(data().entries.size()); }
