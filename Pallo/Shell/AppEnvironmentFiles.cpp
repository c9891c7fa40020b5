// AppEnvironment: what the user is told of Pallo's files (the records, the preferences, the
// moments): where each stands, the merge of what an earlier run kept, giving up on a file that
// can't be read, and what another writer brought. The rest of the environment is in
// AppEnvironment.cpp.
#include "Pallo/Shell/AppEnvironment.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Panel/PanelController.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreTexts.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <array>
#include <utility>

// The message joins the queue before anything is shown, so texts held back earlier come out first,
// in the same banner. A visible panel shows it now and a hidden one holds it. Without a panel, it
// is held if the shell offers anything and shown at once if no offers are set.
void AppEnvironment::tellOfFiles(const QString &message)
{
    if (message.isEmpty()) {
        return;
    }
    m_untoldOfFiles.append(message);
    // Without a shell no panel will show it later.
    if (m_panel ? m_panel->isVisible() : !m_shellOffers) {
        tellUntoldOfFiles();
    }
}

void AppEnvironment::tellUntoldOfFiles()
{
    if (m_untoldOfFiles.isEmpty()) {
        return;
    }
    // The exchange empties the queue as it is read, so each text is shown once. Two waiting
    // messages become one banner, separated by a space, and the second does not replace the first.
    BannerState banner = BannerState::warning(std::exchange(m_untoldOfFiles, {}).join(QLatin1Char(' ')));
    banner.timeout = std::chrono::seconds(10);
    m_router.showBanner(banner);
}

void AppEnvironment::offerRecovery()
{
    // This leaves before anything is marked as offered, so a question held back by an open overlay
    // can still be asked by a later call.
    if (m_router.overlay()) {
        return;
    }
    // Each file once per run; one that shows its recovery file later (the moments are read after
    // the start) is asked of then.
    const QList<NamedFileStatus> files = fileStatuses();
    std::array<bool, 3> asked{};
    for (qsizetype i = 0; i < files.size(); ++i) {
        asked[i] = files[i].status.recovered > 0 && !m_recoveryOffered[i];
    }
    if (std::none_of(asked.cbegin(), asked.cend(), [](bool ask) { return ask; })) {
        return;
    }
    // Marked when the question is put, not when it is answered, so dismissing it is not followed
    // by the same question in this run. Earlier marks stay: with {true, false, false} offered and
    // {false, false, true} asked now, the result is {true, false, true}.
    for (qsizetype i = 0; i < files.size(); ++i) {
        m_recoveryOffered[i] = m_recoveryOffered[i] || asked[i];
    }
    // These refer into the local list, so the texts are built from them here. The confirm closure
    // outlives this call and takes only a copy of the flags.
    const FileStatus &records = files[0].status;
    const FileStatus &settings = files[1].status;
    const FileStatus &moments = files[2].status;
    const auto path = [](const FileStatus &status) { return QDir::toNativeSeparators(status.recoveryPath); };
    QStringList told;
    if (asked[0]) {
        told << tr("%n records were changed while Pallo's data file couldn't be reached or written. They are "
                   "kept in %1 until you merge them.",
                   nullptr, records.recovered)
                    .arg(path(records));
    }
    if (asked[1]) {
        told << tr("%n settings were changed while Pallo's settings file couldn't be reached or written. They "
                   "are kept in %1 until you merge them.",
                   nullptr, settings.recovered)
                    .arg(path(settings));
    }
    if (asked[2]) {
        told << tr("%n moments were changed while Pallo's moments file couldn't be reached or written. They "
                   "are kept in %1 until you merge them.",
                   nullptr, moments.recovered)
                    .arg(path(moments));
    }
    ConfirmRequest request;
    request.title = tr("Merge the changes that weren't saved?");
    // A paragraph for each file.
    request.message = told.join(QStringLiteral("\n\n"));
    request.confirmTitle = tr("Merge");
    request.onConfirm = [self = QPointer<AppEnvironment>(this), asked] {
        if (!self) {
            return;
        }
        // The settings and the moments are small files, merged at once.
        if (asked[1]) {
            self->m_preferences->mergeRecovery();
        }
        if (asked[2]) {
            try {
                self->m_moments.mergeRecovery();
            } catch (const UserFacingError &error) {
                self->m_router.showBanner(BannerState::error(error.message()));
                return;
            }
        }
        // The records merge is a task that brings its own text as a banner once it ends. The fixed
        // text below is for when only the settings or the moments were merged.
        if (asked[0]) {
            self->runStoreTask([](PalloStore *store) { return store->mergeRecovery(); });
        } else {
            BannerState banner = BannerState::success(tr("Merged the changes that weren't saved."));
            banner.timeout = std::chrono::seconds(10);
            self->m_router.showBanner(banner);
        }
    };
    m_router.setOverlay(Overlay::confirm(std::move(request)));
}

