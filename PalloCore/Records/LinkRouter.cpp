/*
 * Builds each link as a string and parses it into a QUrl at the end, giving up with an empty
 * result at the first step that fails. Message and call links share one path: phoneDigits filters
 * the text, numberURL insists on a number character and percent-encodes what is left behind the
 * scheme. Mail links refuse certain characters in the address before encoding it. The two web
 * links rely on QuickLinkPolicy::normalizedURL and are then parsed tolerantly.
 */
#include "PalloCore/Records/LinkRouter.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/QuickLinkPolicy.h"

#include <QStringView>

#include <unicode/uchar.h>

namespace {

// A character with a Unicode numeric value (any Numeric_Type), digits of other scripts included.
bool isNumber(char32_t c) { return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

bool isAsciiAlphanumeric(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// Percent-encodes every character outside `allowed` (ASCII characters only) as its UTF-8 bytes.
template <typename Allowed> QString percentEncoded(const QString &text, Allowed allowed)
{
    QString result;
    result.reserve(text.size());
    // Going by code points keeps a surrogate pair together; its halves have no valid UTF-8 form of
    // their own.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80 && allowed(c)) {
            result.append(QChar(c));
            continue;
        }
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        for (const char byte : utf8) {
            result.append(QLatin1Char('%'));
            // The cast matters where char is signed: "é" is the bytes C3 A9 and gives "%C3%A9".
            // The padding keeps two digits for small bytes, so a line feed gives "%0A".
            result.append(QString::number(quint8(byte), 16).toUpper().rightJustified(2, QLatin1Char('0')));
        }
    }
    return result;
}

// The characters a query value may hold unescaped: the query-allowed set without "&+=?".
bool isQueryValueCharacter(char32_t c)
{
    return isAsciiAlphanumeric(c) || QStringView(u"!$'()*,-./:;@_~").contains(QChar(c));
}

// The characters an address may hold unescaped in a "mailto:" link (RFC 6068 address syntax, with "&"
// and "?" never reaching here).
bool isMailAddressCharacter(char32_t c)
{
    return isAsciiAlphanumeric(c) || QStringView(u"-._~!$'()*+,;=:@").contains(QChar(c));
}

bool isUnsafeInMailAddress(char32_t c)
{
    // Refusing "%" also means that an address already escaped, such as "a%40b", gives no link
    // instead of being escaped twice.
    return Text::isWhitespace(c) || u_charType(UChar32(c)) == U_CONTROL_CHAR ||
           QStringView(u"?#&%/").contains(QChar(c));
}

// The phone rule: number characters, and a "+" only as the very first character of the input.
QString phoneDigits(const QString &text)
{
    QString kept;
    bool first = true;
    for (const char32_t c : text.toUcs4()) {
        if (isNumber(c) || (first && c == U'+')) {
            kept.append(QString::fromUcs4(&c, 1));
        }
        // Cleared whether or not the first character was kept: "+1 (23)" gives "+123", but "(+1)
        // 23" gives "123".
        first = false;
    }
    return kept;
}

bool holdsNumber(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (isNumber(c)) {
            return true;
        }
    }
    return false;
}

std::optional<QUrl> parsed(const QString &text, QUrl::ParsingMode mode = QUrl::StrictMode)
{
    const QUrl url(text, mode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> numberURL(const QString &scheme, const QString &kept)
{
    // A check for empty text would not do, since phoneDigits can leave a lone "+".
    if (!holdsNumber(kept)) {
        return std::nullopt;
    }
    // Digits of other scripts pass phoneDigits but not this set, so they go into the link as
    // escaped UTF-8, not converted to 0-9.
    return parsed(scheme +
                  percentEncoded(kept, [](char32_t c) { return isAsciiAlphanumeric(c) || c == U'+'; }));
}

} // namespace

namespace LinkRouter {

std::optional<QUrl> messagesURL(const QString &handle)
{
    const QString trimmed = Text::trimmed(handle);
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    return numberURL(QStringLiteral("sms:"), phoneDigits(trimmed));
}

std::optional<QUrl> phoneURL(const QString &number)
{
    // The number is not trimmed here, unlike in messagesURL, so a space before the "+" makes the
    // "+" drop out.
    return numberURL(QStringLiteral("tel:"), phoneDigits(number));
}

std::optional<QUrl> mailURL(const QString &address, const std::optional<QString> &subject,
                            const std::optional<QString> &body)
{
    const QString trimmed = Text::trimmed(address);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    for (const char32_t c : trimmed.toUcs4()) {
        if (isUnsafeInMailAddress(c)) {
            return std::nullopt;
        }
    }
    // Either part may be missing, so the parts are collected first: "?" is added once and "&"
    // stands only between two.
    QStringList items;
    if (subject && !subject->isEmpty()) {
        items.append(QStringLiteral("subject=") + percentEncoded(*subject, isQueryValueCharacter));
    }
    if (body && !body->isEmpty()) {
        items.append(QStringLiteral("body=") + percentEncoded(*body, isQueryValueCharacter));
    }
    QString text = QStringLiteral("mailto:") + percentEncoded(trimmed, isMailAddressCharacter);
    if (!items.isEmpty()) {
        text += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    return parsed(text);
}

std::optional<QUrl> gmailURL(const QString &urlTemplate, const QString &email)
{
    QString text = urlTemplate;
    text.replace(QStringLiteral("{email}"), percentEncoded(email, isQueryValueCharacter));
    const std::optional<QString> normalized = QuickLinkPolicy::normalizedURL(text);
    if (!normalized) {
        return std::nullopt;
    }
    return parsed(*normalized, QUrl::TolerantMode);
}

std::optional<QUrl> findMyURL(const QString &link)
{
    const std::optional<QString> normalized = QuickLinkPolicy::normalizedURL(link);
    if (!normalized) {
        return std::nullopt;
    }
    return parsed(*normalized, QUrl::TolerantMode);
}

} // namespace LinkRouter
