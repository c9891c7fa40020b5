#include "Pallo/Settings/AIPaneModel.h"

#include "PalloCore/Network/HTTPTransport.h"

#include "SettingsFixtures.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kAccount = QStringLiteral("anthropic");

std::optional<QString> stored(SettingsFixture &f) { return syncWait(f.secrets->inner.read(kAccount)); }

// The provider and the AI switch as given, with a key in the keyring or none.
void configure(SettingsFixture &f, bool cloud, bool aiEnabled, bool hasKey)
{
    f.env->settings().setAiProvider(cloud ? AIProviderID::claude : AIProviderID::onDevice);
    f.env->settings().setAiEnabled(aiEnabled);
    if (hasKey) {
        syncWait(f.secrets->inner.write(QStringLiteral("sk-ant-1"), kAccount));
    }
}

} // namespace

class TestAIPaneModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusLine_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("aiEnabled");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QString>("status");

        QTest::newRow("cloud, no key, AI off") << true << false << false << "Add your Anthropic API key below.";
        QTest::newRow("cloud, no key, AI on") << true << true << false << "Add your Anthropic API key below.";
        QTest::newRow("cloud, key, AI off") << true << false << true << "AI is turned off";
        QTest::newRow("local, AI off") << false << false << false << "AI is turned off";
    }

    void statusLine()
    {
        QFETCH(bool, cloud);
        QFETCH(bool, aiEnabled);
        QFETCH(bool, hasKey);
        QFETCH(QString, status);
        SettingsFixture f;
        configure(f, cloud, aiEnabled, hasKey);
        AIPaneModel model(aiPaneServices(*f.env));
        QCOMPARE(model.statusText(), QStringLiteral("Checking…"));
        syncWait(model.refresh());
        QCOMPARE(model.hasKey(), hasKey);
        QCOMPARE(model.statusText(), status);
        QCOMPARE(model.isCloud(), cloud);
    }

    void savingTrimsAndIgnoresBlankKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // empty: nothing stored

        QTest::newRow("blank") << " \n\t " << "";
        QTest::newRow("spaces around") << "  sk-ant-abc \n" << "sk-ant-abc";
    }

    void savingTrimsAndIgnoresBlankKeys()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        SettingsFixture f;
        f.env->settings().setAiProvider(AIProviderID::claude);
        AIPaneModel model(aiPaneServices(*f.env));
        model.setApiKey(typed);
        syncWait(model.saveKey());
        if (expected.isEmpty()) {
            QCOMPARE(stored(f), std::nullopt);
            QCOMPARE(model.apiKey(), typed); // the field keeps its text
            QVERIFY(!model.hasKey());
            QCOMPARE(model.testResult(), std::nullopt);
        } else {
            QCOMPARE(stored(f), std::optional(expected));
            QCOMPARE(model.apiKey(), QString());
            QVERIFY(model.hasKey());
            // Checked again at once: never left on "Checking…".
            QCOMPARE(model.statusText(), QStringLiteral("AI is turned off"));
        }
    }

    void keyringFailuresAreShownAndTheStateReadAgain()
    {
        SettingsFixture f;
        f.env->settings().setAiProvider(AIProviderID::claude);
        syncWait(f.secrets->inner.write(QStringLiteral("sk-ant-old"), kAccount));
        AIPaneModel model(aiPaneServices(*f.env));
        syncWait(model.refresh());
        QVERIFY(model.hasKey());

        f.secrets->failWrites = true;
        model.setApiKey(QStringLiteral("sk-ant-new"));
        syncWait(model.saveKey());
        QCOMPARE(model.testResult(), std::optional(QStringLiteral("That key could not be saved to the system keyring.")));
        QVERIFY(model.testFailed());
        QCOMPARE(model.apiKey(), QStringLiteral("sk-ant-new"));
        QCOMPARE(stored(f), std::optional(QStringLiteral("sk-ant-old")));

        // A removal that failed leaves the key in use: the pane says so and still shows it stored.
        f.secrets->failRemovals = true;
        syncWait(model.removeKey());
        QCOMPARE(model.testResult(),
                 std::optional(QStringLiteral("That key could not be removed from the system keyring.")));
        QVERIFY(model.testFailed());
        QVERIFY(model.hasKey());
        QCOMPARE(model.statusText(), QStringLiteral("AI is turned off"));

        f.secrets->failRemovals = false;
        syncWait(model.removeKey());
        QCOMPARE(stored(f), std::nullopt);
        QVERIFY(!model.hasKey());
        QCOMPARE(model.testResult(), std::nullopt);
        QCOMPARE(model.statusText(), QStringLiteral("Add your Anthropic API key below."));
    }

    void anOvertakenCheckWritesNothing()
    {
        SettingsFixture f;
        f.env->settings().setAiProvider(AIProviderID::claude);
        AIPaneModel model(aiPaneServices(*f.env));
        f.secrets->holdReads = true;
        model.startRefresh(); // the older check
        model.startRefresh(); // the newer one
        QCOMPARE(f.secrets->held.size(), size_t(2));
        f.secrets->held.at(1)->release(QStringLiteral("sk-ant-1"));
        QTRY_COMPARE(model.statusText(), QStringLiteral("AI is turned off"));
        f.secrets->held.at(0)->release(std::nullopt);
        // The older check has resumed (its gate fired) and found no key.
        QTRY_VERIFY(!f.secrets->held.at(0)->gate.isActive());
        QCOMPARE(model.statusText(), QStringLiteral("AI is turned off"));
        QVERIFY(model.hasKey());
    }

    // The pane edits its preferences through the model, as the other panes do: a write reaches
    // the store, and the store's change reaches the pane.
    void preferencesAreEditedThroughTheModel_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("AI switch") << QByteArray("aiEnabled") << QVariant(true);
        QTest::newRow("reasoning model") << QByteArray("claudeReasoningModel") << QVariant(QStringLiteral("opus-x"));
        QTest::newRow("fast model") << QByteArray("claudeFastModel") << QVariant(QStringLiteral("haiku-x"));
        QTest::newRow("server") << QByteArray("localModelBaseURL") << QVariant(QStringLiteral("http://127.0.0.1:9/v1"));
        QTest::newRow("chat model") << QByteArray("localChatModel") << QVariant(QStringLiteral("qwen"));
        QTest::newRow("semantic search") << QByteArray("semanticSearchEnabled") << QVariant(false);
        QTest::newRow("embedding model") << QByteArray("localEmbeddingModel") << QVariant(QStringLiteral("nomic"));
    }

    void preferencesAreEditedThroughTheModel()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        const char *name = property.constData();
        SettingsFixture f;
        AIPaneModel model(aiPaneServices(*f.env));
        SettingsStore &settings = f.env->settings();
        QVERIFY(model.setProperty(name, value));
        QCOMPARE(settings.property(name), value);

        const QMetaProperty meta = model.metaObject()->property(model.metaObject()->indexOfProperty(name));
        QVERIFY(meta.hasNotifySignal());
        QSignalSpy changed(&model, meta.notifySignal());
        const QVariant other = value.typeId() == QMetaType::Bool ? QVariant(!value.toBool()) : QVariant(QStringLiteral("other"));
        QVERIFY(settings.setProperty(name, other));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.property(name), other);
    }

    // A text field's edit: typing waits for the pause (here longer than the test), a name picked
    // from the server's list is saved at once and replaces what was typed, and a change of the
    // stored value from elsewhere does too.
    void textEditsWaitForThePauseAndYieldToOtherChanges()
    {
        SettingsFixture f;
        SettingsStore &settings = f.env->settings();
        settings.setLocalChatModel(QStringLiteral("llama3"));
        AIPaneModel model(aiPaneServices(*f.env), std::chrono::hours(1));
        SettingsTextEdit &edit = *model.chatModelEdit();
        QSignalSpy shown(&edit, &SettingsTextEdit::textChanged);
        edit.edit(QStringLiteral("qw"));
        QCOMPARE(edit.text(), QStringLiteral("qw"));
        QCOMPARE(settings.localChatModel(), QStringLiteral("llama3"));
        edit.choose(QStringLiteral("mistral"));
        QCOMPARE(settings.localChatModel(), QStringLiteral("mistral"));
        QCOMPARE(edit.text(), QStringLiteral("mistral"));
        QVERIFY(!edit.isPending());

        edit.edit(QStringLiteral("gemma"));
        settings.setLocalChatModel(QStringLiteral("phi"));
        QCOMPARE(edit.text(), QStringLiteral("phi"));
        QVERIFY(!edit.isPending());
        edit.commit();
        QCOMPARE(settings.localChatModel(), QStringLiteral("phi"));
        QVERIFY(shown.count() >= 4);
    }

    void settingChangesCheckAgain()
    {
        SettingsFixture f;
        AIPaneModel model(aiPaneServices(*f.env));
        syncWait(model.refresh());
        QCOMPARE(model.statusText(), QStringLiteral("AI is turned off"));
        f.env->settings().setAiProvider(AIProviderID::claude);
        QTRY_COMPARE(model.statusText(), QStringLiteral("Add your Anthropic API key below."));
    }

    void testConnectionNeedsAIAndAKey_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("aiEnabled");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("canTest");

        QTest::newRow("cloud, AI off") << true << false << true << false;
        QTest::newRow("cloud, no key") << true << true << false << false;
        QTest::newRow("cloud, key, AI on") << true << true << true << true;
        QTest::newRow("local, AI on") << false << true << false << true;
        QTest::newRow("local, AI off") << false << false << false << false;
    }

    void testConnectionNeedsAIAndAKey()
    {
        QFETCH(bool, cloud);
        QFETCH(bool, aiEnabled);
        QFETCH(bool, hasKey);
        QFETCH(bool, canTest);
        SettingsFixture f;
        configure(f, cloud, aiEnabled, hasKey);
        AIPaneModel model(aiPaneServices(*f.env));
        syncWait(model.refresh());
        QCOMPARE(model.canTest(), canTest);
    }

    void footerSaysNothingLeavesOnlyForALoopbackServer_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<bool>("stays");

        QTest::newRow("default") << "" << true;
        QTest::newRow("localhost") << "http://localhost:8080/v1" << true;
        QTest::newRow("lan") << "https://192.168.1.20/v1" << false;
        QTest::newRow("remote") << "https://models.example.com/v1" << false;
    }

    void footerSaysNothingLeavesOnlyForALoopbackServer()
    {
        QFETCH(QString, baseURL);
        QFETCH(bool, stays);
        SettingsFixture f;
        if (!baseURL.isEmpty()) {
            f.env->settings().setLocalModelBaseURL(baseURL);
        }
        AIPaneModel model(aiPaneServices(*f.env));
        QCOMPARE(model.staysOnComputer(), stays);
        QCOMPARE(model.providerFooter().contains(QStringLiteral("Nothing leaves your computer")), stays);
        f.env->settings().setAiProvider(AIProviderID::claude);
        QVERIFY(model.providerFooter().contains(QStringLiteral("system keyring")));
    }

    // The status and the test result speak of the provider chosen now: a "Connected" of the local
    // server goes when the cloud provider is chosen, whose status then asks for its key.
    void statusFollowsTheProvider()
    {
        SettingsFixture f;
        configure(f, false, true, false);
        f.env->settings().setLocalChatModel(QStringLiteral("m"));
        const QByteArray answer =
            R"({"choices":[{"index":0,"message":{"role":"assistant","content":"{}"},"finish_reason":"stop"}]})";
        dynamic_cast<StubTransport &>(f.env->http()).setResponses({{answer}});
        AIPaneModel model(aiPaneServices(*f.env));
        syncWait(model.testConnection());
        QCOMPARE(model.testResult(), std::optional<QString>(QStringLiteral("Connected")));

        f.env->settings().setAiProvider(AIProviderID::claude);
        QCOMPARE(model.testResult(), std::nullopt);
        QTRY_COMPARE(model.statusText(), QStringLiteral("Add your Anthropic API key below."));
    }

    // What each feature sends is said: the person's details for briefings and drafts, the typed
    // text for capture and enrich, summaries and matching saved memories for Ask, and for a model
    // server elsewhere the searches and people's details of semantic search. What "Keep off cloud
    // AI" covers is said exactly: their own data, not what the user types nor mentions of them in
    // other people's data; and which ways of naming them, and what of their card, a text is
    // refused for.
    void footersSayWhatIsSent()
    {
        SettingsFixture f;
        AIPaneModel model(aiPaneServices(*f.env));
        f.env->settings().setLocalModelBaseURL(QStringLiteral("https://models.example.com/v1"));
        for (const AIProviderID provider : {AIProviderID::claude, AIProviderID::onDevice}) {
            f.env->settings().setAiProvider(provider);
            const QString footer = model.providerFooter();
            for (const char *said : {"briefing", "Quick capture", "Ask Pallo", "saved memories", "Keep off cloud AI",
                                     "nothing Pallo keeps about them is sent", "refuse a text that names them",
                                     "a phone number or e-mail address from their card",
                                     "three letters or more of their first name, or by initials, before their family name",
                                     "by their family name first", "A first or family name alone names nobody",
                                     "what you type", "other people's details and memories that mention them"}) {
                QVERIFY2(footer.contains(QLatin1String(said)), qPrintable(footer));
            }
            QVERIFY2(!footer.contains(QLatin1String("never sent")), qPrintable(footer));
        }
        const QString search = model.searchFooter();
        for (const char *said : {"saved memories", "your searches as you type them", "other people's that mention them"}) {
            QVERIFY2(search.contains(QLatin1String(said)), qPrintable(search));
        }
    }

    void rebuildReportsItsCountAndIgnoresPressesWhileRunning()
    {
        {
            SettingsFixture f;
            AIPaneModel model(aiPaneServices(*f.env));
            syncWait(model.rebuildIndex());
            QCOMPARE(model.indexStatus(), std::optional(QStringLiteral("Not available on this computer")));
        }
        SettingsFixture f({makePerson(QStringLiteral("ann"), QStringLiteral("Ann"))}, true);
        QVERIFY(f.env->embeddings());
        syncWait(f.env->start());
        AIPaneModel model(aiPaneServices(*f.env));
        f.embedder->m_gated = true;
        model.startRebuild();
        QTRY_VERIFY(f.embedder->calls() == 1);
        QVERIFY(model.isRebuilding());
        model.startRebuild(); // ignored while the first runs
        f.embedder->m_gated = false;
        f.embedder->release();
        QTRY_COMPARE(model.indexStatus(), std::optional(QStringLiteral("Indexed 1 person.")));
        QVERIFY(!model.isRebuilding());
        QCOMPARE(f.embedder->calls(), 1);
        QCOMPARE(f.env->embeddings()->count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAIPaneModel)
#include "tst_AIPaneModel.moc"
