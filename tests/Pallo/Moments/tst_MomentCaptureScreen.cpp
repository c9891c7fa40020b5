/*
 * Runs the capture screen's QML in a real window over one AppEnvironment made of in-memory parts.
 * initTestCase builds the environment, feeds it four finished meetings and shows the root view;
 * the tests then share that state, and init returns the router to search between them. A test
 * looks up a pending moment by its title, pushes its route, and works on the model that the loaded
 * screen exposes. draw checks the items and a picture of each state, while keysReachTheModel sends
 * key events through the router and uses up two of the moments.
 */
#include "Pallo/Moments/MomentCaptureViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/InMemoryCalendarRepository.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"

#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QUuid>

#include <QtQml/QQmlExtensionPlugin>

// A statically linked QML plugin must be referenced like this, or the linker drops it and the
// Pallo module's types are missing when the root view loads.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

// The titles also serve as lookup keys for pending(), which returns the first match, so they must
// stay distinct.
const QString kCoffee = QStringLiteral("Coffee with Ada");
const QString kWeekly = QStringLiteral("Weekly sync: roadmap, hiring for the spring and the offsite in Lisbon");
const QString kLunch = QStringLiteral("Lunch");
const QString kTea = QStringLiteral("Tea");

// A meeting of the user with Ada that ended `endedHoursAgo` hours before `now`.
CalendarEventSnapshot meetingWithAda(const QString &uid, const QString &title, const QDateTime &now,
                                     int endedHoursAgo, bool recurring = false)
{
    CalendarEventSnapshot s;
    s.calendarID = QStringLiteral("work");
    s.sourceID = QStringLiteral("account");
    s.externalID = uid;
    s.title = title;
    // The meeting lasts one hour and is placed by its end: with endedHoursAgo 2 and now at 12:00
    // it runs from 09:00 to 10:00.
    s.end = now.addSecs(-3600 * endedHoursAgo);
    s.start = s.end.addSecs(-3600);
    s.recurring = recurring;
    if (recurring) {
        s.occurrence = s.start;
    }
    // Ada's address is the one on the contact made in initTestCase, whose profile receives the
    // saved memory in keysReachTheModel.
    s.attendees = {CalendarAttendee{QStringLiteral("me@example.org"), QStringLiteral("Me"), true, false,
                                    CalendarAttendee::Kind::person},
                   CalendarAttendee{QStringLiteral("ada@example.org"), QStringLiteral("Ada Lovelace"), false, false,
                                    CalendarAttendee::Kind::person}};
    return s;
}

} // namespace

