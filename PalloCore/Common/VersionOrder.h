#pragma once

#include <QString>

// How two dotted version texts ("1.10", "2.0.1", "1.0b") order.
enum class VersionOrder { ascending, same, descending };

// Compares part by part, split at every "." (empty parts kept; a missing part counts as "0"):
// equal texts go on; two decimal integers (optional sign, then digits, of any length) by value,
// so "01" and "1" are the same, 1.10 follows 1.9 and a 30-digit part follows a 20-digit one; any
// other pair by plain text order. `ascending` when `a` comes first.
VersionOrder compareVersions(const QString &a, const QString &b);
