#pragma once

#include <QHashFunctions>
#include <QString>

// One labelled e-mail address or phone number of a contact.
struct LabeledValue {
    QString label;
    QString value;

    friend bool operator==(const LabeledValue &, const LabeledValue &) = default;
};

inline size_t qHash(const LabeledValue &value, size_t seed = 0)
{
    return qHashMulti(seed, value.label, value.value);
}
