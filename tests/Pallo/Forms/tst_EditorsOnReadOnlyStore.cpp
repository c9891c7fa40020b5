/*
 * Runs the editors' view models against a real records folder that a second store already holds,
 * and checks what a refused save leaves behind. For each case init() seeds the folder through the
 * owning store, then starts an environment on the same folder, whose store comes up read-only. One
 * data-driven test builds the editor its row names, changes something and saves. Form editors and
 * circle actions take separate paths, because they start their saves and show the result
 * differently. Both paths end in the same comparison of list, store and file with the state before
 * the save.
 */
#include "Pallo/Forms/ContactFormViewModel.h"
#include "Pallo/Forms/InteractionEditorViewModel.h"
#include "Pallo/Forms/LogInteractionViewModel.h"
#include "Pallo/Forms/ManageTagsViewModel.h"
#include "Pallo/Forms/QuickLinkFormViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include "SyncWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kAnn = QStringLiteral("ann");
// Compared word for word with the banner and the inline error, so a change to the message shown
// must be made here too.
const QString kRefusal = QStringLiteral(
    "Changes aren't saved: another copy of Pallo is using your data. Quit both copies, then open Pallo again.");
// Fixed, so that the memory editor can be opened on the very interaction that init() inserts.
const QUuid kMemory = QUuid::fromString(QStringLiteral("{6A1F3C1E-8B52-4F3A-9D0B-1C2E3F4A5B6C}"));

