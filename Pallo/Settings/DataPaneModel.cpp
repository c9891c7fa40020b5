/*
 * Runs export, import, removal of left-over records and a full reset as coroutines, one at a time.
 * Each entry point tests m_isWorking, raises it and hands its work to perform(), which turns the
 * result or the exception into the status text and lowers the flag. Removal takes two steps:
 * askPrune() records the IDs shown to the user, and prune() acts on that list only. The pane may
 * be destroyed while work is suspended, so later steps use a local copy of the services.
 */
#include "Pallo/Settings/DataPaneModel.h"

#include "Pallo/Settings/DesktopPlaces.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/StoreError.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/TagCatalog.h"
#include "PalloCore/Search/EmbeddingIndex.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>

DataPaneModel::DataPaneModel(Services services, Clock clock, QObject *parent)
    : QObject(parent), m_services(services), m_clock(std::move(clock))
{
    connect(&m_services.sync, &ProfileSyncEngine::dataVersionChanged, this, &DataPaneModel::loadOrphanCount);
    connect(&m_services.sync, &ProfileSyncEngine::profilesChanged, this, &DataPaneModel::loadOrphanCount);
    // The signals report only later changes, so the first count is read here.
    loadOrphanCount();
}

DataPaneModel::~DataPaneModel() = default;

QString DataPaneModel::peopleCount(int count)
{
    return tr("%n people", nullptr, count);
}

QString DataPaneModel::exportFileName(const QDate &today)
{
    return QStringLiteral("pallo-export-%1.json").arg(today.toString(QStringLiteral("yyyy-MM-dd")));
}

QString DataPaneModel::proposedExportName() const { return exportFileName(m_clock().date()); }

QUrl DataPaneModel::dialogFolder() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents folder is unset or does not exist.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return QUrl::fromLocalFile(folder);
}

QUrl DataPaneModel::proposedExportURL() const
{
    return QUrl::fromLocalFile(QDir(dialogFolder().toLocalFile()).filePath(proposedExportName()));
}

QUrl DataPaneModel::newestExport(const QString &folder)
{
    // The date in the name, not the file's time: a copy brought from elsewhere keeps its name.
    const QString prefix = QStringLiteral("pallo-export-");
    const QString suffix = QStringLiteral(".json");
    QDate newest;
    QString newestName;
    const QStringList names =
        QDir(folder).entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files | QDir::Readable);
    for (const QString &name : names) {
        // Cuts out what stands between prefix and suffix: a 28-character name less 13 and 5 leaves
        // the 10 characters of the date. A name with more in it, such as a copy marked "(1)",
        // gives an invalid date and is passed over.
        const QDate date = QDate::fromString(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()),
                                             QStringLiteral("yyyy-MM-dd"));
        if (date.isValid() && (!newest.isValid() || date > newest)) {
            newest = date;
            newestName = name;
        }
    }
    // An empty URL means that the folder holds no export with a readable date.
    return newestName.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir(folder).filePath(newestName));
}

QUrl DataPaneModel::proposedImportURL() const { return newestExport(dialogFolder().toLocalFile()); }

void DataPaneModel::reportDialogFailure()
{
    setStatus(tr("The file dialog could not open. Check that Pallo is fully installed."), true);
}

QString DataPaneModel::storePath() const { return m_services.store.storePath(); }

QString DataPaneModel::leftOverTitle() const
{
    return tr("Remove data for %1 no longer in your address book").arg(peopleCount(m_orphanCount));
}

QString DataPaneModel::pruneQuestion() const
{
    // Counts the list taken by askPrune(), not m_orphanCount, which can move on while the question
    // is open.
    return tr("Remove data for %1?").arg(peopleCount(int(m_confirmedOrphans.size())));
}

QString DataPaneModel::pruneDetail() const
{
    return tr(
        "Their circles, links, notes, and timelines are deleted. Nothing changes in your address book.");
}

void DataPaneModel::setConfirmingReset(bool value)
{
    if (value != m_isConfirmingReset) {
        m_isConfirmingReset = value;
        Q_EMIT isConfirmingResetChanged();
    }
}

