/*
 * Answers AI requests from public fields that a test fills in, without any model behind them. Each
 * request method first passes waitAtGate(), which lets it through unless hold() has set a gate;
 * extract() and parseCapture() also record their input before the gate and check for a failure
 * after it.
 */
#pragma once

#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/Common/PalloError.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <optional>

// A provider for the AI screens' tests: canned capture and extraction answers (or a failure), and
// a gate: after hold(), every answer waits until release(), so a test can act while a request runs.
class GatedProvider final : public AIProvider {
public:
    explicit GatedProvider(bool leaves = false, QString model = QStringLiteral("test-model"))
        : m_leaves(leaves), m_model(std::move(model))
    {
    }

    // Both id and default display name follow the constructor's flag, so a provider that leaves
    // the device also presents itself as a cloud one.
    AIProviderID id() const override { return m_leaves ? AIProviderID::claude : AIProviderID::onDevice; }
    bool leavesDevice() const override { return m_leaves; }
    QString displayName() const override
    {
        if (!name.isEmpty()) {
            return name;
        }
        return m_leaves ? QStringLiteral("Claude") : QStringLiteral("Local model");
    }
    QString modelName() const override { return m_model; }

    void hold()
    {
        // Each call makes a new promise, and release() finishes only the latest one.
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    void release()
    {
        if (m_gate) {
            // Finishing wakes the waiting requests; clearing the gate then lets later ones pass
            // without waiting.
            m_gate->finish();
            m_gate.reset();
        }
    }

    QCoro::Task<AIAvailability> availability() override { co_return AIAvailability::available(); }
    QCoro::Task<Briefing> briefing(PersonContext) override
    {
        co_await waitAtGate();
        throw PalloError::aiUnavailable(QStringLiteral("not in these tests"));
    }
    QCoro::Task<ExtractedProfile> extract(QString text) override
    {
        // Recorded before the wait, so a test can see the text while the request is still held.
        texts.append(text);
        co_await waitAtGate();
        // Checked after the gate, so a failure set during the wait still takes effect.
        failIfAsked();
        co_return ExtractedProfile(extraction);
    }
    QCoro::Task<CaptureResult> parseCapture(QString note, std::optional<PersonContext> ctx, QString) override
    {
        texts.append(note);
        captureContexts.append(ctx);
        co_await waitAtGate();
        failIfAsked();
        co_return CaptureResult(capture);
    }
    QCoro::Task<QString> draftMessage(PersonContext, Channel, std::optional<QString>) override
    {
        co_await waitAtGate();
        co_return QString();
    }
    QCoro::Task<QList<RankedCandidate>> rank(QString, QList<CandidateSummary>) override
    {
        co_await waitAtGate();
        co_return QList<RankedCandidate>();
    }

    // Set: the provider calls itself so ("the model server at …").
    QString name;
    ExtractedProfile extraction;
    CaptureResult capture;
    std::optional<PalloError> failure;
    QStringList texts;
    QList<std::optional<PersonContext>> captureContexts;

private:
    QCoro::Task<void> waitAtGate()
    {
        // The local copy keeps the promise alive across the await, since release() drops m_gate
        // while this coroutine may still be suspended.
        if (const std::shared_ptr<QPromise<void>> gate = m_gate) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
    }
    void failIfAsked()
    {
        if (failure) {
            // Throws a copy and leaves failure set, so later requests fail too until the test
            // clears it.
            throw *failure;
        }
    }

    bool m_leaves;
    QString m_model;
    std::shared_ptr<QPromise<void>> m_gate;
};
