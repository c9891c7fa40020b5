/*
 * Converts through explicit cases, so an unlisted integer never becomes a MatchTier.
 */
#include "PalloCore/Search/SearchHit.h"

std::optional<MatchTier> matchTierFromRawValue(int raw)
{
    switch (raw) {
    case 0:
        return MatchTier::semantic;
    case 1:
        return MatchTier::lexical;
    default:
        return std::nullopt;
    }
}
