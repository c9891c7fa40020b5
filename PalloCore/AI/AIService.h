#pragma once

#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/AI/Proposal.h"
#include "PalloCore/Records/BriefingCache.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class HTTPTransport;
class SecretStore;
class SettingsStore;
struct Profile;

// The one door to a language model. Main thread.
//
// Every operation resolves the provider the settings name, through a factory called afresh each
// time (a new key, model or provider choice counts at the next operation), and refuses the work
// when AI is off, when there is no such provider, or when the person opted out of cloud AI and
// the provider would send their data off this computer. It publishes whether a call runs, where
// the last one went and the last failure; the busy flag is shared, not counted. Operations
// return tasks that fail with the provider's error (PalloError) unchanged.
class AIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    // Whether the last provider call sent data off this computer: set as the call starts, and
    // false again when the provider refused before sending anything (aiUnavailable: no key, an
    // address it may not use).
    Q_PROPERTY(bool lastLeftDevice READ lastLeftDevice NOTIFY lastLeftDeviceChanged)
    // Empty until a provider has been called.
    Q_PROPERTY(QString lastProviderName READ lastProviderName NOTIFY lastProviderNameChanged)
    // Empty when the last operation succeeded.
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    // The last answer of refreshAvailability(): whether the chosen provider can be used, and why not.
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY availabilityChanged)
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY availabilityChanged)

public:
    using ProviderTable = QHash<AIProviderID, std::shared_ptr<AIProvider>>;
    using ProviderFactory = std::function<ProviderTable()>;
    // The people as they are now (the profile list), for the opt-out of texts that name someone.
    using PeopleSource = std::function<QList<Profile>()>;

    struct CaptureProposal {
        Proposal proposal;
        std::optional<QString> suggestedName; // the person the note names, when none was chosen
    };

    static constexpr qsizetype maxRankingCandidates = 40;
    // The keyring account of the cloud API key.
    static QString apiKeyAccount() { return QStringLiteral("anthropic"); }

    AIService(SettingsStore &settings, std::shared_ptr<SecretStore> secrets, ProviderFactory makeProviders,
              QTimeZone timeZone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    // The application's providers: the cloud provider (key read from `secrets` for each request,
    // models from the settings) and the local model server named in the settings, both over `http`.
    static ProviderFactory standardProviders(SettingsStore &settings, std::shared_ptr<SecretStore> secrets,
                                             std::shared_ptr<HTTPTransport> http);

    bool isEnabled() const;
    bool isBusy() const { return m_isBusy; }
    bool lastLeftDevice() const { return m_lastLeftDevice; }
    QString lastProviderName() const { return m_lastProviderName; }
    QString lastError() const { return m_lastError; }
    bool isAvailable() const { return m_availability.isAvailable; }
    QString unavailableReason() const { return m_availability.reason; }

    // Where captures and enrichments look up who is kept off cloud AI; without a source nobody
    // named in a text is.
    void setPeople(PeopleSource people) { m_people = std::move(people); }

    // The provider the settings choose (AI switch not consulted); null when there is none.
    std::shared_ptr<AIProvider> provider() const;

    // Never fails; changes no published value.
    [[nodiscard]] QCoro::Task<AIAvailability> availability();
    // availability(), kept in isAvailable and unavailableReason.
    [[nodiscard]] QCoro::Task<void> refreshAvailability();

    // The stored briefing when it is current (same content hash and model), else the provider's.
    [[nodiscard]] QCoro::Task<Briefing> briefing(Profile profile, QDateTime now);
    // What to store for `briefing`; never fails, changes nothing.
    BriefingCache briefingCache(const Briefing &briefing, const Profile &profile, const QDateTime &now) const;
    // The same, naming `provider` (none: empty texts, not leaving the device): the provider a
    // caller resolved when its request started, so a change of provider during the request does
    // not relabel the answer.
    static BriefingCache briefingCache(const Briefing &briefing, const Profile &profile, const QDateTime &now,
                                       const AIProvider *provider);
    // "Connected" when the provider answered an extraction.
    [[nodiscard]] QCoro::Task<QString> testConnection();
    // Refused, with a provider that leaves this computer, also when the text or the answer names
    // someone else kept off cloud AI.
    [[nodiscard]] QCoro::Task<Proposal> enrichProposal(QString text, Profile profile);
    // Without a profile the proposal is built against the empty record and names nobody. With a
    // provider that leaves this computer it is refused when the person, or anyone the note or
    // the answer names, is kept off cloud AI (aiOptedOut with that person's name).
    [[nodiscard]] QCoro::Task<CaptureProposal> captureProposal(QString text, std::optional<Profile> profile,
                                                               QDateTime now);
    [[nodiscard]] QCoro::Task<QString> draft(Profile profile, Channel channel, std::optional<QString> intent);
    // Offers at most 40 people, without those opted out of cloud AI when the provider leaves this
    // computer; keeps the provider's order, dropping unknown and repeated ids.
    [[nodiscard]] QCoro::Task<QList<RankedCandidate>> rank(QString query, QList<Profile> profiles);

    // The display name of the first of `people` kept off cloud AI whom `text` names or whose
    // phone number or e-mail address it holds (PersonMentions says how). Nothing when it names
    // nobody of them.
    static std::optional<QString> keptOffCloudNamedIn(const QString &text, const QList<Profile> &people);

    // The name the provider the settings choose calls itself ("Claude", "Local model", "the model
    // server at <host>"), without making it: for what is shown before any call names one.
    static QString chosenProviderName(const SettingsStore &settings);

    // The text lastError receives for a failure.
    static QString errorMessage(std::exception_ptr error);
    // Role, school line, circles and how we met, joined with " · " (perhaps empty).
    static QString candidateLine(const Profile &profile);
    // yyyy-MM-dd of `now` in the service's time zone.
    QString dayString(const QDateTime &now) const;

Q_SIGNALS:
    void isEnabledChanged();
    void isBusyChanged();
    void lastLeftDeviceChanged();
    void lastProviderNameChanged();
    void lastErrorChanged();
    void availabilityChanged();

private:
    // The checks before a provider call; on refusal lastError is set and the error thrown.
    // Otherwise busy, lastLeftDevice false, and the provider.
    // With `text`, a provider that leaves this computer is also refused when the text names
    // someone kept off cloud AI.
    std::shared_ptr<AIProvider> begin(const Profile *person, const QString *text = nullptr);
    void setProvenance(const AIProvider &provider);
    void succeeded();
    void failed(const QString &message);
    template <typename T>
    static QCoro::Task<T> tracked(QPointer<AIService> self, std::shared_ptr<AIProvider> provider, QCoro::Task<T> work);

    void setBusy(bool value);
    void setLastLeftDevice(bool value);
    void setLastProviderName(const QString &value);
    void setLastError(const QString &value);

    SettingsStore &m_settings;
    std::shared_ptr<SecretStore> m_secrets; // held for the settings screens; no operation reads it
    ProviderFactory m_makeProviders;
    PeopleSource m_people;
    QTimeZone m_timeZone;

    bool m_isBusy = false;
    bool m_lastLeftDevice = false;
    QString m_lastProviderName;
    QString m_lastError;
    AIAvailability m_availability = AIAvailability::unavailable(QString());
};
