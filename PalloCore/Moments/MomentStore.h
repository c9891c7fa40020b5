#pragma once

#include "PalloCore/Moments/MomentCandidate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The moment file "calendar-moments.json": the moments on offer, the identities of moments the user
// already handled and the series the user stopped. Main thread only; its file work is small and
// synchronous.
//
// Every change is applied to a copy of the state, the copy is written (atomically), and only then
// does it become the state: a change that cannot be written changes nothing and is thrown. Without
// a file location everything stays in memory.
//
// A file that cannot be decoded is moved aside ("calendar-moments.corrupt-<time>.json"), logged,
// and the store goes on from the empty state; a file that cannot be read at all makes every call
// fail until it can.
class MomentStore {
public:
    struct State {
        QList<MomentCandidate> pending;
        QHash<QString, MomentStatus> suppressed;
        QList<QSet<QString>> excludedSeries;

        friend bool operator==(const State &, const State &) = default;
    };
    using Change = std::function<void(State &)>;

    explicit MomentStore(std::optional<QString> filePath = std::nullopt);

    const State &state() const { return m_state; }
    const std::optional<QString> &filePath() const { return m_filePath; }
    bool isLoaded() const { return m_loaded; }

    // Reads the file the first time; later calls do nothing. Throws a read failure.
    void load();
    // Applies `change` and persists it; throws the load's or the write's failure.
    void update(const Change &change);
    // The refresh's merge of `discovered` (in discovery order) given the calendar keys that
    // memories in the timeline already carry.
    void merge(const QList<MomentCandidate> &discovered, const QSet<QString> &savedKeys);
    void clearPending();
    void clearExcludedSeries();
    // Removes the file and empties the state; the store counts as loaded afterwards.
    void deleteFile();

    // The merge rule on its own.
    static void applyMerge(State &state, const QList<MomentCandidate> &discovered, const QSet<QString> &savedKeys);

    // The file's form: compact JSON, dates as seconds since 2001-01-01T00:00:00Z. decode() is
    // strict and throws DecodeError.
    static QByteArray encode(const State &state);
    static State decode(const QByteArray &bytes);

private:
    std::optional<QString> m_filePath;
    State m_state;
    bool m_loaded = false;
};

// The first status of saved, dismissed, expired, pending that occurs in `statuses`.
std::optional<MomentStatus> strongestStatus(const QList<MomentStatus> &statuses);
