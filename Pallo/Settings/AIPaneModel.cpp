/*
 * Keeps the state behind the AI settings pane and runs its slow work as coroutines. Preferences
 * live in the settings store: a setter writes there, and the store's change signals, wired up in
 * the constructor, come back as this object's own signals, start a new status check and drop old
 * test results. Checks and tests each take a token before waiting and compare it afterwards, so
 * late answers are discarded. The coroutines hold a guarded pointer to the model and stop if it
 * was destroyed while they waited. The constructor starts no check, so until startRefresh() or
 * refresh() is called, or a watched setting changes, the status reads as checking and no key
 * counts as stored.
 */
#include "Pallo/Settings/AIPaneModel.h"

#include "Pallo/Settings/IndexRebuild.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/SecretStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAIPane, "com.corvane.Pallo.settings")

AIPaneModel::AIPaneModel(Services services, std::chrono::milliseconds editPause, QObject *parent)
    : QObject(parent), m_settings(services.settings), m_secrets(std::move(services.secrets)), m_ai(services.ai),
      m_http(std::move(services.http)), m_semanticIndex(services.semanticIndex), m_sync(services.sync)
{
    SettingsStore &settings = m_settings;
    // These settings can change what the provider check or the server's model list answers. With
    // `this` as the context object, Qt ends the connections when the model is destroyed.
    const auto recheck = [this] { startRefresh(); };
    connect(&settings, &SettingsStore::aiEnabledChanged, this, recheck);
    connect(&settings, &SettingsStore::aiProviderChanged, this, recheck);
    connect(&settings, &SettingsStore::localModelBaseURLChanged, this, recheck);
    connect(&settings, &SettingsStore::localChatModelChanged, this, recheck);
    // canTest() is computed from AI being on, the provider, the stored key and a running test. The
    // first two are announced here, the others by setHasKey() and setTesting(). A new condition in
    // canTest() needs its own canTestChanged, or bound buttons keep the old state.
    connect(&settings, &SettingsStore::aiEnabledChanged, this, &AIPaneModel::canTestChanged);
    connect(&settings, &SettingsStore::aiProviderChanged, this, &AIPaneModel::canTestChanged);
    connect(&settings, &SettingsStore::aiProviderChanged, this, &AIPaneModel::providerChanged);
    // The server address counts as a provider change because both footers depend on
    // staysOnComputer(), and their properties are notified by providerChanged.
    connect(&settings, &SettingsStore::localModelBaseURLChanged, this, &AIPaneModel::providerChanged);
    // A test result speaks of the provider, server and model it tried: another choice drops it
    // (also the result of a test still running).
    const auto forgetTest = [this] {
        // Advancing the token is what stops a running test from reporting; clearing the result
        // only removes one already shown.
        ++m_testToken;
        setTestResult(std::nullopt, false);
    };
    connect(&settings, &SettingsStore::aiProviderChanged, this, forgetTest);
    connect(&settings, &SettingsStore::localModelBaseURLChanged, this, forgetTest);
    connect(&settings, &SettingsStore::localChatModelChanged, this, forgetTest);
    connect(&settings, &SettingsStore::claudeReasoningModelChanged, this, forgetTest);
    connect(&settings, &SettingsStore::claudeFastModelChanged, this, forgetTest);
    // From here on the store's signals are passed on unchanged, so a preference written elsewhere
    // also updates the pane.
    connect(&settings, &SettingsStore::aiEnabledChanged, this, &AIPaneModel::aiEnabledChanged);
    connect(&settings, &SettingsStore::claudeReasoningModelChanged, this, &AIPaneModel::claudeReasoningModelChanged);
    connect(&settings, &SettingsStore::claudeFastModelChanged, this, &AIPaneModel::claudeFastModelChanged);
    connect(&settings, &SettingsStore::localModelBaseURLChanged, this, &AIPaneModel::localModelBaseURLChanged);
    connect(&settings, &SettingsStore::localChatModelChanged, this, &AIPaneModel::localChatModelChanged);
    connect(&settings, &SettingsStore::semanticSearchEnabledChanged, this, &AIPaneModel::semanticSearchEnabledChanged);
    connect(&settings, &SettingsStore::localEmbeddingModelChanged, this, &AIPaneModel::localEmbeddingModelChanged);

    m_reasoningModelEdit = makeEdit(editPause, &AIPaneModel::claudeReasoningModel,
                                    &AIPaneModel::setClaudeReasoningModel, &AIPaneModel::claudeReasoningModelChanged);
    m_fastModelEdit = makeEdit(editPause, &AIPaneModel::claudeFastModel, &AIPaneModel::setClaudeFastModel,
                               &AIPaneModel::claudeFastModelChanged);
    // Only the address gets a refusal check; the model name fields are made without one.
    m_baseURLEdit = makeEdit(editPause, &AIPaneModel::localModelBaseURL, &AIPaneModel::setLocalModelBaseURL,
                             &AIPaneModel::localModelBaseURLChanged, &LocalModelProvider::addressRefusal);
    m_chatModelEdit = makeEdit(editPause, &AIPaneModel::localChatModel, &AIPaneModel::setLocalChatModel,
                               &AIPaneModel::localChatModelChanged);
    m_embeddingModelEdit = makeEdit(editPause, &AIPaneModel::localEmbeddingModel,
                                    &AIPaneModel::setLocalEmbeddingModel, &AIPaneModel::localEmbeddingModelChanged);
}

