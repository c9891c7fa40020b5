#pragma once

#include "PalloCore/AI/AITypes.h"

#include <QList>
#include <QString>

#include <optional>

// The default cloud model ids; the settings keep the ids in use.
namespace ClaudeModels {
inline constexpr const char *reasoningDefault = "claude-opus-5";
inline constexpr const char *fastDefault = "claude-haiku-4-5";
} // namespace ClaudeModels

// The words every provider sends: the system instruction and one prompt per operation. User text
// and the rendered context go in unchanged (neither escaped nor shortened). Pure, any thread.
namespace Prompts {

QString system();
QString briefing(const PersonContext &context);
QString extract(const QString &text);
// `ctx` is the selected person's context, or nothing when the note is not about a chosen person;
// `today` is yyyy-MM-dd.
QString capture(const QString &note, const std::optional<PersonContext> &ctx, const QString &today);
QString draft(const PersonContext &context, Channel channel, const std::optional<QString> &intent);
QString rank(const QString &query, const QList<CandidateSummary> &candidates);

} // namespace Prompts
