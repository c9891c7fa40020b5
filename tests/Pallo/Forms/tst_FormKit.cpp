#include "Pallo/Forms/FormDate.h"
#include "Pallo/Forms/LogInteractionViewModel.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "DateTyping.h"
#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(KeyEvent)

namespace {

const QString kAnn = QStringLiteral("ann");

Person ann()
{
    Person p;
    p.id = kAnn;
    p.givenName = QStringLiteral("Ann");
    p.familyName = QStringLiteral("Lee");
    return p;
}

KeyEvent command(Qt::Key key, Qt::KeyboardModifiers others = {})
{
    return KeyEvent::ofKey(key, Qt::ControlModifier | others);
}

} // namespace

// The form kit over the log form: the keys of every form, the discard question, the mark that
// keeps a form with unsaved changes across a show of the panel, the holder of the forms' models,
// and the kit's text and date rules, with the date field's keys.
class TestFormKit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = AppEnvironment::makeInMemory(QStringLiteral("forms"), {ann()});
        syncWait(m_env->start());
        m_route = Route::logInteraction(kAnn);
        m_env->router().push(Route::profile(kAnn));
        m_env->router().push(m_route);
    }

    void cleanup() { m_env.reset(); }

    LogInteractionViewModel &form()
    {
        return *m_env->routeModels().model<LogInteractionViewModel>(m_route);
    }

    int entries() const { return int(m_env->sync().profile(kAnn)->record->interactions.size()); }

    void keys_data()
    {
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<bool>("handled");
        QTest::newRow("ctrl+c passes to the field") << command(Qt::Key_C) << false;
        QTest::newRow("ctrl+v") << command(Qt::Key_V) << false;
        QTest::newRow("ctrl+x") << command(Qt::Key_X) << false;
        QTest::newRow("ctrl+a") << command(Qt::Key_A) << false;
        QTest::newRow("ctrl+z") << command(Qt::Key_Z) << false;
        QTest::newRow("ctrl+shift+z redoes") << command(Qt::Key_Z, Qt::ShiftModifier) << false;
        QTest::newRow("ctrl+q quits") << command(Qt::Key_Q) << false;
        QTest::newRow("ctrl+comma opens settings") << command(Qt::Key_Comma) << false;
        QTest::newRow("ctrl+m is swallowed") << command(Qt::Key_M) << true;
        QTest::newRow("ctrl+k is swallowed") << command(Qt::Key_K) << true;
        QTest::newRow("ctrl+f1 is swallowed") << command(Qt::Key_F1) << true;
        QTest::newRow("typing passes") << KeyEvent::ofKey(Qt::Key_M, {}, QStringLiteral("m")) << false;
        QTest::newRow("return alone passes") << KeyEvent::ofKey(Qt::Key_Return) << false;
        QTest::newRow("tab passes") << KeyEvent::ofKey(Qt::Key_Tab) << false;
        QTest::newRow("arrows pass") << KeyEvent::ofKey(Qt::Key_Down) << false;
    }

    // Which keys the form takes and which reach the focused field or the application; none of
    // them saves or leaves.
    void keys()
    {
        QFETCH(KeyEvent, event);
        QFETCH(bool, handled);
        QCOMPARE(form().handleKey(event), handled ? KeyResult::handled : KeyResult::pass);
        QCOMPARE(m_env->router().current(), m_route);
        QCOMPARE(entries(), 0);
    }

    void saveKey_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<bool>("saves");
        QTest::newRow("met saves without text") << int(Interaction::Kind::met) << QString() << Qt::Key_Return << true;
        QTest::newRow("keypad enter saves") << int(Interaction::Kind::met) << QString() << Qt::Key_Enter << true;
        QTest::newRow("a note needs text") << int(Interaction::Kind::note) << QStringLiteral(" \n ") << Qt::Key_Return
                                           << false;
        QTest::newRow("a note with text saves") << int(Interaction::Kind::note) << QStringLiteral("hi")
                                                << Qt::Key_Return << true;
    }

    // Ctrl+Enter saves when the form can, and is swallowed when it cannot.
    void saveKey()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(Qt::Key, key);
        QFETCH(bool, saves);
        LogInteractionViewModel &model = form();
        model.setKindValue(kind);
        model.setText(text);
        QCOMPARE(model.handleKey(command(key)), KeyResult::handled);
        QTRY_COMPARE(entries(), saves ? 1 : 0);
        QCOMPARE(m_env->router().current(), saves ? Route::profile(kAnn) : m_route);
    }

    // A second Ctrl+Enter while the first save waits for the record lock does nothing: one entry,
    // one pop.
    void saveKeyWhileSaving()
    {
        LogInteractionViewModel &model = form();
        // A write of the store holds the record lock across the store's worker.
        spawn(m_env->sync().mutateRecord(kAnn, [](PalloRecord &record) { record.about = QStringLiteral("x"); }),
              nullptr);
        QCOMPARE(model.handleKey(command(Qt::Key_Return)), KeyResult::handled);
        QVERIFY(model.isSaving());
        QCOMPARE(model.handleKey(command(Qt::Key_Return)), KeyResult::handled);
        model.startSave();
        QTRY_COMPARE(m_env->router().current(), Route::profile(kAnn));
        QCOMPARE(entries(), 1);
        QCOMPARE(m_env->router().stack(), (QList<Route>{Route::search(), Route::profile(kAnn)}));
    }

    // Escape leaves an untouched form at once; a changed one asks first, and only "Discard"
    // leaves. The question is asked also while a save runs.
    void escapeAndDiscard()
    {
        AppRouter &router = m_env->router();
        LogInteractionViewModel &model = form();
        model.setKind(Interaction::Kind::call);
        QVERIFY(model.isDirty());
        QCOMPARE(model.handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(router.overlay());
        const Overlay::Confirm *confirm = router.overlay()->as<Overlay::Confirm>();
        QVERIFY(confirm);
        QCOMPARE(confirm->request.title, QStringLiteral("Discard changes?"));
        QCOMPARE(confirm->request.message, QStringLiteral("What you typed will be lost."));
        QCOMPARE(confirm->request.confirmTitle, QStringLiteral("Discard"));
        QVERIFY(confirm->request.destructive);
        QCOMPARE(router.current(), m_route);
        confirm->request.onConfirm();
        QCOMPARE(router.current(), Route::profile(kAnn));
        QCOMPARE(entries(), 0);

        // Back again: a new form, untouched, leaves at once.
        router.push(m_route);
        LogInteractionViewModel &fresh = form();
        QCOMPARE(fresh.kind(), Interaction::Kind::met);
        QVERIFY(!fresh.isDirty());
        QCOMPARE(fresh.handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(!router.overlay());
        QCOMPARE(router.current(), Route::profile(kAnn));
    }

    // Picking another kind and then Met again leaves the form untouched; the router holds the
    // form's unsaved mark exactly while it is changed, so a show of the panel keeps it.
    void unsavedMark()
    {
        AppRouter &router = m_env->router();
        LogInteractionViewModel &model = form();
        QVERIFY(!router.holdsUnsavedChanges(m_route));
        model.setKind(Interaction::Kind::note);
        QVERIFY(router.holdsUnsavedChanges(m_route));
        model.setKind(Interaction::Kind::met);
        QVERIFY(!model.isDirty());
        QVERIFY(!router.holdsUnsavedChanges(m_route));
        model.setText(QStringLiteral("  "));
        QVERIFY(!model.isDirty());
        model.setText(QStringLiteral("Lunch"));
        QVERIFY(router.holdsUnsavedChanges(m_route));
    }

    // The environment gives a route's screen the same model until the route leaves the stack.
    void screenKeepsItsModelWhileOnStack()
    {
        AppRouter &router = m_env->router();
        const auto modelOf = [this] {
            return m_env->screenProperties(m_route).value(QStringLiteral("model")).value<QObject *>();
        };
        QObject *first = modelOf();
        QVERIFY(qobject_cast<LogInteractionViewModel *>(first));
        QCOMPARE(modelOf(), first);
        QPointer<QObject> gone(first);
        router.pop();
        QVERIFY(!m_env->routeModels().find(m_route));
        QTRY_VERIFY(gone.isNull());
        router.push(m_route);
        QObject *fresh = modelOf();
        QVERIFY(fresh);
    }

    // A save that finishes after another screen came on top leaves that screen alone.
    void saveLeavesOnlyFromTheTop()
    {
        AppRouter &router = m_env->router();
        LogInteractionViewModel &model = form();
        spawn(m_env->sync().mutateRecord(kAnn, [](PalloRecord &record) { record.about = QStringLiteral("x"); }),
              nullptr);
        model.startSave();
        QVERIFY(model.isSaving());
        router.push(Route::manageTags());
        QTRY_COMPARE(entries(), 1);
        QTRY_VERIFY(!model.isSaving());
        QCOMPARE(router.stack(), (QList<Route>{Route::search(), Route::profile(kAnn), m_route, Route::manageTags()}));
    }

    void trimmedOrNil_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("present");
        QTest::newRow("word with spaces and newlines") << QStringLiteral(" \n word \n") << QStringLiteral("word") << true;
        QTest::newRow("inner spaces stay") << QStringLiteral(" a  b ") << QStringLiteral("a  b") << true;
        QTest::newRow("empty") << QString() << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("   ") << QString() << false;
        QTest::newRow("newlines") << QStringLiteral("\n\n") << QString() << false;
        QTest::newRow("no-break space") << QStringLiteral("\u00a0") << QString() << false;
    }

    void trimmedOrNil()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, present);
        const std::optional<QString> result = FormKit::trimmedOrNil(text);
        QCOMPARE(result.has_value(), present);
        if (present) {
            QCOMPARE(*result, expected);
        }
    }

    void dateParts_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        QTest::addColumn<bool>("valid");
        QTest::newRow("14 March") << 14 << 3 << 2024 << true;
        QTest::newRow("29 February of a leap year") << 29 << 2 << 2000 << true;
        QTest::newRow("29 February of another year") << 29 << 2 << 2023 << false;
        QTest::newRow("31 April") << 31 << 4 << 2024 << false;
        QTest::newRow("month 13") << 1 << 13 << 2024 << false;
        QTest::newRow("day 0") << 0 << 1 << 2024 << false;
        QTest::newRow("year 0") << 1 << 1 << 0 << false;
    }

    // The date field's parts make a date only when that day exists.
    void dateParts()
    {
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(int, year);
        QFETCH(bool, valid);
        QCOMPARE(FormDate::date(day, month, year).has_value(), valid);
        LogInteractionViewModel &model = form();
        const QDateTime before = model.date();
        QCOMPARE(model.setDateParts(day, month, year, 9, 30), valid);
        if (valid) {
            QCOMPARE(model.date(), QDateTime(QDate(year, month, day), QTime(9, 30)));
            QVERIFY(model.isDirty());
        } else {
            QCOMPARE(model.date(), before);
        }
    }

    void dateFieldTyping_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("holdsDate");
        // The field starts on 14/12/2026 09:30 with the keyboard elsewhere. "@y" is the keyboard
        // arriving at a part (d, m, y, h, i for the minute), "tab" it leaving the field; every
        // other word is a key typed where the keyboard is. Empty parts show as "_".
        QTest::newRow("digits replace the part") << "@h 2 3" << "14/12/2026 23:30" << true;
        QTest::newRow("backspace empties the part") << "@h bs" << "14/12/2026 _:30" << false;
        QTest::newRow("digits after backspace") << "@h bs 1 tab" << "14/12/2026 01:30" << true;
        QTest::newRow("ctrl+a then two digits of a year") << "@y ctrl+a 1 4 tab" << "14/12/14 09:30" << false;
        QTest::newRow("four digits of a year") << "@y 1 9 9 8" << "14/12/1998 09:30" << true;
        QTest::newRow("a year before 1000, typed in full") << "@y 0 0 1 4" << "14/12/0014 09:30" << true;
        QTest::newRow("year 0 is refused") << "@y 0 0 0 0 tab" << "14/12/000 09:30" << false;
        QTest::newRow("one digit of a day, then away") << "@d 5 tab" << "05/12/2026 09:30" << true;
        QTest::newRow("a day digit no second digit can follow") << "@d 4 1 tab" << "04/01/2026 09:30" << true;
        QTest::newRow("a second digit too large starts the day anew") << "@d 3 5" << "05/12/2026 09:30" << true;
        QTest::newRow("day 00 is refused") << "@d 0 0 tab" << "0/12/2026 09:30" << false;
        QTest::newRow("a separator moves on") << "@d 3 / 7" << "03/07/2026 09:30" << true;
        QTest::newRow("no second move after a complete part") << "@d 5 / 3" << "05/03/2026 09:30" << true;
        QTest::newRow("enter commits the part") << "@i 5 enter" << "14/12/2026 09:05" << true;
        QTest::newRow("the last part takes digits anew") << "@i 4 5 9" << "14/12/2026 09:09" << true;
        QTest::newRow("up steps") << "@h up up" << "14/12/2026 11:30" << true;
        QTest::newRow("down steps") << "@d down" << "13/12/2026 09:30" << true;
        QTest::newRow("the month goes round") << "@m up" << "14/01/2026 09:30" << true;
        QTest::newRow("the minute goes round") << "@i down down 0 0 down" << "14/12/2026 09:59" << true;
        QTest::newRow("the day goes round in its month") << "@d 3 0 2 @d up" << "01/02/2026 09:30" << true;
        QTest::newRow("the year stops at 9999") << "@y 9 9 9 9 @y up" << "14/12/9999 09:30" << true;
        QTest::newRow("the year stops at 1") << "@y 0 0 0 1 @y down" << "14/12/0001 09:30" << true;
        QTest::newRow("up on an emptied part") << "@h bs up" << "14/12/2026 10:30" << true;
        QTest::newRow("left goes to the part before") << "@m left 7" << "07/12/2026 09:30" << true;
        QTest::newRow("right goes to the part after") << "@d right 3" << "14/03/2026 09:30" << true;
        QTest::newRow("letters are no digits") << "@d x 2 y tab" << "02/12/2026 09:30" << true;
        QTest::newRow("31 April is no date") << "@d 3 1 4" << "31/04/2026 09:30" << false;
    }

    // The date field's keys, as a date field of the desktop takes them, without a window.
    void dateFieldTyping()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(bool, holdsDate);
        FormDateEditor editor(/*showsTime=*/true);
        editor.load(QDate(2026, 12, 14), QTime(9, 30));
        DateTyping typing(editor);
        typing.type(keys);
        QCOMPARE(typing.shown(), shown);
        QCOMPARE(editor.holdsDate(), holdsDate);
        QCOMPARE(editor.problem().isEmpty(), holdsDate);
    }

    // Keys that are not the field's reach the window (Tab moves on, Escape and Ctrl chords are the
    // form's); Ctrl+A selects the part and characters that are no digits go nowhere.
    void dateFieldPassesOtherKeys_data()
    {
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<bool>("handled");
        QTest::newRow("tab") << KeyEvent::ofKey(Qt::Key_Tab) << false;
        QTest::newRow("shift+tab") << KeyEvent::ofKey(Qt::Key_Backtab, Qt::ShiftModifier) << false;
        QTest::newRow("escape") << KeyEvent::ofKey(Qt::Key_Escape) << false;
        QTest::newRow("ctrl+enter") << command(Qt::Key_Return) << false;
        QTest::newRow("ctrl+c") << command(Qt::Key_C) << false;
        QTest::newRow("ctrl+a") << command(Qt::Key_A) << true;
        QTest::newRow("a letter") << KeyEvent::ofKey(Qt::Key_X, {}, QStringLiteral("x")) << true;
    }

    void dateFieldPassesOtherKeys()
    {
        QFETCH(KeyEvent, event);
        QFETCH(bool, handled);
        FormDateEditor editor(/*showsTime=*/true);
        editor.load(QDate(2026, 12, 14), QTime(9, 30));
        DateTyping typing(editor);
        typing.type(QStringLiteral("@m"));
        QCOMPARE(typing.press(event), handled ? KeyResult::handled : KeyResult::pass);
        QCOMPARE(typing.shown(), QStringLiteral("14/12/2026 09:30"));
    }

    void incompleteDateIsNotSaved_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("mend");
        QTest::addColumn<QDateTime>("saved");
        QTest::newRow("a year of two digits")
            << "@y ctrl+a 1 4 tab" << "Enter the year with all four digits." << int(FormDateEditor::Year) << "2 0 1 4"
            << QDateTime(QDate(2014, 12, 14), QTime(9, 30));
        QTest::newRow("an emptied hour, the keyboard still there")
            << "@h bs" << "Enter the hour." << int(FormDateEditor::Hour) << "2 2"
            << QDateTime(QDate(2026, 12, 14), QTime(22, 30));
        QTest::newRow("a day its month does not have")
            << "@d 3 1 4 tab" << "There is no such day in that month." << int(FormDateEditor::Day) << "3 0"
            << QDateTime(QDate(2026, 4, 30), QTime(9, 30));
    }

    // A save while the date field holds no whole date stores nothing, stays on the form and says
    // why under the field, with the keyboard at the part to mend; once mended, the save stores
    // what the field shows.
    void incompleteDateIsNotSaved()
    {
        QFETCH(QString, keys);
        QFETCH(QString, error);
        QFETCH(int, part);
        QFETCH(QString, mend);
        QFETCH(QDateTime, saved);
        LogInteractionViewModel &model = form();
        QVERIFY(model.setDateParts(14, 12, 2026, 9, 30));
        FormDateEditor &when = *model.when();
        DateTyping typing(when);
        typing.type(keys);
        QVERIFY(model.isDirty());
        QCOMPARE(when.error(), QString());
        QCOMPARE(model.handleKey(command(Qt::Key_Return)), KeyResult::handled);
        QCOMPARE(entries(), 0);
        QCOMPARE(m_env->router().current(), m_route);
        QVERIFY(!model.isSaving());
        QCOMPARE(when.error(), error);
        QCOMPARE(when.errorPart(), part);
        QCOMPARE(typing.focused, part);

        typing.type(mend);
        QCOMPARE(when.error(), QString());
        QCOMPARE(when.errorPart(), -1);
        QCOMPARE(model.handleKey(command(Qt::Key_Return)), KeyResult::handled);
        QTRY_COMPARE(entries(), 1);
        QCOMPARE(m_env->sync().profile(kAnn)->record->interactions.first().date, saved);
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
    }

    // The date keeps the seconds of the moment the form opened until the field shows another
    // minute; the form is changed exactly while the field shows another date or none.
    void dateFollowsTheField()
    {
        LogInteractionViewModel &model = form();
        const QDateTime opened = model.date();
        const int minute = opened.time().minute();
        const bool up = minute < 59; // a step that leaves the hour alone
        DateTyping typing(*model.when());
        typing.type(up ? QStringLiteral("@i up") : QStringLiteral("@i down"));
        QVERIFY(model.isDirty());
        QCOMPARE(model.date(), QDateTime(opened.date(), QTime(opened.time().hour(), minute + (up ? 1 : -1))));
        typing.type(up ? QStringLiteral("down") : QStringLiteral("up"));
        QCOMPARE(model.date(), opened);
        QVERIFY(!model.isDirty());
        typing.type(QStringLiteral("bs"));
        QVERIFY(model.isDirty());
        QCOMPARE(model.date(), opened);
    }

private:
    std::unique_ptr<AppEnvironment> m_env;
    Route m_route;
};

QTEST_GUILESS_MAIN(TestFormKit)
#include "tst_FormKit.moc"
