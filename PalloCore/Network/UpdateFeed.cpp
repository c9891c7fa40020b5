/*
 * Reads an RSS release feed and picks the one release worth offering. check() refuses an
 * unsuitable address, sends the request through the transport, turns transport failures into
 * UpdateFeedError and accepts only status 200. parse() then walks rss, channel and item with a
 * streaming reader, and newerThan() compares what is left with the current version. Unusable items
 * are dropped one by one, while malformed XML fails the whole document.
 */
#include "PalloCore/Network/UpdateFeed.h"

#include "PalloCore/Common/VersionOrder.h"
#include "PalloCore/Network/HTTPTransport.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace {

const QString kSparkle = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

QString tr(const char *text) { return QCoreApplication::translate("UpdateFeed", text); }

bool isSparkle(const QXmlStreamReader &xml, QStringView name)
{
    // Matched by namespace address, so the feed may bind it to another prefix than sparkle.
    return xml.namespaceUri() == kSparkle && xml.name() == name;
}

// Reads one <item>; the reader stands on its start element and ends on its end element.
UpdateRelease readItem(QXmlStreamReader &xml)
{
    UpdateRelease release;
    QString link;
    QString notesLink;
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri().isEmpty() && xml.name() == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            // The enclosure's attributes only fill gaps, while the elements below overwrite, so a
            // non-empty element wins in either order: attribute 41 and element 42 give 42
            // whichever comes first.
            if (release.version.isEmpty()) {
                release.version = attributes.value(kSparkle, QStringLiteral("version")).toString().trimmed();
            }
            if (release.displayVersion.isEmpty()) {
                release.displayVersion =
                    attributes.value(kSparkle, QStringLiteral("shortVersionString")).toString().trimmed();
            }
            // Moves to the enclosure's end tag; otherwise the next readNextStartElement() would
            // meet that tag, return false and end the item early.
            xml.skipCurrentElement();
        } else if (xml.namespaceUri().isEmpty() && xml.name() == u"link") {
            // Nested markup in one of these text elements raises a reader error, which parse()
            // reports for the whole feed.
            link = xml.readElementText().trimmed();
        } else if (isSparkle(xml, u"version")) {
            release.version = xml.readElementText().trimmed();
        } else if (isSparkle(xml, u"shortVersionString")) {
            release.displayVersion = xml.readElementText().trimmed();
        } else if (isSparkle(xml, u"releaseNotesLink")) {
            notesLink = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (release.displayVersion.isEmpty()) {
        release.displayVersion = release.version;
    }
    // With neither link the URL is empty and so invalid, and parse() drops the item.
    release.releasePage = QUrl(link.isEmpty() ? notesLink : link, QUrl::StrictMode);
    return release;
}

} // namespace

QList<UpdateRelease> UpdateFeed::parse(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    QList<UpdateRelease> releases;
    if (!xml.readNextStartElement() || xml.name() != u"rss") {
        throw UpdateFeedError(tr("The update feed is not a release feed."));
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            UpdateRelease release = readItem(xml);
            // A page we would open must be https; a release without a version says nothing, and
            // one with a version too long to show is not a release of ours.
            if (!release.version.isEmpty() && release.version.size() <= UpdateFeed::maximumVersionLength &&
                release.displayVersion.size() <= UpdateFeed::maximumVersionLength && release.releasePage.isValid() &&
                release.releasePage.scheme() == u"https" && !release.releasePage.host().isEmpty()) {
                releases.append(std::move(release));
            }
        }
    }
    // The loops above end the same way on an error as on an end tag, so a feed cut off halfway is
    // noticed only here, and the items already read are discarded.
    if (xml.hasError()) {
        throw UpdateFeedError(tr("The update feed could not be read: %1").arg(xml.errorString()));
    }
    return releases;
}

std::optional<UpdateRelease> UpdateFeed::newerThan(const QList<UpdateRelease> &releases,
                                                   const QString &currentVersion)
{
    std::optional<UpdateRelease> newest;
    for (const UpdateRelease &release : releases) {
        // Strictly newer, so the first of equal versions stays. For 5, 7, 6 the newest is 7:
        // returned when the current version is 6, nothing when it is 7.
        if (!newest || compareVersions(release.version, newest->version) == VersionOrder::descending) {
            newest = release;
        }
    }
    if (newest && compareVersions(newest->version, currentVersion) == VersionOrder::descending) {
        return newest;
    }
    return std::nullopt;
}

// Parameters are taken by value because the coroutine can outlive the calling expression; the
// shared_ptr keeps the transport alive across the await.
QCoro::Task<std::optional<UpdateRelease>> UpdateFeed::check(std::shared_ptr<HTTPTransport> http, QUrl url,
                                                            QString currentVersion, Options options)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        !(scheme == u"https" || (options.allowPlainHttp && scheme == u"http"))) {
        throw UpdateFeedError(tr("The update feed must be an https address."));
    }
    HTTPRequest request;
    request.url = url;
    request.timeout = options.timeout;
    request.maximumResponseBytes = options.maximumBytes;
    request.headers = {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/rss+xml, application/xml")}};
    HTTPResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const HTTPTransportError &error) {
        throw UpdateFeedError(tr("Could not check for updates: %1").arg(error.message()));
    }
    // The transport returns any status normally, so 204 or 304 has to be refused here.
    if (response.statusCode != 200) {
        throw UpdateFeedError(tr("Could not check for updates: the server answered %1.").arg(response.statusCode));
    }
    co_return newerThan(parse(response.body), currentVersion);
}