// Builds an edit from member function pointers, so one helper serves every text preference. Reads
// and writes go through this model to the store, and the `changed` signal tells the edit that the
// stored value moved, whoever changed it. An empty `refuse` means no refusal check was given. The
// edit is a child of this model, which deletes it.
SettingsTextEdit *AIPaneModel::makeEdit(std::chrono::milliseconds pause, QString (AIPaneModel::*read)() const,
                                        void (AIPaneModel::*write)(const QString &), void (AIPaneModel::*changed)(),
                                        std::function<QString(const QString &)> refuse)
{
    auto *edit = new SettingsTextEdit({[this, read] { return (this->*read)(); },
                                       [this, write](const QString &value) { (this->*write)(value); },
                                       std::move(refuse)},
                                      pause, this);
    connect(this, changed, edit, &SettingsTextEdit::storedChanged);
    return edit;
}

AIPaneModel::~AIPaneModel() = default;

// Holds the typed key in memory only; nothing reaches the keyring until saveKey() runs.
void AIPaneModel::setApiKey(const QString &key)
{
    if (key != m_apiKey) {
        m_apiKey = key;
        Q_EMIT apiKeyChanged();
    }
}

bool AIPaneModel::aiEnabled() const { return m_settings.aiEnabled(); }
// The preference setters emit nothing themselves. The signal comes from the store through the
// constructor's connections, so emitting here as well would announce one change twice.
void AIPaneModel::setAiEnabled(bool value) { m_settings.setAiEnabled(value); }

QString AIPaneModel::claudeReasoningModel() const { return m_settings.claudeReasoningModel(); }
void AIPaneModel::setClaudeReasoningModel(const QString &value) { m_settings.setClaudeReasoningModel(value); }

QString AIPaneModel::claudeFastModel() const { return m_settings.claudeFastModel(); }
void AIPaneModel::setClaudeFastModel(const QString &value) { m_settings.setClaudeFastModel(value); }

QString AIPaneModel::localModelBaseURL() const { return m_settings.localModelBaseURL(); }
void AIPaneModel::setLocalModelBaseURL(const QString &value) { m_settings.setLocalModelBaseURL(value); }

QString AIPaneModel::localChatModel() const { return m_settings.localChatModel(); }
void AIPaneModel::setLocalChatModel(const QString &value) { m_settings.setLocalChatModel(value); }

bool AIPaneModel::semanticSearchEnabled() const { return m_settings.semanticSearchEnabled(); }
void AIPaneModel::setSemanticSearchEnabled(bool value) { m_settings.setSemanticSearchEnabled(value); }

QString AIPaneModel::localEmbeddingModel() const { return m_settings.localEmbeddingModel(); }
void AIPaneModel::setLocalEmbeddingModel(const QString &value) { m_settings.setLocalEmbeddingModel(value); }

// An empty status means a check has not finished, as refresh() clears it before its first wait.
QString AIPaneModel::statusText() const { return m_status.value_or(tr("Checking…")); }

