#pragma once

// Environments for the settings and diagnostics tests: in-memory gateways, with a keyring that can
// be made to fail or hold its answers, and optionally a semantic index over a counting embedder.

#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/InMemoryCalendarRepository.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Search/EmbeddingIndex.h"

#include "../../PalloCore/Contacts/ContactTestSupport.h"
#include "PaneServices.h"
#include "SyncWait.h"
#include "TestEmbedders.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QTimer>
#include <QUuid>

#include <deque>
#include <memory>

// One read waiting for the test to let it go.
struct HeldRead {
    HeldRead()
    {
        gate.setSingleShot(true);
        gate.start(std::chrono::hours(1));
    }
    QTimer gate;
    std::optional<QString> answer;
    void release(std::optional<QString> value)
    {
        answer = std::move(value);
        gate.start(0);
    }
};

// The in-memory keyring, with switches for failing writes and removals and for holding reads.
class TestSecretStore final : public SecretStore {
public:
    InMemorySecretStore inner;
    bool failWrites = false;
    bool failRemovals = false;
    bool holdReads = false;
    std::deque<std::shared_ptr<HeldRead>> held;
    int reads = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (holdReads) {
            auto pending = std::make_shared<HeldRead>();
            held.push_back(pending);
            co_await pending->gate;
            co_return pending->answer;
        }
        co_return co_await inner.read(key);
    }
    QCoro::Task<void> write(QString secret, QString key) override
    {
        if (failWrites) {
            throw KeychainError(KeychainError::Code::locked, QStringLiteral("test"));
        }
        co_await inner.write(secret, key);
    }
    QCoro::Task<void> remove(QString key) override
    {
        if (failRemovals) {
            throw KeychainError(KeychainError::Code::locked, QStringLiteral("test"));
        }
        co_await inner.remove(key);
    }
};

inline QCoro::Task<std::shared_ptr<Embedder>> provideEmbedder(std::shared_ptr<CountingEmbedder> embedder)
{
    co_return embedder;
}

struct SettingsFixture {
    std::shared_ptr<TestSecretStore> secrets = std::make_shared<TestSecretStore>();
    std::shared_ptr<InMemoryContactRepository> contacts;
    std::shared_ptr<CountingEmbedder> embedder;
    std::shared_ptr<InMemoryCalendarRepository> calendar = std::make_shared<InMemoryCalendarRepository>();
    std::unique_ptr<AppEnvironment> env;

    // `withIndex`: the environment has a semantic index (loaded before this returns).
    explicit SettingsFixture(const QList<Person> &people = {}, bool withIndex = false)
    {
        contacts = std::make_shared<InMemoryContactRepository>(people, ContactsAuthorization::authorized);
        EnvironmentParts parts;
        parts.name = QStringLiteral("settings-test");
        parts.directory = QDir(QDir::tempPath())
                              .filePath(QStringLiteral("pallo-settings-") +
                                        QUuid::createUuid().toString(QUuid::WithoutBraces));
        parts.preferences = std::make_shared<InMemoryKeyValueStore>();
        parts.secrets = secrets;
        parts.contacts = contacts;
        parts.calendar = calendar;
        parts.storeWriteDelay = std::chrono::milliseconds(1);
        if (withIndex) {
            embedder = std::make_shared<CountingEmbedder>();
            parts.embedder = [e = embedder](const SettingsStore &, std::shared_ptr<HTTPTransport>) {
                return provideEmbedder(e);
            };
        }
        env = std::make_unique<AppEnvironment>(std::move(parts));
        if (withIndex) {
            syncWait(env->semanticIndex().refresh());
        }
    }
    ~SettingsFixture()
    {
        if (env) {
            const QString dir = env->directory();
            env.reset();
            QDir(dir).removeRecursively();
        }
    }
    SettingsFixture(const SettingsFixture &) = delete;
    SettingsFixture &operator=(const SettingsFixture &) = delete;
};
