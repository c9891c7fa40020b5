#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class EmbeddingIndexHost;
class MomentService;
class PalloStore;
class PhotoStore;
class ProfileSyncEngine;
class RecentsStore;
class StarredStore;
class TagCatalog;

// The Data pane's tools: export every record to one file, merge such a file back in, remove the
// records of people no longer in the address book, and reset what Pallo stored. One operation at
// a time (`isWorking`); its outcome is `status`, red when `statusIsError`. The address book is
// never written. Main thread; the pane owns it.
//
// Removing left-over records deletes only the records the user saw in the confirmation that are
// still left over when confirmed, and refuses while the address book is loading or failed or the
// contact list is empty: a list that shrank meanwhile (an account still syncing) must not take
// more than the user agreed to.
class DataPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(int orphanCount READ orphanCount NOTIFY orphanCountChanged)
    Q_PROPERTY(QString storePath READ storePath CONSTANT)
    Q_PROPERTY(QString leftOverTitle READ leftOverTitle NOTIFY orphanCountChanged)
    Q_PROPERTY(QString pruneQuestion READ pruneQuestion NOTIFY pruneConfirmationChanged)
    // What pruning deletes, as the confirmation shows it after the question.
    Q_PROPERTY(QString pruneDetail READ pruneDetail CONSTANT)
    Q_PROPERTY(bool isConfirmingPrune READ isConfirmingPrune NOTIFY pruneConfirmationChanged)
    Q_PROPERTY(bool isConfirmingReset READ isConfirmingReset WRITE setConfirmingReset NOTIFY
                   isConfirmingResetChanged)

public:
    using Clock = std::function<QDateTime()>;

    // The stores the tools read and reset, each outliving the pane (an operation that runs on
    // after the pane went still uses them).
    struct Services {
        PalloStore &store;
        PhotoStore &photos;
        ProfileSyncEngine &sync;
        TagCatalog &tags;
        StarredStore &starred;
        RecentsStore &recents;
        MomentService &moments;
        EmbeddingIndexHost &semanticIndex;
    };

    explicit DataPaneModel(Services services, Clock clock = &QDateTime::currentDateTime, QObject *parent = nullptr);
    ~DataPaneModel() override;

    // "1 person", "3 people".
    static QString peopleCount(int count);
    // "pallo-export-yyyy-MM-dd.json" for `today`.
    static QString exportFileName(const QDate &today);
    Q_INVOKABLE QString proposedExportName() const;
    // The proposed name in the user's documents folder (else the home folder).
    Q_INVOKABLE QUrl proposedExportURL() const;
    // The newest export in `folder` by the date in its name ("pallo-export-yyyy-MM-dd.json");
    // empty when it holds none.
    static QUrl newestExport(const QString &folder);
    // The file the import dialog proposes: the newest export in its folder, if any.
    Q_INVOKABLE QUrl proposedImportURL() const;
    // Where the export and import dialogs start: the documents folder, else the home folder.
    Q_INVOKABLE QUrl dialogFolder() const;
    // A file dialog that did not open (no dialog implementation available) says so in red.
    Q_INVOKABLE void reportDialogFailure();

    std::optional<QString> status() const { return m_status; }
    QString statusText() const { return m_status.value_or(QString()); }
    bool statusIsError() const { return m_statusIsError; }
    bool isWorking() const { return m_isWorking; }
    int orphanCount() const { return m_orphanCount; }
    QString storePath() const;
    QString leftOverTitle() const;
    QString pruneQuestion() const;
    QString pruneDetail() const;
    bool isConfirmingPrune() const { return !m_confirmedOrphans.isEmpty(); }
    QStringList confirmedOrphans() const { return m_confirmedOrphans; }
    bool isConfirmingReset() const { return m_isConfirmingReset; }
    void setConfirmingReset(bool value);

    // Counts the records whose contact left the address book (again whenever the data changes).
    Q_INVOKABLE void loadOrphanCount();

    // The operations; each sets `status` when it ends. A second one while one runs does nothing.
    [[nodiscard]] QCoro::Task<void> exportTo(QUrl file);
    [[nodiscard]] QCoro::Task<void> importFrom(QUrl file);
    // Shows the prune confirmation for the records left over now.
    Q_INVOKABLE void askPrune();
    Q_INVOKABLE void cancelPrune();
    [[nodiscard]] QCoro::Task<void> prune();
    [[nodiscard]] QCoro::Task<void> reset();
    Q_INVOKABLE void startExport(const QUrl &file);
    Q_INVOKABLE void startImport(const QUrl &file);
    Q_INVOKABLE void startPrune();
    Q_INVOKABLE void startReset();
    Q_INVOKABLE void showInFileManager();

Q_SIGNALS:
    void statusChanged();
    void isWorkingChanged();
    void orphanCountChanged();
    void pruneConfirmationChanged();
    void isConfirmingResetChanged();

private:
    // Awaits the one running operation (`isWorking` set before it began): its text becomes the
    // status, or its failure's message.
    [[nodiscard]] QCoro::Task<void> perform(QCoro::Task<QString> work);
    [[nodiscard]] QCoro::Task<QString> exportWork(QUrl file);
    [[nodiscard]] QCoro::Task<QString> importWork(QUrl file);
    [[nodiscard]] QCoro::Task<QString> removeOrphans(QStringList confirmed);
    [[nodiscard]] QCoro::Task<QString> resetAll();
    void setStatus(const QString &text, bool isError);
    void setWorking(bool value);
    void setOrphanCount(int count);

    const Services m_services;
    Clock m_clock;
    std::optional<QString> m_status;
    bool m_statusIsError = false;
    bool m_isWorking = false;
    int m_orphanCount = 0;
    QStringList m_confirmedOrphans;
    bool m_isConfirmingReset = false;
};
