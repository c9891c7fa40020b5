/*
 * Drives DataPaneModel through export, import, prune and reset on environments built by
 * SettingsFixture, then compares what the model reports with what the store holds. The usual path
 * is to build an address book, fill the store, hand the environment over through dataPaneServices,
 * run one operation to its end under syncWait, and read the status and the records. Where an
 * operation must be refused, the store's content is checked to be the same as before it. Order
 * matters in the setup: records are flushed and synced before the model is asked about left-over
 * data, and a change to the address book is followed by another refresh.
 */
#include "Pallo/Settings/DataPaneModel.h"

#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StarredStore.h"

#include "SettingsFixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

PalloRecord recordAbout(const QString &about, const QStringList &tags = {})
{
    PalloRecord record;
    record.about = about;
    record.tags = tags;
    return record;
}

// The tests compare this with a whole list, so the order of the keys counts as well as their
// presence.
QStringList storedIDs(AppEnvironment &env) { return env.store().all().keys(); }

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a caller that needs real content has to
    // check for it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed QVERIFY or QCOMPARE here returns from this helper only: the test is marked as
    // failed, but its calling slot runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QList<Person> people(const QStringList &ids)
{
    QList<Person> list;
    for (const QString &id : ids) {
        // The name is the ID in capitals: "ann" becomes a person named "ANN".
        list.append(makePerson(id, id.toUpper()));
    }
    return list;
}

// An environment whose address book holds `contacts` and whose store holds a record for each of
// `recordIDs`, loaded and synced.
void fill(SettingsFixture &f, const QStringList &recordIDs)
{
    syncWait(f.env->start());
    for (const QString &id : recordIDs) {
        // Text and tag are built from the ID, so records differ from each other: "ann" gets "about
        // ann" and the tag "T-ann", which the import test looks up in the catalog.
        f.env->store().upsert(recordAbout(QStringLiteral("about ") + id, {QStringLiteral("T-") + id}), id);
    }
    // The read-only test edits the store's file straight after this helper, so the records have to
    // be on disk by then.
    syncWait(f.env->store().flush());
    // The records were added after the start, so the sync has to run again before the prune tests
    // count those without a person.
    syncWait(f.env->sync().refresh());
}

} // namespace

