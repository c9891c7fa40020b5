#include "PalloCore/Records/QuickLinkPolicy.h"

#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <array>

namespace {

const QSet<QString> &instagramHints()
{
    static const QSet<QString> hints{QStringLiteral("insta"), QStringLiteral("ig"),
                                     QStringLiteral("instagram")};
    return hints;
}

const QSet<QString> &linkedinHints()
{
    static const QSet<QString> hints{QStringLiteral("linkedin"),
                                     QLatin1String(QuickLinkPolicy::linkedinDomain)};
    return hints;
}

const QSet<QString> &xHints()
{
    static const QSet<QString> hints{QStringLiteral("x"), QStringLiteral("twitter"),
                                     QLatin1String(QuickLinkPolicy::xDomain)};
    return hints;
}

// The host exactly as written in `text` (case and percent-encoding kept), provided the text
// parses as a URL with a non-empty host; nothing otherwise. Characters a URL may not hold
// unencoded in its path or query ("|", "{", a quote) are accepted as they would be
// percent-encoded; an invalid host or port is not.
std::optional<QString> parsedHost(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0)
        return std::nullopt;
    qsizetype begin = schemeEnd + 3;
    qsizetype end = begin;
    while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' && text.at(end) != u'#')
        ++end;
    QString authority = text.sliced(begin, end - begin);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.sliced(at + 1);
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        authority = close >= 0 ? authority.left(close + 1) : authority;
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        if (colon >= 0)
            authority.truncate(colon);
    }
    if (authority.isEmpty())
        return std::nullopt;
    return authority;
}

bool matchesDomain(const QString &host, const char *domain)
{
    const QString name = QLatin1String(domain);
    return host == name || host.endsWith(u'.' + name);
}

} // namespace

namespace QuickLinkPolicy {

std::optional<QString> normalizedURL(const QString &typed)
{
    const QString text = Text::trimmed(typed);
    if (text.isEmpty() || Text::containsWhitespace(text))
        return std::nullopt;
    const QString candidate = text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
    if (!parsedHost(candidate))
        return std::nullopt;
    return candidate;
}

QuickLink::Kind kind(const QString &url, const std::optional<QString> &hint)
{
    if (hint) {
        const QString word = Text::lowercased(Text::trimmed(*hint));
        if (instagramHints().contains(word))
            return QuickLink::Kind::instagram;
        if (linkedinHints().contains(word))
            return QuickLink::Kind::linkedin;
        if (xHints().contains(word))
            return QuickLink::Kind::x;
    }
    const std::optional<QString> normalized = normalizedURL(url);
    const std::optional<QString> rawHost = normalized ? parsedHost(*normalized) : std::nullopt;
    if (!rawHost)
        return QuickLink::Kind::custom;
    QString host = Text::lowercased(*rawHost);
    if (host.startsWith(QStringLiteral("www.")))
        host.remove(0, 4);
    if (matchesDomain(host, instagramDomain))
        return QuickLink::Kind::instagram;
    if (matchesDomain(host, linkedinDomain))
        return QuickLink::Kind::linkedin;
    if (matchesDomain(host, xDomain) || matchesDomain(host, twitterDomain))
        return QuickLink::Kind::x;
    return QuickLink::Kind::custom;
}

QString title(QuickLink::Kind kind, const QString &url)
{
    switch (kind) {
    case QuickLink::Kind::instagram:
        return QStringLiteral("Instagram");
    case QuickLink::Kind::linkedin:
        return QStringLiteral("LinkedIn");
    case QuickLink::Kind::x:
        return QStringLiteral("X");
    case QuickLink::Kind::custom:
        break;
    }
    const std::optional<QString> normalized = normalizedURL(url);
    const std::optional<QString> rawHost = normalized ? parsedHost(*normalized) : std::nullopt;
    if (!rawHost)
        return url;
    QString rest = *rawHost;
    if (rest.startsWith(QStringLiteral("www.")))
        rest.remove(0, 4);
    if (rest.isEmpty())
        return rest;
    const QString first = Text::graphemePrefix(rest, 1);
    return Text::uppercased(first) + rest.sliced(first.size());
}

QList<QuickLink> adding(const QuickLink &link, QList<QuickLink> links)
{
    if (link.kind == QuickLink::Kind::custom) {
        const auto customCount = std::count_if(links.cbegin(), links.cend(), [](const QuickLink &stored) {
            return stored.kind == QuickLink::Kind::custom;
        });
        if (customCount >= customLinkLimit)
            throw PalloError::customLinkLimitReached(customLinkLimit);
        links.append(link);
        return links;
    }
    for (QuickLink &stored : links) {
        if (stored.kind == link.kind) {
            stored = link;
            return links;
        }
    }
    links.append(link);
    return links;
}

QList<QuickLink> replacing(const QuickLink &link, QList<QuickLink> links)
{
    for (QuickLink &stored : links) {
        if (stored.id == link.id) {
            stored = link;
            break;
        }
    }
    return links;
}

QList<QuickLink> removing(const QUuid &id, QList<QuickLink> links)
{
    links.removeIf([&id](const QuickLink &stored) { return stored.id == id; });
    return links;
}

QList<QuickLink> orderedLinks(const QList<QuickLink> &links)
{
    QList<QuickLink> ordered;
    for (QuickLink::Kind named :
         {QuickLink::Kind::instagram, QuickLink::Kind::linkedin, QuickLink::Kind::x}) {
        const auto it = std::find_if(links.cbegin(), links.cend(),
                                     [named](const QuickLink &stored) { return stored.kind == named; });
        if (it != links.cend())
            ordered.append(*it);
    }
    for (const QuickLink &stored : links) {
        if (stored.kind == QuickLink::Kind::custom)
            ordered.append(stored);
    }
    return ordered;
}

std::optional<int> shortcutNumber(const QUuid &id, const QList<QuickLink> &links)
{
    int position = 0;
    for (const QuickLink &link : orderedLinks(links)) {
        if (link.kind != QuickLink::Kind::x && link.kind != QuickLink::Kind::custom)
            continue;
        if (link.id == id)
            return position < maxShortcutNumber ? std::optional<int>(position + 1) : std::nullopt;
        ++position;
    }
    return std::nullopt;
}

std::optional<QString> shortcutLetter(QuickLink::Kind kind)
{
    switch (kind) {
    case QuickLink::Kind::instagram:
        return QStringLiteral("I");
    case QuickLink::Kind::linkedin:
        return QStringLiteral("L");
    case QuickLink::Kind::x:
    case QuickLink::Kind::custom:
        break;
    }
    return std::nullopt;
}

} // namespace QuickLinkPolicy
