#pragma once

#include "PalloCore/AI/AITypes.h"

#include <QDateTime>
#include <QString>

struct DateComponents;
struct Profile;

// The short, fixed selection of a person's profile that prompts carry. Pure, any thread.
namespace PersonContextBuilder {

inline constexpr qsizetype defaultAboutLimit = 400;
inline constexpr qsizetype defaultInteractionLimit = 5;
// Each timeline line is cut to this many user-perceived characters.
inline constexpr qsizetype interactionLineLimit = 400;

// `now` is the moment of the request; nothing in the context depends on it. Cuts count grapheme
// clusters and add no marker. The notes and the timeline lines go without hidden controls
// (Text::withoutHiddenControls).
PersonContext build(const Profile &profile, const QDateTime &now, qsizetype aboutLimit = defaultAboutLimit,
                    qsizetype interactionLimit = defaultInteractionLimit);
// The context as pretty-printed JSON with sorted keys; absent fields left out, lists always written,
// every value without hidden controls.
QString render(const PersonContext &context);

// "Mar 5" or "Mar 5, 1990"; nothing without a month or a day, or for a day that does not exist.
std::optional<QString> birthdayText(const DateComponents &birthday);
// The date in UTC as yyyy-MM-dd.
QString dateText(const QDateTime &date);

} // namespace PersonContextBuilder
