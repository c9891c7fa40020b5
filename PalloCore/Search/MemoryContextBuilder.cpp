#include "PalloCore/Search/MemoryContextBuilder.h"

#include "PalloCore/Common/Text.h"

#include <algorithm>

QStringList MemoryContextBuilder::memoryTexts(const Profile &profile)
{
    struct Memory {
        QDateTime date;
        QString idText;
        const QString *text;
    };
    QList<Memory> memories;
    for (const Interaction &entry : profile.record.interactions) {
        if (entry.source.kind == Interaction::Source::Case::user && !Text::isBlank(entry.text))
            memories.append({Text::wholeSeconds(entry.date), Text::uuidText(entry.id), &entry.text});
    }
    std::stable_sort(memories.begin(), memories.end(), [](const Memory &a, const Memory &b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.idText < b.idText;
    });

    QStringList texts;
    qsizetype budget = memoryBudget;
    const qsizetype walked = std::min(maxMemories, memories.size());
    for (qsizetype i = 0; i < walked && budget >= 1; ++i) {
        const QString cut = Text::graphemePrefix(*memories.at(i).text, std::min(maxMemoryLength, budget));
        texts.append(cut);
        budget -= Text::graphemeCount(cut) + 1;
    }
    return texts;
}
