/*
 * Measures and matches model answers against the limits of the screens that show them. A field
 * value is trimmed, then bounded in length and held to one line, and after that it meets the
 * pattern of its field; links and briefings go through the same length test. Values and links get
 * a yes or no that the caller acts on, while an oversized briefing throws.
 */
#include "PalloCore/AI/AnswerChecks.h"

#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAI, "com.corvane.Pallo.ai")

namespace {

// local@domain.tld without blanks, quotes, brackets or a second "@"; the domain has a dot.
bool isEmailAddress(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[^\\s@<>()\\[\\],;:\"\\\\]{1,64}@[^\\s@<>()\\[\\],;:\"\\\\_.]+(\\.[^\\s@<>()\\[\\],;"
                       ":\"\\\\_.]+)+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// Digits with the usual separators and an optional leading "+": at least three digits.
bool isPhoneNumber(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9 ()./-]+$"));
    if (!pattern.match(text).hasMatch())
        return false;
    // The pattern alone would accept pure punctuation, so digits are counted too: "(-) 12" matches
    // it but holds two digits and is refused.
    return std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }) >= 3;
}

bool isWebURL(const QString &text)
{
    if (Text::containsWhitespace(text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

namespace AnswerChecks {

qsizetype maximumLength(WritableField field)
{
    switch (field) {
    case WritableField::graduationYear:
        return 16;
    case WritableField::howWeMet:
    case WritableField::mutuals:
        return 300;
    case WritableField::email:
        return 254;
    case WritableField::messageHandle:
        return 64;
    case WritableField::findMyURL:
    case WritableField::gmailTemplate:
        return maximumURLLength;
    // A field without its own case gets 100 characters here and no format check in acceptsValue,
    // so a new WritableField needs a look at both switches.
    default:
        return 100;
    }
}

bool fits(const QString &text, qsizetype maximum)
{
    // Cheap first: a cluster holds at least one UTF-16 unit; clusters are counted only in a text
    // small enough to store.
    if (text.size() <= maximum)
        return true;
    // With a maximum of 100, a text of 150 units that forms 90 characters passes, while one of
    // 1601 units is refused by the first comparison without counting clusters. Trimming can only
    // shorten, so the early return above may test the untrimmed size.
    const QString trimmed = Text::trimmed(text);
    return trimmed.size() <= maximum * maximumUnitsPerCharacter && Text::graphemeCount(trimmed) <= maximum;
}

bool acceptsValue(WritableField field, const QString &value)
{
    const QString text = Text::trimmed(value);
    if (!fits(text, maximumLength(field)) || !Text::isOneLine(text))
        return false;
    switch (field) {
    case WritableField::email:
        return isEmailAddress(text);
    case WritableField::messageHandle:
        return isPhoneNumber(text) || isEmailAddress(text);
    case WritableField::findMyURL:
        return isWebURL(text);
    case WritableField::gmailTemplate:
        // Braces are not legal in a URL, so every placeholder is replaced by a plain letter before
        // the strict parse: "?to={email}" is checked as "?to=x".
        return text.contains(QStringLiteral("{email}")) &&
               isWebURL(QString(text).replace(QStringLiteral("{email}"), QStringLiteral("x")));
    default:
        return true;
    }
}

bool acceptsLink(const QString &url)
{
    return fits(url, maximumURLLength) && Text::isOneLine(url) && isWebURL(url);
}

void requireShowable(const Briefing &briefing)
{
    if (!fits(briefing.summary, maximumBriefingSummaryLength) ||
        !fits(briefing.opener, maximumBriefingOpenerLength)) {
        // Just the sizes are logged, in UTF-16 units, because the texts describe a person.
        qCWarning(lcAI, "briefing refused: %lld and %lld characters, longer than its card shows",
                  qlonglong(briefing.summary.size()), qlonglong(briefing.opener.size()));
        throw PalloError::aiResponseInvalid(QStringLiteral("The model's answer was too long"));
    }
}

} // namespace AnswerChecks
