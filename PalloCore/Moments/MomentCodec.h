#pragma once

#include "PalloCore/Moments/MomentStore.h"

#include <QByteArray>

#include <utility>

// The moment store's files besides the moment file itself (MomentStore::encode(), decode(),
// decodeLineage(), defined with these): the recovery file, which keeps the changes made while the
// moment file could not be written.
namespace MomentCodec {

// {"base": <the state as the file last held it>, "changes": <that state with what was changed
// since>}, each without what the two hold alike (MomentMerge::differing()).
QByteArray encodeKept(const MomentStore::State &base, const MomentStore::State &changes);
// The base and the changes again. Throws DecodeError.
std::pair<MomentStore::State, MomentStore::State> decodeKept(const QByteArray &bytes);

} // namespace MomentCodec
