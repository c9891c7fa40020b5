#include "Pallo/Forms/LogInteractionViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"

#include "SyncWait.h"

#include <QTest>

namespace {

const QString kAnn = QStringLiteral("ann");
const QDateTime kMay1 = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
const QDateTime kMay10 = QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC);

Person ann()
{
    Person p;
    p.id = kAnn;
    p.givenName = QStringLiteral("Ann");
    return p;
}

Interaction entry(const QString &text, const QDateTime &date, Interaction::Kind kind = Interaction::Kind::met)
{
    return Interaction(QUuid::createUuid(), date, kind, text, Interaction::Source::user());
}

} // namespace

// Logging an interaction by hand: what the saved entry holds and where it lands in the timeline.
class TestLogInteractionViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = AppEnvironment::makeInMemory(QStringLiteral("log"), {ann()});
        syncWait(m_env->start());
        m_env->router().push(Route::profile(kAnn));
        m_env->router().push(Route::logInteraction(kAnn));
    }

    void cleanup() { m_env.reset(); }

    // A fresh form: Met, now, no text, untouched and savable.
    void freshForm()
    {
        const QDateTime before = QDateTime::currentDateTime();
        LogInteractionViewModel model(m_env->sync(), m_env->router(), kAnn);
        QCOMPARE(model.kind(), Interaction::Kind::met);
        QVERIFY(model.date() >= before && model.date() <= QDateTime::currentDateTime());
        QCOMPARE(model.text(), QString());
        QVERIFY(!model.isDirty());
        QVERIFY(model.canSave());
    }

    void insertsByDate_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("after every entry: first") << QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC)
                                                  << QStringList{QStringLiteral("new"), QStringLiteral("late"), QStringLiteral("early")};
        QTest::newRow("between: at its place") << QDateTime(QDate(2026, 5, 5), QTime(9, 0), Qt::UTC)
                                               << QStringList{QStringLiteral("late"), QStringLiteral("new"), QStringLiteral("early")};
        QTest::newRow("before every entry: last") << QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC)
                                                  << QStringList{QStringLiteral("late"), QStringLiteral("early"), QStringLiteral("new")};
    }

    // The entry takes its date's place in the newest-first timeline, text trimmed, inner line
    // breaks kept, from the user; the form goes back to the person page.
    void insertsByDate()
    {
        QFETCH(QDateTime, date);
        QFETCH(QStringList, texts);
        syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &record) {
            record.insertInteraction(entry(QStringLiteral("late"), kMay10));
            record.insertInteraction(entry(QStringLiteral("early"), kMay1));
        }));
        LogInteractionViewModel model(m_env->sync(), m_env->router(), kAnn);
        model.setKind(Interaction::Kind::call);
        model.setDate(date);
        model.setText(QStringLiteral("  new  "));
        syncWait(model.save());
        const PalloRecord record = m_env->sync().profile(kAnn)->record;
        QStringList stored;
        for (const Interaction &each : record.interactions) {
            stored.append(each.text);
        }
        QCOMPARE(stored, texts);
        const Interaction &saved = record.interactions[texts.indexOf(QStringLiteral("new"))];
        QCOMPARE(saved.kind, Interaction::Kind::call);
        QCOMPARE(saved.date, date);
        QCOMPARE(saved.source, Interaction::Source::user());
        QVERIFY(!saved.calendarEventHash());
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
    }

    // A person without a record gets one holding just the entry; a kind other than note with only
    // spaces typed is saved with empty text; inner line breaks stay.
    void savesWithoutRecord()
    {
        QVERIFY(!m_env->store().record(kAnn));
        LogInteractionViewModel model(m_env->sync(), m_env->router(), kAnn);
        model.setText(QStringLiteral(" \n "));
        syncWait(model.save());
        const std::optional<PalloRecord> record = m_env->store().record(kAnn);
        QVERIFY(record);
        QCOMPARE(record->interactions.size(), 1);
        QCOMPARE(record->interactions[0].text, QString());

        LogInteractionViewModel note(m_env->sync(), m_env->router(), kAnn);
        note.setKind(Interaction::Kind::note);
        syncWait(note.save());
        QCOMPARE(m_env->store().record(kAnn)->interactions.size(), 1);
        note.setText(QStringLiteral("line one\nline two\n"));
        syncWait(note.save());
        QCOMPARE(m_env->store().record(kAnn)->interactions.size(), 2);
        QVERIFY(m_env->store().record(kAnn)->interactions.first().text == QStringLiteral("line one\nline two") ||
                m_env->store().record(kAnn)->interactions.last().text == QStringLiteral("line one\nline two"));
    }

private:
    std::unique_ptr<AppEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestLogInteractionViewModel)
#include "tst_LogInteractionViewModel.moc"
