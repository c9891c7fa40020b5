/*
 * Converts the onboarding record to and from JSON bytes; both directions spell out the same three
 * key names, so a key changed in one must be changed in the other.
 */
#include "PalloCore/Records/LegacyOnboardingState.h"

#include "PalloCore/Common/JsonCodec.h"

std::optional<LegacyOnboardingState> LegacyOnboardingState::decode(const QByteArray &json)
{
    try {
        const JsonCodec::Json object = JsonCodec::parse(json);
        JsonCodec::requireObject(object);
        LegacyOnboardingState state;
        state.hasCompletedOnboarding =
            JsonCodec::required(object, "hasCompletedOnboarding", JsonCodec::requireBool);
        state.hasSkippedOnboarding =
            JsonCodec::required(object, "hasSkippedOnboarding", JsonCodec::requireBool);
        state.lastOnboardingVersion =
            JsonCodec::required(object, "lastOnboardingVersion", JsonCodec::requireInt);
        return state;
    } catch (const DecodeError &) {
        // Only a DecodeError becomes an empty result; other exceptions pass on to the caller.
        return std::nullopt;
    }
}

QByteArray LegacyOnboardingState::encode() const
{
    JsonCodec::Json object = JsonCodec::Json::object();
    object["hasCompletedOnboarding"] = hasCompletedOnboarding;
    object["hasSkippedOnboarding"] = hasSkippedOnboarding;
    // qint64 and std::int64_t may be different types of the same width, so the cast names one.
    object["lastOnboardingVersion"] = std::int64_t(lastOnboardingVersion);
    return JsonCodec::dump(object);
}
