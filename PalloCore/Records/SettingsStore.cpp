/*
 * Keeps the preferences as members that mirror a key-value store. Loading reads each key and falls
 * back to a default when no usable value is there. The setters share one helper that updates the
 * member, writes the key and then emits the change signal. When the store calls back about
 * changes, the old values are noted, everything is loaded again and the settings that differ are
 * announced. Enum settings are stored as texts, and one function per enum defines those texts for
 * both saving and loading. A new setting needs a key in the watched list, a line in the load and a
 * setter.
 */
#include "PalloCore/Records/SettingsStore.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/LegacyOnboardingState.h"

#include <QMetaProperty>

#include <array>

namespace {

namespace Key {
// These texts are part of the saved format. After a rename, a value saved under the old text is no
// longer found and the setting loads its default.
constexpr const char *panelWidth = "pallo.settings.panelWidth";
constexpr const char *appearance = "pallo.settings.appearance";
constexpr const char *primaryAction = "pallo.settings.primaryAction";
constexpr const char *autoLogInteractions = "pallo.settings.autoLogInteractions";
constexpr const char *openLinksInBackground = "pallo.settings.openLinksInBackground";
constexpr const char *aiEnabled = "pallo.settings.aiEnabled";
constexpr const char *aiProvider = "pallo.settings.aiProvider";
constexpr const char *semanticSearchEnabled = "pallo.settings.semanticSearchEnabled";
constexpr const char *claudeReasoningModel = "pallo.settings.claudeReasoningModel";
constexpr const char *claudeFastModel = "pallo.settings.claudeFastModel";
constexpr const char *localModelBaseURL = "pallo.settings.localModelBaseURL";
constexpr const char *localChatModel = "pallo.settings.localChatModel";
constexpr const char *localEmbeddingModel = "pallo.settings.localEmbeddingModel";
constexpr const char *hasCompletedOnboarding = "pallo.settings.hasCompletedOnboarding";
constexpr const char *hasSkippedOnboarding = "pallo.settings.hasSkippedOnboarding";
constexpr const char *onboardingVersion = "pallo.settings.onboardingVersion";
constexpr const char *skipsMoveToApplications = "pallo.settings.skipsMoveToApplications";
constexpr const char *automaticallyChecksForUpdates = "pallo.updates.automaticChecks";
constexpr const char *updateFeedURL = "pallo.updates.feedURL";
constexpr const char *updateNotificationRecords = "pallo.updates.notifications";
constexpr const char *calendarConnected = "pallo.calendar.connected";
constexpr const char *momentsEnabled = "pallo.calendar.enabled";
constexpr const char *calendarIDs = "pallo.calendar.ids";
constexpr const char *momentDelayMinutes = "pallo.calendar.delay";
constexpr const char *calendarSince = "pallo.calendar.since";
constexpr const char *calendarOwnAddresses = "pallo.calendar.ownAddresses";
// Read by loadOnboarding() alone, and never written here.
constexpr const char *legacyOnboardingState = "pallo.onboarding.state";
// The constructor passes this list to the store as the keys to watch, so a key defined above but
// left out here would not be among those that trigger a reload.
constexpr std::array all{panelWidth,
                         appearance,
                         primaryAction,
                         autoLogInteractions,
                         openLinksInBackground,
                         aiEnabled,
                         aiProvider,
                         semanticSearchEnabled,
                         claudeReasoningModel,
                         claudeFastModel,
                         localModelBaseURL,
                         localChatModel,
                         localEmbeddingModel,
                         hasCompletedOnboarding,
                         hasSkippedOnboarding,
                         onboardingVersion,
                         skipsMoveToApplications,
                         automaticallyChecksForUpdates,
                         updateFeedURL,
                         updateNotificationRecords,
                         calendarConnected,
                         momentsEnabled,
                         calendarIDs,
                         momentDelayMinutes,
                         calendarSince,
                         calendarOwnAddresses,
                         legacyOnboardingState};
} // namespace Key

// These defaults apply twice: as the members' first values (the feed address excepted) and as the
// fallback in load() when the stored text is missing or blank.
const QString kDefaultReasoningModel = QStringLiteral("claude-opus-5");
const QString kDefaultFastModel = QStringLiteral("claude-haiku-4-5");
const QString kDefaultLocalModelBaseURL = QStringLiteral("http://127.0.0.1:11434/v1");
const QString kDefaultUpdateFeedURL = QStringLiteral("https://updates.corvane.com/pallo/appcast.xml");

// Searches the listed cases for the one whose rawValue() equals the text, so reading cannot drift
// from writing. With the panel widths, "760" gives wide, while "wide" or "0760" gives nothing and
// leaves the choice of a default to the caller.
template <typename E> std::optional<E> fromRaw(const QString &raw, const QList<E> &all)
{
    for (const E value : all) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

// A model name counts when it is a string that is not blank; it is then used untrimmed.
QString modelName(const QVariant &stored, const QString &fallback)
{
    const std::optional<QString> text = StoredValue::toString(stored);
    return text && !Text::isBlank(*text) ? *text : fallback;
}

} // namespace

// The result is what gets saved. Changing a text here makes values saved earlier unknown to
// panelWidthFromRawValue(), and load() then picks regular.
QString rawValue(SettingsStore::PanelWidth value)
{
    switch (value) {
    case SettingsStore::PanelWidth::compact:
        return QStringLiteral("560");
    case SettingsStore::PanelWidth::regular:
        return QStringLiteral("640");
    case SettingsStore::PanelWidth::wide:
        return QStringLiteral("760");
    }
    // Reached only by a number cast to the enum that names no case; the switch has no default
    // branch, so compilers can warn when a new case is not handled.
    return QString();
}

QString rawValue(SettingsStore::Appearance value)
{
    switch (value) {
    case SettingsStore::Appearance::system:
        return QStringLiteral("system");
    case SettingsStore::Appearance::dark:
        return QStringLiteral("dark");
    case SettingsStore::Appearance::light:
        return QStringLiteral("light");
    }
    return QString();
}

QString rawValue(SettingsStore::PrimaryAction value)
{
    switch (value) {
    case SettingsStore::PrimaryAction::message:
        return QStringLiteral("message");
    case SettingsStore::PrimaryAction::call:
        return QStringLiteral("call");
    case SettingsStore::PrimaryAction::mail:
        return QStringLiteral("mail");
    }
    return QString();
}

// Succeeds only for cases that allPanelWidths() lists.
std::optional<SettingsStore::PanelWidth> panelWidthFromRawValue(const QString &raw)
{
    return fromRaw(raw, allPanelWidths());
}

std::optional<SettingsStore::Appearance> appearanceFromRawValue(const QString &raw)
{
    return fromRaw(raw, allAppearances());
}

std::optional<SettingsStore::PrimaryAction> primaryActionFromRawValue(const QString &raw)
{
    return fromRaw(raw, allPrimaryActions());
}

// The list also decides what can be read back: a case missing here would still be saved by its
// setter, but the next load would not recognise its text and would use the default.
QList<SettingsStore::PanelWidth> allPanelWidths()
{
    return {SettingsStore::PanelWidth::compact, SettingsStore::PanelWidth::regular,
            SettingsStore::PanelWidth::wide};
}

QList<SettingsStore::Appearance> allAppearances()
{
    return {SettingsStore::Appearance::system, SettingsStore::Appearance::dark,
            SettingsStore::Appearance::light};
}

QList<SettingsStore::PrimaryAction> allPrimaryActions()
{
    return {SettingsStore::PrimaryAction::message, SettingsStore::PrimaryAction::call,
            SettingsStore::PrimaryAction::mail};
}

// The numbers match the texts of rawValue() for the same case, but the two switches are separate
// and have to be changed together.
int width(SettingsStore::PanelWidth value)
{
    switch (value) {
    case SettingsStore::PanelWidth::compact:
        return 560;
    case SettingsStore::PanelWidth::regular:
        return 640;
    case SettingsStore::PanelWidth::wide:
        return 760;
    }
    // A value outside the enum gets the regular width, the same one load() uses for an unknown
    // text.
    return 640;
}

// The settings are loaded before the object asks for change callbacks, so the first reload()
// already has a complete set of values to compare with. Nobody can be connected to the signals
// yet, and load() emits none.
SettingsStore::SettingsStore(std::shared_ptr<KeyValueStore> store, QObject *parent)
    : QObject(parent), m_claudeReasoningModel(kDefaultReasoningModel), m_claudeFastModel(kDefaultFastModel),
      m_localModelBaseURL(kDefaultLocalModelBaseURL),
      m_store(std::move(store))
{
    // Checked in debug builds only; a store is a precondition, since load() uses it at once.
    Q_ASSERT(m_store);
    load();
    QStringList keys;
    for (const char *key : Key::all) {
        keys.append(QString::fromLatin1(key));
    }
    m_store->reloadOnChanges(this, keys, [this] { reload(); });
}

// Works in three steps that must keep their order: note the old values, load all settings, then
// announce. Listeners therefore see the whole new state at the first signal, not a mix of old and
// new settings.
void SettingsStore::reload()
{
    // Every setting is a property with a change signal, but for the update notifications' records.
    const QMetaObject *meta = metaObject();
    QList<QVariant> before;
    // Starting at propertyOffset() leaves out the properties inherited from QObject, such as
    // objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        before.append(meta->property(i).read(this));
    }
    // This list has no Q_PROPERTY, so the loops over the meta-object miss it and it is noted and
    // compared by hand.
    const QStringList notificationRecords = m_updateNotificationRecords;
    load();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // The noted values start at index 0 while properties start at the offset: with an offset
        // of 1, property 3 is compared with entry 2.
        if (property.read(this) != before.at(i - meta->propertyOffset())) {
            // Invokes the signal named by NOTIFY. A new property declared without one would have
            // nothing to invoke here.
            property.notifySignal().invoke(this);
        }
    }
    if (m_updateNotificationRecords != notificationRecords) {
        Q_EMIT updateNotificationRecordsChanged();
    }
}

