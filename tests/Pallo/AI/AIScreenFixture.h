/*
 * Builds a started AppEnvironment whose provider table holds a single GatedProvider. The
 * constructor blocks in syncWait() until the start and the change to Ann's record are done, so a
 * test can use the environment at once. Tests steer the answers through the shared provider
 * pointer and move between screens through router().
 */
#pragma once

#include "GatedProvider.h"

#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloRecord.h"

#include "SamplePeople.h"
#include "SyncWait.h"

#include <memory>

// The in-memory environment of the AI screens' tests: Ann Lee (at Acme, in the circle "work"),
// Anna Berg and Bob Stone, AI on, and one gated provider that answers every request.
struct AIScreenFixture {
    static Person person(const QString &id, const QString &given, const QString &family)
    {
        return namedPerson(id, given, family);
    }

    explicit AIScreenFixture(bool leavesDevice = false)
        : provider(std::make_shared<GatedProvider>(leavesDevice))
    {
        EnvironmentParts parts;
        parts.name = QStringLiteral("test");
        // The lambda keeps its own shared pointer, so the environment and the test work on the
        // same provider object.
        parts.aiProviders = [provider = provider] { return AIService::ProviderTable{{provider->id(), provider}}; };
        env = AppEnvironment::makeInMemory(
            std::move(parts),
            {person(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee")),
             person(QStringLiteral("anna"), QStringLiteral("Anna"), QStringLiteral("Berg")),
             person(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Stone"))});
        env->settings().setAiEnabled(true);
        // The id follows leavesDevice: claude when true, onDevice when false.
        env->settings().setAiProvider(provider->id());
        syncWait(env->start());
        syncWait(env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &record) {
            record.details.company = QStringLiteral("Acme");
            record.tags = {QStringLiteral("work")};
        }));
    }

    AppRouter &router() { return env->router(); }

    // Declared before env, so it exists when the constructor builds the environment and is
    // released after it.
    std::shared_ptr<GatedProvider> provider;
    std::unique_ptr<AppEnvironment> env;
};
