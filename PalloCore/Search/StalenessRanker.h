#pragma once

#include "PalloCore/Records/Profile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One person the user should get in touch with again.
struct StaleProfile {
    QString id;
    std::optional<int> daysSince; // whole days since the last contact; none when never contacted
    int expectedDays = 0;         // the cadence that applies to the person
    double ratio = 0;             // daysSince / expectedDays, or 2.0 when never contacted; >= 1.0

    friend bool operator==(const StaleProfile &, const StaleProfile &) = default;
};

// Picks the people whose last contact lies further back than their circles lead one to expect,
// and those in a circle who were never contacted. Pure and thread-safe.
class StalenessRanker {
public:
    static constexpr int defaultCadenceDays = 60;
    static constexpr double neverContactedRatio = 2.0;

    // Expected days between contacts by circle id: family 14, friends 30, work 45, school 90.
    static const QHash<QString, int> &cadenceDays();
    // Whole days from `from` to `to`: elapsed seconds / 86,400, truncated (47 hours are 1 day);
    // 0 when `from` lies after `to`.
    static int wholeDaysBetween(const QDateTime &from, const QDateTime &to);
    // The overdue people, most overdue first (equal ratios by display name, then id), at most
    // `limit`. A person's cadence is the shortest of their circles' (60 when none is known).
    // When `changesAt` is given, it receives the first instant after `now` at which a person's
    // whole days since the last contact grow, so the ranking may change; invalid when nobody was
    // ever contacted (the ranking then holds for as long as the profiles do).
    static QList<StaleProfile> rank(const QList<Profile> &profiles, const QDateTime &now, qsizetype limit,
                                    QDateTime *changesAt = nullptr);
};
