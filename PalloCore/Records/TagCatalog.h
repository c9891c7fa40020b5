#pragma once

#include "PalloCore/Records/KeyValueStore.h"
#include "PalloCore/Records/Tag.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The one live list of circles: names, colours and the default flag, kept sorted by name. Loads
// from "pallo.tags.catalog.v1", seeds the five default circles once, and writes the whole catalog
// after every change. Records hold only circle ids; the catalog never touches them.
//
// An unreadable stored catalog is copied under "pallo.tags.catalog.v1.unreadable.<UTC time>" and
// logged before the default circles replace it.
//
// Main thread only. `tagsChanged` is emitted only when the list really changed.
class TagCatalog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Tag> tags READ tags NOTIFY tagsChanged)

public:
    static constexpr int colorCount = 10;

    // Given a count n >= 1, an integer in 0 to n - 1. Must be callable from any thread.
    using RandomSource = std::function<int(int)>;
    // Uniformly distributed, from the system's random generator.
    static RandomSource systemRandom();

    explicit TagCatalog(std::shared_ptr<KeyValueStore> store, RandomSource random = systemRandom(),
                        QObject *parent = nullptr);

    QList<Tag> tags() const { return m_tags; }
    // The first circle whose id equals `id` exactly.
    std::optional<Tag> tag(const QString &id) const;

    // The circle for a typed (not blank) name, created and saved when its id is new. An existing
    // circle is returned unchanged.
    Tag ensureTag(const QString &name);
    // Creates a circle for every non-empty id the catalog lacks (ids kept as given, names derived
    // from them), then saves once; saves nothing when none is missing.
    void ensureTags(const QSet<QString> &ids);
    // Renames a circle and returns its id afterwards (the given id when no circle has it). Throws
    // PalloError::duplicateTag with the cleaned name when another circle already has the new id.
    QString rename(const QString &id, const QString &newName);
    // Removes the first circle with `id`; an unknown id changes nothing.
    void remove(const QString &id);
    // Only 0 to colorCount - 1 is accepted; an unknown id changes nothing.
    void setColor(const QString &id, int colorIndex);
    // The colour of the circle a typed name names: the stored one when it exists, else the one
    // ensureTag() will create it with (drawn once and kept for it while still free), so what is
    // offered before the circle exists is what it then keeps.
    int colorForName(const QString &name) const;
    // Circles not in `excluding`, in catalog order: those whose lower-cased name begins with the
    // trimmed, lower-cased query, then those that contain it. A blank query gives them all.
    QList<Tag> suggestions(const QString &query, const QSet<QString> &excluding = {}) const;

    // Two stored catalogs of which nothing says which side changed what (another installation's
    // preferences, a sync program's conflict copy), joined by circle id: a circle both hold stays
    // as `ours` has it, those only `theirs` holds are added, none is removed. An invalid QVariant
    // when either cannot be read (`ours` then stands whole).
    static QVariant joinStored(const QVariant &ours, const QVariant &theirs);

Q_SIGNALS:
    void tagsChanged();

private:
    void load();
    void save();
    void setTags(QList<Tag> tags);
    int pickColor(const QString &id) const;
    // The colour drawn for a new circle `id`, kept for it until taken by another circle.
    int colorForNewTag(const QString &id) const;
    qsizetype indexOf(const QString &id) const;

    QList<Tag> m_tags;
    mutable QHash<QString, int> m_drawnColors; // by id of a circle not yet created
    const std::shared_ptr<KeyValueStore> m_store;
    const RandomSource m_random;
};
