/*
 * Builds environments, nearly always in memory, and drives them through the calls that the
 * screens, the tray and the launch make, checking the files, the banner, the overlay and the
 * signals that result. What an environment works on comes in through its parts: a data folder, a
 * preferences store, a loader or an embedder, which a test supplies when it wants to reach them
 * from outside. Work begins with start(), so a test that needs loaded records waits for it first,
 * and several tests look between the call and its end to pin down what has happened by then. Other
 * computers and sync programs are played by writing files straight into the data folder.
 */
#include "Pallo/Onboarding/OnboardingPractice.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Shell/StoreMaintenance.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Moments/MomentStore.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PreferencesCodec.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Search/LocalEmbedder.h"

#include "LoopbackEmbeddingServer.h"
#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The environment's factories and the operations the screens, the tray and the launch share.
class TestAppEnvironment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inMemoryEnvironmentsNeverShareAFolderNorTouchTheUsersData()
    {
        // Both get the same name, so the difference between their folders has to come from the
        // environment itself, which adds an ending of its own after the name and a hyphen.
        const auto one = AppEnvironment::makeInMemory(QStringLiteral("PalloEmpty"));
        const auto two = AppEnvironment::makeInMemory(QStringLiteral("PalloEmpty"));
        QVERIFY(one->directory() != two->directory());
        QVERIFY(one->directory().startsWith(QDir::tempPath() + QStringLiteral("/PalloEmpty-")));
        QVERIFY(!QFileInfo::exists(one->directory())); // built, not created
        QCOMPARE(one->store().storePath(),
                 QDir(one->directory()).filePath(QStringLiteral("pallo-store.json")));
        QVERIFY(!one->isPracticeDemo());
        // Links are redirected in the practice demo but not in a plain in-memory environment, so a
        // test that wants to catch them has to switch that on.
        QVERIFY(!one->destinations().isActive());
    }

    // Changes an earlier run kept while the records' and the settings' files couldn't be written
    // are offered in the panel once, in one question; merged, they reach the files beside what
    // they hold, and the user hears so. Another writer's changes merged by a save are told in the
    // banner too.
    void whatWasKeptOrMergedIsOfferedAndTold()
    {
        QTemporaryDir folder;
        // The file closes when the lambda returns, so the bytes are on disk before the next step.
        // A failed QVERIFY in here leaves only the lambda, though the test is still marked as
        // failed.
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(QStringLiteral("pallo-store.json"),
              R"({"records":{"a":{"about":"synced","updatedAt":"2026-03-05T14:07:09Z"}},"schema":2})");
        // A different record from the one in the main file, so a merge has to end with both; a
        // result with one of them would mean that one file had replaced the other.
        write(QString::fromLatin1(PalloStore::recoveryName),
              R"({"records":{"b":{"about":"typed while away","updatedAt":"2026-03-05T14:07:09Z"}},"schema":2})");
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("config"))));
        write(QStringLiteral("config/preferences.json"),
              PreferencesCodec::encodeDocument({{QStringLiteral("theirs"), true}}, {}));
        write(QStringLiteral("config/preferences.recovery.json"),
              PreferencesCodec::encodeRecovery({{QStringLiteral("starred"), QStringList{QStringLiteral("b")}}},
                                               {QStringLiteral("starred")}));
        EnvironmentParts parts;
        parts.name = QStringLiteral("recovery");
        parts.directory = folder.path();
        // The test keeps its own pointer to the store, so it can read the settings directly before
        // and after the merge.
        const auto preferences =
            std::make_shared<JsonFileKeyValueStore>(folder.filePath(QStringLiteral("config/preferences.json")));
        parts.preferences = preferences;
        auto env = AppEnvironment::makeInMemory(std::move(parts));
        syncWait(env->start());
        // Starting doesn't take the kept setting in by itself: until the user agrees, it exists
        // only in the recovery file.
        QVERIFY(!preferences->object(QStringLiteral("starred")).isValid());

        env->offerRecovery();
        QVERIFY(env->router().overlay());
        // Points into the overlay held by the router, so it is valid only until that overlay is
        // dismissed.
        const Overlay::Confirm *confirm = env->router().overlay()->as<Overlay::Confirm>();
        QVERIFY(confirm);
        // The count is worded in the singular: one record, "was". The settings' sentence further
        // down follows the same form, and both sit in one message, so the user is asked once.
        QVERIFY2(confirm->request.message.startsWith(QStringLiteral("1 record was changed while")),
                 qPrintable(confirm->request.message));
        QVERIFY(confirm->request.message.contains(folder.filePath(QString::fromLatin1(PalloStore::recoveryName))));
        QVERIFY2(confirm->request.message.contains(
                     QStringLiteral("1 setting was changed while Pallo's settings file couldn't be reached or "
                                    "written. It is kept in %1 until you merge it.")
                         .arg(folder.filePath(QStringLiteral("config/preferences.recovery.json")))),
                 qPrintable(confirm->request.message));
        // Copied out first, because dismissing the overlay destroys the request that confirm
        // points to. Calling it through the pointer afterwards would read freed memory.
        const auto onConfirm = confirm->request.onConfirm;
        env->router().dismissOverlay();
        onConfirm();
        // The merge goes on after the callback has returned, and the banner is the sign that it is
        // done. The files are therefore looked at only after this wait.
        QTRY_VERIFY(env->router().banner().has_value());
        QCOMPARE(env->router().banner()->message, QStringLiteral("Merged 1 record kept while Pallo's data was away."));
        QCOMPARE(env->store().all().keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(!QFileInfo::exists(folder.filePath(QString::fromLatin1(PalloStore::recoveryName))));
        QCOMPARE(preferences->object(QStringLiteral("starred")), QVariant(QStringList{QStringLiteral("b")}));
        QCOMPARE(preferences->object(QStringLiteral("theirs")), QVariant(true));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("config/preferences.recovery.json"))));
        // A second store reads the file afresh. The running one would give the right value from
        // memory even if nothing had been written.
        QCOMPARE(JsonFileKeyValueStore(folder.filePath(QStringLiteral("config/preferences.json")))
                     .object(QStringLiteral("starred")),
                 QVariant(QStringList{QStringLiteral("b")}));
        // With both recovery files gone there is nothing to offer, so asking again puts up no
        // question.
        env->offerRecovery();
        QVERIFY(!env->router().overlay());

        // Another writer adds a record; the next save merges it and says so.
        env->router().dismissBanner();
        // Keeps "a" and "b" as they were and adds "c", so exactly one record is new to this side,
        // and that is the number the banner has to name.
        write(QStringLiteral("pallo-store.json"),
              R"({"records":{"a":{"about":"synced","updatedAt":"2026-03-05T14:07:09Z"},)"
              R"("b":{"about":"typed while away","updatedAt":"2026-03-05T14:07:09Z"},)"
              R"("c":{"about":"from another computer","updatedAt":"2026-03-05T14:07:09Z"}},"schema":2})");
        // The local change gives the store a reason to save, and the save meets the file written
        // above. A store that simply wrote its own records would drop "c".
        syncWait(env->store().mutate(QStringLiteral("a"), [](PalloRecord &record) { record.about = QStringLiteral("here"); }));
        QTRY_VERIFY(env->router().banner().has_value());
        QCOMPARE(env->router().banner()->message,
                 QStringLiteral("Pallo's data file was changed elsewhere: 1 record from it was merged with yours."));
        QCOMPARE(env->store().all().keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    // A note another computer saved reaches the person page open here as it comes, with no save
    // here; a sync program's conflict copy that comes later is merged and told of once.
    void anotherComputersNoteShowsOnTheOpenPage()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("pallo-store.json"));
        // Plays another computer: writes a complete file with the one record "ada" and the given
        // notes, then puts it under the wanted name. A call's notes are the only ones in its file;
        // those of earlier calls aren't repeated.
        const auto saveElsewhere = [&](const QString &name, const QStringList &notes) {
            PalloRecord ada(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC));
            for (const QString &note : notes) {
                ada.insertInteraction(Interaction(QUuid::createUuid(), ada.updatedAt, Interaction::Kind::note, note,
                                                  Interaction::Source::user()));
            }
            // Written under a name the store doesn't look for, so it never meets a half-written
            // file.
            const QString incoming = folder.filePath(QStringLiteral(".incoming"));
            QFile file(incoming);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(StoreFile::encode({{QStringLiteral("ada"), ada}}, StoreFile::Style::compact));
            file.close();
            // Renamed over it, as a sync program does.
            QVERIFY(std::rename(QFile::encodeName(incoming).constData(),
                                QFile::encodeName(folder.filePath(name)).constData()) == 0);
        };
        // There has to be a file before the start, so that the later one counts as a change to it.
        saveElsewhere(QStringLiteral("pallo-store.json"), {});
        // The contact has the same ID as the record in the files; that is what brings the notes
        // onto this person's page.
        Person ada;
        ada.id = QStringLiteral("ada");
        ada.givenName = QStringLiteral("Ada");
        EnvironmentParts parts;
        parts.name = QStringLiteral("synced");
        parts.directory = folder.path();
        auto env = AppEnvironment::makeInMemory(std::move(parts), {ada});
        syncWait(env->start());
        // The reference stays good through the whole test, because a person's model is kept until
        // the router resets. The later checks thus look at a page that was already open when the
        // notes came.
        const ProfileViewModel &page = env->profileModel(QStringLiteral("ada"));
        const auto notes = [&page] {
            QStringList texts;
            for (const TimelineEntry &entry : page.timelineEntries()) {
                texts.append(entry.text());
            }
            // Sorted, so that the comparisons don't depend on the order in which the timeline
            // shows its entries.
            texts.sort();
            return texts;
        };
        QCOMPARE(notes(), QStringList());

        saveElsewhere(QStringLiteral("pallo-store.json"), {QStringLiteral("from the laptop")});
        QTRY_COMPARE(notes(), QStringList{QStringLiteral("from the laptop")});
        // The note came in through reading alone: this side has written nothing, so it can't have
        // answered the other computer's save with one of its own.
        QCOMPARE(env->store().writeCount(), 0);
        QTRY_VERIFY(env->router().banner().has_value());
        // Makes room, so that the banner awaited further down is the one about the conflict copy.
        env->router().dismissBanner();

        const QString copy = QStringLiteral("pallo-store (conflicted copy 2026-12-16 120000).json");
        saveElsewhere(copy, {QStringLiteral("from the copy")});
        // The copy doesn't hold the laptop's note, and the main file didn't hold the copy's. Both
        // on the page means that the notes within a record were merged, not that one version of
        // the record won.
        QTRY_COMPARE(notes(), (QStringList{QStringLiteral("from the copy"), QStringLiteral("from the laptop")}));
        QTRY_VERIFY(env->router().banner().has_value());
        QVERIFY2(env->router().banner()->message.contains(copy), qPrintable(env->router().banner()->message));
        QVERIFY(!QFileInfo::exists(folder.filePath(copy)));
        // The merged copy is moved aside and not deleted. Out of the data folder itself, it isn't
        // there to be found and merged again.
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("merged-conflict-copies/") + copy)));
    }

    // The folder an in-memory environment chose for itself goes with it; a folder it was given
    // stays.
    void anInMemoryEnvironmentRemovesOnlyItsOwnFolder()
    {
        QTemporaryDir given;
        EnvironmentParts parts;
        parts.name = QStringLiteral("test");
        parts.directory = given.path();
        std::unique_ptr<AppEnvironment> environments[] = {
            AppEnvironment::makeInMemory(QStringLiteral("PalloEmpty")),
            AppEnvironment::makeInMemory(std::move(parts))};
        for (std::unique_ptr<AppEnvironment> &env : environments) {
            // Taken as a copy, since the environment is gone when the path is looked at again.
            const QString folder = env->directory();
            // Building an environment doesn't create its folder, so there would be nothing to
            // remove without this. The subfolder also makes the removal deal with a folder that
            // isn't empty.
            QVERIFY(QDir().mkpath(QDir(folder).filePath(QStringLiteral("Photos"))));
            env.reset();
            // One check for both cases: for the environment's own folder both sides must be false,
            // for the given one both must be true.
            QCOMPARE(QFileInfo::exists(folder), folder == given.path());
        }
    }

    // The in-memory environments have no semantic index; one with an embedder follows the
    // embedding settings to the model server, with its file in the data folder.
    void theSemanticIndexFollowsTheEmbeddingSettings()
    {
        const auto memory = AppEnvironment::makeInMemory(QStringLiteral("PalloEmpty"));
        // Without an embedder this start has no effect: nothing is observed, and there is no
        // index.
        memory->embeddingMaintenance().start();
        QVERIFY(!memory->embeddingMaintenance().isObserving());
        QVERIFY(!memory->embeddings());

        LoopbackEmbeddingServer server;
        QTemporaryDir dir;
        // Filled by position, so the values must follow the order of the struct's members: name,
        // folder, preferences, secrets, contacts, transport. The transport is the real one,
        // because the model server here is reached over a loopback connection.
        EnvironmentParts parts{QStringLiteral("test"), dir.path(), std::make_shared<InMemoryKeyValueStore>(),
                               std::make_shared<InMemorySecretStore>(), std::make_shared<InMemoryContactRepository>(),
                               std::make_shared<NetworkTransport>()};
        parts.embedder = &LocalEmbedder::fromSettings;
        AppEnvironment env(std::move(parts));
        env.settings().setLocalModelBaseURL(server.baseURL());
        env.embeddingMaintenance().start();
        // Observing begins only some time after start() was called, so this has to wait. The check
        // after it is then made on upkeep that is running.
        QTRY_VERIFY(env.embeddingMaintenance().isObserving());
        QVERIFY(!env.embeddings()); // no embedding model chosen
        // Choosing a model is enough: the running upkeep follows the change, and nothing is
        // started again. The server's address alone, set earlier, gave no index.
        env.settings().setLocalEmbeddingModel(QStringLiteral("nomic-embed-text"));
        QTRY_VERIFY(env.embeddings());
        QCOMPARE(env.embeddings()->embedder()->identifier(), QStringLiteral("local-nomic-embed-text-32"));
        QCOMPARE(env.embeddings()->filePath(), QDir(dir.path()).filePath(QStringLiteral("embeddings.json")));
    }

    // Settings that cannot be written are said above the panel's screens from the first failed
    // write until a write succeeds again: once, however many writes fail meanwhile.
    void unsavedSettingsAreShownWhileTheyLast()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("config"));
        EnvironmentParts parts;
        parts.name = QStringLiteral("preferences");
        parts.preferences = std::make_shared<JsonFileKeyValueStore>(blocker + QStringLiteral("/preferences.json"));
        auto env = AppEnvironment::makeInMemory(std::move(parts));
        QSignalSpy changed(env.get(), &AppEnvironment::savingProblemsChanged);
        QCOMPARE(env->savingProblems(), QStringList());
        // A file where the preferences folder was.
        QVERIFY(QDir(blocker).removeRecursively());
        // A plain file now stands where the preferences file needs a folder, so the write fails
        // for any user, which taking away permissions would not ensure for an administrator.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // Has to come before the change below, which writes at once and logs the failure while the
        // setter runs.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write")));
        env->settings().setAiEnabled(true);
        QCOMPARE(env->savingProblems().size(), 1);
        QVERIFY2(env->savingProblems().first().startsWith(QStringLiteral("Settings aren't saved: ")),
                 qPrintable(env->savingProblems().first()));
        QVERIFY(env->savingProblems().first().contains(blocker));
        // Logged once too: the save backs off.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot write")));
        // Another write that can't succeed. The problem is already shown, so the signal count
        // stays at 1, and a second warning would now fail the test.
        env->settings().setAiEnabled(false);
        QCOMPARE(changed.size(), 1);

        QVERIFY(QFile::remove(blocker));
        // With the blocking file gone this change can be written, which clears the problem. The
        // signal has then come twice: once as the problem appeared and once as it went.
        env->settings().setAiEnabled(true);
        QCOMPARE(env->savingProblems(), QStringList());
        QCOMPARE(changed.size(), 2);
    }

    // What keeps the moments file from being written is said above the screens beside what keeps
    // the records and the settings, and goes once the file is written again.
    void unsavedMomentsAreShownWhileTheyLast()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("calendar-moments.json"));
        EnvironmentParts parts;
        parts.name = QStringLiteral("moments");
        parts.directory = dir.path();
        auto env = AppEnvironment::makeInMemory(std::move(parts));
        MomentStore &moments = env->moments().local();
        // Loaded by hand, because this environment is never started.
        moments.load();
        QCOMPARE(env->savingProblems(), QStringList());
        QSignalSpy changed(env.get(), &AppEnvironment::savingProblemsChanged);

        // Something else stands where the moments file was: never written over, and said.
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        // Not a moments document, so the store has to treat it as someone else's file and leave it
        // in place.
        other.write("shopping list\n");
        other.close();
        // The upkeep isn't running here, so the test asks for the look at the file itself. The
        // problem must be known when the call returns, since nothing below waits.
        moments.recheck();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(env->savingProblems().size(), 1);
        QVERIFY2(env->savingProblems().first().contains(path), qPrintable(env->savingProblems().first()));

        QVERIFY(QFile::remove(path));
        // With the other file gone, the same call writes the moments file anew. The problem clears
        // on that, and the file is there again at the end.
        moments.recheck();
        QCOMPARE(env->savingProblems(), QStringList());
        QCOMPARE(changed.size(), 2);
        QVERIFY(QFileInfo::exists(path));
    }

    // start() loads the records and the address book and starts the store and Moments upkeep, all
    // before it first waits; a second start starts the sync alone again.
    void startLoadsAndStartsTheUpkeepOnce()
    {
        const auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
        QVERIFY(!env->storeMaintenance());
        QVERIFY(!env->momentMaintenance());
        // Kept and not waited for: the task runs at once up to its first suspension. The next
        // checks are made at that point, before the event loop has had a turn.
        QCoro::Task<void> started = env->start();
        QVERIFY(env->storeMaintenance() && env->storeMaintenance()->isObserving());
        QVERIFY(env->momentMaintenance() && env->momentMaintenance()->isRunning());
        // Loading lies behind the first wait, so it can't be finished yet.
        QVERIFY(!env->sync().hasLoaded());
        syncWait(std::move(started));
        QVERIFY(env->sync().hasLoaded());
        QVERIFY(env->sync().isRunning());

        StoreMaintenance *stores = env->storeMaintenance();
        MomentMaintenance *moments = env->momentMaintenance();
        // Stopping gives the second start something to do, so that a running sync afterwards is
        // its work and not left over from the first.
        env->sync().stop();
        syncWait(env->start());
        QVERIFY(env->sync().isRunning());
        // The same objects as before, not new ones: a second start must leave pointers to the
        // upkeep valid and must not have two of them watching the same files.
        QCOMPARE(env->storeMaintenance(), stores);
        QCOMPARE(env->momentMaintenance(), moments);
    }

    // Where gateways wait for the first paint, the records are read with them: the upkeep starts
    // at once, the sync once loadGateways() has run (an environment without them, started after,
    // has loaded by then).
    void aSyncWaitingForTheGatewaysStartsWithThem()
    {
        EnvironmentParts parts;
        parts.name = QStringLiteral("gated");
        int loads = 0;
        parts.loadGateways = [&loads] {
            ++loads;
            // The inner lambda is a coroutine and captures nothing. It is a temporary, so captures
            // would be gone while the coroutine might still need them; the counting is therefore
            // done outside it.
            return []() -> QCoro::Task<void> { co_return; }();
        };
        const auto gated = AppEnvironment::makeInMemory(std::move(parts));
        const auto other = AppEnvironment::makeInMemory(QStringLiteral("other"));
        QCoro::Task<void> started = gated->start();
        QVERIFY(gated->storeMaintenance() && gated->momentMaintenance());
        // A whole start of an ungated environment gives the event loop enough turns for a load to
        // finish. The gated one still being unloaded afterwards is thus due to its gate and not to
        // a lack of time.
        syncWait(other->start());
        QVERIFY(!gated->sync().hasLoaded());
        QVERIFY(!gated->sync().isRunning());

        // The gateways load after the call, behind the sync's start: while the loader maps their
        // libraries, a thread made for the records would hold up this one.
        gated->loadGateways();
        // Still 0 right after the call: the loader runs from the event loop, not inside
        // loadGateways().
        QCOMPARE(loads, 0);
        QTRY_COMPARE(loads, 1);
        // The start made before the gateways were loaded is the one that finishes here; nobody has
        // to start the environment again.
        syncWait(std::move(started));
        QVERIFY(gated->sync().hasLoaded());
        QVERIFY(gated->sync().isRunning());
    }

    // The practice works on an environment like the others, with its contacts filled in and its
    // links redirected, so that a link followed there is reported and opens nothing.
    void thePracticeDemoHoldsAlexAlone()
    {
        const auto env = AppEnvironment::makePracticeDemo();
        QVERIFY(env->isPracticeDemo());
        QCOMPARE(env->name(), QStringLiteral("PalloPractice"));
        QVERIFY(env->destinations().isActive());
        const auto people = syncWait(env->contacts().fetchPeople());
        QCOMPARE(people.size(), 1);
        QCOMPARE(people.first().id, QStringLiteral("pallo-practice-alex"));
        QCOMPARE(people.first().displayName(), QStringLiteral("Alex Morgan"));
        QCOMPARE(env->contacts().authorizationStatus(), ContactsAuthorization::authorized);
    }

    // Test and demo environments colour new circles the same way every time they are built, so
    // the screens drawn over them do not change from run to run.
    void inMemoryEnvironmentsColourNewCirclesAlike()
    {
        const QSet<QString> circles{QStringLiteral("climbing"), QStringLiteral("book club"),
                                    QStringLiteral("chess"), QStringLiteral("choir")};
        // Makes the tags, then lists their colours in the order the tags are kept. Comparing two
        // such lists also compares how many tags there are and how they are ordered.
        const auto colours = [&circles](AppEnvironment &env) {
            env.tags().ensureTags(circles);
            QList<int> colours;
            for (const Tag &tag : env.tags().tags()) {
                colours.append(tag.colorIndex);
            }
            return colours;
        };
        const auto first = AppEnvironment::makeInMemory(QStringLiteral("test"));
        const auto second = AppEnvironment::makeInMemory(QStringLiteral("test"));
        const auto demo = AppEnvironment::makePracticeDemo();
        // The first environment sets what is expected, and no colour number is written down here.
        // The palette may change without touching this test, as long as environments agree with
        // one another.
        const QList<int> expected = colours(*first);
        QCOMPARE(colours(*second), expected);
        QCOMPARE(colours(*demo), expected);
    }

    void aPersonPageKeepsItsModelUntilTheRouterResets()
    {
        const auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
        // Addresses are compared, not contents: the same ID has to give the same object, so that
        // what is open on a page survives further calls, and another ID has to give another one.
        ProfileViewModel &first = env->profileModel(QStringLiteral("a"));
        QCOMPARE(&env->profileModel(QStringLiteral("a")), &first);
        QVERIFY(&env->profileModel(QStringLiteral("b")) != &first);
        QCOMPARE(first.profileID(), QStringLiteral("a"));

        // Turns null when the model is destroyed. After the reset the plain reference must not be
        // used any more, so only this pointer can tell.
        QPointer<ProfileViewModel> dropped(&first);
        env->router().reset();
        // The model goes in a later turn of the event loop and not within reset(), so anything
        // still using it during the reset keeps a living object.
        QTRY_VERIFY(dropped.isNull());
        QCOMPARE(env->profileModel(QStringLiteral("a")).profileID(), QStringLiteral("a"));
    }

    void theSearchModelIsBuiltOnceOnFirstUse()
    {
        const auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
        SearchViewModel &search = env->search();
        // The query marks this object: a model built anew on the next call would come with an
        // empty one.
        search.setQuery(QStringLiteral("ann"));
        QCOMPARE(&env->search(), &search);
        QCOMPARE(env->search().query(), QStringLiteral("ann"));
    }

    void quickCapture_data()
    {
        QTest::addColumn<bool>("practice");
        QTest::addColumn<bool>("aiEnabled");
        QTest::addColumn<QString>("personID"); // empty: no person
        QTest::addColumn<QString>("outcome");  // "route", "banner", "practice"
        QTest::newRow("AI on, a person") << false << true << QStringLiteral("a") << QStringLiteral("route");
        QTest::newRow("AI on, nobody") << false << true << QString() << QStringLiteral("route");
        QTest::newRow("AI off") << false << false << QStringLiteral("a") << QStringLiteral("banner");
        // AI is on here as well, so the practice decides before the ordinary route does; if it
        // didn't, this row would end on the capture page.
        QTest::newRow("practice, AI on") << true << true << QString() << QStringLiteral("practice");
    }

    void quickCapture()
    {
        QFETCH(bool, practice);
        QFETCH(bool, aiEnabled);
        QFETCH(QString, personID);
        QFETCH(QString, outcome);
        const auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
        // Turns a plain environment into a practice one, so that the rows differ in just the
        // values under test.
        env->setPracticeDemo(practice);
        env->settings().setAiEnabled(aiEnabled);
        // A practice that runs but is still loading: it remembers a capture it is handed.
        QQmlEngine engine;
        // Created and activated for every row. That way the rows without practice also show that a
        // running practice isn't handed a capture which isn't meant for it.
        OnboardingPractice running(engine);
        running.activate(*env);
        QSignalSpy settingsOpened(env.get(), &AppEnvironment::settingsRequested);
        const std::optional<QString> person = personID.isEmpty() ? std::nullopt : std::optional(personID);

        env->startCapture(person);

        // Both sides are truth values, so this checks each row: the capture is pending in the
        // practice row and must not be in the others.
        QCOMPARE(running.pending() == OnboardingPractice::Request::capture, outcome == QLatin1String("practice"));
        if (outcome == QLatin1String("route")) {
            QCOMPARE(env->router().current(), Route::capture(person));
        } else {
            // Neither the banner nor the practice changes the page: the router is still on the
            // search it began with.
            QCOMPARE(env->router().current(), Route::search());
        }
        QCOMPARE(env->router().banner().has_value(), outcome == QLatin1String("banner"));
        if (outcome == QLatin1String("banner")) {
            // A copy, because triggering the action takes the banner away while its ID is still
            // needed for the call.
            const BannerState banner = *env->router().banner();
            QCOMPARE(banner.message, QStringLiteral("Turn on AI features in Settings to use Quick capture."));
            QCOMPARE(banner.actionTitle, std::optional(QStringLiteral("Open Settings")));
            // The ID says which banner the press belongs to. The action closes the banner and asks
            // for the settings exactly once.
            QVERIFY(env->router().triggerBannerAction(banner.idText()));
            QVERIFY(!env->router().banner().has_value());
            QCOMPARE(settingsOpened.size(), 1);
        }
    }

    void thePracticeCannotOpenTheSettings()
    {
        const auto env = AppEnvironment::makePracticeDemo();
        QSignalSpy settingsOpened(env.get(), &AppEnvironment::settingsRequested);
        env->openSettings();
        // The request is held back completely: the practice answers with a banner, and whoever
        // listens for the settings hears nothing.
        QCOMPARE(settingsOpened.size(), 0);
        QCOMPARE(env->router().banner()->message, QStringLiteral("Finish practice to change your settings."));

        // The counterpart: the same call outside the practice asks for the settings and puts up no
        // banner, so the refusal above is due to the practice alone.
        const auto live = AppEnvironment::makeInMemory(QStringLiteral("test"));
        QSignalSpy liveSettingsOpened(live.get(), &AppEnvironment::settingsRequested);
        live->openSettings();
        QCOMPARE(liveSettingsOpened.size(), 1);
        QVERIFY(!live->router().banner().has_value());
    }

    void windowsOpenWithThePanelHidden()
    {
        const auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
        // One list for all the signals, since separate counters would show that both came but not
        // that the panel was hidden first.
        QStringList calls;
        connect(env.get(), &AppEnvironment::hidePanelRequested, this, [&] { calls.append(QStringLiteral("hide")); });
        connect(env.get(), &AppEnvironment::windowRequested, this, [&](AppEnvironment::Window window) {
            calls.append(window == AppEnvironment::Window::onboarding ? QStringLiteral("onboarding")
                                                                      : QStringLiteral("about"));
        });
        connect(env.get(), &AppEnvironment::updateCheckRequested, this,
                [&] { calls.append(QStringLiteral("update check")); });
        env->openOnboarding();
        env->checkForUpdates();
        QCOMPARE(calls, (QStringList{QStringLiteral("hide"), QStringLiteral("onboarding"),
                                     QStringLiteral("hide"), QStringLiteral("update check")}));
    }
};

// Needs no display: this main creates a core application without a GUI, so nothing tested here may
// open a window.
QTEST_GUILESS_MAIN(TestAppEnvironment)
#include "tst_AppEnvironment.moc"
