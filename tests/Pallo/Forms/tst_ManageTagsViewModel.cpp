#include "Pallo/Forms/ManageTagsViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include "PalloCore/Common/PrivateFiles.h"

#include "SyncWait.h"

#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QWaitCondition>

Q_DECLARE_METATYPE(KeyEvent)

namespace {

Person person(const QString &id)
{
    Person p;
    p.id = id;
    p.givenName = id;
    return p;
}

const QStringList kPeople{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};

} // namespace

// The circle manager: counts, create, select, rename and delete carried into every stored record
// (records before the catalog), colours, and its keys.
class TestManageTagsViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QList<Person> people;
        for (const QString &id : kPeople) {
            people.append(person(id));
        }
        m_env = AppEnvironment::makeInMemory(QStringLiteral("circles"), people);
        syncWait(m_env->start());
        TagCatalog &tags = m_env->tags();
        for (const Tag &tag : tags.tags()) {
            tags.remove(tag.id);
        }
        tags.ensureTag(QStringLiteral("Work"));
        tags.ensureTag(QStringLiteral("Office"));
        tags.ensureTag(QStringLiteral("Family"));
        setTags(QStringLiteral("a"), {QStringLiteral("work")});
        setTags(QStringLiteral("b"), {QStringLiteral("office"), QStringLiteral("family"), QStringLiteral("work")});
        setTags(QStringLiteral("c"), {QStringLiteral("work"), QStringLiteral("family")});
        // A record whose contact is gone from the address book.
        m_env->store().upsert([] {
            PalloRecord record;
            record.tags = {QStringLiteral("work")};
            return record;
        }(), QStringLiteral("gone"));
        m_env->router().push(Route::manageTags());
        m_model = std::make_unique<ManageTagsViewModel>(m_env->sync(), m_env->tags(), m_env->router());
    }

    void cleanup()
    {
        m_model.reset();
        m_env.reset();
    }

    void setTags(const QString &id, const QStringList &tags)
    {
        syncWait(m_env->sync().updateRecord(id, [tags](PalloRecord &record) { record.tags = tags; }));
    }
    QStringList tagsOf(const QString &id) const { return m_env->store().record(id).value_or(PalloRecord()).tags; }

    // Rows in name order with the use counts of listed people only, and their subtitles.
    void rows()
    {
        QStringList shown;
        for (const ManageTagsViewModel::TagRow &row : m_model->rows()) {
            shown.append(QStringLiteral("%1 %2").arg(row.tag.name).arg(row.usage));
        }
        QCOMPARE(shown, (QStringList{QStringLiteral("Family 2"), QStringLiteral("Office 1"), QStringLiteral("Work 3")}));
        QCOMPARE(ManageTagsViewModel::usageText(0), QStringLiteral("Not used yet"));
        QCOMPARE(ManageTagsViewModel::usageText(1), QStringLiteral("1 person"));
        QCOMPARE(ManageTagsViewModel::usageText(12), QStringLiteral("12 people"));
    }

    // Creating an existing name selects it and empties the field; a new name makes a circle; a
    // comma is refused.
    void create()
    {
        m_model->setNewTagName(QStringLiteral("  work "));
        m_model->createTag();
        QCOMPARE(m_model->selectedID(), std::optional<QString>(QStringLiteral("work")));
        QCOMPARE(m_model->newTagName(), QString());
        QCOMPARE(m_model->rows().size(), 3);
        m_model->setNewTagName(QStringLiteral("Friends, Family"));
        m_model->createTag();
        QCOMPARE(m_model->rows().size(), 3);
        QCOMPARE(m_env->router().banner()->message, QStringLiteral("A circle's name can't contain a comma."));
        m_model->setNewTagName(QStringLiteral("Climbing"));
        m_model->createTag();
        QCOMPARE(m_model->selectedID(), std::optional<QString>(QStringLiteral("climbing")));
        QCOMPARE(m_model->row(QStringLiteral("climbing"))->usage, 0);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("tagsOfB");
        QTest::addColumn<QString>("banner");
        QTest::newRow("case only: same id, no record written")
            << QStringLiteral(" WORK ") << QStringLiteral("work") << QStringLiteral("WORK")
            << QStringList{QStringLiteral("office"), QStringLiteral("family"), QStringLiteral("work")} << QString();
        QTest::newRow("new name: every record follows, orphans too")
            << QStringLiteral("Job") << QStringLiteral("job") << QStringLiteral("Job")
            << QStringList{QStringLiteral("office"), QStringLiteral("family"), QStringLiteral("job")} << QString();
        QTest::newRow("another circle's name")
            << QStringLiteral("office ") << QStringLiteral("work") << QStringLiteral("Work")
            << QStringList{QStringLiteral("office"), QStringLiteral("family"), QStringLiteral("work")}
            << QStringLiteral("A circle named “office” already exists.");
        QTest::newRow("a comma") << QStringLiteral("Work, Play") << QStringLiteral("work") << QStringLiteral("Work")
                                 << QStringList{QStringLiteral("office"), QStringLiteral("family"), QStringLiteral("work")}
                                 << QStringLiteral("A circle's name can't contain a comma.");
    }

    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QStringList, tagsOfB);
        QFETCH(QString, banner);
        const int color = m_env->tags().tag(QStringLiteral("work"))->colorIndex;
        m_model->select(QStringLiteral("work"));
        m_model->beginRename();
        QCOMPARE(m_model->editingName(), QStringLiteral("Work"));
        m_model->setEditingName(typed);
        syncWait(m_model->commitRename());
        const std::optional<Tag> tag = m_env->tags().tag(id);
        QVERIFY(tag);
        QCOMPARE(tag->name, name);
        QCOMPARE(tag->colorIndex, color);
        QCOMPARE(tagsOf(QStringLiteral("b")), tagsOfB);
        QCOMPARE(tagsOf(QStringLiteral("gone")), QStringList{id});
        QCOMPARE(tagsOf(QStringLiteral("d")), QStringList());
        if (banner.isEmpty()) {
            QVERIFY(!m_model->editingID());
            QCOMPARE(m_model->selectedID(), std::optional<QString>(id));
        } else {
            QCOMPARE(m_env->router().banner()->message, banner);
            QCOMPARE(m_model->editingID(), std::optional<QString>(QStringLiteral("work")));
            QCOMPARE(m_model->editingName(), typed);
        }
        QVERIFY(!m_model->isSaving());
    }

    // A record holding both ids keeps one, at its first place; a blank name ends the rename.
    void renameMerges()
    {
        setTags(QStringLiteral("d"), {QStringLiteral("office"), QStringLiteral("family")});
        m_env->tags().remove(QStringLiteral("office"));
        m_model->select(QStringLiteral("work"));
        m_model->beginRename();
        m_model->setEditingName(QStringLiteral("Office"));
        syncWait(m_model->commitRename());
        QCOMPARE(tagsOf(QStringLiteral("b")), (QStringList{QStringLiteral("office"), QStringLiteral("family")}));
        QCOMPARE(tagsOf(QStringLiteral("c")), (QStringList{QStringLiteral("office"), QStringLiteral("family")}));

        m_model->beginRename();
        m_model->setEditingName(QStringLiteral("   "));
        syncWait(m_model->commitRename());
        QVERIFY(!m_model->editingID());
        QVERIFY(m_env->tags().tag(QStringLiteral("office")));
    }

    void stepsFinishWhenTheScreenCloses_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("rename") << true;
        QTest::newRow("delete") << false;
    }

    // The screen closes while the records wait for the record lock: the records and the catalog
    // still both change, so no record names a circle the catalog lacks.
    void stepsFinishWhenTheScreenCloses()
    {
        QFETCH(bool, rename);
        // The records file's writer waits while `hold` is set: an edit then keeps the record lock.
        struct Gate {
            QMutex mutex;
            QWaitCondition opened;
            bool hold = false;
            void close()
            {
                QMutexLocker locker(&mutex);
                hold = true;
            }
            void open()
            {
                QMutexLocker locker(&mutex);
                hold = false;
                opened.wakeAll();
            }
        };
        auto gate = std::make_shared<Gate>();
        const auto openGate = qScopeGuard([gate] { gate->open(); });
        EnvironmentParts parts;
        parts.name = QStringLiteral("closing");
        parts.storeFileWriter = [gate](const QString &path, const QByteArray &bytes) {
            {
                QMutexLocker locker(&gate->mutex);
                while (gate->hold) {
                    gate->opened.wait(&gate->mutex);
                }
            }
            return PrivateFiles::write(path, bytes);
        };
        auto env = AppEnvironment::makeInMemory(std::move(parts), {person(QStringLiteral("a")), person(QStringLiteral("b"))});
        syncWait(env->start());
        env->tags().ensureTag(QStringLiteral("Work"));
        syncWait(env->sync().updateRecord(QStringLiteral("a"), [](PalloRecord &r) { r.tags = {QStringLiteral("work")}; }));
        env->router().push(Route::manageTags());
        auto model = std::make_unique<ManageTagsViewModel>(env->sync(), env->tags(), env->router());

        gate->close();
        QCoro::Task<void> holding =
            env->sync().mutateRecord(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("busy"); });
        QCoro::Task<void> step = [&model, rename] {
            if (!rename) {
                return model->deleteTag(QStringLiteral("work"));
            }
            model->select(QStringLiteral("work"));
            model->beginRename();
            model->setEditingName(QStringLiteral("Job"));
            return model->commitRename();
        }();
        QVERIFY(model->isSaving());
        model.reset(); // the screen closes
        gate->open();
        syncWait(std::move(holding));
        syncWait(std::move(step));

        QVERIFY(!env->tags().tag(QStringLiteral("work")));
        const QStringList tags = env->store().record(QStringLiteral("a"))->tags;
        if (rename) {
            QCOMPARE(tags, QStringList{QStringLiteral("job")});
            QCOMPARE(env->tags().tag(QStringLiteral("job"))->name, QStringLiteral("Job"));
        } else {
            QCOMPARE(tags, QStringList());
        }
    }

    // Renames and deletions wait until the people have loaded.
    void refusedWhileLoading()
    {
        auto fresh = AppEnvironment::makeInMemory(QStringLiteral("loading"), {person(QStringLiteral("a"))});
        ManageTagsViewModel model(fresh->sync(), fresh->tags(), fresh->router());
        fresh->tags().ensureTag(QStringLiteral("Work"));
        model.select(QStringLiteral("work"));
        model.beginRename();
        model.setEditingName(QStringLiteral("Job"));
        syncWait(model.commitRename());
        QVERIFY(fresh->tags().tag(QStringLiteral("work")));
        QCOMPARE(fresh->router().banner()->message,
                 QStringLiteral("Circles can't be renamed or deleted until your people have loaded."));
        syncWait(model.deleteTag(QStringLiteral("work")));
        QVERIFY(fresh->tags().tag(QStringLiteral("work")));
    }

    void deleteConfirmation_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("three people") << QStringLiteral("work") << QStringLiteral("Delete circle “Work”?")
                                      << QStringLiteral("It's removed from 3 people.");
        QTest::newRow("one person") << QStringLiteral("office") << QStringLiteral("Delete circle “Office”?")
                                    << QStringLiteral("It's removed from 1 person.");
    }

    // Delete asks first; confirming removes the circle from every stored record, then from the
    // catalog, and clears the selection and the rename.
    void deleteConfirmation()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, message);
        m_model->select(id);
        m_model->beginRename();
        m_model->requestDelete();
        const Overlay::Confirm *confirm = m_env->router().overlay()->as<Overlay::Confirm>();
        QVERIFY(confirm);
        QCOMPARE(confirm->request.title, title);
        QCOMPARE(confirm->request.message, message);
        QCOMPARE(confirm->request.confirmTitle, QStringLiteral("Delete"));
        QVERIFY(confirm->request.destructive);
        confirm->request.onConfirm();
        QTRY_VERIFY(!m_env->tags().tag(id));
        QTRY_VERIFY(!m_model->isSaving());
        for (const QString &each : kPeople + QStringList{QStringLiteral("gone")}) {
            QVERIFY(!tagsOf(each).contains(id));
        }
        QCOMPARE(tagsOf(QStringLiteral("b")).size(), 2);
        QVERIFY(!m_model->selectedID());
        QVERIFY(!m_model->editingID());
    }

    // Ten clicks on a colour dot bring the circle back to its colour.
    void colourCycle()
    {
        const int start = m_env->tags().tag(QStringLiteral("family"))->colorIndex;
        m_model->cycleColor(QStringLiteral("family"));
        QCOMPARE(m_env->tags().tag(QStringLiteral("family"))->colorIndex, (start + 1) % 10);
        for (int i = 1; i < 10; ++i) {
            m_model->cycleColor(QStringLiteral("family"));
        }
        QCOMPARE(m_env->tags().tag(QStringLiteral("family"))->colorIndex, start);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("renaming");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<bool>("renamingAfter");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("pops");
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) { return KeyEvent::ofKey(k, m); };
        const QString none;
        const QString work = QStringLiteral("work");
        const QString family = QStringLiteral("family");
        const QString office = QStringLiteral("office");
        // selected, renaming, new name, key, handled, selected after, renaming after, asks, pops
        QTest::newRow("down selects the first") << none << false << none << key(Qt::Key_Down) << true << family << false << false << false;
        QTest::newRow("up selects the last") << none << false << none << key(Qt::Key_Up) << true << work << false << false << false;
        QTest::newRow("down at the end stays") << work << false << none << key(Qt::Key_Down) << true << work << false << false << false;
        QTest::newRow("up moves") << office << false << none << key(Qt::Key_Up) << true << family << false << false << false;
        QTest::newRow("return renames the selected") << work << false << none << key(Qt::Key_Return) << true << work << true << false << false;
        QTest::newRow("return with nothing passes") << none << false << none << key(Qt::Key_Return) << false << none << false << false << false;
        QTest::newRow("return creates from the field") << none << false << QStringLiteral("Office") << key(Qt::Key_Return) << true << office << false << false << false;
        QTest::newRow("escape ends the rename") << work << true << none << key(Qt::Key_Escape) << true << work << false << false << false;
        QTest::newRow("escape leaves with a selection") << work << false << none << key(Qt::Key_Escape) << true << work << false << false << true;
        QTest::newRow("escape leaves with a typed name") << work << false << QStringLiteral("Off") << key(Qt::Key_Escape) << true << work << false << false << true;
        QTest::newRow("escape leaves") << none << false << none << key(Qt::Key_Escape) << true << none << false << false << true;
        QTest::newRow("backspace asks to delete") << work << false << none << key(Qt::Key_Backspace) << true << work << false << true << false;
        QTest::newRow("delete asks to delete") << work << false << none << key(Qt::Key_Delete) << true << work << false << true << false;
        QTest::newRow("backspace edits the field") << work << false << QStringLiteral("x") << key(Qt::Key_Backspace) << false << work << false << false << false;
        QTest::newRow("arrows go to the rename field") << work << true << none << key(Qt::Key_Down) << false << work << true << false << false;
        QTest::newRow("ctrl+r renames") << family << false << none << key(Qt::Key_R, Qt::ControlModifier) << true << family << true << false << false;
        QTest::newRow("ctrl+r without a selection") << none << false << none << key(Qt::Key_R, Qt::ControlModifier) << true << none << false << false << false;
        QTest::newRow("ctrl+c passes") << none << false << none << key(Qt::Key_C, Qt::ControlModifier) << false << none << false << false << false;
        QTest::newRow("ctrl+q passes") << none << false << none << key(Qt::Key_Q, Qt::ControlModifier) << false << none << false << false << false;
        QTest::newRow("ctrl+m is swallowed") << none << false << none << key(Qt::Key_M, Qt::ControlModifier) << true << none << false << false << false;
    }

    void keys()
    {
        QFETCH(QString, selected);
        QFETCH(bool, renaming);
        QFETCH(QString, newName);
        QFETCH(KeyEvent, event);
        QFETCH(bool, handled);
        QFETCH(QString, selectedAfter);
        QFETCH(bool, renamingAfter);
        QFETCH(bool, asks);
        QFETCH(bool, pops);
        m_model->select(selected);
        if (renaming) {
            m_model->beginRename();
        }
        m_model->setNewTagName(newName);
        QCOMPARE(m_model->handleKey(event), handled ? KeyResult::handled : KeyResult::pass);
        QCOMPARE(m_model->selectedIDText(), selectedAfter);
        QCOMPARE(m_model->editingID().has_value(), renamingAfter);
        QCOMPARE(m_env->router().overlay().has_value(), asks);
        QCOMPARE(m_env->router().current() == Route::manageTags(), !pops);
    }

private:
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<ManageTagsViewModel> m_model;
};

QTEST_GUILESS_MAIN(TestManageTagsViewModel)
#include "tst_ManageTagsViewModel.moc"