void DataPaneModel::loadOrphanCount() { setOrphanCount(int(m_services.sync.orphanedRecordIDs().size())); }

void DataPaneModel::startExport(const QUrl &file) { spawn(exportTo(file), this); }
void DataPaneModel::startImport(const QUrl &file) { spawn(importFrom(file), this); }
void DataPaneModel::startPrune() { spawn(prune(), this); }
void DataPaneModel::startReset() { spawn(reset(), this); }

void DataPaneModel::showInFileManager() { DesktopPlaces::showInFileManager(storePath()); }

// Awaits the work and reports its end. The task is already running when it gets here, since a
// QCoro task starts when called; an exception thrown in it surfaces at the co_await. Callers must
// therefore raise the working flag before they create the task.
QCoro::Task<void> DataPaneModel::perform(QCoro::Task<QString> work)
{
    QPointer<DataPaneModel> self(this);
    QString text;
    bool failed = false;
    try {
        text = co_await std::move(work);
    } catch (...) {
        text = currentExceptionMessage();
        failed = true;
    }
    // The pane may have been destroyed during the wait, and then there is no status left to set.
    if (!self) {
        co_return;
    }
    setStatus(text, failed);
    setWorking(false);
}

// The URL is taken by value so that the coroutine keeps its own copy after startExport() has
// returned.
QCoro::Task<void> DataPaneModel::exportTo(QUrl file)
{
    // An empty URL is not a local file, so it ends here as well. Nothing is awaited between this
    // test and setWorking(true), so two requests on the main thread cannot both get through.
    if (m_isWorking || !file.isLocalFile()) {
        co_return;
    }
    setWorking(true);
    co_await perform(exportWork(file));
}

QCoro::Task<QString> DataPaneModel::exportWork(QUrl file)
{
    const QByteArray bytes = co_await m_services.store.exportData();
    // Atomic: a file already there is replaced only by a complete new one.
    PrivateFiles::write(file.toLocalFile(), bytes);
    co_return tr("Exported to %1.").arg(QFileInfo(file.toLocalFile()).fileName());
}

QCoro::Task<void> DataPaneModel::importFrom(QUrl file)
{
    if (m_isWorking || !file.isLocalFile()) {
        co_return;
    }
    setWorking(true);
    co_await perform(importWork(file));
}

QCoro::Task<QString> DataPaneModel::importWork(QUrl file)
{
    // Copied into the coroutine's frame, because this object may be gone after the first co_await.
    const Services services = m_services;
    // The store reads the file itself, refusing one that is too large or not a regular file.
    const int merged = co_await services.store.importFile(file.toLocalFile());
    co_await services.sync.refresh();
    // Gathers the tags of all records, not just the merged ones, and the set drops repeats before
    // the catalog is asked to hold them.
    QSet<QString> tags;
    const PalloStore::Records records = services.store.all();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        for (const QString &tag : it.value()->tags) {
            tags.insert(tag);
        }
    }
    services.tags.ensureTags(tags);
    co_return tr("Merged %n records.", nullptr, merged);
}

void DataPaneModel::askPrune()
{
    if (m_isWorking) {
        return;
    }
    // Fixes the list the user is asked about. The count is updated from the same list, so the
    // title and the question agree.
    m_confirmedOrphans = m_services.sync.orphanedRecordIDs();
    setOrphanCount(int(m_confirmedOrphans.size()));
    Q_EMIT pruneConfirmationChanged();
}

void DataPaneModel::cancelPrune()
{
    if (!m_confirmedOrphans.isEmpty()) {
        m_confirmedOrphans.clear();
        Q_EMIT pruneConfirmationChanged();
    }
}

QCoro::Task<void> DataPaneModel::prune()
{
    if (m_isWorking || m_confirmedOrphans.isEmpty()) {
        co_return;
    }
    // The list is moved to a local copy and cleared before the work starts. That closes the
    // question, and a second start finds nothing confirmed.
    const QStringList confirmed = m_confirmedOrphans;
    m_confirmedOrphans.clear();
    Q_EMIT pruneConfirmationChanged();
    setWorking(true);
    co_await perform(removeOrphans(confirmed));
}

