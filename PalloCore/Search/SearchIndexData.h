#pragma once

// The built form of a SearchIndex, read by the ranking engine. Immutable once built; shared by
// every copy of the index. Internal to the search engine.

#include "PalloCore/Common/PositionsByID.h"
#include "PalloCore/Search/SearchEngine.h"
#include "PalloCore/Search/SearchIndex.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QLatin1StringView>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SearchIndexData {
    static constexpr int fieldCount = int(SearchFields::allCases.size());

    // A piece of one of the buffers below.
    struct Span {
        quint32 begin = 0;
        quint32 size = 0;
    };

    // One present field of one entry. A cell is named by its id, entry * fieldCount + field,
    // whether present or not; only the present ones are kept (read them with cell()).
    struct Cell {
        Span text;     // in `narrowText` when `narrow`, else in `text`: read it with cellText()
        Span initials; // in `narrowInitials` when `narrow`, else in `initials`: the first
                       // character of every token, in order
        // The count and the flags share one word: there are eleven cells a person. (A field of
        // 2^28 tokens would take gigabytes of text, past what the spans can reach anyway.)
        quint32 tokenCount : 28 = 0;
        // Some separating character holds a letter or number after its first scalar, so a term
        // may occur in the text without occurring in a token: substring matches read the text.
        quint32 irregular : 1 = false;
        quint32 initialsSimple : 1 = true; // every initial is a single UTF-16 unit
        quint32 narrow : 1 = false;        // every unit of the text (so of the initials) is below U+0100
        // The text is not kept (`text` holds only its size): a timeline's, folded again from the
        // profile when read. Only cells that are neither irregular nor have initials of several
        // units, so the ranking reads their text only for terms of such characters.
        quint32 refolded : 1 = false;
    };
    static_assert(sizeof(Cell) == 20);

    // Entry e is made from profiles[e], which holds its id and circles (idOf(), tagsOf()).
    struct Entry {
        // The display name as shown, not folded (read it with fullNameOf()): in `narrowText`
        // when every unit is below U+0100, else in `text`.
        Span fullName;
        Span nameJoined;     // in `text`; size 0 when there is none
        quint32 firstCell = 0; // in `cells`: the entry's present cells follow in field order
        quint16 present = 0;   // bit per present field
        bool fullNameNarrow = false;
    };
    static_assert(sizeof(Entry) == 24);

    // A distinct token of the whole index.
    struct Token {
        quint32 begin = 0; // in `vocabulary`
        quint32 size = 0;
        // A token has no more characters than units, and no text of the index 2^31 units.
        quint32 characters : 31 = 0; // grapheme clusters
        quint32 simple : 1 = true;    // every character is a single UTF-16 unit
    };
    static_assert(sizeof(Token) == 12);

    // The folded field texts and the joined names. A field text whose every unit is below U+0100
    // (most of them, and most of the bytes: timelines) is kept one byte per unit in `narrowText`
    // (Latin-1, whose bytes are those units); the other field texts and every joined name in
    // `text`.
    QString text;
    QByteArray narrowText;
    // The initials of every cell, one cell after the other: a byte per unit (Latin-1) for the
    // narrow cells, as the text.
    std::u16string initials;
    std::string narrowInitials;
    std::vector<Entry> entries;
    // The present cells, entry after entry (most people have four or five of the eleven fields).
    std::vector<Cell> cells;

    // How many cell ids there are, present or not.
    const QString &idOf(size_t entry) const { return profiles[qsizetype(entry)].person->id; }
    const QStringList &tagsOf(size_t entry) const { return profiles[qsizetype(entry)].record->tags; }

    size_t cellIDCount() const { return entries.size() * size_t(fieldCount); }
    bool isPresent(quint32 cellID) const
    {
        return entries[cellID / fieldCount].present >> (cellID % fieldCount) & 1u;
    }
    // The cell of that id, which must be present.
    const Cell &cell(quint32 cellID) const
    {
        const Entry &entry = entries[cellID / fieldCount];
        const quint32 below = entry.present & ((1u << (cellID % fieldCount)) - 1u);
        return cells[entry.firstCell + quint32(std::popcount(below))];
    }

    // Distinct tokens, each followed by U+0000 (which no term contains).
    QString vocabulary;
    std::vector<Token> tokens;
    // Cells holding each token: postings[postingStart[t] .. postingStart[t + 1]).
    std::vector<quint32> postingStart;
    std::vector<quint32> postings;
    // Tokens by character count, in buckets: the last one holds every longer token. Each bucket's
    // tokens are those of simpleTokensByFirstUnit and of otherTokensByLength.
    static constexpr int lengthBuckets = 64;

    // The tokens of each length bucket whose characters are single UTF-16 units, by their first
    // and by their last unit (firstUnit(), lastUnit()), then by id: a token within one edit of a
    // term of 4 characters or more shares its first or its last unit with it, so only those two
    // runs need checking.
    std::vector<std::vector<quint32>> simpleTokensByFirstUnit; // per length bucket
    std::vector<std::vector<quint32>> simpleTokensByLastUnit;  // per length bucket
    char16_t firstUnit(quint32 token) const { return vocabulary.at(tokens[token].begin).unicode(); }
    char16_t lastUnit(quint32 token) const
    {
        return vocabulary.at(tokens[token].begin + tokens[token].size - 1).unicode();
    }
    // The run of a length bucket's simple tokens whose first (or, with `last`, last) unit is `unit`.
    std::span<const quint32> simpleTokensWithUnit(size_t bucket, char16_t unit, bool last) const
    {
        const std::vector<quint32> &list = (last ? simpleTokensByLastUnit : simpleTokensByFirstUnit)[bucket];
        const auto unitOf = [&](quint32 token) { return last ? lastUnit(token) : firstUnit(token); };
        const auto before = [&](quint32 token) { return unitOf(token) < unit; };
        const auto at = [&](quint32 token) { return unitOf(token) == unit; };
        const auto begin = std::partition_point(list.begin(), list.end(), before);
        return {begin, std::partition_point(begin, list.end(), at)};
    }
    std::vector<std::vector<quint32>> otherTokensByLength; // the others, per length bucket, ascending

    // A unit pair as one number; a single unit is the pair (unit, U+0000): no token holds U+0000.
    static quint32 gramKey(char16_t first, char16_t second = 0) { return quint32(first) << 16 | second; }
    // The slot of `key` in `keys` (ascending), -1 when it is not there.
    static qint32 slotOf(const std::vector<quint32> &keys, quint32 key)
    {
        const auto at = std::lower_bound(keys.begin(), keys.end(), key);
        return at != keys.end() && *at == key ? qint32(at - keys.begin()) : -1;
    }

    // The tokens holding each UTF-16 unit and each pair of consecutive units that some token
    // holds (gramKey, ascending in gramKeys): the candidates for the tokens containing a term.
    // Those of slot g (slotOf) are tokens ascending, positions gramStart[g] .. gramStart[g + 1] of
    // narrowGramTokens when every token id fits two bytes (fewer than 65,536 distinct tokens: most
    // address books), else of gramTokens; read them with forEachGramToken. Kept by key, not in a
    // table of hash buckets: a book's names and notes hold a few thousand grams.
    std::vector<quint32> gramKeys;
    std::vector<quint32> gramStart;
    std::vector<quint32> gramTokens;
    std::vector<quint16> narrowGramTokens;
    template <typename F> void forEachGramToken(quint32 slot, F &&onToken) const
    {
        const quint32 end = gramStart[slot + 1];
        if (gramTokens.empty()) {
            for (quint32 g = gramStart[slot]; g < end; ++g)
                onToken(quint32(narrowGramTokens[g]));
        } else {
            for (quint32 g = gramStart[slot]; g < end; ++g)
                onToken(gramTokens[g]);
        }
    }

    // Entries by id: the first entry with the id (read with idOf), then the chain of later ones.
    PositionsByID firstEntryWithID;
    std::vector<qint32> nextEntryWithSameID;

    // The entries in each circle, ascending: circleEntries[circleStart[c] .. circleStart[c + 1]).
    QHash<QString, quint32> circleNumbers;
    std::vector<quint32> circleStart;
    std::vector<qint32> circleEntries;

    // The entries that have a joined name, ordered by it (UTF-16 unit order), so that the names
    // beginning with a term are one run.
    std::vector<qint32> entriesByJoinedName;
    std::vector<Span> joinedNames; // the joined name of each of entriesByJoinedName, in `text`

    // The cells with two consecutive initials, by the first UTF-16 units of the two
    // (gramKey(first, second), ascending in pairKeys): the candidates for an acronym, to be
    // checked. Those of slot p (slotOf) are cells ascending, pairCells[pairStart[p] ..
    // pairStart[p + 1]).
    std::vector<quint32> pairKeys;
    std::vector<quint32> pairStart;
    std::vector<quint32> pairCells;

    // Cells whose text is irregular (see Cell::irregular).
    std::vector<quint32> irregularCells;

    static QStringView view(Span span, const QString &buffer)
    {
        return QStringView(buffer).sliced(span.begin, span.size);
    }
    // Appends `source` trimmed and folded, after a space when `any` text came before it.
    static void appendFolded(const QString &source, bool &any, QString &out);
    // The folded timeline of a profile, as its memory cell holds it: every entry's trimmed text,
    // in the ranking's order, separated by a space.
    static void appendMemoryText(const Profile &profile, QString &out);
    // The folded text of a present cell: the wide buffer's units, not copied, the narrow buffer's
    // bytes widened into a string of its own, or a refolded cell's text made anew. Valid while the
    // data lives.
    QString cellText(quint32 cellID) const
    {
        const Cell &found = cell(cellID);
        if (found.refolded) {
            QString folded;
            appendMemoryText(profiles[cellID / fieldCount], folded);
            return folded;
        }
        return cellText(found);
    }
    // The same for a cell that is not refolded.
    QString cellText(const Cell &cell) const
    {
        if (cell.narrow)
            return QString::fromLatin1(narrowText.constData() + cell.text.begin, qsizetype(cell.text.size));
        return QString::fromRawData(text.constData() + cell.text.begin, qsizetype(cell.text.size));
    }
    QString fullNameOf(const Entry &entry) const
    {
        if (entry.fullNameNarrow)
            return QString::fromLatin1(narrowText.constData() + entry.fullName.begin, qsizetype(entry.fullName.size));
        return QString::fromRawData(text.constData() + entry.fullName.begin, qsizetype(entry.fullName.size));
    }
    // The initials of a cell that is not narrow, and of one that is.
    QStringView initialsOf(const Cell &cell) const
    {
        return QStringView(initials.data() + cell.initials.begin, cell.initials.size);
    }
    QLatin1StringView narrowInitialsOf(const Cell &cell) const
    {
        return QLatin1StringView(narrowInitials.data() + cell.initials.begin, qsizetype(cell.initials.size));
    }
    QStringView tokenText(quint32 token) const
    {
        return QStringView(vocabulary).sliced(tokens[token].begin, tokens[token].size);
    }

    // Per entry, its position in the order that breaks equal scores: by full name
    // (Text::nameCollator of `locale`), then by id, then by entry. Built with the index, so that
    // no keystroke pays for collation keys or compares ids.
    std::vector<qint32> tieRanks;

    QLocale locale;
    // The profiles the index was built from (a shared copy), which the refolded cells are read from.
    QList<Profile> profiles;

    // Per entry, the multiplier `boosts` give it (1.0 for none); null when no one is boosted.
    // Kept with the index and reused while the boosts differ only in their instant and no one's
    // boost changes between the two: every keystroke of a search ranks with boosts of its own
    // instant, and then looks nothing up by id.
    std::shared_ptr<const std::vector<double>> multipliers(const SearchBoosts &boosts) const;

private:
    // What the kept multipliers were made of: the boosts without their instant, the ids whose
    // recent open counted, and the instants [from, until) (milliseconds since the epoch) over
    // which no last contact enters or leaves its window.
    struct KeptMultipliers {
        QSet<QString> starred;
        QSet<QString> opened;
        QHash<QString, QDateTime> lastContacted;
        bool timed = false; // the instant was valid
        qint64 from = 0;
        qint64 until = 0;
        std::shared_ptr<const std::vector<double>> multipliers;
    };
    mutable std::mutex m_boostsMutex;
    mutable std::optional<KeptMultipliers> m_kept;
};
