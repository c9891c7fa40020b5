#pragma once

#include "PalloCore/Records/Profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class EmbeddingIndex;

// Rebuilding the semantic index from the settings and from the diagnostics: drop every vector,
// then embed `profiles` again. One rebuild per index at a time, whoever asks: a second request
// while one runs is refused (nothing), so two rebuilds never interleave and never report a count
// that another rebuild's reset emptied. Main thread.
namespace IndexRebuild {

bool isRunning(const EmbeddingIndex *index);
// The number of people embedded; nothing when a rebuild of `index` was already running.
[[nodiscard]] QCoro::Task<std::optional<int>> run(std::shared_ptr<EmbeddingIndex> index, QList<Profile> profiles);
// "Indexed 1 person." / "Indexed 3 people."
QString resultText(int embedded);

} // namespace IndexRebuild