Person ann()
{
    Person p;
    p.id = kAnn;
    p.givenName = QStringLiteral("Ann");
    return p;
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened reads as empty, the same as one with no content.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Every editor over a records file that another copy of Pallo holds: the save fails with the
// reason and leaves the editor open; neither the records (on disk, in the store, in the list) nor
// the address book change.
class TestEditorsOnReadOnlyStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        // The other copy: it holds the folder and wrote Ann's record.
        m_owner = std::make_unique<PalloStore>(m_folder->path());
        // The owner must load before the environment starts, since the second store to reach the
        // folder is the one that is refused.
        syncWait(m_owner->load());
        syncWait(m_owner->mutate(kAnn, [](PalloRecord &record) {
            record.about = QStringLiteral("kept");
            record.tags = {QStringLiteral("work")};
            record.insertInteraction(Interaction(kMemory, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC),
                                                 Interaction::Kind::note, QStringLiteral("Likes jazz"),
                                                 Interaction::Source::user()));
        }));
        // Taken before the environment starts, so a write by the environment at any later point
        // shows up in the final comparison.
        m_file = readFile(m_owner->storePath());

        EnvironmentParts parts;
        parts.name = QStringLiteral("readOnly");
        parts.directory = m_folder->path();
        m_env = AppEnvironment::makeInMemory(std::move(parts), {ann()});
        syncWait(m_env->start());
        // Guards the premise: if this store could write, the cases would exercise ordinary saves.
        // A failure here makes Qt Test skip the test function.
        QVERIFY(m_env->store().isReadOnly());
        // The circle cases address this tag as "work" and expect its name to read "Work".
        m_env->tags().ensureTag(QStringLiteral("Work"));
        m_env->router().push(Route::profile(kAnn));
    }

    void cleanup()
    {
        // The environment and the owner go before the folder, because both have stores on files
        // inside it.
        m_env.reset();
        m_owner.reset();
        m_folder.reset();
    }

    void saveFailsWithTheReason_data()
    {
        QTest::addColumn<QString>("editor");
        // The test function branches on these exact strings. A form editor added here needs its
        // own branch there, as a name that matches none ends up in the circle delete case.
        for (const char *editor : {"contact edit", "contact create", "quick link", "log interaction",
                                   "memory editor", "circle rename", "circle delete"}) {
            QTest::newRow(editor) << QString::fromLatin1(editor);
        }
    }

    void saveFailsWithTheReason()
    {
        QFETCH(QString, editor);
        AppRouter &router = m_env->router();
        // A copy, so the later comparisons are with the record as it was before the save.
        const PalloRecord before = *m_env->store().record(kAnn);
        // This owns whichever form is built, while `form` only points into it. `form` stays null
        // for the circle cases, and that is what selects the path below.
        std::unique_ptr<QObject> model;
        FormViewModel *form = nullptr;
        if (editor == u"contact edit" || editor == u"contact create") {
            const ContactFormMode mode =
                editor == u"contact edit" ? ContactFormMode::edit(kAnn) : ContactFormMode::create();
            router.push(Route::contactForm(mode));
            auto contact = std::make_unique<ContactFormViewModel>(m_env->sync(), m_env->tags(), m_env->router(), mode);
            contact->set_givenName(QStringLiteral("Annie"));
            contact->set_about(QStringLiteral("Met at the climbing gym"));
            form = contact.get();
            model = std::move(contact);
        } else if (editor == u"quick link") {
            router.push(Route::quickLinkForm(kAnn, std::nullopt));
            auto link = std::make_unique<QuickLinkFormViewModel>(m_env->sync(), m_env->router(), kAnn, std::nullopt);
            link->setUrl(QStringLiteral("https://example.com/ann"));
            form = link.get();
            model = std::move(link);
        } else if (editor == u"log interaction") {
            router.push(Route::logInteraction(kAnn));
            auto log = std::make_unique<LogInteractionViewModel>(m_env->sync(), m_env->router(), kAnn);
            log->setText(QStringLiteral("Lunch"));
            form = log.get();
            model = std::move(log);
        } else if (editor == u"memory editor") {
            router.push(Route::editInteraction(kAnn, kMemory));
            auto memory = std::make_unique<InteractionEditorViewModel>(m_env->sync(), m_env->router(), kAnn, kMemory);
            memory->setText(QStringLiteral("Likes jazz and blues"));
            form = memory.get();
            model = std::move(memory);
        }

        if (form) {
            // Read after the push, so an editor that closed itself on failure would show as a
            // different route.
            const Route route = router.current();
            form->startSave();
            // startSave() gives nothing to wait on, so this runs the event loop until the save has
            // ended.
            QTRY_VERIFY(!form->isSaving());
            // Still open, and the save can be tried again.
            QCOMPARE(router.current(), route);
            QVERIFY(form->canSave());
            // The memory editor reports the refusal in its own error text; the other forms use the
            // router's banner.
            if (auto *memory = qobject_cast<InteractionEditorViewModel *>(form)) {
                QCOMPARE(memory->error(), kRefusal);
            } else {
                QVERIFY(router.banner());
                QCOMPARE(router.banner()->message, kRefusal);
                QCOMPARE(router.banner()->style, BannerStyle::error);
            }
        } else {
            router.push(Route::manageTags());
            ManageTagsViewModel circles(m_env->sync(), m_env->tags(), m_env->router());
            if (editor == u"circle rename") {
                // The rename goes through the same steps as on screen: pick the circle, open its
                // name for editing, type, commit. Both circle actions can be awaited, so no
                // polling is needed.
                circles.select(QStringLiteral("work"));
                circles.beginRename();
                circles.setEditingName(QStringLiteral("Job"));
                syncWait(circles.commitRename());
            } else {
                syncWait(circles.deleteTag(QStringLiteral("work")));
            }
            QVERIFY(!circles.isSaving());
            QVERIFY(router.banner());
            QCOMPARE(router.banner()->message, kRefusal);
            // One check serves both actions: the tag must still exist after the refused delete and
            // still be called "Work" after the refused rename to "Job".
            const std::optional<Tag> work = m_env->tags().tag(QStringLiteral("work"));
            QVERIFY(work);
            QCOMPARE(work->name, QStringLiteral("Work"));
        }

        // Refreshing first makes the checks below look at a newly synced list and not at one left
        // over from before the save.
        syncWait(m_env->sync().refresh());
        // Catches a contact create that added a person although its record was refused; the next
        // check does the same for an edit that turned "Ann" into "Annie".
        QCOMPARE(m_env->sync().profiles().size(), 1);
        QCOMPARE(m_env->sync().profile(kAnn)->person->givenName, QStringLiteral("Ann"));
        QCOMPARE(m_env->sync().profile(kAnn)->record, before);
        QCOMPARE(*m_env->store().record(kAnn), before);
        // The refused change must not stay behind in memory as something still to be written.
        QVERIFY(!m_env->store().hasUnsavedChanges());
        QCOMPARE(readFile(m_owner->storePath()), m_file);
    }

private:
    // Members are destroyed in reverse order, so this order also keeps the folder until both
    // stores are gone.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<PalloStore> m_owner;
    QByteArray m_file;
    std::unique_ptr<AppEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestEditorsOnReadOnlyStore)
#include "tst_EditorsOnReadOnlyStore.moc"
