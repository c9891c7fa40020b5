#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Where a moment stands. Raw values equal the case names.
enum class MomentStatus { pending, saved, dismissed, expired };

QString rawValue(MomentStatus status);
// The status whose raw value is exactly `raw`; nothing for any other text.
std::optional<MomentStatus> momentStatusFromRawValue(const QString &raw);
inline size_t qHash(MomentStatus status, size_t seed = 0) { return ::qHash(int(status), seed); }

// One ended event with one known contact that the user may turn into a memory. `id` is one of
// `aliases`; a present `seriesHash` is one of `seriesAliases`. Equality and qHash treat the sets as
// sets.
struct MomentCandidate {
    QString id;
    QSet<QString> aliases;
    QString calendarID;
    QString profileID;
    QString eventTitle;
    QDateTime startDate;
    QDateTime endDate;
    QDateTime createdAt;
    QDateTime expiresAt;
    std::optional<QString> seriesHash;
    QSet<QString> seriesAliases;
    MomentStatus status = MomentStatus::pending;

    MomentCandidate() = default;
    // A pending candidate; `id` is added to `aliases`, and a present `seriesHash` to `seriesAliases`.
    MomentCandidate(QString id, QSet<QString> aliases, QString calendarID, QString profileID, QString eventTitle,
                    QDateTime startDate, QDateTime endDate, QDateTime createdAt, QDateTime expiresAt,
                    std::optional<QString> seriesHash, QSet<QString> seriesAliases);

    // `aliases` in plain string order.
    QStringList sortedAliases() const;

    friend bool operator==(const MomentCandidate &, const MomentCandidate &) = default;
};

size_t qHash(const MomentCandidate &candidate, size_t seed = 0);

// The identity digest of a list of texts: each part as "<UTF-8 byte count>:<part>", joined, then
// SHA-256, written as 64 lowercase hexadecimal digits.
QString momentIdentityHash(const QStringList &parts);

// How long after its end an event is offered (48 hours), in seconds.
inline constexpr qint64 momentWindowSeconds = 172800;

// Whether two key sets share an element.
bool sharesKey(const QSet<QString> &a, const QSet<QString> &b);
