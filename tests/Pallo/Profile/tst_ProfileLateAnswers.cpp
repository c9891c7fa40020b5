#include "ProfileFixture.h"

#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/PhotoStore.h"

#include "LoopbackModelServer.h"
#include "SampleImages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ProfileFixture;

// Answers that come after the user left the person's page: a slow local model server (held until
// the test lets it answer) and a photo still being decoded. Whatever arrives for Ann's page once
// Bob's page is on top must not act: nothing copied, opened, logged or stored, and a banner says
// why. The draft banner's action opens Ann's conversation only from Ann's page.
class TestProfileLateAnswers : public PageTest {
    Q_OBJECT

private:
    LoopbackModelServer *m_server = nullptr;
    QStringList m_copied;
    QTemporaryDir m_files;

    ProfileViewModel &pageOf(const QString &id)
    {
        ProfileViewModel &page = model(id);
        page.copy = [this](const QString &text) { m_copied.append(text); };
        return page;
    }

private Q_SLOTS:
    void initTestCase() { pinLocaleAndZone(); }

    void init()
    {
        m_server = new LoopbackModelServer;
        EnvironmentParts parts;
        parts.http = std::make_shared<NetworkTransport>();
        m_env = makeEnvironment(std::move(parts));
        SettingsStore &settings = m_env->settings();
        settings.setAiEnabled(true);
        settings.setAiProvider(AIProviderID::onDevice);
        settings.setLocalModelBaseURL(m_server->baseURL());
        settings.setLocalChatModel(QStringLiteral("test-model"));
        m_opener = RecordingOpener{};
        m_copied.clear();
    }

    void cleanup()
    {
        m_env.reset();
        delete m_server;
    }

    void answerForAPageLeftIsDropped_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("answer");
        QTest::newRow("briefing") << "briefing" << R"({"summary":"Ann plays cello.","opener":"Cello?"})";
        QTest::newRow("message draft") << "draft" << "Hi Ann, jazz on Friday?";
        QTest::newRow("email draft") << "email" << "Hi Ann, jazz on Friday?";
        QTest::newRow("photo") << "photo" << "";
    }
    void answerForAPageLeftIsDropped()
    {
        QFETCH(QString, work);
        QFETCH(QString, answer);
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        ProfileViewModel &ann = pageOf(kAnn);
        const PalloRecord before = record(kAnn);
        m_server->content = answer;
        m_server->hold();

        QCoro::Task<void> running = [&]() -> QCoro::Task<void> {
            if (work == QLatin1String("briefing"))
                return ann.briefing().generateBriefing();
            if (work == QLatin1String("draft"))
                return ann.briefing().draftMessage();
            if (work == QLatin1String("email"))
                return ann.briefing().draftEmail();
            const QString path = m_files.filePath(QStringLiteral("chosen.png"));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(pngBytes(Qt::red, {40, 30}));
            file.close();
            return ann.photos().importPhoto(QUrl::fromLocalFile(path));
        }();
        if (work != QLatin1String("photo"))
            QTRY_COMPARE(m_server->requestCount(), 1);
        router.push(Route::profile(kBob)); // the user opened Bob's page meanwhile
        m_server->release();
        syncWait(std::move(running));

        QCOMPARE(bannerText(), "The answer for Ann Lee came after you left that screen, so it was not used.");
        QVERIFY(m_copied.isEmpty());
        QVERIFY(m_opener.opened.isEmpty());
        QCOMPARE(record(kAnn), before);
        QCOMPARE(syncWait(m_env->photos().read(kAnn)).kind, PhotoOverride::Kind::none);
        QCOMPARE(ann.briefing().briefingState(), ProfileViewModel::BriefingState::idle());
        QCOMPARE(router.current(), Route::profile(kBob));
    }

    // The draft's banner offers to open Ann's conversation (Ctrl+Z on her page). On Bob's page it
    // is gone, and its action, should it still run, opens nothing and logs nothing; nor does it
    // once Ann's page is back (that is another screen).
    void draftBannerActsOnlyOnItsPage()
    {
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        m_server->content = QStringLiteral("Hi Ann, jazz on Friday?");
        syncWait(pageOf(kAnn).briefing().draftMessage());
        QCOMPARE(m_copied, QStringList{"Hi Ann, jazz on Friday?"});
        const BannerState banner = *router.banner();
        QCOMPARE(banner.message, "Draft copied. Paste it in your messaging app.");
        const qsizetype logged = record(kAnn).interactions.size();

        router.push(Route::profile(kBob));
        QVERIFY(!router.banner());
        banner.action();
        router.pop();
        banner.action(); // the link would be handed over at once
        QVERIFY(m_opener.opened.isEmpty());
        QCOMPARE(record(kAnn).interactions.size(), logged);

        // Asked and answered on the page that is still on top: the action opens the conversation.
        syncWait(pageOf(kAnn).briefing().draftMessage());
        QVERIFY(router.triggerBannerAction(router.banner()->idText()));
        QTRY_COMPARE(m_opener.opened, QStringList{"sms:+15551234567"});
    }
};

QTEST_GUILESS_MAIN(TestProfileLateAnswers)
#include "tst_ProfileLateAnswers.moc"
