#include "Pallo/Forms/InteractionEditorViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "SyncWait.h"

#include <QTest>

namespace {

const QString kAnn = QStringLiteral("ann");
const QString kUnavailable =
    QStringLiteral("This Moment is no longer available. Check Calendar access and that the contact still exists.");

Person ann()
{
    Person p;
    p.id = kAnn;
    p.givenName = QStringLiteral("Ann");
    return p;
}

} // namespace

// The memory editor: reads the stored text once, saves it trimmed in place of the old text and
// nothing else, and says so when the memory or the person is gone.
class TestInteractionEditorViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = AppEnvironment::makeInMemory(QStringLiteral("memory"), {ann()});
        syncWait(m_env->start());
        m_memory = Interaction(QUuid::createUuid(), QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC),
                               Interaction::Kind::note, QStringLiteral("  Likes jazz\n\n"),
                               Interaction::Source::ai(QStringLiteral("m")), QStringLiteral("hash"),
                               QStringList{QStringLiteral("alias")});
        const Interaction later(QUuid::createUuid(), QDateTime(QDate(2026, 4, 1), QTime(8, 0), Qt::UTC),
                                Interaction::Kind::met, QStringLiteral("Lunch"), Interaction::Source::user());
        syncWait(m_env->sync().updateRecord(kAnn, [this, later](PalloRecord &record) {
            record.insertInteraction(m_memory);
            record.insertInteraction(later);
        }));
        m_route = Route::editInteraction(kAnn, m_memory.id);
        m_env->router().push(Route::profile(kAnn));
        m_env->router().push(m_route);
    }

    void cleanup() { m_env.reset(); }

    // Opens with the text exactly as stored, holding no changes until the text differs from it;
    // saving it unchanged stores it trimmed and changes nothing else of the entry, which keeps its
    // place.
    void savesTextOnly()
    {
        InteractionEditorViewModel model(m_env->sync(), m_env->router(), kAnn, m_memory.id);
        QCOMPARE(model.text(), m_memory.text);
        QVERIFY(!model.isDirty());
        model.setText(m_memory.text + QStringLiteral("!"));
        QVERIFY(model.isDirty());
        model.setText(m_memory.text);
        QVERIFY(!model.isDirty());
        syncWait(model.save());
        QCOMPARE(model.error(), QString());
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
        const PalloRecord record = m_env->sync().profile(kAnn)->record;
        Interaction expected = m_memory;
        expected.text = QStringLiteral("Likes jazz");
        QCOMPARE(record.interactions.size(), 2);
        QCOMPARE(record.interactions[1], expected);
    }

    // Only spaces and newlines cannot be saved: the key is swallowed and nothing changes.
    void blankTextIsNotSaved()
    {
        InteractionEditorViewModel model(m_env->sync(), m_env->router(), kAnn, m_memory.id);
        model.setText(QStringLiteral(" \n "));
        QVERIFY(!model.canSave());
        QCOMPARE(model.handleKey(KeyEvent::ofKey(Qt::Key_Return, Qt::ControlModifier)), KeyResult::handled);
        syncWait(model.save());
        QCOMPARE(m_env->router().current(), m_route);
        QCOMPARE(m_env->sync().profile(kAnn)->record->interactions[1].text, m_memory.text);
    }

    // A memory deleted elsewhere while the editor is open: the unavailable message, nothing
    // written, the editor stays open with the text.
    void memoryGoneAtSave()
    {
        InteractionEditorViewModel model(m_env->sync(), m_env->router(), kAnn, m_memory.id);
        model.setText(QStringLiteral("Likes bebop"));
        syncWait(m_env->sync().updateRecord(kAnn, [this](PalloRecord &record) {
            record.interactions.removeIf([this](const Interaction &each) { return each.id == m_memory.id; });
        }));
        syncWait(model.save());
        QCOMPARE(model.error(), kUnavailable);
        QCOMPARE(model.text(), QStringLiteral("Likes bebop"));
        QVERIFY(!model.isSaving());
        QCOMPARE(m_env->router().current(), m_route);
    }

    // The memory goes while the save waits for the record lock: that is no save either.
    void memoryGoneWhileWaiting()
    {
        InteractionEditorViewModel model(m_env->sync(), m_env->router(), kAnn, m_memory.id);
        model.setText(QStringLiteral("Likes bebop"));
        const QUuid id = m_memory.id;
        spawn(m_env->sync().mutateRecord(kAnn, [id](PalloRecord &record) {
                  record.interactions.removeIf([id](const Interaction &each) { return each.id == id; });
              }),
              nullptr);
        syncWait(model.save());
        QCOMPARE(model.error(), kUnavailable);
        QCOMPARE(m_env->router().current(), m_route);
        QCOMPARE(m_env->sync().profile(kAnn)->record->interactions.size(), 1);
    }

    // A person who is gone: the editor opens empty and cannot save until something is typed,
    // then says the memory is unavailable.
    void personGone()
    {
        InteractionEditorViewModel model(m_env->sync(), m_env->router(), QStringLiteral("nobody"), m_memory.id);
        QCOMPARE(model.text(), QString());
        QVERIFY(!model.canSave());
        model.setText(QStringLiteral("x"));
        syncWait(model.save());
        QCOMPARE(model.error(), kUnavailable);
    }

private:
    std::unique_ptr<AppEnvironment> m_env;
    Interaction m_memory;
    Route m_route;
};

QTEST_GUILESS_MAIN(TestInteractionEditorViewModel)
#include "tst_InteractionEditorViewModel.moc"
