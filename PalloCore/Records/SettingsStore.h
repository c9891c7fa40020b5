#pragma once

#include "PalloCore/Records/AIProviderID.h"
#include "PalloCore/Records/KeyValueStore.h"

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Every user preference, held in memory and written through to the KeyValueStore on every
// assignment (nothing is cached elsewhere, nothing is saved at exit). Main thread only.
//
// Loading never fails and writes nothing, except the one-time migration of the old onboarding
// record. A missing or wrong-typed stored value loads the setting's default; nothing is coerced.
// Every setter writes its key exactly once, changed or not, and emits its change signal only when
// the value really changed. Values another writer saved, once the store takes them in
// (KeyValueStore::observeChanges()), are loaded again and announced the same way.
class SettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(PanelWidth panelWidth READ panelWidth WRITE setPanelWidth NOTIFY panelWidthChanged)
    Q_PROPERTY(Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(
        PrimaryAction primaryAction READ primaryAction WRITE setPrimaryAction NOTIFY primaryActionChanged)
    Q_PROPERTY(bool autoLogInteractions READ autoLogInteractions WRITE setAutoLogInteractions NOTIFY
                   autoLogInteractionsChanged)
    Q_PROPERTY(bool openLinksInBackground READ openLinksInBackground WRITE setOpenLinksInBackground NOTIFY
                   openLinksInBackgroundChanged)
    Q_PROPERTY(bool aiEnabled READ aiEnabled WRITE setAiEnabled NOTIFY aiEnabledChanged)
    Q_PROPERTY(AIProviderID aiProvider READ aiProvider WRITE setAiProvider NOTIFY aiProviderChanged)
    Q_PROPERTY(bool semanticSearchEnabled READ semanticSearchEnabled WRITE setSemanticSearchEnabled NOTIFY
                   semanticSearchEnabledChanged)
    Q_PROPERTY(QString claudeReasoningModel READ claudeReasoningModel WRITE setClaudeReasoningModel NOTIFY
                   claudeReasoningModelChanged)
    Q_PROPERTY(
        QString claudeFastModel READ claudeFastModel WRITE setClaudeFastModel NOTIFY claudeFastModelChanged)
    Q_PROPERTY(QString localModelBaseURL READ localModelBaseURL WRITE setLocalModelBaseURL NOTIFY
                   localModelBaseURLChanged)
    Q_PROPERTY(
        QString localChatModel READ localChatModel WRITE setLocalChatModel NOTIFY localChatModelChanged)
    Q_PROPERTY(QString localEmbeddingModel READ localEmbeddingModel WRITE setLocalEmbeddingModel NOTIFY
                   localEmbeddingModelChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)
    Q_PROPERTY(bool hasSkippedOnboarding READ hasSkippedOnboarding WRITE setHasSkippedOnboarding NOTIFY
                   hasSkippedOnboardingChanged)
    Q_PROPERTY(qint64 onboardingVersion READ onboardingVersion WRITE setOnboardingVersion NOTIFY
                   onboardingVersionChanged)
    Q_PROPERTY(bool skipsMoveToApplications READ skipsMoveToApplications WRITE setSkipsMoveToApplications
                   NOTIFY skipsMoveToApplicationsChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(QString updateFeedURL READ updateFeedURL WRITE setUpdateFeedURL NOTIFY updateFeedURLChanged)
    Q_PROPERTY(bool calendarConnected READ calendarConnected WRITE setCalendarConnected NOTIFY
                   calendarConnectedChanged)
    Q_PROPERTY(bool momentsEnabled READ momentsEnabled WRITE setMomentsEnabled NOTIFY momentsEnabledChanged)
    Q_PROPERTY(QStringList calendarIDs READ calendarIDs WRITE setCalendarIDs NOTIFY calendarIDsChanged)
    Q_PROPERTY(qint64 momentDelayMinutes READ momentDelayMinutes WRITE setMomentDelayMinutes NOTIFY
                   momentDelayMinutesChanged)
    Q_PROPERTY(double calendarSince READ calendarSince WRITE setCalendarSince NOTIFY calendarSinceChanged)
    Q_PROPERTY(QStringList calendarOwnAddresses READ calendarOwnAddresses WRITE setCalendarOwnAddresses NOTIFY
                   calendarOwnAddressesChanged)

public:
    // Stored by raw value: "560", "640", "760" (the widths, not the case names).
    enum class PanelWidth { compact, regular, wide };
    Q_ENUM(PanelWidth)
    // "system", "dark", "light".
    enum class Appearance { system, dark, light };
    Q_ENUM(Appearance)
    // "message", "call", "mail".
    enum class PrimaryAction { message, call, mail };
    Q_ENUM(PrimaryAction)

    // Loads every setting from `store` (kept for the object's life) and may migrate the old
    // onboarding record once.
    explicit SettingsStore(std::shared_ptr<KeyValueStore> store, QObject *parent = nullptr);

    PanelWidth panelWidth() const { return m_panelWidth; }
    Appearance appearance() const { return m_appearance; }
    PrimaryAction primaryAction() const { return m_primaryAction; }
    bool autoLogInteractions() const { return m_autoLogInteractions; }
    bool openLinksInBackground() const { return m_openLinksInBackground; }
    bool aiEnabled() const { return m_aiEnabled; }
    AIProviderID aiProvider() const { return m_aiProvider; }
    bool semanticSearchEnabled() const { return m_semanticSearchEnabled; }
    QString claudeReasoningModel() const { return m_claudeReasoningModel; }
    QString claudeFastModel() const { return m_claudeFastModel; }
    // The OpenAI-compatible model server of the local model and the sentence embedder
    // ("http://127.0.0.1:11434/v1" by default), and the models chosen on it (empty: none chosen).
    // A blank stored value loads the default.
    QString localModelBaseURL() const { return m_localModelBaseURL; }
    QString localChatModel() const { return m_localChatModel; }
    QString localEmbeddingModel() const { return m_localEmbeddingModel; }
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    bool hasSkippedOnboarding() const { return m_hasSkippedOnboarding; }
    qint64 onboardingVersion() const { return m_onboardingVersion; }
    bool skipsMoveToApplications() const { return m_skipsMoveToApplications; }
    // Whether the release feed is read at launch and once a day (off by default: nothing goes out
    // unless the user turns it on or asks); the feed's address ("https://…"; a blank stored value
    // loads the default).
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    QString updateFeedURL() const { return m_updateFeedURL; }
    // The update notifications still shown on the desktop, as the update notifications write them,
    // so a later launch can take them down.
    QStringList updateNotificationRecords() const { return m_updateNotificationRecords; }
    bool calendarConnected() const { return m_calendarConnected; }
    bool momentsEnabled() const { return m_momentsEnabled; }
    QStringList calendarIDs() const { return m_calendarIDs; }
    qint64 momentDelayMinutes() const { return m_momentDelayMinutes; }
    // Seconds since 1970-01-01T00:00:00Z.
    double calendarSince() const { return m_calendarSince; }
    // The user's own e-mail addresses, besides those the calendars know: a participant with one of
    // them is the user.
    QStringList calendarOwnAddresses() const { return m_calendarOwnAddresses; }

    void setPanelWidth(PanelWidth value);
    void setAppearance(Appearance value);
    void setPrimaryAction(PrimaryAction value);
    void setAutoLogInteractions(bool value);
    void setOpenLinksInBackground(bool value);
    void setAiEnabled(bool value);
    void setAiProvider(AIProviderID value);
    void setSemanticSearchEnabled(bool value);
    void setClaudeReasoningModel(const QString &value);
    void setClaudeFastModel(const QString &value);
    void setLocalModelBaseURL(const QString &value);
    void setLocalChatModel(const QString &value);
    void setLocalEmbeddingModel(const QString &value);
    void setHasCompletedOnboarding(bool value);
    void setHasSkippedOnboarding(bool value);
    void setOnboardingVersion(qint64 value);
    void setSkipsMoveToApplications(bool value);
    void setAutomaticallyChecksForUpdates(bool value);
    void setUpdateFeedURL(const QString &value);
    void setUpdateNotificationRecords(const QStringList &value);
    void setCalendarConnected(bool value);
    void setMomentsEnabled(bool value);
    void setCalendarIDs(const QStringList &value);
    void setMomentDelayMinutes(qint64 value);
    void setCalendarSince(double value);
    void setCalendarOwnAddresses(const QStringList &value);

    // Edits the list in place: `edit` changes the stored list, the whole result is written and
    // the change is announced without comparing (also when the edit left the list as it was).
    void modifyCalendarIDs(const std::function<void(QStringList &)> &edit);

    // Whether the stored settings cannot be read now (KeyValueStore::isWaitingForFile()): the
    // values are defaults meanwhile, and say nothing about a first run.
    bool isWaitingForStoredSettings() const { return m_store->isWaitingForFile(); }

Q_SIGNALS:
    void panelWidthChanged();
    void appearanceChanged();
    void primaryActionChanged();
    void autoLogInteractionsChanged();
    void openLinksInBackgroundChanged();
    void aiEnabledChanged();
    void aiProviderChanged();
    void semanticSearchEnabledChanged();
    void claudeReasoningModelChanged();
    void claudeFastModelChanged();
    void localModelBaseURLChanged();
    void localChatModelChanged();
    void localEmbeddingModelChanged();
    void hasCompletedOnboardingChanged();
    void hasSkippedOnboardingChanged();
    void onboardingVersionChanged();
    void skipsMoveToApplicationsChanged();
    void automaticallyChecksForUpdatesChanged();
    void updateFeedURLChanged();
    void updateNotificationRecordsChanged();
    void calendarConnectedChanged();
    void momentsEnabledChanged();
    void calendarIDsChanged();
    void momentDelayMinutesChanged();
    void calendarSinceChanged();
    void calendarOwnAddressesChanged();

private:
    void load();
    void loadOnboarding();
    // Loads every setting again and announces those that changed.
    void reload();
    template <typename T>
    void assign(T &field, const T &value, const char *key, const QVariant &stored,
                void (SettingsStore::*changed)());

    PanelWidth m_panelWidth = PanelWidth::regular;
    Appearance m_appearance = Appearance::system;
    PrimaryAction m_primaryAction = PrimaryAction::message;
    bool m_autoLogInteractions = true;
    bool m_openLinksInBackground = false;
    bool m_aiEnabled = false;
    AIProviderID m_aiProvider = AIProviderID::onDevice;
    bool m_semanticSearchEnabled = true;
    QString m_claudeReasoningModel;
    QString m_claudeFastModel;
    QString m_localModelBaseURL;
    QString m_localChatModel;
    QString m_localEmbeddingModel;
    bool m_hasCompletedOnboarding = false;
    bool m_hasSkippedOnboarding = false;
    qint64 m_onboardingVersion = 0;
    bool m_skipsMoveToApplications = false;
    bool m_automaticallyChecksForUpdates = false;
    QString m_updateFeedURL;
    QStringList m_updateNotificationRecords;
    bool m_calendarConnected = false;
    bool m_momentsEnabled = false;
    QStringList m_calendarIDs;
    qint64 m_momentDelayMinutes = 20;
    double m_calendarSince = 0.0;
    QStringList m_calendarOwnAddresses;
    const std::shared_ptr<KeyValueStore> m_store;
};

// Raw values, raw-value constructors (exact, case-sensitive; nothing for an unlisted text) and the
// lists of all cases in declaration order.
QString rawValue(SettingsStore::PanelWidth value);
QString rawValue(SettingsStore::Appearance value);
QString rawValue(SettingsStore::PrimaryAction value);
std::optional<SettingsStore::PanelWidth> panelWidthFromRawValue(const QString &raw);
std::optional<SettingsStore::Appearance> appearanceFromRawValue(const QString &raw);
std::optional<SettingsStore::PrimaryAction> primaryActionFromRawValue(const QString &raw);
QList<SettingsStore::PanelWidth> allPanelWidths();
QList<SettingsStore::Appearance> allAppearances();
QList<SettingsStore::PrimaryAction> allPrimaryActions();
// The panel width in logical pixels: 560, 640 or 760.
int width(SettingsStore::PanelWidth value);

inline size_t qHash(SettingsStore::PanelWidth value, size_t seed = 0) { return qHash(rawValue(value), seed); }
inline size_t qHash(SettingsStore::Appearance value, size_t seed = 0) { return qHash(rawValue(value), seed); }
inline size_t qHash(SettingsStore::PrimaryAction value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}
