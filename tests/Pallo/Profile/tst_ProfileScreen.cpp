#include "ProfileScreenFixture.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace ProfileScreenFixture;

// The person page drawn in its states, in both appearances, without a QML warning: a full person,
// a new person with only a name, a long right-to-left name, each briefing state, the circle
// chooser open, its menus open, and after its record changed.
class TestProfileScreen : public QObject, protected Page {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUp(); }

    void init() { ScreenDrawing::useRowFace(); }

    void cleanupTestCase() { tearDown(); }

    void draw_data()
    {
        ScreenDrawing::addStateRows({"full", "new", "long-name", "briefing-generate", "briefing-loading",
                                     "briefing-failed", "briefing-blocked", "briefing-elsewhere",
                                     "adding-circle", "photo-hover"},
                                    ScreenDrawing::Faces::interAndDejaVu);
    }

    void draw()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        m_env->router().reset();
        const QString id = state == QLatin1String("new")         ? newID
                           : state == QLatin1String("long-name") ? longID
                                                                 : fullID;
        ProfileViewModel &model = m_env->profileModel(id);
        ScreenDrawing::QmlWarnings warnings;
        m_env->router().push(Route::profile(id));
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        QCOMPARE(screen->objectName(), QStringLiteral("profileScreen"));
        if (id == fullID) {
            QTRY_VERIFY(model.photos().photo().has_value());
        }

        if (state == QLatin1String("full")) {
            model.setShowAllTimeline(true);
            model.setSelectedID(QStringLiteral("action-call"));
        } else if (state == QLatin1String("briefing-generate")) {
            syncWait(m_env->sync().updateRecord(fullID,
                                                [](PalloRecord &record) { record.briefingCache.reset(); }));
        } else if (state == QLatin1String("briefing-loading")) {
            model.briefing().setBriefingState(ProfileViewModel::BriefingState::loading());
        } else if (state == QLatin1String("briefing-failed")) {
            model.briefing().setBriefingState(ProfileViewModel::BriefingState::failed(QStringLiteral(
                "The AI provider could not be reached. Check your connection and try again.")));
            model.setSelectedID(QStringLiteral("briefing"));
        } else if (state == QLatin1String("briefing-blocked")) {
            syncWait(
                m_env->sync().updateRecord(fullID, [](PalloRecord &record) { record.aiCloudOptOut = true; }));
        } else if (state == QLatin1String("briefing-elsewhere")) {
            // Written by the local model provider's server on another machine.
            m_env->settings().setAiProvider(AIProviderID::onDevice);
            m_env->settings().setLocalModelBaseURL(QStringLiteral("https://192.0.2.2/v1"));
            m_env->settings().setLocalChatModel(QStringLiteral("qwen"));
            fillBriefing(false);
        } else if (state == QLatin1String("adding-circle")) {
            model.setAddingTag(true);
        } else if (state == QLatin1String("photo-hover")) {
            QQuickItem *header = screen->findChild<QQuickItem *>(QStringLiteral("photo"));
            QVERIFY(header);
            QQuickItem *headerRow = header->parentItem();
            QVERIFY(headerRow);
            headerRow->setProperty("isHoveringPhoto", true);
        }
        QCoreApplication::processEvents();
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
        // With the cloud provider chosen, "Sent to Claude" stands only under a briefing it wrote; a
        // model server elsewhere is named by its host.
        if (state == QLatin1String("full") || state.startsWith(QLatin1String("briefing-"))) {
            auto *caption = screen->findChild<QQuickItem *>(QStringLiteral("briefingCaption"));
            QVERIFY(caption);
            const bool written =
                state == QLatin1String("full") || state == QLatin1String("briefing-elsewhere");
            QCOMPARE(caption->isVisible(), written);
            if (written) {
                auto *text = caption->findChild<QQuickItem *>(QStringLiteral("provenanceText"));
                QVERIFY(text);
                QCOMPARE(text->property("text").toString(),
                         state == QLatin1String("full")
                             ? QStringLiteral("Sent to Claude")
                             : QStringLiteral("Sent to the model server at 192.0.2.2"));
            }
        }

        // Undo what this state changed.
        model.briefing().setBriefingState(ProfileViewModel::BriefingState::idle());
        if (state == QLatin1String("briefing-elsewhere")) {
            m_env->settings().setAiProvider(AIProviderID::claude);
        }
        if (state == QLatin1String("briefing-generate") || state == QLatin1String("briefing-blocked") ||
            state == QLatin1String("briefing-elsewhere")) {
            fillBriefing(false);
        }
    }

    // The details of someone never contacted, drawn, then drawn again after their record changed
    // while the page shows (a message sent with Ctrl+M logs one, which adds "Last contacted"): the
    // cells stand side by side and one grid row under the other, never on top of each other, just
    // where the page opened afresh puts them.
    void detailsAfterTheRecordChanged_data() { ScreenDrawing::addStateRows({"record-changed"}); }

    void detailsAfterTheRecordChanged()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        ScreenDrawing::QmlWarnings warnings;
        QQuickItem *screen = openUntouchedPage(appearance);
        QVERIFY(screen);
        const QList<QRectF> before = detailCells(screen);
        QCOMPARE(before.size(), 3); // phone, email, birthday
        QVERIFY2(!overlapping(before), "the details overlap before the change");

        syncWait(m_env->sync().updateRecord(freshID, [](PalloRecord &record) {
            record.insertInteraction(
                Interaction(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), Interaction::Kind::message,
                            QStringLiteral("Opened messaging app"), Interaction::Source::auto_()));
        }));
        QCoreApplication::processEvents();
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state);
        QVERIFY(!image.isNull());
        const QList<QRectF> after = detailCells(screen);
        QCOMPARE(after.size(), 4);
        QVERIFY2(!overlapping(after), "the details overlap after the change");

        m_env->router().reset();
        m_env->router().push(Route::profile(freshID));
        QCoreApplication::processEvents();
        QCOMPARE(detailCells(currentScreen()), after);
        QCOMPARE(warnings.messages, QStringList());
    }

    // The header at the regular width after a link was saved from the link form: the name keeps
    // one line and "Add to circle" stays above the action strip, as on a page opened afresh.
    void headerAfterALinkIsSaved_data()
    {
        ScreenDrawing::addStateRows({"link-saved"}, ScreenDrawing::Faces::interAndDejaVu);
    }

    void headerAfterALinkIsSaved()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        ScreenDrawing::QmlWarnings warnings;
        QQuickItem *screen = openUntouchedPage(appearance);
        QVERIFY(screen);
        const HeaderGeometry fresh = headerGeometry(screen);
        QVERIFY(fresh.addTag.bottom() <= fresh.strip.top());

        saveLinkFromForm(freshID, QStringLiteral("https://noor.example/notes"));
        QTRY_COMPARE(m_env->router().current(), Route::profile(freshID));
        QCoreApplication::processEvents();
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state);
        QVERIFY(!image.isNull());
        const HeaderGeometry after = headerGeometry(currentScreen());
        QCOMPARE(after.name, fresh.name);
        QCOMPARE(after.addTag, fresh.addTag);
        QCOMPARE(after.strip.top(), fresh.strip.top());
        QCOMPARE(warnings.messages, QStringList());
    }

    // Down from the top of a page taller than the panel, with real key presses: every selected item
    // is wholly in view above the footer (a timeline entry's buttons with their whole entry, its
    // text wrapped over lines), and every timeline entry is reached, the last one, logged
    // automatically and without buttons, too.
    void downReachesEveryTimelineEntry_data() { ScreenDrawing::addStateRows({"last-entry-selected"}); }

    void downReachesEveryTimelineEntry()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        const PalloRecord saved = model.record();
        const QSize size = m_view->size();
        KeyEventRouter &keys = m_env->keys();
        const auto restore = qScopeGuard([&] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
            syncWait(m_env->sync().updateRecord(fullID, [saved](PalloRecord &record) { record = saved; }));
            m_view->resize(size);
            model.setSelectedID(std::nullopt);
        });
        // Memories long enough to wrap, and the oldest entry logged automatically.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        syncWait(m_env->sync().updateRecord(fullID, [now](PalloRecord &record) {
            record.interactions.clear();
            record.changes.clear();
            for (int i = 0; i < 5; ++i) {
                record.insertInteraction(Interaction(
                    QUuid::createUuid(), now.addDays(-3 * i - 1), Interaction::Kind::note,
                    QStringLiteral("Helped her move flats; she still owes us a dinner at the Thai place near "
                                   "the station, with Tom and the kids, once the last boxes are gone"),
                    Interaction::Source::user()));
            }
            record.insertInteraction(
                Interaction(QUuid::createUuid(), now.addDays(-20), Interaction::Kind::message,
                            QStringLiteral("Opened messaging app"), Interaction::Source::auto_()));
        }));
        model.setSelectedID(std::nullopt);
        m_view->resize(560, 600);
        m_env->router().push(Route::profile(fullID));
        keys.setTargetWindow(m_view.get());
        keys.install();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QCoreApplication::processEvents();
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        QQuickItem *scroller = findItem(screen, QStringLiteral("profileScroller"));
        QVERIFY(scroller);
        QList<QQuickItem *> entries;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("timelineEntry") && item->isVisible()) {
                entries.append(item);
            }
            for (QQuickItem *child : item->childItems()) {
                collect(child);
            }
        };
        collect(screen);
        QCOMPARE(entries.size(), 6);
        const auto entryOf = [](QQuickItem *item) {
            while (item && item->objectName() != QLatin1String("timelineEntry")) {
                item = item->parentItem();
            }
            return item;
        };

        ProfilePage &page = ProfilePage::of(model);
        const QStringList topBar{ProfileAction::back().id(), ProfileAction::toggleStar().id()};
        QSet<QQuickItem *> reached;
        for (int i = 0; i < page.items()->count(); ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            const QString id = page.selectedID();
            QCOMPARE(page.selectedRow(), i);
            if (topBar.contains(id)) {
                continue;
            }
            QQuickItem *item = page.items()->delegateFor(id);
            QVERIFY2(item, qPrintable(id));
            QQuickItem *entry = entryOf(item);
            QTRY_VERIFY2(inView(entry ? entry : item, scroller), qPrintable(id));
            if (entry) {
                reached.insert(entry);
            }
        }
        QCOMPARE(reached.size(), entries.size());
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state).isNull());
    }

    // The menus of a link row and of a circle chip opened by keys, their first entry chosen.
    void drawMenus_data() { ScreenDrawing::addStateRows({"link-menu", "circle-menu"}); }

    void drawMenus()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::QmlWarnings warnings;
        const auto restore = showPageWithKeys();
        QVERIFY(m_view->isActive());
        ProfileViewModel &model = m_env->profileModel(fullID);
        ProfilePage &page = ProfilePage::of(model);
        const QString itemID = state == QLatin1String("link-menu")
                                   ? ProfileAction::link(model.links().constFirst().id).id()
                                   : ProfileAction::removeTag(model.record().tags.constFirst()).id();
        QVERIFY(selectByKeys(page, itemID));
        QTest::keyClick(m_view.get(), Qt::Key_Menu);
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = menuWithKeyboard()) && menu->property("opened").toBool());
        QCOMPARE(menu->property("currentIndex").toInt(), 0);
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state).isNull());
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(warnings.messages, QStringList());
    }
};

QTEST_MAIN(TestProfileScreen)
#include "tst_ProfileScreen.moc"
