// The records file and export reader, and the small record readers beside it: any bytes either
// decode or throw DecodeError, and what decodes writes back to bytes that read the same again.
// The records file's fast reader and writer agree with the general ones on every input.
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Records/LegacyOnboardingState.h"
#include "PalloCore/Records/RecordCodec.h"
#include "PalloCore/Records/StoreFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// Both readers of the records file give the same verdict; records read without a stored time get
// the reading time, which may differ by the second between the two readings.
void compareReaders(const QByteArray &bytes)
{
    std::optional<StoreFile::Contents> fast;
    std::optional<StoreFile::Contents> general;
    QString fastError;
    QString generalError;
    try {
        fast = StoreFile::decodeContents(bytes);
    } catch (const DecodeError &error) {
        fastError = error.message();
    }
    try {
        general = StoreFile::decodeContentsThroughDocument(bytes);
    } catch (const DecodeError &error) {
        generalError = error.message();
    }
    if (fastError != generalError || fast.has_value() != general.has_value())
        std::abort();
    if (!fast)
        return;
    if (fast->schema != general->schema || fast->unreadable != general->unreadable ||
        fast->records.keys() != general->records.keys())
        std::abort();
    for (auto it = fast->records.begin(); it != fast->records.end(); ++it) {
        PalloRecord other = general->records.value(it.key());
        if (std::abs(other.updatedAt.secsTo(it->updatedAt)) <= 1)
            other.updatedAt = it->updatedAt;
        if (other != *it)
            std::abort();
    }
    if (StoreFile::encode(fast->records, StoreFile::Style::compact, fast->unreadable) !=
        StoreFile::encodeThroughDocument(fast->records, StoreFile::Style::compact, fast->unreadable))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    compareReaders(bytes);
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