QCoro::Task<QString> DataPaneModel::removeOrphans(QStringList confirmed)
{
    QPointer<DataPaneModel> self(this);
    const Services services = m_services;
    // A store that cannot save would only seem to remove them.
    services.store.requireWritable();
    ProfileSyncEngine &sync = services.sync;
    // Records count as left over by comparison with the address book, so one that is empty or only
    // partly read would make people who still exist look removed. Anything but an idle, loaded and
    // non-empty state stops here.
    if (sync.state().kind != SyncState::Kind::idle || sync.profiles().isEmpty() || !sync.hasLoaded()) {
        throw StoreError(tr("Your address book is still loading or could not be read, so nothing was "
                                 "removed. Try again once your contacts show in Pallo."));
    }
    // Only what the user saw and is still left over now.
    const QStringList orphaned = sync.orphanedRecordIDs();
    const QSet<QString> stillOrphaned(orphaned.cbegin(), orphaned.cend());
    QSet<QString> removing;
    // With a, b and c confirmed and b, c and d left over now, only b and c go: a is back in the
    // address book and d was never shown to the user.
    for (const QString &id : confirmed) {
        if (stillOrphaned.contains(id)) {
            removing.insert(id);
        }
    }
    // The store's prune() takes the IDs to keep, so the selection is turned round. Of records a to
    // e with b and c to remove, it is given a, d and e.
    QSet<QString> keeping;
    const PalloStore::Records records = services.store.all();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (!removing.contains(it.key())) {
            keeping.insert(it.key());
        }
    }
    const QStringList removed = services.store.prune(keeping);
    // Photos go only after the records are flushed; if the flush throws, they are all still there.
    co_await services.store.flush();
    for (const QString &id : removed) {
        co_await services.photos.remove(id);
    }
    // Recounting touches the pane itself, unlike the steps above, so it needs the pane to be
    // alive.
    if (self) {
        loadOrphanCount();
    }
    co_return tr("Removed data for %1.").arg(peopleCount(int(removed.size())));
}

QCoro::Task<void> DataPaneModel::reset()
{
    if (m_isWorking) {
        co_return;
    }
    setConfirmingReset(false);
    setWorking(true);
    co_await perform(resetAll());
}

QCoro::Task<QString> DataPaneModel::resetAll()
{
    const Services services = m_services;
    // Nothing is reset unless the records can be: half a reset would undo itself at the next start.
    services.store.requireWritable();
    // m_clock belongs to the pane and is read before the first co_await, while the pane surely
    // still exists.
    services.moments.disconnect(m_clock());
    // An empty set of IDs to keep removes every record; the photos and stars below are cleared in
    // the same way.
    services.store.prune({});
    co_await services.store.flush();
    co_await services.photos.prune({});
    services.starred.prune({});
    services.recents.clear();
    // There may be no index at all. The shared pointer keeps an existing one alive until its reset
    // has finished.
    if (const std::shared_ptr<EmbeddingIndex> index = services.semanticIndex.index()) {
        co_await index->reset();
    }
    // Comes last, so that the refresh runs against stores that are already empty.
    co_await services.sync.refresh();
    co_return tr("Pallo data reset. Your contacts are unchanged.");
}

void DataPaneModel::setStatus(const QString &text, bool isError)
{
    // Repeating the same text with the same error mark emits nothing.
    if (m_status != text || m_statusIsError != isError) {
        m_status = text;
        m_statusIsError = isError;
        Q_EMIT statusChanged();
    }
}

void DataPaneModel::setWorking(bool value)
{
    if (value != m_isWorking) {
        m_isWorking = value;
        Q_EMIT isWorkingChanged();
    }
}

void DataPaneModel::setOrphanCount(int count)
{
    if (count != m_orphanCount) {
        m_orphanCount = count;
        Q_EMIT orphanCountChanged();
    }
}
