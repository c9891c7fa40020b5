#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/PalloRecord.h"

#include "DesktopSession.h"
#include "LoopbackHttpServer.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {
using DesktopSession::focusedWindow;
using DesktopSession::xdotool;

// The local model server's answer to a quick capture: Ann moved to Beta, and they had coffee.
QHttpServerResponse captureAnswer(const QHttpServerRequest &)
{
    const QJsonObject capture{
        {QStringLiteral("personName"), QStringLiteral("Ann")},
        {QStringLiteral("fieldUpdates"),
         QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("company")},
                                {QStringLiteral("value"), QStringLiteral("Beta")}}}},
        {QStringLiteral("interactionKind"), QStringLiteral("met")},
        {QStringLiteral("interactionText"), QStringLiteral("Coffee; she moved to Beta")},
        {QStringLiteral("tags"), QJsonArray()},
    };
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"),
                               QString::fromUtf8(QJsonDocument(capture).toJson(QJsonDocument::Compact))}};
    const QJsonObject body{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}};
    return QHttpServerResponse(body);
}

// The options of a launch over Ann and Bob in `folder`, AI on or off, the local model server
// at `baseURL`.
AppDelegate::Options options(const QTemporaryDir &folder, bool aiEnabled, const QString &baseURL)
{
    AppDelegate::Options options;
    options.exitApplication = [] {};
    options.makeEnvironment = [&folder, aiEnabled, baseURL] {
        Person ann;
        ann.id = QStringLiteral("ann");
        ann.givenName = QStringLiteral("Ann");
        ann.familyName = QStringLiteral("Lee");
        Person bob;
        bob.id = QStringLiteral("bob");
        bob.givenName = QStringLiteral("Bob");
        bob.familyName = QStringLiteral("Stone");
        EnvironmentParts parts;
        parts.name = QStringLiteral("test");
        parts.directory = folder.path();
        parts.preferences = std::make_shared<InMemoryKeyValueStore>();
        parts.secrets = std::make_shared<InMemorySecretStore>();
        parts.contacts = std::make_shared<InMemoryContactRepository>(QList<Person>{ann, bob},
                                                                     ContactsAuthorization::authorized);
        parts.http = std::make_shared<NetworkTransport>();
        auto env = std::make_unique<AppEnvironment>(std::move(parts));
        env->settings().setHasCompletedOnboarding(true);
        env->settings().setOnboardingVersion(3);
        env->settings().setAiEnabled(aiEnabled);
        env->settings().setAiProvider(AIProviderID::onDevice);
        env->settings().setLocalModelBaseURL(baseURL);
        env->settings().setLocalChatModel(QStringLiteral("test-model"));
        return env;
    };
    return options;
}

} // namespace

// Quick capture as a user meets it on an X11 desktop, against a local model server on loopback:
// on the search screen Ctrl+N opens the capture, the note goes to the model, the review asks who
// it was about with the model's name typed in, Enter picks Ann, Enter applies: her record holds
// the new company with its history, a banner says so, and her page is opened.
class xtst_QuickCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void captureReviewApply()
    {
        LoopbackHttpServer server;
        server.route(QStringLiteral("/v1/chat/completions"), &captureAnswer);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        AppDelegate delegate(nullptr, options(folder, true, server.url(QStringLiteral("/v1")).toString()));
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        syncWait(env.sync().updateRecord(QStringLiteral("ann"),
                                         [](PalloRecord &record) { record.details.company = QStringLiteral("Acme"); }));
        PalloPanel *panel = &delegate.panel()->window();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        QTRY_COMPARE(focusedWindow(), panel->winId());
        AppRouter &router = env.router();

        // The search is the search screen's own road (its X11 test types it); here the query is
        // set on its model, and the keys below are typed.
        env.search().setQuery(QStringLiteral("Ann"));
        QTRY_COMPARE(env.search().selectedProfileID(), std::optional<QString>(QStringLiteral("ann")));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
        QTRY_COMPARE(router.current(), Route::capture(std::nullopt));
        QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("captureScreen")));
        QTRY_COMPARE(panel->activeFocusItem()->objectName(), QStringLiteral("formText"));
        xdotool({QStringLiteral("type"), QStringLiteral("Had coffee with Ann, she moved to Beta")});
        QTRY_VERIFY(router.holdsUnsavedChanges(router.current()));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
        QTRY_COMPARE(router.current().kind(), Route::Kind::review);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(router.stack().size(), 2); // the review took the capture's place

        QQuickItem *review = nullptr;
        QTRY_VERIFY((review = panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("proposalReviewScreen"))));
        auto *field = review->findChild<QQuickItem *>(QStringLiteral("personField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Ann"));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY(review->findChild<QQuickItem *>(QStringLiteral("reviewPerson"))->isVisible());
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        QTRY_COMPARE(router.current(), Route::profile(QStringLiteral("ann")));
        QVERIFY(router.banner());
        QCOMPARE(router.banner()->message, QStringLiteral("Applied 2 changes."));
        const PalloRecord record = env.sync().profile(QStringLiteral("ann"))->record;
        QCOMPARE(record.details.company, std::optional<QString>(QStringLiteral("Beta")));
        QCOMPARE(record.changes.size(), 1);
        QCOMPARE(record.changes.constFirst().old, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(record.changes.constFirst().new_, std::optional<QString>(QStringLiteral("Beta")));
        QCOMPARE(record.interactions.size(), 1);
        QCOMPARE(record.interactions.constFirst().text, QStringLiteral("Coffee; she moved to Beta"));
    }

    // With AI off, Ctrl+N on the search screen and on a person's page shows the info banner that
    // points to the settings, for its 4 seconds.
    void captureWithAIOffSaysHowToTurnItOn()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        int settingsOpened = 0;
        AppDelegate delegate(nullptr, options(folder, false, QStringLiteral("http://127.0.0.1:9/v1")));
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        PalloPanel *panel = &delegate.panel()->window();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        QTRY_COMPARE(focusedWindow(), panel->winId());
        AppRouter &router = env.router();

        const auto bannerShown = [&] {
            const auto messages = panel->rootObject()->findChildren<QQuickItem *>(QStringLiteral("bannerMessage"));
            return std::ranges::any_of(messages, [](const QQuickItem *message) {
                return message->isVisible() && message->opacity() > 0 &&
                       message->property("text").toString() ==
                           QLatin1String("Turn on AI features in Settings to use Quick capture.");
            });
        };
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
        QTRY_VERIFY(router.banner());
        QTRY_VERIFY(bannerShown());
        QCOMPARE(router.current(), Route::search());
        QCOMPARE(router.banner()->actionTitle, std::optional<QString>(QStringLiteral("Open Settings")));
        QCOMPARE(router.banner()->timeout, std::chrono::milliseconds(4000));
        QTRY_VERIFY_WITH_TIMEOUT(!router.banner(), 8000);

        env.search().setQuery(QStringLiteral("Ann"));
        QTRY_COMPARE(env.search().selectedProfileID(), std::optional<QString>(QStringLiteral("ann")));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(router.current(), Route::profile(QStringLiteral("ann")));
        QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("profileScreen")));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
        QTRY_VERIFY(router.banner());
        QTRY_VERIFY(bannerShown());
        QCOMPARE(router.current(), Route::profile(QStringLiteral("ann")));
        connect(&env, &AppEnvironment::settingsRequested, this, [&settingsOpened] { ++settingsOpened; });
        QVERIFY(router.triggerBannerAction(router.banner()->idText()));
        QCOMPARE(settingsOpened, 1);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    xtst_QuickCapture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_QuickCapture.moc"