bool AIPaneModel::isCloud() const { return m_settings.aiProvider() == AIProviderID::claude; }

// Gives -1 if the list does not hold the stored provider.
int AIPaneModel::providerIndex() const { return int(allAIProviderIDs().indexOf(m_settings.aiProvider())); }

void AIPaneModel::setProviderIndex(int index)
{
    const auto all = allAIProviderIDs();
    // An index outside the list is ignored, including the -1 a selector reports when nothing is
    // selected. With two providers, 0 and 1 would be accepted and 2 would change nothing.
    if (index >= 0 && index < all.size()) {
        m_settings.setAiProvider(all.at(index));
    }
}

QStringList AIPaneModel::providerNames()
{
    QStringList names;
    // Uses the same list as providerIndex() and setProviderIndex(), so a name's position is the
    // index to pass back.
    for (const AIProviderID id : allAIProviderIDs()) {
        names.append(displayName(id));
    }
    return names;
}

// A running test makes this false, which is also how testConnection() refuses to start twice. The
// cloud provider needs a stored key, the local one does not: with AI on and no key, the result is
// false for cloud and true for local.
bool AIPaneModel::canTest() const
{
    if (!m_settings.aiEnabled() || m_isTesting) {
        return false;
    }
    return !isCloud() || m_hasKey;
}

bool AIPaneModel::staysOnComputer() const
{
    const QUrl url(m_settings.localModelBaseURL());
    return url.isValid() && LocalModelProvider::isLoopbackHost(url.host());
}

QString AIPaneModel::providerFooter() const
{
    // Both conditions are needed: with the cloud provider chosen, a loopback server address says
    // nothing about where requests go.
    if (!isCloud() && staysOnComputer()) {
        return tr("Runs on this computer through your local model server. Nothing leaves your computer.");
    }
    // This text tells the user what leaves the computer, limits and exceptions included. Change it
    // together with what the AI features send.
    const QString sent =
        tr("When you ask, Pallo sends: for a briefing or a draft, what you keep about that person (details, "
           "circles, birthday, about, the latest timeline entries); for Quick capture and Enrich, the text you "
           "typed or pasted, with the person's details when you capture for them; for Ask Pallo, your question "
           "and, for up to 40 people, a one-line summary (name, role, school, circles, how you met) with their "
           "saved memories that match it. For people marked “Keep off cloud AI”, nothing Pallo keeps about them "
           "is sent, and Quick capture and Enrich refuse a text that names them or holds a phone number or e-mail "
           "address from their card. A text names them by their name; by three letters or more of their first "
           "name, or by initials, before their family name; or by their family name first; whatever the case, "
           "accents, invisible characters or spellings such as “oe” for “ö”. A first or family name alone names "
           "nobody. Otherwise what you type (a note, a question), and other people's details and memories that "
           "mention them, are sent as written.");
    if (isCloud()) {
        return tr("%1 It goes to Anthropic. Your key is stored in the system keyring.").arg(sent);
    }
    return tr("%1 It goes to the model server at this address, which is not on this computer.").arg(sent);
}

QString AIPaneModel::searchFooter() const
{
    // The chosen provider is not asked here, since semantic search uses the model server's
    // embedding model even when chat goes to the cloud.
    if (staysOnComputer()) {
        return tr("Finds people by meaning using the local model server's embedding model, even with AI "
                  "features off. No data leaves this computer. If the model is unavailable, keyword search "
                  "still works.");
    }
    return tr("Finds people by meaning using the model server's embedding model, even with AI features off. "
              "The server is not on this computer: it receives your searches as you type them and each "
              "person's details and saved memories, except those of people marked “Keep off cloud AI” (other "
              "people's that mention them are sent). If the model is unavailable, keyword search still works.");
}

// These starters launch a task without waiting for it, for QML and for the settings signals. Code
// that needs to know when the work ended awaits the task itself.
void AIPaneModel::startRefresh() { spawn(refresh(), this); }
void AIPaneModel::startSaveKey() { spawn(saveKey(), this); }
void AIPaneModel::startRemoveKey() { spawn(removeKey(), this); }
void AIPaneModel::startTest() { spawn(testConnection(), this); }
void AIPaneModel::startRebuild() { spawn(rebuildIndex(), this); }

