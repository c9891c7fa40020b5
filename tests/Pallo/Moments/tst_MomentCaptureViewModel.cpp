/*
 * Checks the capture model by calling it directly, with no QML involved. Each test builds a
 * Screen: a fixture with one pending moment, a router with a placeholder route on top of search,
 * and the model joining them. An action on the model shows up in three places: the service's
 * pending moments and drafts, Ada's timeline in the sync engine, and the router's stack, which
 * shrinks when the screen leaves. The later tests cover a save in progress, an expired moment and
 * a moment file that cannot be written.
 */
#include "Pallo/Moments/MomentCaptureViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/Route.h"

#include "../../PalloCore/Moments/MomentFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Both types are columns in keys_data, and Qt Test stores and fetches column values through their
// meta types.
Q_DECLARE_METATYPE(KeyEvent)
Q_DECLARE_METATYPE(KeyResult)

// The capture screen's model over the in-memory environment's pieces, without a window.
class TestMomentCaptureViewModel : public QObject {
    Q_OBJECT

    struct Screen {
        MomentFixture f;
        AppRouter router;
        // Declared last and so destroyed first, before the service and the router it was built on.
        std::unique_ptr<MomentCaptureViewModel> model;

        explicit Screen(bool recurring = false)
        {
            f.connectWork();
            // The snapshots must be in place before the refresh that turns them into pending
            // moments; the model is then built from the first one, so the list must not be empty.
            // The recurring meeting is placed 7200 seconds, two hours, before the fixture's fixed
            // time.
            f.calendar->setSnapshots(
                {recurring ? weekly("uid", fixedNow().addSecs(-7200)) : meeting("uid")});
            f.refresh();
            router.push(Route::diagnostics()); // stands for the capture route
            model = std::make_unique<MomentCaptureViewModel>(*f.service, router, f.service->pending().first());
        }
        // The stack holds search and the placeholder, two routes; once the screen has left, only
        // search remains.
        bool left() const { return router.stack().size() == 1; }
        qsizetype timelineSize() const { return f.sync->profile("ada")->record->interactions.size(); }
    };

private Q_SLOTS:
    void keys_data()
    {
        // True sends the event to handleFormKey, false to handleKey. The two are separate because
        // the screen's own keys are tried before the form's.
        QTest::addColumn<bool>("formHandler");
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<KeyResult>("result");
        QTest::addColumn<QString>("outcome"); // dismissed, saved, closed or none

        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}, const QString &text = {}) {
            return KeyEvent::ofKey(k, m, text);
        };
        QTest::newRow("Ctrl+D dismisses") << false << key(Qt::Key_D, Qt::ControlModifier) << "" << KeyResult::handled
                                          << "dismissed";
        QTest::newRow("Ctrl+Shift+D dismisses")
            << false << key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier) << "" << KeyResult::handled
            << "dismissed";
        QTest::newRow("D types") << false << key(Qt::Key_D, {}, "d") << "" << KeyResult::pass << "none";
        QTest::newRow("Ctrl+M passes") << false << key(Qt::Key_M, Qt::ControlModifier) << "x" << KeyResult::pass
                                       << "none";
        QTest::newRow("Ctrl+Enter saves") << true << key(Qt::Key_Return, Qt::ControlModifier) << "Talked"
                                          << KeyResult::handled << "saved";
        // The key is consumed although there is nothing to save, so it does not travel on to
        // another handler.
        QTest::newRow("Ctrl+Enter with blank text") << true << key(Qt::Key_Return, Qt::ControlModifier) << " \n "
                                                    << KeyResult::handled << "none";
        QTest::newRow("Escape leaves") << true << key(Qt::Key_Escape) << "kept" << KeyResult::handled << "closed";
        QTest::newRow("Enter alone passes") << true << key(Qt::Key_Return) << "x" << KeyResult::pass << "none";
    }
    void keys()
    {
        QFETCH(bool, formHandler);
        QFETCH(KeyEvent, event);
        QFETCH(QString, typed);
        QFETCH(KeyResult, result);
        QFETCH(QString, outcome);
        Screen s;
        s.model->setText(typed);
        const QString id = s.model->candidate().id;
        QCOMPARE(formHandler ? s.model->handleFormKey(event) : s.model->handleKey(event), result);
        // Only the save needs waiting for; dismissing and closing are complete when the key
        // handler returns.
        if (outcome == "saved") {
            QTRY_COMPARE(s.timelineSize(), 1);
            QTRY_VERIFY(s.left());
            QCOMPARE(s.router.searchFocusRequest(), 1);
            QCOMPARE(s.f.sync->profile("ada")->record->interactions.first().text, typed);
        } else if (outcome == "dismissed") {
            QVERIFY(s.left());
            QVERIFY(s.f.service->pending().isEmpty());
        } else if (outcome == "closed") {
            // Leaving is not dismissing: the moment stays pending and its draft survives, so it
            // can be opened again.
            QVERIFY(s.left());
            QCOMPARE(s.f.service->pending().size(), 1);
            QCOMPARE(s.f.service->draft(id), typed);
        } else {
            // This also covers handled keys without effect, such as Ctrl+Enter on blank text.
            QVERIFY(!s.left());
            QCOMPARE(s.f.service->pending().size(), 1);
            QCOMPARE(s.timelineSize(), 0);
        }
    }

    void draftsAndLogging()
    {
        Screen s;
        s.f.service->setDraft(s.model->candidate().id, "earlier");
        // A second model over the same service, because a draft is picked up when the model is
        // constructed.
        MomentCaptureViewModel reopened(*s.f.service, s.router, s.model->candidate());
        QCOMPARE(reopened.text(), QStringLiteral("earlier"));
        QVERIFY(reopened.canSave());
        QVERIFY(!reopened.isRecurring());
        // The day as every screen writes it, then the time; an end on the same day is its time.
        static const QRegularExpression timeLine(QStringLiteral(
            "^Mar \\d{1,2}, \\d{1,2}:\\d{2}\\s?[AP]M \u2013 (Mar \\d{1,2}, )?\\d{1,2}:\\d{2}\\s?[AP]M$"));
        // Matches "Mar 3, 9:00 AM – 10:00 AM" as well as "Mar 3, 11:30 PM – Mar 4, 12:30 AM". Only
        // the month is fixed; the day and hours are left open.
        QVERIFY2(timeLine.match(reopened.timeLine()).hasMatch(), qPrintable(reopened.timeLine()));
        // Logging that the two met ignores what was typed.
        syncWait(reopened.save(true));
        QCOMPARE(s.f.sync->profile("ada")->record->interactions.first().text, MomentCaptureViewModel::logOnlyText());
        QVERIFY(s.left());
    }

    void whileSavingNothingElseRuns()
    {
        Screen s(true);
        QVERIFY(s.model->isRecurring());
        s.model->setText("Walk");
        // startSave returns while the save is still running, so the checks up to the first QTRY
        // see the saving state.
        s.model->startSave(false);
        QVERIFY(s.model->isSaving());
        QVERIFY(!s.model->canSave());
        // During a save the keys are swallowed rather than passed on: Ctrl+D must not dismiss and
        // Escape must not leave.
        QCOMPARE(s.model->handleKey(KeyEvent::ofKey(Qt::Key_D, Qt::ControlModifier)), KeyResult::handled);
        QCOMPARE(s.model->handleFormKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        s.model->stopSeries();
        QVERIFY(!s.left());
        QTRY_VERIFY(s.left());
        QVERIFY(!s.model->isSaving());
        QCOMPARE(s.timelineSize(), 1);
        // The stopSeries call made during the save was dropped, not queued until the save ended.
        QCOMPARE(s.f.service->excludedSeriesCount(), 0);
    }

    void failuresStayOnTheScreen()
    {
        Screen s;
        s.model->setText("Too late");
        // The clock is set to the expiry instant itself, which already counts as expired.
        s.f.clockNow = s.model->candidate().expiresAt;
        syncWait(s.model->save(false));
        QCOMPARE(s.model->error(), MomentError::unavailable().message());
        QVERIFY(!s.left());
        // A refused save loses nothing: the text stays in the model and in the stored draft.
        QCOMPARE(s.model->text(), QStringLiteral("Too late"));
        QCOMPARE(s.f.service->draft(s.model->candidate().id), QStringLiteral("Too late"));

        // A file that cannot be written: the dismissal is kept (in memory and a recovery file
        // beside it) until the file can be written, so the screen leaves without an error.
        QVERIFY(QFile::remove(s.f.momentFile()));
        // A directory now occupies the file's path, so writing the file there fails.
        QVERIFY(QDir().mkpath(s.f.momentFile()));
        s.model->dismiss();
        QTRY_VERIFY(s.left());
        QVERIFY(s.model->error() != MomentCaptureViewModel::dismissFailedText());
    }

    // The moment file kept in a synced folder that is away: the moment is handled, and the user
    // told that it is kept until the folder is back.
    void aMomentHandledWhileItsFileIsAwayIsKept()
    {
        Screen s;
        QTemporaryDir synced;
        const QString target = synced.filePath(QStringLiteral("Sync/calendar-moments.json"));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        // The real file moves into the synced folder and a link takes its place. Removing the
        // folder then leaves the link dangling, as when the folder is away.
        QVERIFY(QFile::rename(s.f.momentFile(), target));
        QVERIFY(QFile::link(target, s.f.momentFile()));
        QVERIFY(QDir(QFileInfo(target).absolutePath()).removeRecursively());

        s.model->dismiss();
        // Checked without waiting: the dismissal takes effect in memory at once, although its file
        // cannot be reached.
        QVERIFY(s.left());
        QVERIFY(s.f.service->pending().isEmpty());
        QVERIFY(s.router.banner());
        QCOMPARE(s.router.banner()->style, BannerStyle::warning);
        QVERIFY2(s.router.banner()->message.contains(QLatin1String("Your changes are kept")),
                 qPrintable(s.router.banner()->message));
        // The link must survive. A plain file written in its place would cut the connection to the
        // synced folder for good.
        QVERIFY(QFileInfo(s.f.momentFile()).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TestMomentCaptureViewModel)
#include "tst_MomentCaptureViewModel.moc"
