#pragma once

#include "PalloCore/AI/AITypes.h"
#include "PalloCore/AI/WritableField.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcAI)

// What a model may hand the user: its answers are read as untrusted text. A value that breaks the
// rule of its field (not an e-mail address, not a phone number or address for the message handle,
// not an http or https link, a control character in a one-line value) or is longer than the
// field's screen can show is dropped before a proposal is built; a briefing longer than its card
// can show is refused. Lengths count user-perceived characters after trimming, and the stored
// size is bounded too: a character of real text takes at most maximumUnitsPerCharacter UTF-16
// units, so "Z" with thousands of combining marks, one character on screen, is too long. Pure.
namespace AnswerChecks {

// The most UTF-16 units one user-perceived character of real text takes: the longest emoji
// sequences (a kiss with two skin tones, the flag of Scotland) take 15 and 14, an Indic
// conjunct a handful. A text of at most n characters may be stored in n times this many units.
inline constexpr qsizetype maximumUnitsPerCharacter = 16;

// The longest value a field's row shows: 100 for the short detail fields (company, job title,
// team, work location, school, major, hometown, current city), 16 for the graduation year, 300
// for how we met and mutual connections, 254 for an e-mail address, 64 for a message handle,
// 2048 for the location link and the web-mail template.
qsizetype maximumLength(WritableField field);
// Whether `value` (trimmed) may be proposed for `field`. Every field is one line
// (Text::isOneLine): a value holding a control character is dropped, never mended.
bool acceptsValue(WritableField field, const QString &value);

// A proposed link's URL (already normalised): http or https with a host, one line, at most 2048
// characters.
inline constexpr qsizetype maximumURLLength = 2048;
bool acceptsLink(const QString &url);

// Circles one answer may propose (the prompts ask for three); more are dropped.
inline constexpr qsizetype maximumCircles = 10;
// A circle's name as the circle chip shows it; one line.
inline constexpr qsizetype maximumCircleNameLength = 40;
// A timeline entry's text and the text appended to the notes.
inline constexpr qsizetype maximumInteractionTextLength = 1000;
inline constexpr qsizetype maximumAboutAppendLength = 2000;
// The one line the review shows for an extraction; a longer one gives way to the count.
inline constexpr qsizetype maximumSummaryLength = 300;
// A briefing is "two to three sentences" and an opener one line.
inline constexpr qsizetype maximumBriefingSummaryLength = 1200;
inline constexpr qsizetype maximumBriefingOpenerLength = 500;

// Whether `text` (trimmed) has at most `maximum` user-perceived characters and at most
// `maximum` * maximumUnitsPerCharacter UTF-16 units.
bool fits(const QString &text, qsizetype maximum);
// Throws PalloError::aiResponseInvalid when the briefing's summary or opener is too long to show.
void requireShowable(const Briefing &briefing);

} // namespace AnswerChecks