QCoro::Task<void> AIPaneModel::refresh()
{
    QPointer<AIPaneModel> self(this);
    // Taking a new token overtakes any check still waiting. If check 5 is waiting for the keyring
    // when check 6 starts, check 5 resumes, finds 6 in m_checkToken and returns without writing.
    const quint64 token = ++m_checkToken;
    setStatus(std::nullopt);
    bool stored = false;
    try {
        // Only whether a key exists is kept; the key itself is not stored in the model.
        stored = (co_await m_secrets->read(keyAccount())).has_value();
    } catch (const std::exception &error) {
        // A keyring that cannot be read counts as holding no key.
        qCInfo(lcAIPane, "reading the key failed: %s", error.what());
    }
    // Repeated after every wait in this method, because the model may be gone or a newer check
    // begun. `self` is tested first, so the member is not read from a destroyed object.
    if (!self || token != m_checkToken) {
        co_return;
    }
    setHasKey(stored);
    // Without a key the cloud provider is not asked at all. Reading the provider after the wait is
    // sound, as a change of provider starts a new check and the token test above would have ended
    // this one.
    if (isCloud() && !stored) {
        setStatus(tr("Add your Anthropic API key below."));
    } else {
        const AIAvailability availability = co_await m_ai.availability();
        if (!self || token != m_checkToken) {
            co_return;
        }
        setStatus(availability.isAvailable ? tr("Ready") : availability.reason);
    }
    // The embedding model field offers them whichever provider is chosen.
    LocalModelProvider server(m_settings.localModelBaseURL(), QString(), m_http);
    // Runs after the status is set, so a slow server delays the name list but not the status line.
    // An empty answer replaces the names listed before.
    const QStringList listed = co_await server.models();
    if (!self || token != m_checkToken) {
        co_return;
    }
    setLocalModels(listed);
}

QCoro::Task<void> AIPaneModel::saveKey()
{
    const QString key = Text::trimmed(m_apiKey);
    // The busy flag is shared with removeKey(), so a save and a removal cannot overlap. It is set
    // before the first wait, so a second press already finds it.
    if (key.isEmpty() || m_isKeyBusy) {
        co_return;
    }
    QPointer<AIPaneModel> self(this);
    setKeyBusy(true);
    bool saved = true;
    try {
        co_await m_secrets->write(key, keyAccount());
    } catch (const std::exception &error) {
        qCInfo(lcAIPane, "saving the key failed: %s", error.what());
        saved = false;
    }
    // With the model gone there is no busy flag left to reset. Every member access has to stay
    // below this check.
    if (!self) {
        co_return;
    }
    setKeyBusy(false);
    // The pane shows a fixed sentence, and the exception's text goes to the log. The typed key is
    // kept on failure, so the user can try again.
    if (!saved) {
        setTestResult(tr("That key could not be saved to the system keyring."), true);
        co_return;
    }
    setApiKey(QString());
    setHasKey(true);
    // An earlier result was obtained with the previous key.
    setTestResult(std::nullopt, false);
    // A replaced key is checked anew too.
    co_await refresh();
}

QCoro::Task<void> AIPaneModel::removeKey()
{
    if (m_isKeyBusy) {
        co_return;
    }
    QPointer<AIPaneModel> self(this);
    setKeyBusy(true);
    // The outcome is carried out of the handler in a flag because C++ does not allow co_await
    // inside a catch block, and the check below has to run in both cases.
    bool removed = true;
    try {
        co_await m_secrets->remove(keyAccount());
    } catch (const std::exception &error) {
        qCInfo(lcAIPane, "removing the key failed: %s", error.what());
        removed = false;
    }
    if (!self) {
        co_return;
    }
    setKeyBusy(false);
    // Typed but unsaved text is cleared too, whether or not the removal worked.
    setApiKey(QString());
    if (removed) {
        setHasKey(false);
        setTestResult(std::nullopt, false);
    } else {
        // The key stays in the keyring and stays in use: say so and show what is stored.
        setTestResult(tr("That key could not be removed from the system keyring."), true);
    }
    co_await refresh();
}

