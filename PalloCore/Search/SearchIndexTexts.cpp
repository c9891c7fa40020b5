// The index's texts as read back: a person's entry for inspection, the tokenizer, and the folded
// texts that are made again when read rather than kept.

#include "PalloCore/Search/SearchIndex.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/MemoryContextBuilder.h"
#include "PalloCore/Search/SearchIndexData.h"
#include "PalloCore/Search/SearchText.h"

namespace {

constexpr int fieldCount = SearchIndexData::fieldCount;

} // namespace

IndexEntry SearchIndex::entry(qsizetype index) const
{
    const SearchIndexData &d = data();
    const SearchIndexData::Entry &source = d.entries[size_t(index)];
    IndexEntry entry;
    entry.id = d.idOf(size_t(index));
    entry.fullName = d.fullNameOf(source);
    entry.fullName.detach(); // a copy of its own, not a view of the index
    const QStringList &tags = d.tagsOf(size_t(index));
    entry.tagIDs = QSet<QString>(tags.begin(), tags.end());
    for (SearchField field : SearchFields::allCases) {
        const quint32 cellID = quint32(index * fieldCount + int(field));
        if (!d.isPresent(cellID))
            continue;
        QString text = d.cellText(cellID);
        text.detach(); // a copy of its own, not a view of the index
        entry.tokens.insert(field, tokenize(text));
        entry.text.insert(field, std::move(text));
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

QList<std::pair<qsizetype, qsizetype>> SearchIndex::tokenBounds(QStringView text)
{
    QList<std::pair<qsizetype, qsizetype>> bounds;
    SearchText::forEachToken(text,
                             [&](qsizetype begin, qsizetype end, qsizetype) { bounds.append({begin, end}); });
    return bounds;
}

QStringList SearchIndex::tokenize(QStringView text)
{
    QStringList tokens;
    SearchText::forEachToken(text, [&](qsizetype begin, qsizetype end, qsizetype) {
        tokens.append(text.sliced(begin, end - begin).toString());
    });
    return tokens;
}

void SearchIndexData::appendFolded(const QString &source, bool &any, QString &out)
{
    const QString trimmed = Text::trimmed(source);
    if (trimmed.isEmpty())
        return;
    if (any)
        out.append(u' ');
    Text::appendSearchFolded(trimmed, out);
    any = true;
}

void SearchIndexData::appendMemoryText(const Profile &profile, QString &out)
{
    bool any = false;
    for (const Interaction *memory : MemoryContextBuilder::sortedMemories(profile))
        appendFolded(memory->text, any, out);
}
