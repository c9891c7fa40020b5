#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class HTTPTransport;

// One release named by the release feed.
struct UpdateRelease {
    QString version;        // the build version, compared part by part (compareVersions)
    QString displayVersion; // shown to the user; the build version when the feed names none
    QUrl releasePage;       // https only: where the user reads about it and gets it
    bool operator==(const UpdateRelease &) const = default;
};

// A feed that could not be read: unreachable, too slow, too large, refused or malformed.
class UpdateFeedError : public UserFacingError {
public:
    explicit UpdateFeedError(QString message) : UserFacingError(std::move(message)) {}
};

// The release feed: an RSS document in the appcast style. Each <item> is one release with
//   <sparkle:version> (or the attribute sparkle:version of its <enclosure>): the build version,
//   <sparkle:shortVersionString> (element or enclosure attribute): the display version, optional,
//   <link> (or <sparkle:releaseNotesLink>): the release page, https.
// Nothing in the feed is downloaded or run; only the newest version and its page are read.
namespace UpdateFeed {

// Longest build or display version taken from a feed, in UTF-16 units. The display version goes
// into the banner, the tray menu and the notification's title; an item with a longer one is
// left out.
constexpr qsizetype maximumVersionLength = 64;

struct Options {
    // Production reads the feed over HTTPS only; tests against a loopback server allow http.
    bool allowPlainHttp = false;
    std::chrono::milliseconds timeout{15000};
    qint64 maximumBytes = 1024 * 1024;
};

// The releases of a feed document, in document order; items without a version, with a version
// or display version longer than maximumVersionLength, or with a release page that is not https
// are left out. Throws UpdateFeedError when the document is not an RSS
// feed (malformed XML, another root).
QList<UpdateRelease> parse(const QByteArray &document);

// The newest release of `releases` when it is newer than `currentVersion`.
std::optional<UpdateRelease> newerThan(const QList<UpdateRelease> &releases, const QString &currentVersion);

// Reads the feed at `url` through `http` and answers the newest release newer than
// `currentVersion`, or nothing when this version is current. Throws UpdateFeedError when the
// URL is not https (unless allowed), the answer is not 200, too large, late or malformed.
[[nodiscard]] QCoro::Task<std::optional<UpdateRelease>> check(std::shared_ptr<HTTPTransport> http, QUrl url,
                                                              QString currentVersion, Options options);

} // namespace UpdateFeed