// Assigns the members directly instead of through assign(), so loading neither writes these keys
// back nor emits signals; reload() does the announcing. The fallbacks given here override the
// initial values in the class, so a default has to be changed in this method to take effect.
void SettingsStore::load()
{
    const auto read = [this](const char *key) { return m_store->object(QString::fromLatin1(key)); };

    m_calendarConnected = StoredValue::toBool(read(Key::calendarConnected)).value_or(false);
    m_momentsEnabled = StoredValue::toBool(read(Key::momentsEnabled)).value_or(false);
    m_calendarIDs = StoredValue::toStringList(read(Key::calendarIDs)).value_or(QStringList());
    // The fallback replaces only an absent result: a stored 0 stays 0 and does not become 20.
    m_momentDelayMinutes = StoredValue::toInt64(read(Key::momentDelayMinutes)).value_or(20);
    m_calendarSince = StoredValue::toDouble(read(Key::calendarSince)).value_or(0.0);
    m_calendarOwnAddresses = StoredValue::toStringList(read(Key::calendarOwnAddresses)).value_or(QStringList());

    // A missing text becomes an empty one, which matches no enum case, so missing and unknown
    // values take the same path to the default.
    const auto raw = [&read](const char *key) {
        return StoredValue::toString(read(key)).value_or(QString());
    };
    m_panelWidth = panelWidthFromRawValue(raw(Key::panelWidth)).value_or(PanelWidth::regular);
    m_appearance = appearanceFromRawValue(raw(Key::appearance)).value_or(Appearance::system);
    m_primaryAction = primaryActionFromRawValue(raw(Key::primaryAction)).value_or(PrimaryAction::message);
    m_autoLogInteractions = StoredValue::toBool(read(Key::autoLogInteractions)).value_or(true);
    m_openLinksInBackground = StoredValue::toBool(read(Key::openLinksInBackground)).value_or(false);
    m_aiEnabled = StoredValue::toBool(read(Key::aiEnabled)).value_or(false);
    // Only the exact text of claude selects it; everything else, including a missing value, means
    // onDevice.
    m_aiProvider = raw(Key::aiProvider) == rawValue(AIProviderID::claude) ? AIProviderID::claude
                                                                          : AIProviderID::onDevice;
    m_semanticSearchEnabled = StoredValue::toBool(read(Key::semanticSearchEnabled)).value_or(true);
    m_claudeReasoningModel = modelName(read(Key::claudeReasoningModel), kDefaultReasoningModel);
    m_claudeFastModel = modelName(read(Key::claudeFastModel), kDefaultFastModel);
    m_localModelBaseURL = modelName(read(Key::localModelBaseURL), kDefaultLocalModelBaseURL);
    // The fallback is empty for both local models, so a blank stored name loads as no model
    // chosen.
    m_localChatModel = modelName(read(Key::localChatModel), QString());
    m_localEmbeddingModel = modelName(read(Key::localEmbeddingModel), QString());
    m_skipsMoveToApplications = StoredValue::toBool(read(Key::skipsMoveToApplications)).value_or(false);
    m_automaticallyChecksForUpdates =
        StoredValue::toBool(read(Key::automaticallyChecksForUpdates)).value_or(false);
    m_updateFeedURL = modelName(read(Key::updateFeedURL), kDefaultUpdateFeedURL);
    m_updateNotificationRecords =
        StoredValue::toStringList(read(Key::updateNotificationRecords)).value_or(QStringList());

    // Kept apart because it is the one part of loading that may write to the store.
    loadOnboarding();
}

