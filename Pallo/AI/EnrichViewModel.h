#pragma once

#include "Pallo/AI/AITextForm.h"

class ProfileSyncEngine;

// Enrich from text: a pasted text about one known person (a bio, a signature) sent to
// AIService::enrichProposal; on success the screen is replaced by the review of the proposal.
// With a contact that is no longer loaded the title says "this contact" and nothing is sent.
// Main thread.
class EnrichViewModel : public AITextForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for the enrich route")

public:
    EnrichViewModel(ProfileSyncEngine &sync, AIService &ai, SettingsStore &settings, AppRouter &router,
                    QString personID, QObject *parent = nullptr);

    const QString &personID() const { return m_personID; }
    QString title() const override;
    QString submitTitle() const override;

    // extract(): sends the trimmed text with the person's profile.
    [[nodiscard]] QCoro::Task<void> run() override;

private:
    ProfileSyncEngine &m_sync;
    const QString m_personID;
};
