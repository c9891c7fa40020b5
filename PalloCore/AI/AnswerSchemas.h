#pragma once

#include "PalloCore/AI/JSONValue.h"

// The JSON schemas that constrain the cloud model's structured answers: every property required,
// a property that may be empty made nullable, no other property allowed. Built once, shared.
namespace AnswerSchemas {

const JSONValue &briefing();
const JSONValue &extractedProfile();
const JSONValue &captureResult();
const JSONValue &rankingEnvelope();

} // namespace AnswerSchemas
