// The records file and export reader, and the small record readers beside it: any bytes either
// decode or throw DecodeError, and what decodes writes back to bytes that read the same again.
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Records/LegacyOnboardingState.h"
#include "PalloCore/Records/RecordCodec.h"
#include "PalloCore/Records/StoreFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const StoreFile::Contents read = StoreFile::decodeContents(bytes);
        // The first encoding fixes what reading filled in (a missing "updatedAt" is the reading
        // time); from there a round trip must give the same bytes.
        const QByteArray written =
            StoreFile::encode(read.records, StoreFile::Style::compact, read.unreadable);
        const StoreFile::Contents reread = StoreFile::decodeContents(written);
        if (StoreFile::encode(reread.records, StoreFile::Style::compact, reread.unreadable) != written ||
            reread.unreadable.keys() != read.unreadable.keys()) {
            std::abort();
        }
        StoreFile::encode(read.records, StoreFile::Style::prettySorted);
    } catch (const DecodeError &) {
    }
    try {
        const PalloRecord record = RecordCodec::decodeRecord(bytes);
        if (RecordCodec::decodeRecord(RecordCodec::encodeRecord(record)) != record) {
            std::abort();
        }
    } catch (const DecodeError &) {
    }
    try {
        RecordCodec::decodeTag(bytes);
    } catch (const DecodeError &) {
    }
    try {
        RecordCodec::decodeLabeledValue(bytes);
    } catch (const DecodeError &) {
    }
    LegacyOnboardingState::decode(bytes);
    return 0;
}