// Fills the three onboarding members either from the old record or from their own keys. Since
// reload() also comes through here, an old record that turns up later can still be taken over, as
// long as the current key is unset.
void SettingsStore::loadOnboarding()
{
    const auto read = [this](const char *key) { return m_store->object(QString::fromLatin1(key)); };

    // The old record counts only until the current key holds anything at all.
    if (!read(Key::hasCompletedOnboarding).isValid()) {
        if (const std::optional<QByteArray> bytes = StoredValue::toData(read(Key::legacyOnboardingState))) {
            // A record that cannot be decoded is not an error. The code falls through to the
            // current keys and writes nothing, so the next load tries the record again.
            if (const std::optional<LegacyOnboardingState> legacy = LegacyOnboardingState::decode(*bytes)) {
                m_hasCompletedOnboarding = legacy->hasCompletedOnboarding;
                m_hasSkippedOnboarding = legacy->hasSkippedOnboarding;
                m_onboardingVersion = legacy->lastOnboardingVersion;
                // Storing this key is what ends the migration: the next load finds it valid and
                // skips the old record, which itself stays in the store.
                m_store->set(m_hasCompletedOnboarding, QString::fromLatin1(Key::hasCompletedOnboarding));
                m_store->set(m_hasSkippedOnboarding, QString::fromLatin1(Key::hasSkippedOnboarding));
                m_store->set(m_onboardingVersion, QString::fromLatin1(Key::onboardingVersion));
                // The members already hold the migrated values, so reading the keys back is not
                // needed.
                return;
            }
        }
    }
    m_hasCompletedOnboarding = StoredValue::toBool(read(Key::hasCompletedOnboarding)).value_or(false);
    m_hasSkippedOnboarding = StoredValue::toBool(read(Key::hasSkippedOnboarding)).value_or(false);
    m_onboardingVersion = StoredValue::toInt64(read(Key::onboardingVersion)).value_or(0);
}