QCoro::Task<void> AIPaneModel::testConnection()
{
    if (!canTest()) {
        co_return;
    }
    QPointer<AIPaneModel> self(this);
    setTesting(true);
    // Remembers which choice is being tested. If the token is 3 here and the user picks another
    // model, forgetTest makes it 4 and the answer is dropped below.
    const quint64 token = m_testToken;
    std::optional<QString> answer;
    QString failure;
    try {
        answer = co_await m_ai.testConnection();
    } catch (...) {
        // The exception must be turned into text inside the handler, while it is still the current
        // one.
        failure = AIService::errorMessage(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (token != m_testToken) {
        // The provider, server or model changed meanwhile: this result is not about them.
    } else if (answer) {
        setTestResult(*answer, false);
    } else {
        setTestResult(failure, true);
    }
    // Also reached when the result was dropped, otherwise canTest() would stay false. The result
    // is set first, so it is in place when the running state ends.
    setTesting(false);
}

QCoro::Task<void> AIPaneModel::rebuildIndex()
{
    if (m_isRebuilding) {
        co_return;
    }
    // The local shared pointer keeps the index alive throughout the rebuild.
    const std::shared_ptr<EmbeddingIndex> index = m_semanticIndex.index();
    if (!index) {
        setIndexStatus(tr("Not available on this computer"));
        co_return;
    }
    // m_isRebuilding covers only this model's own runs; this also catches a run on the same index
    // started elsewhere, and leaves the status text alone.
    if (IndexRebuild::isRunning(index.get())) {
        co_return;
    }
    QPointer<AIPaneModel> self(this);
    setRebuilding(true);
    std::optional<int> embedded;
    QString failure;
    try {
        embedded = co_await IndexRebuild::run(index, m_sync.profiles());
    } catch (...) {
        failure = currentExceptionMessage();
    }
    if (!self) {
        co_return;
    }
    setRebuilding(false);
    // Tests whether there is a count, not its value: a rebuild that embedded 0 entries still
    // reports its result. With neither a count nor a message, the previous status stays.
    if (embedded) {
        setIndexStatus(IndexRebuild::resultText(*embedded));
    } else if (!failure.isEmpty()) {
        setIndexStatus(failure);
    }
}

// Like the setters below, emits only on a real change, so repeated checks with the same outcome do
// not disturb bindings. canTest() reads this flag, hence the second signal.
void AIPaneModel::setHasKey(bool value)
{
    if (value != m_hasKey) {
        m_hasKey = value;
        Q_EMIT hasKeyChanged();
        Q_EMIT canTestChanged();
    }
}

void AIPaneModel::setStatus(const std::optional<QString> &value)
{
    if (value != m_status) {
        m_status = value;
        Q_EMIT statusChanged();
    }
}

void AIPaneModel::setTestResult(const std::optional<QString> &text, bool failed)
{
    // Text and failure flag change together under one signal, so an observer never sees a new text
    // with the old flag. The same text still counts as a change when only the flag differs.
    if (text != m_testResult || failed != m_testFailed) {
        m_testResult = text;
        m_testFailed = failed;
        Q_EMIT testResultChanged();
    }
}

void AIPaneModel::setTesting(bool value)
{
    if (value != m_isTesting) {
        m_isTesting = value;
        Q_EMIT isTestingChanged();
        Q_EMIT canTestChanged();
    }
}

// No canTestChanged here, because canTest() does not look at the busy flag.
void AIPaneModel::setKeyBusy(bool value)
{
    if (value != m_isKeyBusy) {
        m_isKeyBusy = value;
        Q_EMIT isKeyBusyChanged();
    }
}

void AIPaneModel::setIndexStatus(const std::optional<QString> &value)
{
    if (value != m_indexStatus) {
        m_indexStatus = value;
        Q_EMIT indexStatusChanged();
    }
}

void AIPaneModel::setLocalModels(const QStringList &names)
{
    if (names != m_localModels) {
        m_localModels = names;
        Q_EMIT localModelsChanged();
    }
}

void AIPaneModel::setRebuilding(bool value)
{
    if (value != m_isRebuilding) {
        m_isRebuilding = value;
        Q_EMIT isRebuildingChanged();
    }
}
