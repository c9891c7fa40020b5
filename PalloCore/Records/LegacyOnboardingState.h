#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The onboarding record of earlier versions, kept as one JSON object in a byte buffer under
// "pallo.onboarding.state". Read once for the settings migration; the app never writes it.
struct LegacyOnboardingState {
    bool hasCompletedOnboarding = false;
    bool hasSkippedOnboarding = false;
    qint64 lastOnboardingVersion = 0;

    // Nothing when the bytes are not a JSON object holding all three keys with their own types
    // (Booleans and an integer; nothing is coerced). Other keys are ignored.
    static std::optional<LegacyOnboardingState> decode(const QByteArray &json);
    // The three keys in declaration order.
    QByteArray encode() const;

    friend bool operator==(const LegacyOnboardingState &, const LegacyOnboardingState &) = default;
};
