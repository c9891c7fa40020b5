#pragma once

#include "PalloCore/Records/Profile.h"

#include <QStringList>

// The person's own memories as the search engine's memory context and the profile's content
// hash take them in. Pure and thread-safe.
class MemoryContextBuilder {
public:
    static constexpr qsizetype maxMemories = 8;
    static constexpr qsizetype memoryBudget = 2000; // user-perceived characters
    static constexpr qsizetype maxMemoryLength = 400;

    // The user-written timeline entries whose text is not blank, newest first (equal dates by
    // the id's text), at most eight, each cut to 400 characters or the remaining budget of 2,000
    // (each memory costs its length plus one). Empty when the person has none.
    static QStringList memoryTexts(const Profile &profile);
};
