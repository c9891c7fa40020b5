#include "Pallo/Settings/AIPaneModel.h"
#include "Pallo/Settings/DataPaneModel.h"
#include "Pallo/Settings/GeneralPaneModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloPlatform/Autostart/LoginItem.h"
#include "PalloPlatform/Keyring/LibsecretSecretStore.h"

#include "PaneServices.h"
#include "SampleRecords.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

std::unique_ptr<AppEnvironment> environment(const QString &directory, std::shared_ptr<SecretStore> secrets,
                                            std::shared_ptr<HTTPTransport> http = {})
{
    EnvironmentParts parts;
    parts.name = QStringLiteral("settings-session");
    parts.directory = directory;
    parts.preferences = std::make_shared<InMemoryKeyValueStore>();
    parts.secrets = std::move(secrets);
    parts.contacts = std::make_shared<InMemoryContactRepository>(QList<Person>{}, ContactsAuthorization::authorized);
    parts.http = std::move(http);
    parts.storeWriteDelay = 1ms;
    return std::make_unique<AppEnvironment>(std::move(parts));
}

QByteArray header(const HTTPRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

} // namespace

// The settings against the real keyring, the real autostart folder and real files, in the private
// session of scripts/test-session.
class itst_SettingsSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void exportThenImportIntoAnEmptyStoreGivesTheSameRecords()
    {
        QTemporaryDir from;
        QTemporaryDir into;
        QTemporaryDir files;
        auto source = environment(from.path(), std::make_shared<InMemorySecretStore>());
        syncWait(source->start());
        const RecordCodec::RecordMap records = sampleRecords(25, 3);
        for (auto it = records.cbegin(); it != records.cend(); ++it) {
            source->store().upsert(it.value(), it.key());
        }
        syncWait(source->store().flush());
        DataPaneModel exporter(dataPaneServices(*source));
        const QString file = files.filePath(DataPaneModel::exportFileName(QDate(2026, 12, 14)));
        syncWait(exporter.exportTo(QUrl::fromLocalFile(file)), 30s);
        QVERIFY2(!exporter.statusIsError(), qPrintable(exporter.statusText()));
        QCOMPARE(QFile(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        auto target = environment(into.path(), std::make_shared<InMemorySecretStore>());
        syncWait(target->start());
        QVERIFY(target->store().all().isEmpty());
        DataPaneModel importer(dataPaneServices(*target));
        syncWait(importer.importFrom(QUrl::fromLocalFile(file)), 30s);
        QCOMPARE(importer.status(), std::optional(QStringLiteral("Merged 25 records.")));
        QCOMPARE(target->store().all(), source->store().all());
    }

    void theLoginItemIsWrittenAndRemoved()
    {
        QTemporaryDir dir;
        auto env = environment(dir.path(), std::make_shared<InMemorySecretStore>());
        auto item = std::make_shared<LoginItem>();
        QVERIFY(item->entryPath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        GeneralPaneModel model(env->settings(), nullptr, item);
        model.setLaunchAtLogin(true);
        QVERIFY(model.launchAtLogin());
        QVERIFY(QFile::exists(item->entryPath()));
        GeneralPaneModel reopened(env->settings(), nullptr, item);
        QVERIFY(reopened.launchAtLogin());
        reopened.setLaunchAtLogin(false);
        QVERIFY(!QFile::exists(item->entryPath()));
        QCOMPARE(reopened.launchError(), QString());
    }

    void theKeyIsSavedReadByTheCloudProviderAndRemoved()
    {
        QTemporaryDir dir;
        auto keyring = std::make_shared<LibsecretSecretStore>(QStringLiteral("com.corvane.Pallo.ai"));
        auto http = std::make_shared<StubTransport>();
        auto env = environment(dir.path(), keyring, http);
        env->settings().setAiProvider(AIProviderID::claude);
        env->settings().setAiEnabled(true);
        AIPaneModel model(aiPaneServices(*env));
        syncWait(model.refresh(), 30s);
        QCOMPARE(model.statusText(), QStringLiteral("Add your Anthropic API key below."));

        model.setApiKey(QStringLiteral("  sk-ant-session-key \n"));
        syncWait(model.saveKey(), 30s);
        QVERIFY(model.hasKey());
        QCOMPARE(model.testResult(), std::nullopt);
        QCOMPARE(syncWait(keyring->read(AIPaneModel::keyAccount()), 30s),
                 std::optional(QStringLiteral("sk-ant-session-key")));

        // The cloud provider sends the stored key.
        QVERIFY(model.canTest());
        syncWait(model.testConnection(), 30s);
        QVERIFY(!http->requests().isEmpty());
        QCOMPARE(header(http->requests().constLast(), "x-api-key"), QByteArray("sk-ant-session-key"));

        syncWait(model.removeKey(), 30s);
        QVERIFY(!model.hasKey());
        QCOMPARE(model.testResult(), std::nullopt);
        QCOMPARE(syncWait(keyring->read(AIPaneModel::keyAccount()), 30s), std::nullopt);
        QCOMPARE(model.statusText(), QStringLiteral("Add your Anthropic API key below."));
    }
};

QTEST_GUILESS_MAIN(itst_SettingsSession)
#include "itst_SettingsSession.moc"
