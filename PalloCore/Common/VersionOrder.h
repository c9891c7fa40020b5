#pragma once

#include <QString>

// How two dotted version texts ("1.10", "2.0.1", "1.0b") order.
enum class VersionOrder { ascending, same, descending };

// One order for every version text, used wherever two versions meet (the release feed, the
// installed copy), so that the newest of a list is the same whatever order it comes in.
//
// Compares part by part, split at every "." (empty parts kept; a missing part counts as "0");
// equal texts go on. A part reads as a run of numbers and texts: "5" is [5], "5a" is [5, "a"],
// "rc10" is ["rc", 10], "-3" is [-3] (a sign counts only at the start of a part, before a digit).
// Two parts compare run by run: two numbers by value, at any length (so "01" and "1" are the same,
// 1.10 follows 1.9 and a 30-digit part follows a 20-digit one); two texts by plain text order; a
// number comes before a text; a part that ends where the other goes on comes first (an empty part
// first of all). Hence 5 < 5a < 5b < 6 < 9 < 10, 2.0b9 < 2.0b10, and 1.0 < 1.rc.
// `ascending` when `a` comes first. A strict weak ordering: usable by sort and max.
VersionOrder compareVersions(const QString &a, const QString &b);