// The moment capture screen in the panel's root view over the in-memory environment: drawn in
// its states in both appearances without a QML warning, and its keys reaching the model through
// the environment's key router.
class TestMomentCaptureScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        // The theme is a process-wide singleton, so cleanupTestCase has to put motion and
        // appearance back.
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        Person ada;
        ada.id = QStringLiteral("local:ada");
        ada.givenName = QStringLiteral("Ada");
        ada.familyName = QStringLiteral("Lovelace");
        ada.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("ada@example.org")}};
        // Kept as a member as well as handed to the environment, so that the meetings can be set
        // once the environment is running.
        m_calendar = std::make_shared<InMemoryCalendarRepository>(
            CalendarAccess::fullAccess, QList<ObservedCalendar>{{QStringLiteral("work"), QStringLiteral("Work")}});
        EnvironmentParts parts;
        parts.name = QStringLiteral("moment-screen");
        // The random UUID gives each run its own directory, so files left by another run cannot
        // leak into this one.
        parts.directory = QDir(QDir::tempPath())
                              .filePath(QStringLiteral("pallo-moments-") +
                                        QUuid::createUuid().toString(QUuid::WithoutBraces));
        parts.preferences = std::make_shared<InMemoryKeyValueStore>();
        parts.contacts =
            std::make_shared<InMemoryContactRepository>(QList<Person>{ada}, ContactsAuthorization::authorized);
        parts.calendar = m_calendar;
        parts.storeWriteDelay = std::chrono::milliseconds(1);
        m_env = std::make_unique<AppEnvironment>(std::move(parts));
        syncWait(m_env->start());

        SettingsStore &settings = m_env->settings();
        // These settings come before the refresh. The chosen id "work" matches the calendarID that
        // meetingWithAda writes into its snapshots.
        settings.setCalendarConnected(true);
        settings.setMomentsEnabled(true);
        settings.setCalendarIDs({QStringLiteral("work")});
        // One instant serves both the meeting times and the refresh, so the hours between them are
        // exact.
        const QDateTime now = m_env->moments().now();
        m_calendar->setSnapshots({meetingWithAda(QStringLiteral("coffee"), kCoffee, now, 1),
                                  meetingWithAda(QStringLiteral("weekly"), kWeekly, now, 2, true),
                                  meetingWithAda(QStringLiteral("lunch"), kLunch, now, 3),
                                  meetingWithAda(QStringLiteral("tea"), kTea, now, 4)});
        syncWait(m_env->moments().refresh(now));
        // A failure here makes Qt Test skip the test functions, which could not find their moments
        // anyway.
        QCOMPARE(m_env->moments().pending().size(), 4);

        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Initial properties take effect when setSource creates the root object, so they must be
        // set before it. The view gets a plain pointer and does not keep the environment alive.
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())}});
        m_view->resize(680, 560);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanupTestCase()
    {
        // The root view holds a plain pointer to the environment, so the window goes first. The
        // directory's path is read while the environment still exists, and the directory is
        // removed only after the environment is gone.
        m_view.reset();
        const QString dir = m_env->directory();
        m_env.reset();
        QDir(dir).removeRecursively();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    // Qt Test calls this before each data row too, so a screen pushed by one row of draw is not
    // left on the stack for the next.
    void init() { m_env->router().reset(); }

    void draw_data()
    {
        ScreenDrawing::addStateRows({"empty", "text", "error", "recurring"});
    }

    void draw()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        // Created before the push so that warnings raised while the screen loads are collected
        // too.
        ScreenDrawing::QmlWarnings warnings;
        const bool recurring = state == QLatin1String("recurring");
        // This is a copy: the error state changes its id, aliases and expiry without touching the
        // service's own coffee moment, which later rows still look up.
        MomentCandidate candidate = pending(recurring ? kWeekly : kCoffee);
        if (state == QLatin1String("error")) {
            // A moment that expired while the screen was open: the save is refused.
            candidate.id = QStringLiteral("expired");
            candidate.aliases = {candidate.id};
            candidate.expiresAt = m_env->moments().now().addSecs(-1);
        }
        // Typed text is kept as a draft under the moment's id, and a new model starts from it.
        // Without clearing it before the push, text from another row would reappear and the save
        // key would be enabled in the empty state.
        m_env->moments().setDraft(candidate.id, QString());
        MomentCaptureViewModel &model = push(candidate);
        if (state != QLatin1String("empty")) {
            model.setText(QStringLiteral("She is moving to Lisbon in March; ask how the flat hunt goes."));
        }
        if (state == QLatin1String("error")) {
            // The argument false saves the typed text; true would log only that the two met.
            syncWait(model.save(false));
            QCOMPARE(model.error(), MomentError::unavailable().message());
        }

        QQuickItem *item = current();
        QVERIFY(item);
        QCOMPARE(item->objectName(), QStringLiteral("momentCaptureScreen"));
        // In the error state the key stays enabled, because the refused text is still on the
        // screen.
        QCOMPARE(child(item, "saveKey")->isEnabled(), state != QLatin1String("empty"));
        QCOMPARE(child(item, "stopSeriesAction")->isVisible(), recurring);
        QCOMPARE(child(item, "errorLine")->isVisible(), state == QLatin1String("error"));
        QCOMPARE(child(item, "eventTitle")->property("text").toString(), candidate.eventTitle);
        // The screen names whom the memory is for.
        QVERIFY(child(item, "eventPerson")->isVisible());
        QCOMPARE(child(item, "eventPerson")->property("text").toString(), QStringLiteral("With Ada Lovelace"));
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("MomentCaptureScreen"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

    // The screen's keys go through the environment's key router to its model: Ctrl+D before the
    // form's keys, Ctrl+Enter and Escape by the form's registration, typing passes.
    void keysReachTheModel()
    {
        AppRouter &router = m_env->router();
        KeyEventRouter &keys = m_env->keys();
        MomentService &moments = m_env->moments();
        // Depths are compared relative to this one: an open capture screen is depth + 1, and
        // leaving it returns to depth.
        const qsizetype depth = router.stack().size();

        // Escape leaves without asking, keeping the draft.
        const MomentCandidate coffee = pending(kCoffee);
        MomentCaptureViewModel *model = &push(coffee);
        model->setText(QStringLiteral("kept"));
        // D without Ctrl must pass, or the letter could not be typed into the memory.
        QCOMPARE(keys.dispatch(KeyEvent::ofKey(Qt::Key_D, {}, QStringLiteral("d"))), KeyResult::pass);
        QCOMPARE(keys.dispatch(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QCOMPARE(router.stack().size(), depth);
        QVERIFY(!router.overlay());
        QCOMPARE(moments.draft(coffee.id), QStringLiteral("kept"));

        // Ctrl+Enter with a blank memory is consumed and does nothing; with text it saves.
        const int focusRequests = router.searchFocusRequest();
        const MomentCandidate tea = pending(kTea);
        model = &push(tea);
        model->setText(QStringLiteral(" \n "));
        QCOMPARE(keys.dispatch(KeyEvent::ofKey(Qt::Key_Return, Qt::ControlModifier)), KeyResult::handled);
        QVERIFY(!model->isSaving());
        QCOMPARE(router.stack().size(), depth + 1);
        model->setText(QStringLiteral("Green tea at the station"));
        // The keypad's Enter is a different key code from Return and carries an extra modifier;
        // both have to save.
        QCOMPARE(keys.dispatch(KeyEvent::ofKey(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier)),
                 KeyResult::handled);
        // The key is reported as handled before the save has finished, so the test must let the
        // event loop run until the screen leaves.
        QTRY_COMPARE(router.stack().size(), depth);
        QCOMPARE(router.searchFocusRequest(), focusRequests + 1);
        const std::optional<Profile> ada = m_env->sync().profile(QStringLiteral("local:ada"));
        QVERIFY(ada);
        // One entry in all: the save refused in draw and the coffee draft left by Escape must not
        // have reached the timeline.
        QCOMPARE(ada->record->interactions.size(), 1);
        QCOMPARE(ada->record->interactions.first().text, QStringLiteral("Green tea at the station"));

        // Ctrl+Shift+D dismisses.
        const MomentCandidate lunch = pending(kLunch);
        push(lunch);
        QCOMPARE(keys.dispatch(KeyEvent::ofKey(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier)),
                 KeyResult::handled);
        // No waiting here, unlike after the save: the dismissal has left the screen by the time
        // dispatch returns.
        QCOMPARE(router.stack().size(), depth);
        for (const MomentCandidate &candidate : moments.pending()) {
            QVERIFY(candidate.id != lunch.id && candidate.id != tea.id);
        }
    }

private:
    // Returns a copy, which stays valid when the service's list changes. A missing title ends the
    // process through qFatal, so no value is needed after the loop.
    MomentCandidate pending(const QString &title) const
    {
        for (const MomentCandidate &candidate : m_env->moments().pending()) {
            if (candidate.eventTitle == title) {
                return candidate;
            }
        }
        qFatal("no pending moment named %s", qPrintable(title));
    }

    // Opens the screen as the app does, by its route, and reads the model from the loaded item's
    // "model" property. Nothing waits between push and lookup, so the loader must have created the
    // item by the time push returns. A property that is absent or of another type converts to null
    // and ends the run.
    MomentCaptureViewModel &push(const MomentCandidate &candidate)
    {
        const Route route = Route::momentCapture(candidate);
        m_env->router().push(route);
        QQuickItem *item = current();
        auto *model = item ? item->property("model").value<MomentCaptureViewModel *>() : nullptr;
        if (!model) {
            qFatal("the capture screen did not load");
        }
        return *model;
    }

    // Looks up the loader anew on each call, so it gives the item loaded at that moment, or null
    // when there is none.
    QQuickItem *current() const
    {
        auto *loader = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    // Searches the whole tree below the item by object name. It never returns null, which lets
    // callers chain straight onto the result.
    static QQuickItem *child(QQuickItem *item, const char *name)
    {
        auto *found = item->findChild<QQuickItem *>(QString::fromLatin1(name));
        if (!found) {
            qFatal("no item %s", name);
        }
        return found;
    }

    // Members are destroyed from last to first, so the view goes before the environment and the
    // engine it uses, even if cleanupTestCase did not run.
    QQmlEngine m_engine;
    std::shared_ptr<InMemoryCalendarRepository> m_calendar;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
};

// QTEST_MAIN creates a GUI application, which the window needs.
QTEST_MAIN(TestMomentCaptureScreen)
#include "tst_MomentCaptureScreen.moc"
