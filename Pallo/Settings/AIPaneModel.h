#pragma once

#include "Pallo/Settings/SettingsTextEdit.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <optional>

class AIService;
class EmbeddingIndexHost;
class HTTPTransport;
class ProfileSyncEngine;
class SecretStore;
class SettingsStore;

// The AI pane's state and actions: the cloud key in the system keyring (saved, removed, never
// shown), the provider's status line, the connection test and the index rebuild, and the AI
// preferences the pane edits. Main thread; the pane owns it.
//
// Every keyring call is asynchronous, so an unlock prompt never holds the window. Each status
// check carries a token: a check that a newer one overtook writes nothing. The status is checked
// again after every change of AI, provider or local server settings, after every key save and
// after every removal (a removal that failed reads the keyring again, since the key stays). A
// test result belongs to the provider, server and models it tried: a change of any drops it. A
// rebuild pressed while one runs is ignored. The footers say what each feature sends, and where.
// The pane's switches write SettingsStore through the model's properties of the same names; its
// text fields through the edits below (SettingsTextEdit: saved after a pause in typing, on Enter,
// when the window closes and when Pallo quits). The model server's address is saved only when the
// provider would use it.
class AIPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY hasKeyChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString testResult READ testResultText NOTIFY testResultChanged)
    Q_PROPERTY(bool testFailed READ testFailed NOTIFY testResultChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
    Q_PROPERTY(bool canTest READ canTest NOTIFY canTestChanged)
    Q_PROPERTY(bool isKeyBusy READ isKeyBusy NOTIFY isKeyBusyChanged)
    Q_PROPERTY(QString indexStatus READ indexStatusText NOTIFY indexStatusChanged)
    Q_PROPERTY(bool isRebuilding READ isRebuilding NOTIFY isRebuildingChanged)
    Q_PROPERTY(bool isCloud READ isCloud NOTIFY providerChanged)
    Q_PROPERTY(int providerIndex READ providerIndex WRITE setProviderIndex NOTIFY providerChanged)
    Q_PROPERTY(QStringList providerNames READ providerNames CONSTANT)
    Q_PROPERTY(QString providerFooter READ providerFooter NOTIFY providerChanged)
    Q_PROPERTY(QString searchFooter READ searchFooter NOTIFY providerChanged)
    // The model names the local model server lists, offered by the chat and embedding model fields
    // (which take any other name too); empty while the server gives none.
    Q_PROPERTY(QStringList localModels READ localModels NOTIFY localModelsChanged)
    // The preferences the pane edits, SettingsStore's: reading and writing them here is reading and
    // writing the store.
    Q_PROPERTY(bool aiEnabled READ aiEnabled WRITE setAiEnabled NOTIFY aiEnabledChanged)
    Q_PROPERTY(QString claudeReasoningModel READ claudeReasoningModel WRITE setClaudeReasoningModel NOTIFY claudeReasoningModelChanged)
    Q_PROPERTY(QString claudeFastModel READ claudeFastModel WRITE setClaudeFastModel NOTIFY claudeFastModelChanged)
    Q_PROPERTY(QString localModelBaseURL READ localModelBaseURL WRITE setLocalModelBaseURL NOTIFY localModelBaseURLChanged)
    Q_PROPERTY(QString localChatModel READ localChatModel WRITE setLocalChatModel NOTIFY localChatModelChanged)
    Q_PROPERTY(bool semanticSearchEnabled READ semanticSearchEnabled WRITE setSemanticSearchEnabled NOTIFY semanticSearchEnabledChanged)
    Q_PROPERTY(QString localEmbeddingModel READ localEmbeddingModel WRITE setLocalEmbeddingModel NOTIFY localEmbeddingModelChanged)
    // The text fields' edits of the preferences above.
    Q_PROPERTY(SettingsTextEdit *reasoningModelEdit READ reasoningModelEdit CONSTANT)
    Q_PROPERTY(SettingsTextEdit *fastModelEdit READ fastModelEdit CONSTANT)
    Q_PROPERTY(SettingsTextEdit *baseURLEdit READ baseURLEdit CONSTANT)
    Q_PROPERTY(SettingsTextEdit *chatModelEdit READ chatModelEdit CONSTANT)
    Q_PROPERTY(SettingsTextEdit *embeddingModelEdit READ embeddingModelEdit CONSTANT)

public:
    // The keyring account of the cloud key.
    static QString keyAccount() { return QStringLiteral("anthropic"); }

    // What the pane works with: the keyring holding the key, the service it checks and tests, the
    // transport that asks the local model server for its models, the semantic index it rebuilds
    // and the profiles it rebuilds it from. Each outlives the pane.
    struct Services {
        SettingsStore &settings;
        std::shared_ptr<SecretStore> secrets;
        AIService &ai;
        std::shared_ptr<HTTPTransport> http;
        EmbeddingIndexHost &semanticIndex;
        ProfileSyncEngine &sync;
    };

    // `editPause`: how long typing in a text field rests before it is saved.
    explicit AIPaneModel(Services services, std::chrono::milliseconds editPause = SettingsTextEdit::defaultPause,
                         QObject *parent = nullptr);
    ~AIPaneModel() override;

    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    bool hasKey() const { return m_hasKey; }
    std::optional<QString> status() const { return m_status; }
    // The status, "Checking…" while none.
    QString statusText() const;
    std::optional<QString> testResult() const { return m_testResult; }
    QString testResultText() const { return m_testResult.value_or(QString()); }
    bool testFailed() const { return m_testFailed; }
    bool isTesting() const { return m_isTesting; }
    bool canTest() const;
    bool isKeyBusy() const { return m_isKeyBusy; }
    std::optional<QString> indexStatus() const { return m_indexStatus; }
    QString indexStatusText() const { return m_indexStatus.value_or(QString()); }
    bool isRebuilding() const { return m_isRebuilding; }
    bool isCloud() const;
    // The provider's position among allAIProviderIDs(), and their display names in that order.
    int providerIndex() const;
    void setProviderIndex(int index);
    static QStringList providerNames();
    // Whether what the local model server is asked stays on this computer (a loopback address).
    bool staysOnComputer() const;
    QString providerFooter() const;
    QString searchFooter() const;
    QStringList localModels() const { return m_localModels; }
    bool aiEnabled() const;
    void setAiEnabled(bool value);
    QString claudeReasoningModel() const;
    void setClaudeReasoningModel(const QString &value);
    QString claudeFastModel() const;
    void setClaudeFastModel(const QString &value);
    QString localModelBaseURL() const;
    void setLocalModelBaseURL(const QString &value);
    QString localChatModel() const;
    void setLocalChatModel(const QString &value);
    bool semanticSearchEnabled() const;
    void setSemanticSearchEnabled(bool value);
    QString localEmbeddingModel() const;
    void setLocalEmbeddingModel(const QString &value);
    SettingsTextEdit *reasoningModelEdit() const { return m_reasoningModelEdit; }
    SettingsTextEdit *fastModelEdit() const { return m_fastModelEdit; }
    SettingsTextEdit *baseURLEdit() const { return m_baseURLEdit; }
    SettingsTextEdit *chatModelEdit() const { return m_chatModelEdit; }
    SettingsTextEdit *embeddingModelEdit() const { return m_embeddingModelEdit; }

    // Reads whether a key is stored, checks the provider again and asks the local model server
    // for its models; a check overtaken by a newer one writes nothing.
    [[nodiscard]] QCoro::Task<void> refresh();
    Q_INVOKABLE void startRefresh();
    // Stores the typed key (trimmed; nothing for a blank one), then checks again.
    [[nodiscard]] QCoro::Task<void> saveKey();
    Q_INVOKABLE void startSaveKey();
    // Deletes the stored key, then checks again.
    [[nodiscard]] QCoro::Task<void> removeKey();
    Q_INVOKABLE void startRemoveKey();
    [[nodiscard]] QCoro::Task<void> testConnection();
    Q_INVOKABLE void startTest();
    [[nodiscard]] QCoro::Task<void> rebuildIndex();
    Q_INVOKABLE void startRebuild();

Q_SIGNALS:
    void apiKeyChanged();
    void hasKeyChanged();
    void statusChanged();
    void testResultChanged();
    void isTestingChanged();
    void canTestChanged();
    void isKeyBusyChanged();
    void indexStatusChanged();
    void isRebuildingChanged();
    void providerChanged();
    void localModelsChanged();
    void aiEnabledChanged();
    void claudeReasoningModelChanged();
    void claudeFastModelChanged();
    void localModelBaseURLChanged();
    void localChatModelChanged();
    void semanticSearchEnabledChanged();
    void localEmbeddingModelChanged();

private:
    void setHasKey(bool value);
    void setStatus(const std::optional<QString> &value);
    void setTestResult(const std::optional<QString> &text, bool failed);
    void setTesting(bool value);
    void setKeyBusy(bool value);
    void setIndexStatus(const std::optional<QString> &value);
    void setRebuilding(bool value);
    void setLocalModels(const QStringList &names);
    // An edit of the preference `read` and `write` stand for, told of its changes by `changed`.
    SettingsTextEdit *makeEdit(std::chrono::milliseconds pause, QString (AIPaneModel::*read)() const,
                               void (AIPaneModel::*write)(const QString &), void (AIPaneModel::*changed)(),
                               std::function<QString(const QString &)> refuse = {});

    SettingsStore &m_settings;
    const std::shared_ptr<SecretStore> m_secrets;
    AIService &m_ai;
    const std::shared_ptr<HTTPTransport> m_http;
    EmbeddingIndexHost &m_semanticIndex;
    ProfileSyncEngine &m_sync;
    QString m_apiKey;
    bool m_hasKey = false;
    std::optional<QString> m_status;
    std::optional<QString> m_testResult;
    bool m_testFailed = false;
    bool m_isTesting = false;
    bool m_isKeyBusy = false;
    std::optional<QString> m_indexStatus;
    bool m_isRebuilding = false;
    QStringList m_localModels;
    // Children of this model.
    SettingsTextEdit *m_reasoningModelEdit = nullptr;
    SettingsTextEdit *m_fastModelEdit = nullptr;
    SettingsTextEdit *m_baseURLEdit = nullptr;
    SettingsTextEdit *m_chatModelEdit = nullptr;
    SettingsTextEdit *m_embeddingModelEdit = nullptr;
    // Advanced by every check: only the newest writes its result.
    quint64 m_checkToken = 0;
    // Advanced by every change of provider, server or model: a test started before writes nothing.
    quint64 m_testToken = 0;
};
