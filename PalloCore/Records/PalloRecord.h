#pragma once

#include "PalloCore/Common/CompactOptional.h"
#include "PalloCore/Records/BriefingCache.h"
#include "PalloCore/Records/DateComponents.h"
#include "PalloCore/Records/Details.h"
#include "PalloCore/Records/FieldChange.h"
#include "PalloCore/Records/Interaction.h"
#include "PalloCore/Records/QuickLink.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the app adds to one address-book contact. A plain value compared field by field; it holds
// no contact identifier (the store keys records by contact id). Dates entering a record through
// the constructor, insertInteraction, recordChange or the codec are held to whole seconds.
struct PalloRecord {
    static constexpr qint64 currentSchema = 2;
    static constexpr qsizetype maxChanges = 50;

    qint64 schema = currentSchema;
    QStringList tags;
    QList<QuickLink> links;
    Details details;
    // The rarely set members are held behind a pointer each (CompactOptional), so that the
    // records without them stay small.
    CompactOptional<DateComponents> birthday;
    CompactOptional<QString> messageHandle;
    CompactOptional<QString> findMyURL;
    CompactOptional<QString> gmailTemplate;
    QString about;
    QList<Interaction> interactions; // newest first
    QList<FieldChange> changes;      // newest first, at most 50 after recordChange
    bool aiCloudOptOut = false;
    CompactOptional<BriefingCache> briefingCache;
    QDateTime updatedAt;

    // The empty record (updatedAt the distant past).
    PalloRecord();
    // A new empty record stored at `updatedAt`.
    explicit PalloRecord(const QDateTime &updatedAt);

    // The shared empty record, with distantPast() as updatedAt.
    static PalloRecord empty();
    // 0001-01-01T00:00:00Z.
    static QDateTime distantPast();

    // Whether the record holds nothing the user typed: no circles, links, timeline, details,
    // birthday, handles or template, and a blank about text. The change history, the opt-out and
    // the briefing do not count.
    bool isEmpty() const;
    // The latest date among the entries that are contacts (every kind but note); nothing when
    // there are none.
    std::optional<QDateTime> lastContacted() const;
    // Inserts before the first entry dated strictly earlier, so a newest-first list stays newest
    // first and entries of equal date keep their insertion order.
    void insertInteraction(Interaction interaction);
    // Puts a new change (random id, `at` to whole seconds) at the front and keeps the 50 newest.
    void recordChange(const QString &field, const std::optional<QString> &old,
                      const std::optional<QString> &new_, const Interaction::Source &source,
                      const QDateTime &at);

    friend bool operator==(const PalloRecord &, const PalloRecord &) = default;
};
