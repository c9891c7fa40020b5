#pragma once

#include "Pallo/AI/AITextForm.h"
#include "PalloCore/Records/Profile.h"

class ProfileSyncEngine;

#include <QDateTime>

#include <functional>
#include <optional>

// Quick capture: a free note about something that happened, for a person or for nobody in
// particular, sent to AIService::captureProposal. On success the model's suggested name is left
// with the router and the capture screen is replaced by the review of the proposal. Main thread.
class CaptureViewModel : public AITextForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for the capture route")
    // The person's display name; empty without a loaded person.
    Q_PROPERTY(QString personName READ personNameText NOTIFY titleChanged)
    Q_PROPERTY(bool hasPerson READ hasPerson NOTIFY titleChanged)

public:
    using Clock = std::function<QDateTime()>;

    CaptureViewModel(ProfileSyncEngine &sync, AIService &ai, SettingsStore &settings, AppRouter &router,
                     std::optional<QString> personID,
                     Clock now = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);

    const std::optional<QString> &personID() const { return m_personID; }
    // The loaded profile of personID, looked up on every call; none without one.
    std::optional<Profile> person() const;
    std::optional<QString> personName() const;
    bool hasPerson() const { return person().has_value(); }

    QString title() const override;
    QString submitTitle() const override;

    // parse(): sends the trimmed note with the person's profile (or none) and the current date.
    [[nodiscard]] QCoro::Task<void> run() override;

private:
    QString personNameText() const { return personName().value_or(QString()); }

    ProfileSyncEngine &m_sync;
    const std::optional<QString> m_personID;
    const Clock m_now;
};