// Common path of the setters. The field and the text or value for the store are passed separately
// because enums are saved in another form: setPanelWidth(wide) puts the enum in the member and
// "760" in the store.
template <typename T>
void SettingsStore::assign(T &field, const T &value, const char *key, const QVariant &stored,
                           void (SettingsStore::*changed)())
{
    // Has to be computed before the assignment, which would make both sides equal. For a double,
    // NaN never equals itself, so setting it counts as a change each time.
    const bool differs = !(field == value);
    field = value;
    m_store->set(stored, QString::fromLatin1(key));
    // The signal comes last, so a listener that reads the getter or the store's key finds the new
    // value in place.
    if (differs) {
        Q_EMIT(this->*changed)();
    }
}

void SettingsStore::setPanelWidth(PanelWidth value)
{
    assign(m_panelWidth, value, Key::panelWidth, rawValue(value), &SettingsStore::panelWidthChanged);
}

void SettingsStore::setAppearance(Appearance value)
{
    assign(m_appearance, value, Key::appearance, rawValue(value), &SettingsStore::appearanceChanged);
}

void SettingsStore::setPrimaryAction(PrimaryAction value)
{
    assign(m_primaryAction, value, Key::primaryAction, rawValue(value), &SettingsStore::primaryActionChanged);
}

void SettingsStore::setAutoLogInteractions(bool value)
{
    assign(m_autoLogInteractions, value, Key::autoLogInteractions, value,
           &SettingsStore::autoLogInteractionsChanged);
}

void SettingsStore::setOpenLinksInBackground(bool value)
{
    assign(m_openLinksInBackground, value, Key::openLinksInBackground, value,
           &SettingsStore::openLinksInBackgroundChanged);
}

void SettingsStore::setAiEnabled(bool value)
{
    assign(m_aiEnabled, value, Key::aiEnabled, value, &SettingsStore::aiEnabledChanged);
}

// Saved through the rawValue() overload for AIProviderID, the same one load() compares with.
void SettingsStore::setAiProvider(AIProviderID value)
{
    assign(m_aiProvider, value, Key::aiProvider, rawValue(value), &SettingsStore::aiProviderChanged);
}

void SettingsStore::setSemanticSearchEnabled(bool value)
{
    assign(m_semanticSearchEnabled, value, Key::semanticSearchEnabled, value,
           &SettingsStore::semanticSearchEnabledChanged);
}

// The name is kept and saved exactly as given. A blank one stays blank in memory, and the next
// load turns it into the default model.
void SettingsStore::setClaudeReasoningModel(const QString &value)
{
    assign(m_claudeReasoningModel, value, Key::claudeReasoningModel, value,
           &SettingsStore::claudeReasoningModelChanged);
}

