#include "ProfileScreenFixture.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace ProfileScreenFixture;

// The person page worked by keys and the pointer: the selection walks the drawn items in order and
// stays in view, rows keep their items, menus of rows and chips, coming back from a form, and the
// photo chooser.
class TestProfileScreenKeys : public QObject, protected Page {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUp(); }

    void init() { ScreenDrawing::useRowFace(); }

    void cleanupTestCase() { tearDown(); }

    // The drawn rows of the page's lists stay the same items while their rows stay: moving the
    // selection redraws no row, and a row whose value changes is updated in place (its new value
    // shown by the same item), so hover, an open menu or a text selection in it survives.
    void rowsKeepTheirItems_data()
    {
        QTest::addColumn<QString>("change");
        // The rows that stay: a changed detail is recorded in the timeline, whose rows move down.
        QTest::addColumn<QStringList>("names");
        const QStringList header{QStringLiteral("photoCap"), QStringLiteral("tagChip"),
                                 QStringLiteral("stripAction"), QStringLiteral("detailValue"),
                                 QStringLiteral("linkRow")};
        QTest::newRow("selection moves")
            << QStringLiteral("selection") << (header + QStringList{QStringLiteral("timelineEntry")});
        QTest::newRow("link renamed")
            << QStringLiteral("link") << (header + QStringList{QStringLiteral("timelineEntry")});
        QTest::newRow("detail changed") << QStringLiteral("detail") << header;
    }

    void rowsKeepTheirItems()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, names);
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        model.setSelectedID(QStringLiteral("action-message"));
        m_env->router().push(Route::profile(fullID));
        QTRY_VERIFY(model.photos().photo().has_value());
        QCoreApplication::processEvents();
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        const QList<QPointer<QQuickItem>> before = itemsNamed(screen, names);
        QVERIFY(before.size() > 20);

        const PalloRecord saved = model.record();
        const auto restore = qScopeGuard([&] {
            syncWait(m_env->sync().updateRecord(fullID, [saved](PalloRecord &record) { record = saved; }));
            model.setSelectedID(std::nullopt);
        });
        QString shown;
        if (change == QLatin1String("selection")) {
            model.moveSelection(1);
            model.moveSelection(1);
        } else if (change == QLatin1String("link")) {
            syncWait(m_env->sync().updateRecord(fullID, [](PalloRecord &record) {
                for (QuickLink &link : record.links) {
                    if (link.title == QLatin1String("Blog"))
                        link.title = QStringLiteral("Journal");
                }
            }));
            shown = QStringLiteral("Journal");
        } else {
            syncWait(m_env->sync().updateRecord(
                fullID, [](PalloRecord &record) { record.details.team = QStringLiteral("Planning"); }));
            shown = QStringLiteral("Planning");
        }
        QCoreApplication::processEvents();

        const QList<QPointer<QQuickItem>> after = itemsNamed(screen, names);
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            QVERIFY2(before.at(i), qPrintable(QStringLiteral("row %1 was drawn again").arg(i)));
            QCOMPARE(after.at(i), before.at(i));
        }
        if (!shown.isEmpty()) {
            QVERIFY2(textsOf(screen).contains(shown), qPrintable(shown));
        }
    }

    // Moving down a page taller than the panel keeps every selected item of the scrolling page in
    // view, each found through the page's list of items.
    void selectionStaysInView()
    {
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        model.setShowAllTimeline(true);
        model.setSelectedID(std::nullopt);
        const QSize size = m_view->size();
        m_view->resize(640, 600);
        const auto restore = qScopeGuard([&] {
            m_view->resize(size);
            model.setSelectedID(std::nullopt);
        });
        m_env->router().push(Route::profile(fullID));
        QCoreApplication::processEvents();
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        QQuickItem *scroller = findItem(screen, QStringLiteral("profileScroller"));
        QVERIFY(scroller);
        ProfilePage &page = ProfilePage::of(model);
        QVERIFY(scroller->property("contentHeight").toReal() > 2 * scroller->height());

        const QStringList topBar{ProfileAction::back().id(), ProfileAction::toggleStar().id()};
        for (int i = 0; i < page.items()->count(); ++i) {
            QCOMPARE(page.handleKey(KeyEvent::ofKey(Qt::Key_Down)), KeyResult::handled);
            const QString id = page.selectedID();
            QCOMPARE(page.selectedRow(), i);
            if (topBar.contains(id)) {
                continue;
            }
            QQuickItem *item = page.items()->delegateFor(id);
            QVERIFY2(item, qPrintable(id));
            QTRY_VERIFY2(inView(item, scroller), qPrintable(id));
        }
        QVERIFY(scroller->property("contentY").toReal() > 0);
    }

    // Down goes through the page's items in the order they are drawn, with real key presses: top to
    // bottom, and leading to trailing within a row (the circles and "Add to circle" under the name
    // before the action strip below them).
    void downFollowsTheDrawnOrder()
    {
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        KeyEventRouter &keys = m_env->keys();
        const auto restore = qScopeGuard([&] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
            model.setSelectedID(std::nullopt);
        });
        model.setSelectedID(std::nullopt);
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
        auto *content = scroller->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);

        ProfilePage &page = ProfilePage::of(model);
        const QStringList topBar{ProfileAction::back().id(), ProfileAction::toggleStar().id()};
        QStringList order;
        QRectF previous;
        for (int i = 0; i < page.items()->count(); ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            const QString id = page.selectedID();
            QCOMPARE(page.selectedRow(), i);
            if (topBar.contains(id)) {
                continue;
            }
            QQuickItem *item = page.items()->delegateFor(id);
            QVERIFY2(item, qPrintable(id));
            const QRectF drawn = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
            if (!previous.isNull()) {
                const bool sameRow = drawn.top() < previous.bottom() && previous.top() < drawn.bottom();
                const bool after =
                    sameRow ? drawn.left() >= previous.right() - 0.5 : drawn.top() >= previous.bottom() - 0.5;
                QVERIFY2(after, qPrintable(QStringLiteral("%1 at %2,%3 comes after %4 at %5,%6")
                                               .arg(id)
                                               .arg(drawn.left())
                                               .arg(drawn.top())
                                               .arg(order.last())
                                               .arg(previous.left())
                                               .arg(previous.top())));
            }
            previous = drawn;
            order.append(id);
        }
        QVERIFY(order.contains(ProfileAction::addTag().id()));
    }

    // The oldest memory's Edit chosen by keys far down a long page, its editor left (saved, or
    // cancelled): the page comes back with that Edit still selected and in view.
    void comingBackShowsTheSelection_data()
    {
        QTest::addColumn<bool>("saves");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }

    void comingBackShowsTheSelection()
    {
        QFETCH(bool, saves);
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
        const QUuid oldest = QUuid::createUuid();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        syncWait(m_env->sync().updateRecord(fullID, [now, oldest](PalloRecord &record) {
            record.interactions.clear();
            for (int i = 0; i < 6; ++i) {
                record.insertInteraction(Interaction(
                    i == 5 ? oldest : QUuid::createUuid(), now.addDays(-3 * i - 1), Interaction::Kind::note,
                    QStringLiteral("Helped her move flats, number %1").arg(i), Interaction::Source::user()));
            }
        }));
        model.setSelectedID(std::nullopt);
        m_view->resize(640, 600);
        const Route profile = Route::profile(fullID);
        m_env->router().push(profile);
        keys.setTargetWindow(m_view.get());
        keys.install();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        ProfilePage &page = ProfilePage::of(model);
        const QString edit = ProfileAction::editMemory(oldest).id();
        for (int i = 0; i < page.items()->count() && page.selectedID() != edit; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        }
        QCOMPARE(page.selectedID(), edit);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_COMPARE(m_env->router().current(), Route::editInteraction(fullID, oldest));
        if (saves) {
            QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ControlModifier);
        } else {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
            if (m_env->router().current() != profile) {
                QTest::keyClick(m_view.get(), Qt::Key_Return); // "Discard"
            }
        }
        QTRY_COMPARE(m_env->router().current(), profile);
        QCOMPARE(page.selectedID(), edit);
        QQuickItem *screen = nullptr;
        QTRY_VERIFY((screen = currentScreen()) && screen->objectName() == QLatin1String("profileScreen"));
        QQuickItem *scroller = findItem(screen, QStringLiteral("profileScroller"));
        QVERIFY(scroller);
        QTRY_VERIFY(page.items()->revealedFor(edit));
        QTRY_VERIFY2(inView(page.items()->revealedFor(edit), scroller), qPrintable(edit));
    }

    // The circle chooser, opened by keys on the page's add-circle action or from the actions
    // palette, takes what is typed next: a new circle's name, then Return creates it and puts the
    // person in it. Opened again, it starts empty and no longer offers that circle. The page's
    // selection rests on the add-circle action under the open chooser and must not take the
    // keyboard back from the chooser's field (as it did when the palette closed).
    void aNewCircleIsTypedIntoTheChooser_data()
    {
        QTest::addColumn<bool>("fromPalette");
        QTest::newRow("add-circle action") << false;
        QTest::newRow("actions palette") << true;
    }

    void aNewCircleIsTypedIntoTheChooser()
    {
        QFETCH(bool, fromPalette);
        const auto shown = showPageWithKeys();
        ProfileViewModel &model = m_env->profileModel(fullID);
        model.setSelectedID(std::nullopt);
        const auto closeChooser = qScopeGuard([&] {
            model.setAddingTag(false);
            model.setSelectedID(std::nullopt);
        });
        ProfilePage &page = ProfilePage::of(model);
        const QString addTag = ProfileAction::addTag().id();
        const auto openChooser = [&]() -> QQuickItem * {
            if (fromPalette) {
                QTest::keyClick(m_view.get(), Qt::Key_K, Qt::ControlModifier);
                QQuickItem *palette = nullptr;
                if (!QTest::qWaitFor([&] { return (palette = findItem(m_view->rootObject(), QStringLiteral("actionPanel"))); }))
                    return nullptr;
                const QVariantList items = palette->property("model").value<QObject *>()->property("items").toList();
                for (const QVariant &item : items) {
                    if (item.toMap().value(QStringLiteral("id")).toString() == addTag)
                        break;
                    QTest::keyClick(m_view.get(), Qt::Key_Down);
                }
            } else if (!selectByKeys(page, addTag)) {
                return nullptr;
            }
            QTest::keyClick(m_view.get(), Qt::Key_Return);
            QQuickItem *field = nullptr;
            if (!QTest::qWaitFor([&] {
                    return model.isAddingTag() && (field = findItem(currentScreen(), QStringLiteral("circleField"))) &&
                           field->isVisible() && !findItem(m_view->rootObject(), QStringLiteral("actionPanel"));
                }))
                return nullptr;
            // What the page does once the chooser is drawn and the palette gone (revealing and
            // focusing its selection) is over before the user's next key.
            QCoreApplication::processEvents();
            return field;
        };

        QQuickItem *field = openChooser();
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : QStringLiteral("Bouldering")) {
            QTest::keyClick(m_view.get(), c.toLatin1());
        }
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("Bouldering"));
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_VERIFY(!model.isAddingTag());
        const std::optional<Tag> created = m_env->tags().tag(QStringLiteral("bouldering"));
        QVERIFY(created);
        QTRY_VERIFY(model.record().tags.contains(created->id));

        CircleChooser &chooser = *page.chooser();
        field = openChooser();
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(chooser.query(), QString());
        QCOMPARE(chooser.highlight(), 0);
        for (const CircleChoice &choice : chooser.choices())
            QVERIFY2(choice.id != created->id, qPrintable(choice.title));
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!model.isAddingTag());
    }

    // The menus of a link row and of a circle chip, opened and worked as a user does: by keys (Down
    // to the item, the context-menu key, then the menu's own keys) or by the pointer (the row's
    // More button, a chip's right button). Their entries do what their titles say ("Edit link"
    // opens the link's form, "Delete link" deletes it, "Remove from circle" takes the circle off),
    // also when that replaces the page the menu is on, with and without the screens' transitions.
    // Escape closes the menu only: the page keeps its route, its record, its selection and its keys.
    void contextMenus_data()
    {
        QTest::addColumn<QString>("item");    // "link" (the first link) or "circle" (the first circle)
        QTest::addColumn<QString>("opener");  // "Menu", "Shift+F10" or "pointer"
        QTest::addColumn<int>("entry");       // the entry chosen; -1: Escape
        QTest::addColumn<QString>("outcome"); // "edit", "delete", "remove" or "none"
        QTest::addColumn<bool>("motion");     // whether screens move as they change
        const auto row = [](const char *name, const char *item, const char *opener, int entry,
                            const char *outcome, bool motion = false) {
            QTest::newRow(name) << QString::fromLatin1(item) << QString::fromLatin1(opener) << entry
                                << QString::fromLatin1(outcome) << motion;
        };
        row("keys: edit link", "link", "Shift+F10", 0, "edit");
        row("keys: edit link, in motion", "link", "Menu", 0, "edit", true);
        row("keys: delete link", "link", "Menu", 1, "delete");
        row("keys: remove from circle", "circle", "Shift+F10", 0, "remove");
        row("keys: escape on a link", "link", "Shift+F10", -1, "none");
        row("keys: escape on a circle", "circle", "Menu", -1, "none");
        row("pointer: edit link", "link", "pointer", 0, "edit");
        row("pointer: edit link, in motion", "link", "pointer", 0, "edit", true);
        row("pointer: delete link", "link", "pointer", 1, "delete");
        row("pointer: remove from circle", "circle", "pointer", 0, "remove");
        row("pointer: escape on a link", "link", "pointer", -1, "none");
    }

    void contextMenus()
    {
        QFETCH(QString, item);
        QFETCH(QString, opener);
        QFETCH(int, entry);
        QFETCH(QString, outcome);
        QFETCH(bool, motion);
        const auto restore = showPageWithKeys();
        QVERIFY(m_view->isActive());
        ProfileViewModel &model = m_env->profileModel(fullID);
        const PalloRecord saved = model.record();
        Theme::instance()->setDesktopMotion(motion ? DesktopSettings::Motion::full
                                                   : DesktopSettings::Motion::reduced);
        const QUuid linkID = model.links().constFirst().id;
        const QString circle = saved.tags.constFirst();
        const QString itemID = item == QLatin1String("link") ? ProfileAction::link(linkID).id()
                                                             : ProfileAction::removeTag(circle).id();
        const Route profile = Route::profile(fullID);
        ProfilePage &page = ProfilePage::of(model);
        QQuickItem *row = page.items()->delegateFor(itemID);
        QVERIFY(row);

        const bool byKeys = opener != QLatin1String("pointer");
        if (byKeys) {
            QVERIFY(selectByKeys(page, itemID));
        }
        // The keyboard follows the selection: on the row the keys reached.
        const QPointer<QQuickItem> focus = m_view->activeFocusItem();
        QVERIFY(focus);
        QCOMPARE(focus.data() == row, byKeys);
        if (byKeys) {
            if (opener == QLatin1String("Menu")) {
                QTest::keyClick(m_view.get(), Qt::Key_Menu);
            } else {
                QTest::keyClick(m_view.get(), Qt::Key_F10, Qt::ShiftModifier);
            }
        } else if (item == QLatin1String("link")) {
            // The More button shows under the pointer.
            QTest::mouseMove(m_view.get(), centre(row));
            QQuickItem *more = findItem(row, QStringLiteral("linkMore"));
            QVERIFY(more);
            QTRY_VERIFY(more->isEnabled() && more->opacity() == 1);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre(more));
        } else {
            QTest::mouseClick(m_view.get(), Qt::RightButton, {}, centre(row));
        }
        // The item's own menu opens, holding the keyboard.
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = openMenu(row)));
        QTRY_COMPARE(menuWithKeyboard(), menu);
        // Opened by a key, its first entry is highlighted and has the keyboard.
        QCOMPARE(menu->property("currentIndex").toInt(), byKeys ? 0 : -1);
        const QString selected = page.selectedID();
        const QPointer<QObject> opened(menu);
        if (entry < 0) {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
        } else if (byKeys) {
            for (int i = 0; i < entry; ++i) {
                QTest::keyClick(m_view.get(), Qt::Key_Down);
            }
            QTest::keyClick(m_view.get(), entry == 0 ? Qt::Key_Return : Qt::Key_Enter);
        } else {
            // Clicked where its entry stands once the menu has finished opening (with motion on it
            // grows into place, and a click during that lands where the entry is not yet).
            QTRY_VERIFY(menu->property("opened").toBool());
            QQuickItem *chosen = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, chosen), Q_ARG(int, entry));
            QVERIFY(chosen);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre(chosen));
        }

        if (outcome == QLatin1String("edit")) {
            QTRY_COMPARE(m_env->router().current(), Route::quickLinkForm(fullID, linkID));
            QTRY_COMPARE(currentScreen()->objectName(), QStringLiteral("quickLinkForm"));
            // The form has the keyboard, not the menu that was closing.
            QTRY_VERIFY(m_view->activeFocusItem() &&
                        currentScreen()->isAncestorOf(m_view->activeFocusItem()));
        } else if (outcome == QLatin1String("delete")) {
            QTRY_COMPARE(model.record().links.size(), saved.links.size() - 1);
            const QList<QuickLink> links = model.record().links;
            QVERIFY(std::none_of(links.begin(), links.end(),
                                 [&](const QuickLink &kept) { return kept.id == linkID; }));
            // By the keys, the selection and the keyboard go on to the next link, in view; after
            // a click nothing is selected.
            if (byKeys) {
                const QString next = ProfileAction::link(model.links().constFirst().id).id();
                QTRY_COMPARE(page.selectedID(), next);
                // Read afresh: the rows are made again as the links change.
                const auto nextRow = [&] { return page.items()->delegateFor(next); };
                QTRY_VERIFY(nextRow() && m_view->activeFocusItem() == nextRow());
                QTRY_VERIFY(inView(nextRow(), findItem(currentScreen(), QStringLiteral("profileScroller"))));
            } else {
                QCOMPARE(page.selectedID(), QString());
            }
        } else if (outcome == QLatin1String("remove")) {
            QTRY_VERIFY(!model.record().tags.contains(circle));
        } else {
            QTRY_VERIFY(!opened || !opened->property("visible").toBool());
            QCOMPARE(menuWithKeyboard(), nullptr);
            QCOMPARE(m_env->router().current(), profile);
            QCOMPARE(page.selectedID(), selected);
            QCOMPARE(model.record(), saved);
            // The keyboard is back where it was, and the page has its keys.
            QCOMPARE(m_view->activeFocusItem(), focus.data());
            const int before = page.selectedRow();
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            QCOMPARE(page.selectedRow(), before + 1);
        }
        QCOMPARE(menuWithKeyboard(), nullptr);
        // What the chosen entry replaced goes, as it would once the event loop runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The item a list gives back for a row is the first attached that is shown: one hidden, gone,
    // out of the scene or moved to another row is not given back, nor any while their parent is
    // hidden.
    void delegatesOfARow()
    {
        ProfileListModel list({"itemID"}, "itemID");
        const QString briefing = QStringLiteral("briefing");
        QQuickItem root;
        const auto attached = [&](QQuickItem *item) {
            auto *delegate = new ProfileListDelegate(item);
            delegate->setList(&list);
            delegate->setRowID(briefing);
            return delegate;
        };
        auto *retry = new QQuickItem(&root);
        auto *regenerate = new QQuickItem(&root);
        auto *generate = new QQuickItem(&root);
        retry->setVisible(false);
        ProfileListDelegate *retryDelegate = attached(retry);
        attached(regenerate);
        attached(generate);
        QCOMPARE(list.delegateFor(briefing), regenerate);
        retry->setVisible(true);
        QCOMPARE(list.delegateFor(briefing), retry);

        retryDelegate->setRowID(QStringLiteral("provider"));
        QCOMPARE(list.delegateFor(briefing), regenerate);
        QCOMPARE(list.delegateFor(QStringLiteral("provider")), retry);
        delete regenerate;
        QCOMPARE(list.delegateFor(briefing), generate);
        // Taken out of the scene (a repeater's row on its way out when its rows are made again),
        // it still says it is visible, and is not given back.
        generate->setParentItem(nullptr);
        QVERIFY(generate->isVisible());
        QCOMPARE(list.delegateFor(briefing), nullptr);
        generate->setParentItem(&root);
        QCOMPARE(list.delegateFor(briefing), generate);
        root.setVisible(false);
        QCOMPARE(list.delegateFor(briefing), nullptr);
        QCOMPARE(list.delegateFor(QStringLiteral("nothing")), nullptr);
    }

    // "Change photo…" opens the file dialog in the home folder; the file typed into it and Enter
    // become the photo.
    void photoPickerTakesTheTypedFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(folder.path()));
        const auto restoreHome = qScopeGuard([&oldHome] { qputenv("HOME", oldHome); });
        const QString file = folder.filePath(QStringLiteral("portrait.png"));
        QVERIFY(QImage::fromData(photoBytes()).save(file));
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(newID);
        m_env->router().push(Route::profile(newID));
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        auto *chooser = screen->findChild<FileChooser *>(QStringLiteral("photoPicker"));
        QVERIFY(chooser);
        QVERIFY(!model.photos().photo().has_value());

        model.photos().setPhotoPickerPresented(true);
        QTRY_VERIFY(chooser->isVisible());
        QCOMPARE(QDir(chooser->dialog()->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        QWindow *dialog = chooser->dialog()->windowHandle();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        for (const QChar c : QStringLiteral("portrait.png")) {
            QTest::keyClick(dialog, c.toLatin1());
        }
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(!chooser->isVisible());
        QTRY_VERIFY(model.photos().photo().has_value());
        QVERIFY(!model.photos().isPhotoPickerPresented());
        m_env->router().reset();
    }
};

QTEST_MAIN(TestProfileScreenKeys)
#include "tst_ProfileScreenKeys.moc"
