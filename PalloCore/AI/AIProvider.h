#pragma once

#include "PalloCore/AI/AITypes.h"
#include "PalloCore/Records/AIProviderID.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// A language model that answers the five AI operations with the shared prompts. Made afresh by
// the service's factory for every operation and kept alive (shared_ptr) until that operation
// ends; holds no state between calls. Operations other than availability() throw PalloError.
// Coroutine parameters are taken by value.
class AIProvider {
public:
    virtual ~AIProvider() = default;

    virtual AIProviderID id() const = 0;
    // Whether an operation sends the person's data off this computer.
    virtual bool leavesDevice() const = 0;
    // The name shown to the user ("Claude", "Local model").
    virtual QString displayName() const = 0;
    // Stored with a briefing and as the source of a proposal; a stored briefing is reused only
    // while it is unchanged.
    virtual QString modelName() const = 0;

    // Never throws.
    [[nodiscard]] virtual QCoro::Task<AIAvailability> availability() = 0;
    [[nodiscard]] virtual QCoro::Task<Briefing> briefing(PersonContext context) = 0;
    [[nodiscard]] virtual QCoro::Task<ExtractedProfile> extract(QString text) = 0;
    // `today` is yyyy-MM-dd in the service's time zone.
    [[nodiscard]] virtual QCoro::Task<CaptureResult> parseCapture(QString note, std::optional<PersonContext> ctx,
                                                                  QString today) = 0;
    [[nodiscard]] virtual QCoro::Task<QString> draftMessage(PersonContext context, Channel channel,
                                                            std::optional<QString> intent) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<RankedCandidate>> rank(QString query,
                                                                   QList<CandidateSummary> candidates) = 0;
};