void SettingsStore::setClaudeFastModel(const QString &value)
{
    assign(m_claudeFastModel, value, Key::claudeFastModel, value, &SettingsStore::claudeFastModelChanged);
}

void SettingsStore::setLocalModelBaseURL(const QString &value)
{
    assign(m_localModelBaseURL, value, Key::localModelBaseURL, value, &SettingsStore::localModelBaseURLChanged);
}

// An empty name clears the choice and, unlike for the cloud models, stays empty after a load.
void SettingsStore::setLocalChatModel(const QString &value)
{
    assign(m_localChatModel, value, Key::localChatModel, value, &SettingsStore::localChatModelChanged);
}

void SettingsStore::setLocalEmbeddingModel(const QString &value)
{
    assign(m_localEmbeddingModel, value, Key::localEmbeddingModel, value,
           &SettingsStore::localEmbeddingModelChanged);
}

// Writing this key, with true or false, also stops loadOnboarding() from using the old record.
void SettingsStore::setHasCompletedOnboarding(bool value)
{
    assign(m_hasCompletedOnboarding, value, Key::hasCompletedOnboarding, value,
           &SettingsStore::hasCompletedOnboardingChanged);
}

void SettingsStore::setHasSkippedOnboarding(bool value)
{
    assign(m_hasSkippedOnboarding, value, Key::hasSkippedOnboarding, value,
           &SettingsStore::hasSkippedOnboardingChanged);
}

void SettingsStore::setOnboardingVersion(qint64 value)
{
    assign(m_onboardingVersion, value, Key::onboardingVersion, value,
           &SettingsStore::onboardingVersionChanged);
}

void SettingsStore::setSkipsMoveToApplications(bool value)
{
    assign(m_skipsMoveToApplications, value, Key::skipsMoveToApplications, value,
           &SettingsStore::skipsMoveToApplicationsChanged);
}

void SettingsStore::setAutomaticallyChecksForUpdates(bool value)
{
    assign(m_automaticallyChecksForUpdates, value, Key::automaticallyChecksForUpdates, value,
           &SettingsStore::automaticallyChecksForUpdatesChanged);
}

void SettingsStore::setUpdateFeedURL(const QString &value)
{
    assign(m_updateFeedURL, value, Key::updateFeedURL, value, &SettingsStore::updateFeedURLChanged);
}

// Announces like the other setters, although the list is not a property.
void SettingsStore::setUpdateNotificationRecords(const QStringList &value)
{
    assign(m_updateNotificationRecords, value, Key::updateNotificationRecords, value,
           &SettingsStore::updateNotificationRecordsChanged);
}

void SettingsStore::setCalendarConnected(bool value)
{
    assign(m_calendarConnected, value, Key::calendarConnected, value,
           &SettingsStore::calendarConnectedChanged);
}

void SettingsStore::setMomentsEnabled(bool value)
{
    assign(m_momentsEnabled, value, Key::momentsEnabled, value, &SettingsStore::momentsEnabledChanged);
}

// Replaces the whole list. The comparison covers order too, so the same IDs in another order count
// as a change.
void SettingsStore::setCalendarIDs(const QStringList &value)
{
    assign(m_calendarIDs, value, Key::calendarIDs, value, &SettingsStore::calendarIDsChanged);
}

void SettingsStore::setMomentDelayMinutes(qint64 value)
{
    assign(m_momentDelayMinutes, value, Key::momentDelayMinutes, value,
           &SettingsStore::momentDelayMinutesChanged);
}

// Compared exactly, without a tolerance, so the smallest difference in the seconds is announced.
void SettingsStore::setCalendarSince(double value)
{
    assign(m_calendarSince, value, Key::calendarSince, value, &SettingsStore::calendarSinceChanged);
}

void SettingsStore::setCalendarOwnAddresses(const QStringList &value)
{
    assign(m_calendarOwnAddresses, value, Key::calendarOwnAddresses, value,
           &SettingsStore::calendarOwnAddressesChanged);
}

// Bypasses assign() because the edit works on the member itself, leaving no old list to compare
// with.
void SettingsStore::modifyCalendarIDs(const std::function<void(QStringList &)> &edit)
{
    // Runs before the write, so an exception thrown by the edit skips both the saving and the
    // signal.
    edit(m_calendarIDs);
    m_store->set(m_calendarIDs, QString::fromLatin1(Key::calendarIDs));
    Q_EMIT calendarIDsChanged();
}
