#pragma once

#include "PalloCore/AI/JSONValue.h"

// The shapes the local model fills, one per structured answer, as JSON schemas with the
// description the model is shown for each property. Optional properties may be missing or null;
// only the others are required. Counts, value sets and formats reach the model as words only.
// Built once, shared.
namespace GenerationSchemas {

// The name sent with the schema ("BriefingGen", ...) and the schema.
struct Named {
    QString name;
    JSONValue schema;
};

const Named &briefing();
const Named &extractedProfile();
const Named &capture();
const Named &ranking();

} // namespace GenerationSchemas
