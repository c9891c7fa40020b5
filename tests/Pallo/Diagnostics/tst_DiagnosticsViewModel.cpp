/*
 * Runs DiagnosticsViewModel over the environment of a SettingsFixture. The tests follow the list
 * of actions as access and the index change, the keys that move through that list and run its
 * selection, and the rows after a reload or a rebuild. Results are read from the model's rows, the
 * router's banner and route, and the two callbacks a test can set on the model.
 */
#include "Pallo/Diagnostics/DiagnosticsViewModel.h"

#include "../Settings/SettingsFixtures.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps the order of the actions, since the selected index counts along it.
QStringList actionIDs(const DiagnosticsViewModel &model)
{
    QStringList ids;
    for (const auto &action : model.actions()) {
        ids.append(action.id);
    }
    return ids;
}

KeyEvent key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { return KeyEvent::ofKey(k, modifiers); }

} // namespace

class TestDiagnosticsViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void actionsFollowAccessAndIndex()
    {
        SettingsFixture f;
        f.contacts->setStatus(ContactsAuthorization::notDetermined);
        // The status is changed behind the sync's back, so the sync is told to read it again
        // before the model is built.
        f.env->sync().refreshAuthorization();
        DiagnosticsViewModel model(diagnosticsServices(*f.env));
        QCOMPARE(actionIDs(model), (QStringList{"allow", "addressBook", "sync", "copy"}));
        f.contacts->setStatus(ContactsAuthorization::authorized);
        syncWait(f.env->sync().requestAccess());
        // The same model object drops "allow" once access is given; it does not have to be built
        // anew.
        QCOMPARE(actionIDs(model), (QStringList{"addressBook", "sync", "copy"}));

        // The fixture's second argument turns the semantic index on, and "rebuild" is offered only
        // then.
        SettingsFixture indexed({}, true);
        DiagnosticsViewModel withIndex(diagnosticsServices(*indexed.env));
        QCOMPARE(actionIDs(withIndex), (QStringList{"addressBook", "sync", "rebuild", "copy"}));
    }

    void keysMoveAndRunTheSelection()
    {
        SettingsFixture f;
        DiagnosticsViewModel model(diagnosticsServices(*f.env));
        QString copied;
        model.copyText = [&copied](const QString &text) { copied = text; };
        int opened = 0;
        model.openAddressBook = [&opened] {
            ++opened;
            return true;
        };
        QCOMPARE(model.handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QCOMPARE(opened, 1); // the first button
        // Five presses over three actions: the selection goes 0, 1, 2 and stays at 2, and the
        // presses at the end still count as handled.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(model.handleKey(key(Qt::Key_Down)), KeyResult::handled);
        }
        QCOMPARE(model.selectedIndex(), 2); // no wrap
        // Enter works like Return and runs the last action, "copy".
        QCOMPARE(model.handleKey(key(Qt::Key_Enter)), KeyResult::handled);
        QCOMPARE(copied, model.model().report());
        QCOMPARE(copied.count(QLatin1Char('\n')), 7);
        QVERIFY(f.env->router().banner().has_value());
        QCOMPARE(f.env->router().banner()->message, QStringLiteral("Report copied."));
        // Two of the four presses go past the top and leave the selection at 0.
        for (int i = 0; i < 4; ++i) {
            model.handleKey(key(Qt::Key_Up));
        }
        QCOMPARE(model.selectedIndex(), 0);
        // With Ctrl held, Return and Escape are passed on, as is a letter the page has no use for.
        QCOMPARE(model.handleKey(key(Qt::Key_Return, Qt::ControlModifier)), KeyResult::pass);
        QCOMPARE(model.handleKey(key(Qt::Key_Escape, Qt::ControlModifier)), KeyResult::pass);
        QCOMPARE(model.handleKey(key(Qt::Key_A)), KeyResult::pass);
    }

    void escapeLeavesAndTheOpenerOfTheEnvironmentWins()
    {
        SettingsFixture f;
        DiagnosticsViewModel model(diagnosticsServices(*f.env));
        f.env->router().push(Route::diagnostics());
        QCOMPARE(model.handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        QCOMPARE(f.env->router().current().kind(), Route::Kind::search);

        // Once the redirect is active, the address book request leaves as its signal and the
        // model's own callback, which the key test counts, is not called.
        f.env->destinations().setActive(true);
        QSignalSpy handed(&f.env->destinations(), &DestinationRedirect::redirected);
        int opened = 0;
        model.openAddressBook = [&opened] {
            ++opened;
            return true;
        };
        model.run(QStringLiteral("addressBook"));
        QCOMPARE(handed.size(), 1);
        QCOMPARE(opened, 0);
    }

    void reloadFillsTheRows()
    {
        SettingsFixture f({makePerson(QStringLiteral("ann"), QStringLiteral("Ann"))}, true);
        syncWait(f.env->start());
        DiagnosticsViewModel model(diagnosticsServices(*f.env));
        // Rows are read by position: 3 is the people count, 5 the semantic index and 6 the AI
        // provider, in the order of the report.
        const auto row = [&model](int i) { return model.model().rows().at(i).value; };
        QCOMPARE(row(5), QStringLiteral("0 people indexed"));
        QCOMPARE(row(3), QStringLiteral("1"));
        f.env->settings().setAiEnabled(true);
        QCOMPARE(row(6), QStringLiteral("Checking…"));
        // The index is filled directly and not by the model's "rebuild", so the model is reloaded
        // before its rows are read again.
        syncWait(f.env->embeddings()->reindex(f.env->sync().profiles()));
        syncWait(model.reload());
        QCOMPARE(row(5), QStringLiteral("1 person indexed"));
        // Checks that some answer has arrived, not which one.
        QVERIFY(row(6) != QStringLiteral("Checking…"));
    }

    void rebuildShowsItsCountOnceAtATime()
    {
        SettingsFixture f({makePerson(QStringLiteral("ann"), QStringLiteral("Ann"))}, true);
        syncWait(f.env->start());
        DiagnosticsViewModel model(diagnosticsServices(*f.env));
        // The gate is closed before the first run, which keeps that run unfinished while the
        // second is asked for.
        f.embedder->m_gated = true;
        model.run(QStringLiteral("rebuild"));
        // Waits until the first run has reached the embedder, so the second request surely falls
        // into it.
        QTRY_COMPARE(f.embedder->calls(), 1);
        model.run(QStringLiteral("rebuild")); // ignored while the first runs
        f.embedder->m_gated = false;
        f.embedder->release();
        // The banner marks the end of the rebuild; the call count read after it is still 1, so the
        // second request caused no work.
        QTRY_VERIFY(f.env->router().banner().has_value());
        QCOMPARE(f.env->router().banner()->message, QStringLiteral("Indexed 1 person."));
        QCOMPARE(f.embedder->calls(), 1);
        QCOMPARE(model.model().rows().at(5).value, QStringLiteral("1 person indexed"));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticsViewModel)
#include "tst_DiagnosticsViewModel.moc"
