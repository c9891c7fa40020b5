/*
 * Answers AI calls from memory, so service tests can choose the outcome and read back what reached
 * the provider. An operation with input first logs its arguments and its name, then throws the
 * configured failure if there is one, and otherwise returns a canned answer. Tests set the public
 * answer fields before a call and read the logs after it.
 */
#pragma once

#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/Common/PalloError.h"

#include <QStringList>

#include <functional>
#include <optional>

// (QCoro moves from a member named in co_return: the answers are returned as copies.)
// An in-memory provider for the service's unit tests: canned answers, an optional failure, and
// a record of what each operation received.
class FakeProvider final : public AIProvider {
public:
    FakeProvider(AIProviderID id, bool leaves, QString model = QStringLiteral("fake-model"))
        : m_id(id), m_leaves(leaves), m_model(std::move(model))
    {
    }

    AIProviderID id() const override { return m_id; }
    bool leavesDevice() const override { return m_leaves; }
    QString displayName() const override { return m_leaves ? QStringLiteral("Cloud") : QStringLiteral("Local"); }
    QString modelName() const override { return m_model; }

    QCoro::Task<AIAvailability> availability() override { co_return AIAvailability(available); }
    QCoro::Task<Briefing> briefing(PersonContext context) override
    {
        // Logging comes before failIfAsked, so a call that fails still shows up in the logs.
        contexts.append(context);
        calls.append(QStringLiteral("briefing"));
        failIfAsked();
        co_return Briefing(briefingAnswer);
    }
    QCoro::Task<ExtractedProfile> extract(QString text) override
    {
        texts.append(text);
        calls.append(QStringLiteral("extract"));
        failIfAsked();
        co_return ExtractedProfile(extraction);
    }
    QCoro::Task<CaptureResult> parseCapture(QString note, std::optional<PersonContext> ctx, QString today) override
    {
        texts.append(note);
        captureContexts.append(ctx);
        days.append(today);
        calls.append(QStringLiteral("capture"));
        failIfAsked();
        co_return CaptureResult(capture);
    }
    QCoro::Task<QString> draftMessage(PersonContext context, Channel, std::optional<QString> intent) override
    {
        contexts.append(context);
        // An absent intent is logged as a marker, so a draft adds exactly one entry to texts
        // either way.
        texts.append(intent.value_or(QStringLiteral("<none>")));
        calls.append(QStringLiteral("draft"));
        failIfAsked();
        // The outer blanks show whether the service trims a draft; enrichAndDraft expects them
        // back unchanged.
        co_return QStringLiteral("  Hi!  ");
    }
    QCoro::Task<QList<RankedCandidate>> rank(QString query, QList<CandidateSummary> candidates) override
    {
        texts.append(query);
        // Overwritten, not appended: after two rank calls just the second list can be read.
        offered = candidates;
        calls.append(QStringLiteral("rank"));
        failIfAsked();
        co_return QList<RankedCandidate>(ranking);
    }

    AIAvailability available = AIAvailability::available();
    Briefing briefingAnswer{QStringLiteral("summary"), QStringLiteral("opener")};
    ExtractedProfile extraction;
    CaptureResult capture;
    QList<RankedCandidate> ranking;
    std::optional<PalloError> failure;

    QStringList calls;
    // Shared by extraction texts, capture notes, draft intents and rank queries in call order, so
    // last() is the newest of any kind.
    QStringList texts;
    QStringList days;
    QList<PersonContext> contexts;
    QList<std::optional<PersonContext>> captureContexts;
    QList<CandidateSummary> offered;

private:
    // Runs inside the coroutine, so the error surfaces where the task is awaited. The failure
    // stays set, and later calls fail too until a test resets it.
    void failIfAsked()
    {
        if (failure)
            throw *failure;
    }

    AIProviderID m_id;
    bool m_leaves;
    QString m_model;
};
