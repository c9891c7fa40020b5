#pragma once

#include "PalloCore/Records/QuickLink.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Every rule about a person's saved links. Pure functions over values: list operations take the
// list by value and return a new one, which the caller stores in the record.
namespace QuickLinkPolicy {

inline constexpr int customLinkLimit = 5;
inline constexpr int maxShortcutNumber = 9;

inline constexpr const char *instagramDomain = "instagram.com";
inline constexpr const char *linkedinDomain = "linkedin.com";
inline constexpr const char *xDomain = "x.com";
inline constexpr const char *twitterDomain = "twitter.com";

// The trimmed address with "https://" in front when it holds no "://", provided it has no inner
// white space and parses as a URL with a host; nothing otherwise.
std::optional<QString> normalizedURL(const QString &typed);
// The hint word decides when it is one; otherwise the address's host (one "www." removed) does.
QuickLink::Kind kind(const QString &url, const std::optional<QString> &hint = std::nullopt);
// "Instagram", "LinkedIn", "X"; for custom, the host without "www." with its first character
// upper-cased, or the address as passed when it does not normalise.
QString title(QuickLink::Kind kind, const QString &url);

// Appends `link`, or replaces the first link of the same named kind in place. Throws
// PalloError::customLinkLimitReached(5) for a custom link when five are already stored.
QList<QuickLink> adding(const QuickLink &link, QList<QuickLink> links);
// Replaces the first link with the same id; unchanged when none has it. No limits applied.
QList<QuickLink> replacing(const QuickLink &link, QList<QuickLink> links);
// Removes every link with `id`.
QList<QuickLink> removing(const QUuid &id, QList<QuickLink> links);
// The first instagram, linkedin and x link (in that order), then every custom link.
QList<QuickLink> orderedLinks(const QList<QuickLink> &links);
// 1–9 by position among the x and custom links of orderedLinks(); nothing otherwise.
std::optional<int> shortcutNumber(const QUuid &id, const QList<QuickLink> &links);
// "I" for instagram, "L" for linkedin, nothing for x and custom.
std::optional<QString> shortcutLetter(QuickLink::Kind kind);

} // namespace QuickLinkPolicy
