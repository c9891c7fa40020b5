#pragma once

#include <QHashFunctions>

#include <optional>

// A calendar date as separate components, any of which may be missing (a birthday without a
// year). No validation: the components are kept as given.
struct DateComponents {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;

    friend bool operator==(const DateComponents &, const DateComponents &) = default;
};

inline size_t qHash(const DateComponents &value, size_t seed = 0)
{
    return qHashMulti(seed, value.year.value_or(-1), value.year.has_value(), value.month.value_or(-1),
                      value.month.has_value(), value.day.value_or(-1), value.day.has_value());
}
