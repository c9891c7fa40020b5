#pragma once

#include "PalloCore/Records/Interaction.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One entry of a record's change history. `old` is absent when the field had no value, `new_`
// (JSON key "new") absent when it was cleared. `date` is held to whole seconds.
struct FieldChange {
    QUuid id;
    QDateTime date;
    QString field;
    std::optional<QString> old;
    std::optional<QString> new_;
    Interaction::Source source;

    FieldChange() = default;
    FieldChange(const QUuid &id, const QDateTime &date, const QString &field,
                const std::optional<QString> &old, const std::optional<QString> &new_,
                const Interaction::Source &source);

    friend bool operator==(const FieldChange &, const FieldChange &) = default;
};