// The order is relied on: offerRecovery() reads records, settings and moments at 0, 1 and 2, and
// its arrays hold exactly three flags. A new entry here needs both arrays and those indices
// changed too.
QList<AppEnvironment::NamedFileStatus> AppEnvironment::fileStatuses() const
{
    return {{StoreTexts::dataFileName(), m_store->fileStatus()},
            {tr("Pallo's settings file"), m_preferences->fileStatus()},
            {tr("Pallo's moments file"), m_moments.fileStatus()}};
}

void AppEnvironment::updateSavingProblems()
{
    QStringList problems;
    for (const NamedFileStatus &file : fileStatuses()) {
        if (!file.status.problem.isEmpty()) {
            problems.append(file.status.problem);
        }
    }
    // The signal goes out only when the list of texts differs, so this can be called after any
    // event that might have changed a status.
    if (problems != m_savingProblems) {
        m_savingProblems = problems;
        Q_EMIT savingProblemsChanged();
    }
}

// Which files can be given up on is decided now and kept in the returned closure. An empty
// function tells the caller there is nothing to offer.
std::function<void()> AppEnvironment::unusableFileAfresh()
{
    const bool records = m_store->canStartAfresh();
    const bool settings = m_preferences->canStartAfresh();
    const bool moments = m_moments.canStartAfresh();
    if (!records && !settings && !moments) {
        return {};
    }
    return [self = QPointer<AppEnvironment>(this), records, settings, moments] {
        if (!self) {
            return;
        }
        const auto told = [](const QString &aside) {
            return aside.isEmpty() ? QString()
                                   : tr("Started afresh. The file Pallo couldn't read is kept as %1.")
                                         .arg(QDir::toNativeSeparators(aside));
        };
        // The settings and the moments are small files, given up on at once.
        const auto giveUp = [&](const std::function<QString()> &afresh) {
            // Errors are caught for each file on its own, so a StoreError from the settings is
            // shown and the moments and records still get their turn. An empty path set aside
            // gives an empty text and no banner.
            try {
                if (const QString message = told(afresh()); !message.isEmpty()) {
                    BannerState banner = BannerState::success(message);
                    banner.timeout = std::chrono::seconds(10);
                    self->m_router.showBanner(banner);
                }
            } catch (const StoreError &error) {
                self->m_router.showBanner(BannerState::error(error.message()));
            }
        };
        if (settings) {
            giveUp([&] { return self->m_preferences->startAfresh(); });
        }
        if (moments) {
            giveUp([&] { return self->m_moments.startAfresh(); });
        }
        self->updateSavingProblems();
        if (records) {
            // A coroutine lambda's captures live in the closure, not in its frame. This one stays
            // valid across the await because runStoreTask() keeps the function object until the
            // task has ended.
            self->runStoreTask([told](PalloStore *store) -> QCoro::Task<QString> {
                co_return told(co_await store->startAfresh());
            });
        }
    };
}

void AppEnvironment::runStoreTask(std::function<QCoro::Task<QString>(PalloStore *)> task)
{
    // Everything is passed as parameters, which are copied into the coroutine's frame. Captures
    // would be lost with this temporary lambda at the first suspension. The frame shares ownership
    // of the store, so the store lasts until the task ends, while the environment is held weakly
    // and checked again after the await.
    spawn(
        [](QPointer<AppEnvironment> env, std::shared_ptr<PalloStore> store,
           std::function<QCoro::Task<QString>(PalloStore *)> task) -> QCoro::Task<void> {
            const QString message = co_await task(store.get());
            if (env && !message.isEmpty()) {
                BannerState banner = BannerState::success(message);
                banner.timeout = std::chrono::seconds(10);
                env->m_router.showBanner(banner);
            }
        }(QPointer<AppEnvironment>(this), m_store, std::move(task)),
        this, m_router);
}

QStringList AppEnvironment::unkeptChanges() const
{
    QStringList files;
    for (const NamedFileStatus &file : fileStatuses()) {
        if (file.status.unkept) {
            files.append(file.name);
        }
    }
    return files;
}
