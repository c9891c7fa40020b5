#pragma once

#include "PalloCore/Records/Profile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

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

    // What the ranking of a list of profiles needs that the clock does not change: who can be
    // overdue, their last contact and their cadence. Making it reads every timeline; ranking it
    // at an instant reads none, so a list ranked again as time passes is made once.
    class Prepared {
    public:
        const QList<Profile> &profiles() const { return m_profiles; }

    private:
        friend class StalenessRanker;
        struct Candidate {
            qint64 lastMs = 0; // the date, when valid
            qint32 profile = 0;
            int cadence = defaultCadenceDays;
            bool contacted = false; // has a last contact
            bool lastValid = false; // and its date is valid
        };
        QList<Profile> m_profiles;
        std::vector<Candidate> m_candidates;
    };
    static Prepared prepare(const QList<Profile> &profiles);
    // The same ranking as rank(profiles, ...) of the prepared list.
    static QList<StaleProfile> rankPrepared(const Prepared &prepared, const QDateTime &now, qsizetype limit,
                                            QDateTime *changesAt = nullptr);
};
