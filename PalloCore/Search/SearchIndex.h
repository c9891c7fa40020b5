#pragma once

#include "PalloCore/Records/Profile.h"

#include <QFuture>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <utility>

// The indexed fields of a person, in the order the scorer visits them.
enum class SearchField { name, nickname, company, tags, role, school, phone, email, city, about, memory };

namespace SearchFields {

inline constexpr std::array<SearchField, 11> allCases{
    SearchField::name, SearchField::nickname, SearchField::company, SearchField::tags,
    SearchField::role, SearchField::school,   SearchField::phone,   SearchField::email,
    SearchField::city, SearchField::about,    SearchField::memory,
};

// How much a match in the field counts (memory, 0.25, weighs more than about, 0.2).
constexpr double weight(SearchField field)
{
    switch (field) {
    case SearchField::name:
        return 1.0;
    case SearchField::nickname:
        return 0.9;
    case SearchField::company:
    case SearchField::tags:
        return 0.6;
    case SearchField::role:
    case SearchField::school:
    case SearchField::phone:
        return 0.5;
    case SearchField::email:
        return 0.4;
    case SearchField::city:
        return 0.3;
    case SearchField::about:
        return 0.2;
    case SearchField::memory:
        return 0.25;
    }
    return 0;
}

// The case's name ("name", "nickname", ...).
QString rawValue(SearchField field);
// The field of that exact name; nothing for any other text.
std::optional<SearchField> fromRawValue(const QString &raw);

} // namespace SearchFields

// The searchable form of one person. A field is present when it has a key in both `tokens` and
// `text` (the two always have the same keys) and then its text is not empty.
struct IndexEntry {
    QString id;
    // The display name as shown, not folded; name ranges refer to it.
    QString fullName;
    // The tokens of each present field, in text order, duplicates kept.
    QMap<SearchField, QStringList> tokens;
    // The folded, lower-case text of each present field.
    QMap<SearchField, QString> text;
    QSet<QString> tagIDs;
    // The folded name without white space, only when the name has two or more tokens.
    std::optional<QString> nameJoined;

    friend bool operator==(const IndexEntry &, const IndexEntry &) = default;
};

struct SearchIndexData;

// The prepared, folded and tokenized form of a list of profiles, one entry per profile in the
// same order. An immutable value: built whole in one pass and replaced when the profiles change;
// copies share the built data and may be read on any thread.
//
// Many profiles are indexed on a worker thread of the global pool, so that making the index
// costs its caller nothing: every reader (size, entry, data) waits until the whole index is
// built, so none ever sees part of one. Rank on a background task to keep the wait off the
// main thread.
class SearchIndex {
public:
    // From this many profiles on, the index is built on a worker thread; fewer take a few
    // milliseconds and are built at once.
    static constexpr qsizetype backgroundBuildThreshold = 1000;

    // The index of no profiles.
    SearchIndex();
    // Builds the index, on a worker thread from backgroundBuildThreshold profiles on. `locale`
    // fixes the name order that breaks ranking ties (the same collation as Text::compareNames).
    explicit SearchIndex(const QList<Profile> &profiles, const QLocale &locale = QLocale());

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The entry of the profile at `index` (0 <= index < size()), assembled from the built data.
    IndexEntry entry(qsizetype index) const;
    // Every entry, in profile order. Assembles all of them: for inspection, not for searching.
    QList<IndexEntry> entries() const;

    // The one tokenizer of the core: the maximal runs of characters that are letters or numbers
    // (Text::isLetterOrNumber); every other character separates. Case and accents are kept.
    static QStringList tokenize(QStringView text);
    // Where the tokens of tokenize() stand in `text`: the UTF-16 [begin, end) of each, in order.
    static QList<std::pair<qsizetype, qsizetype>> tokenBounds(QStringView text);

    // Whether the index is built: reading it then does not wait. It may turn true a moment after
    // a reader got the built data (the worker reports the data before it finishes), so it answers
    // "would a read wait now", never "has a read returned".
    bool isReady() const { return m_data.isFinished(); }
    // Finishes when the index is built, for a QFutureWatcher.
    QFuture<void> building() const { return QFuture<void>(m_data); }

    // The built data, for the ranking engine; waits until it is built.
    const SearchIndexData &data() const;

private:
    // Shared by the copies; holds the built data once finished.
    QFuture<std::shared_ptr<const SearchIndexData>> m_data;
};
