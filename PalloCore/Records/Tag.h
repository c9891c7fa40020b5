#pragma once

#include <QHashFunctions>
#include <QString>

// A circle: its id (the name key of the name it was created or last renamed with), display name,
// palette index 0–9 and whether it is one of the seeded default circles. Built unchanged from
// its fields; no normalisation or range check.
struct Tag {
    QString id;
    QString name;
    int colorIndex = 0;
    bool isDefault = false;

    // Lower-cases the whole text and collapses every run of white space and newlines to one
    // space, trimming both ends. Nothing else changes ("#Work" → "#work").
    static QString normalizedNameKey(const QString &name);

    friend bool operator==(const Tag &, const Tag &) = default;
};

inline size_t qHash(const Tag &tag, size_t seed = 0)
{
    return qHashMulti(seed, tag.id, tag.name, tag.colorIndex, tag.isDefault);
}
