/*
 * Checks the rows and the text report that DiagnosticsModel derives from a plain State value. A
 * healthy state serves as the base, each data row changes just the fields it is about, and the
 * value is looked up by the row's label. The report test then fixes the wording and order of the
 * whole text, and the last test fixes what State equality covers. The current time is part of the
 * state, so no result depends on the clock.
 */
#include "Pallo/Diagnostics/DiagnosticsModel.h"

#include <QTest>

namespace {

// A fixed instant in UTC, so relative times such as "2 minutes ago" come out the same on any day
// and in any time zone.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// The base for every test here. The write and AI errors are left unset, which together with an
// idle sync is what makes "Last error" read "None".
DiagnosticsModel::State healthy()
{
    DiagnosticsModel::State state;
    state.authorization = ContactsAuthorization::authorized;
    state.hotkey = QStringLiteral("Ctrl+Alt+K");
    state.sync = SyncState::idle();
    state.peopleCount = 42;
    // 11:58 against a now of 12:00, which the model words as "2 minutes ago".
    state.lastRefresh = kNow.addSecs(-120);
    state.semanticIndex = 42;
    state.aiEnabled = true;
    state.aiProviderName = QStringLiteral("Local model");
    state.aiAvailability = AIAvailability::available();
    state.now = kNow;
    return state;
}

// Returns the value of the first row with this label. A missing row gives a text that names the
// label instead of an empty string, because an empty value is a valid result for the "hotkey
// empty" case.
QString valueOf(const DiagnosticsModel::State &state, const QString &label)
{
    for (const DiagnosticsModel::Row &row : DiagnosticsModel(state).rows()) {
        if (row.label == label) {
            return row.value;
        }
    }
    return QStringLiteral("<no row %1>").arg(label);
}

} // namespace

// Lets QtTest store a State in a data column and fetch it again; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(DiagnosticsModel::State)

class TestDiagnosticsModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowValues_data()
    {
        QTest::addColumn<DiagnosticsModel::State>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");

        const DiagnosticsModel::State base = healthy();
        // Changes a copy and returns it, so base stays healthy and no data row sees another row's
        // change.
        auto with = [&base](auto change) {
            DiagnosticsModel::State state = base;
            change(state);
            return state;
        };
        QTest::newRow("not requested") << with([](auto &s) { s.authorization = ContactsAuthorization::notDetermined; })
                                       << "Contacts access" << "Not requested";
        QTest::newRow("allowed") << base << "Contacts access" << "Allowed";
        // The caret becomes "Ctrl+" and the letter keeps its case, while a hotkey already spelled
        // out, as in healthy(), is shown as it is.
        QTest::newRow("hotkey") << with([](auto &s) { s.hotkey = QStringLiteral("^k"); }) << "Hotkey" << "Ctrl+k";
        // A hotkey that is set but empty differs from one that is not set: the first shows an
        // empty value, the next row's shows "Not set".
        QTest::newRow("hotkey empty") << with([](auto &s) { s.hotkey = QString(); }) << "Hotkey" << "";
        QTest::newRow("hotkey none") << with([](auto &s) { s.hotkey.reset(); }) << "Hotkey" << "Not set";
        QTest::newRow("sync loading") << with([](auto &s) { s.sync = SyncState::loading(); }) << "Sync" << "Loading";
        QTest::newRow("sync error") << with([](auto &s) { s.sync = SyncState::error(QStringLiteral("M")); })
                                    << "Sync" << "Error: M";
        QTest::newRow("people") << with([](auto &s) { s.peopleCount = 12345; }) << "People" << "12345";
        QTest::newRow("never refreshed") << with([](auto &s) { s.lastRefresh.reset(); }) << "Last refresh" << "Never";
        QTest::newRow("refreshed") << base << "Last refresh" << "2 minutes ago";
        QTest::newRow("index one") << with([](auto &s) { s.semanticIndex = 1; }) << "Semantic index"
                                   << "1 person indexed";
        // Zero takes the plural, so 1 alone reads "person"; an absent index, in the next row, is
        // not the same as an empty one.
        QTest::newRow("index zero") << with([](auto &s) { s.semanticIndex = 0; }) << "Semantic index"
                                    << "0 people indexed";
        QTest::newRow("no index") << with([](auto &s) { s.semanticIndex.reset(); }) << "Semantic index"
                                  << "Not available on this computer";
        // Being off outranks the availability: the reason "why" must not show up.
        QTest::newRow("ai off") << with([](auto &s) {
            s.aiEnabled = false;
            s.aiAvailability = AIAvailability::unavailable(QStringLiteral("why"));
        }) << "AI provider" << "AI is off";
        QTest::newRow("ai checking") << with([](auto &s) { s.aiAvailability.reset(); }) << "AI provider"
                                     << "Checking…";
        QTest::newRow("ai ready") << base << "AI provider" << "Local model: ready";
        // The reason stands alone here, without the provider's name that the ready text puts in
        // front.
        QTest::newRow("ai unavailable")
            << with([](auto &s) { s.aiAvailability = AIAvailability::unavailable(QStringLiteral("No server")); })
            << "AI provider" << "No server";
        // All three errors are set and the sync's wins. The next two rows take away one error
        // each, which fixes the order sync, write, AI.
        QTest::newRow("error: sync first") << with([](auto &s) {
            s.sync = SyncState::error(QStringLiteral("M"));
            s.writeError = QStringLiteral("W");
            s.aiError = QStringLiteral("A");
        }) << "Last error" << "M";
        QTest::newRow("error: write before ai") << with([](auto &s) {
            s.writeError = QStringLiteral("W");
            s.aiError = QStringLiteral("A");
        }) << "Last error" << "W";
        QTest::newRow("error: ai") << with([](auto &s) { s.aiError = QStringLiteral("A"); }) << "Last error" << "A";
        QTest::newRow("error: none") << base << "Last error" << "None";
    }

    void rowValues()
    {
        QFETCH(DiagnosticsModel::State, state);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QCOMPARE(valueOf(state, label), value);
    }

    // The lines are joined by line breaks with none after the last, so eight lines hold seven
    // breaks.
    void reportHasEightLinesInOrder()
    {
        const QString report = DiagnosticsModel(healthy()).report();
        QCOMPARE(report, QStringLiteral("Contacts access: Allowed\n"
                                        "Hotkey: Ctrl+Alt+K\n"
                                        "Sync: Healthy\n"
                                        "People: 42\n"
                                        "Last refresh: 2 minutes ago\n"
                                        "Semantic index: 42 people indexed\n"
                                        "AI provider: Local model: ready\n"
                                        "Last error: None"));
    }

    // One second's difference in now is enough to make two states unequal. The second check
    // compares two separately built states, so an operator that calls everything unequal would
    // fail too.
    void statesDifferingInTimeAreUnequal()
    {
        DiagnosticsModel::State later = healthy();
        later.now = later.now.addSecs(1);
        QVERIFY(!(healthy() == later));
        QVERIFY(healthy() == healthy());
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticsModel)
#include "tst_DiagnosticsModel.moc"