// The class has no members to share: slots that need an environment build their own. Qt Test runs
// a slot once for each row of its _data partner.
class TestDataPaneModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("people");
        QTest::newRow("0") << 0 << "0 people";
        QTest::newRow("1") << 1 << "1 person";
        QTest::newRow("3") << 3 << "3 people";
    }

    void texts()
    {
        QFETCH(int, count);
        QFETCH(QString, people);
        QCOMPARE(DataPaneModel::peopleCount(count), people);
        // Month and day are padded to two digits, so March 1 gives "03-01".
        QCOMPARE(DataPaneModel::exportFileName(QDate(2026, 3, 1)), QStringLiteral("pallo-export-2026-03-01.json"));
    }

    // The import dialog proposes the newest export of its folder, by the date its name carries.
    void theImportProposesTheNewestExport()
    {
        QTemporaryDir dir;
        QCOMPARE(DataPaneModel::newestExport(dir.path()), QUrl());
        // Only the first two names are complete exports with a real date, and 2026-11-20 is the
        // later. It is written first, so taking the last file written would fail. The others each
        // break one rule: February 30 does not exist, ".part" follows the extension, "1-2" is not
        // padded, "notes" is no date, and "zz.json" sorts last by name. Several carry 2027 and
        // would win if they were accepted.
        for (const char *name : {"pallo-export-2026-11-20.json", "pallo-export-2026-03-01.json",
                                 "pallo-export-2026-02-30.json", "pallo-export-2027-01-01.json.part",
                                 "pallo-export-2027-1-2.json", "pallo-export-notes.json", "zz.json"}) {
            writeAll(dir.filePath(QString::fromLatin1(name)), "{}");
        }
        // A folder of that name is no file to open.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pallo-export-2027-06-01.json")));
        QCOMPARE(DataPaneModel::newestExport(dir.path()),
                 QUrl::fromLocalFile(dir.filePath(QStringLiteral("pallo-export-2026-11-20.json"))));
    }

    void exportThenImportMergesTheRecords()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backup.json"));
        SettingsFixture from(people({QStringLiteral("ann"), QStringLiteral("bob")}));
        fill(from, {QStringLiteral("ann"), QStringLiteral("bob")});
        DataPaneModel exporter(dataPaneServices(*from.env));
        syncWait(exporter.exportTo(QUrl::fromLocalFile(file)));
        // The status gives the file's name without its folder.
        QCOMPARE(exporter.status(), std::optional(QStringLiteral("Exported to backup.json.")));
        QVERIFY(!exporter.statusIsError());
        QVERIFY(!exporter.isWorking());

        SettingsFixture into(people({QStringLiteral("ann"), QStringLiteral("bob")}));
        // This store is started but not filled, so both records in the file are new to it and the
        // merge counts 2.
        syncWait(into.env->start());
        DataPaneModel importer(dataPaneServices(*into.env));
        syncWait(importer.importFrom(QUrl::fromLocalFile(file)));
        QCOMPARE(importer.status(), std::optional(QStringLiteral("Merged 2 records.")));
        // Whole records are compared, so a field lost on the way through the file fails here as
        // well as a missing record.
        QCOMPARE(into.env->store().all(), from.env->store().all());
        // Every circle an imported record names is in the catalog.
        QVERIFY(into.env->tags().tag(QStringLiteral("T-ann")).has_value());

        // The same file again: nothing newer.
        syncWait(importer.importFrom(QUrl::fromLocalFile(file)));
        QCOMPARE(importer.status(), std::optional(QStringLiteral("Merged 0 records.")));
    }

    void aFileThatIsNotAnExportIsRefusedInRed()
    {
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("notes.json"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not json");
        file.close();
        SettingsFixture f(people({QStringLiteral("ann")}));
        fill(f, {QStringLiteral("ann")});
        // Taken after the fill, so an import that merged part of the file before failing would
        // show as a difference.
        const auto before = f.env->store().all();
        DataPaneModel model(dataPaneServices(*f.env));
        syncWait(model.importFrom(QUrl::fromLocalFile(bad)));
        QVERIFY(model.statusIsError());
        QVERIFY(!model.statusText().isEmpty());
        QCOMPARE(f.env->store().all(), before);

        // A later success has to clear the error that the refused import left behind.
        syncWait(model.exportTo(QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.json")))));
        QVERIFY(!model.statusIsError());
    }

    // An export of a newer version is refused in red with the reason: its records would lose what
    // this version does not know. The record held for the same person stays as it was.
    void aNewerVersionsExportIsRefusedInRed()
    {
        SettingsFixture f(people({QStringLiteral("eds:ada")}));
        fill(f, {QStringLiteral("eds:ada")});
        const auto before = f.env->store().all();
        DataPaneModel model(dataPaneServices(*f.env));
        // PALLO_TEST_DATA has to be a string literal, since the compiler joins it with the path
        // that follows.
        syncWait(model.importFrom(
            QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/records/newer-export/newer-file.json"))));
        QVERIFY(model.statusIsError());
        QCOMPARE(model.statusText(),
                 QStringLiteral("This file was exported by a newer version of Pallo, which keeps things this version "
                                "doesn't know. Nothing was merged: update Pallo, then import it."));
        QVERIFY(!model.isWorking());
        QCOMPARE(f.env->store().all(), before);
    }

    void pruneRemovesOnlyWhatTheUserConfirmed()
    {
        SettingsFixture f(people({QStringLiteral("ann"), QStringLiteral("bob")}));
        fill(f, {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("gone1"), QStringLiteral("gone2")});
        DataPaneModel model(dataPaneServices(*f.env));
        // Four records against two people leaves gone1 and gone2 without a person.
        QCOMPARE(model.orphanCount(), 2);
        QCOMPARE(model.leftOverTitle(), QStringLiteral("Remove data for 2 people no longer in your address book"));
        // The question fixes what may be removed: the two records that are orphans at this moment.
        model.askPrune();
        QVERIFY(model.isConfirmingPrune());
        QCOMPARE(model.pruneQuestion(), QStringLiteral("Remove data for 2 people?"));

        // Bob leaves the address book while the question is shown (an account still syncing).
        f.contacts->setPeople(people({QStringLiteral("ann")}));
        syncWait(f.env->sync().refresh());
        // Bob's record now counts as an orphan too, next to gone1 and gone2. A prune that worked
        // from the current list would remove three.
        QCOMPARE(f.env->sync().orphanedRecordIDs().size(), 3);

        syncWait(model.prune());
        QCOMPARE(model.status(), std::optional(QStringLiteral("Removed data for 2 people.")));
        QCOMPARE(storedIDs(*f.env), (QStringList{QStringLiteral("ann"), QStringLiteral("bob")}));
        // Bob's record was kept but still has no person, so it is the one left over for a later
        // question.
        QCOMPARE(model.orphanCount(), 1);
        QVERIFY(!model.isConfirmingPrune());
    }

    void pruneRefusesWhileTheAddressBookIsEmptyOrFailing()
    {
        SettingsFixture f(people({QStringLiteral("ann")}));
        fill(f, {QStringLiteral("ann"), QStringLiteral("gone")});
        DataPaneModel model(dataPaneServices(*f.env));
        model.askPrune();
        // With nobody in the address book each record looks orphaned, Ann's included. The prune
        // must refuse outright, so even "gone", which the user did confirm, stays.
        f.contacts->setPeople({});
        syncWait(f.env->sync().refresh());
        syncWait(model.prune());
        QVERIFY(model.statusIsError());
        QCOMPARE(storedIDs(*f.env), (QStringList{QStringLiteral("ann"), QStringLiteral("gone")}));

        // The address book is filled again and the question asked anew, so the second refusal
        // comes from the failing sync and not from the empty list.
        f.contacts->setPeople(people({QStringLiteral("ann")}));
        syncWait(f.env->sync().refresh());
        model.askPrune();
        f.contacts->setStatus(ContactsAuthorization::denied);
        syncWait(f.env->sync().refresh());
        QVERIFY(f.env->sync().state().isError());
        syncWait(model.prune());
        QVERIFY(model.statusIsError());
        QCOMPARE(storedIDs(*f.env).size(), 2);
    }

    // The slot's last branch takes whatever is neither "import" nor "prune", so a new row without
    // a branch of its own would run as a reset.
    void aReadOnlyStoreRefusesWithTheReason_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("import") << QStringLiteral("import");
        QTest::newRow("prune") << QStringLiteral("prune");
        QTest::newRow("reset") << QStringLiteral("reset");
    }

    // The records file was written by a newer version: nothing the pane does can be saved, so it
    // says so in red and changes nothing instead of reporting a merge, removal or reset.
    void aReadOnlyStoreRefusesWithTheReason()
    {
        QFETCH(QString, operation);
        QTemporaryDir dir;
        SettingsFixture f(people({QStringLiteral("ann")}));
        fill(f, {QStringLiteral("ann"), QStringLiteral("gone")});
        // The star and the calendar connection are things a reset clears. Setting them here lets
        // the last two checks show that a refused reset stopped before touching either.
        f.env->starred().toggle(QStringLiteral("ann"));
        f.env->settings().setCalendarConnected(true);
        const QString path = f.env->store().storePath();
        QByteArray newer = readAll(path);
        // Without this check a changed file format would make the replacement below do nothing,
        // and the store would load as writable.
        QVERIFY(newer.contains("\"schema\":2"));
        newer.replace("\"schema\":2", "\"schema\":3");
        writeAll(path, newer);
        // The store has already read its file, so it must load again to see the raised schema
        // number.
        syncWait(f.env->store().load());
        QVERIFY(f.env->store().isReadOnly());
        const auto before = f.env->store().all();

        DataPaneModel model(dataPaneServices(*f.env));
        if (operation == u"import") {
            // The import comes from a second environment whose record "cy" is unknown to the
            // first, so a merge that slipped through would change the store.
            SettingsFixture other(people({QStringLiteral("cy")}));
            fill(other, {QStringLiteral("cy")});
            const QString file = dir.filePath(QStringLiteral("export.json"));
            writeAll(file, syncWait(other.env->store().exportData()));
            syncWait(model.importFrom(QUrl::fromLocalFile(file)));
        } else if (operation == u"prune") {
            model.askPrune();
            syncWait(model.prune());
        } else {
            model.setConfirmingReset(true);
            syncWait(model.reset());
        }
        QVERIFY(model.statusIsError());
        QCOMPARE(model.statusText(),
                 QStringLiteral("Changes aren't saved: this data was saved by a newer version of Pallo."));
        QCOMPARE(f.env->store().all(), before);
        // The bytes on disk are compared as well, since a rewritten file could lose what the newer
        // version stored even if the loaded records look the same.
        QCOMPARE(readAll(path), newer);
        QCOMPARE(f.env->starred().ids(), QStringList{QStringLiteral("ann")});
        QVERIFY(f.env->settings().calendarConnected());
    }

    void resetEmptiesPalloDataOnly()
    {
        SettingsFixture f(people({QStringLiteral("ann")}));
        fill(f, {QStringLiteral("ann"), QStringLiteral("gone")});
        f.env->starred().toggle(QStringLiteral("ann"));
        f.env->settings().setCalendarConnected(true);
        // Reset clears the calendar connection but keeps this preference, so both are switched on
        // first to tell the two cases apart.
        f.env->settings().setAiEnabled(true);
        DataPaneModel model(dataPaneServices(*f.env));
        model.setConfirmingReset(true);
        syncWait(model.reset());
        QCOMPARE(model.status(), std::optional(QStringLiteral("Pallo data reset. Your contacts are unchanged.")));
        QVERIFY(!model.isConfirmingReset());
        QVERIFY(f.env->store().all().isEmpty());
        QVERIFY(f.env->starred().ids().isEmpty());
        QVERIFY(!f.env->settings().calendarConnected());
        QVERIFY(f.env->settings().aiEnabled());
        // Ann comes from the address book, not from the store, so her profile is still there with
        // all records gone.
        QCOMPARE(f.env->sync().profiles().size(), 1);
    }
};

// Runs on a QCoreApplication, so these tests need no display. The moc file is included below
// because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDataPaneModel)
#include "tst_DataPaneModel.moc"
