// The first records-file format: any bytes are recognised or not, migrate or throw PalloError,
// and migrated records survive the current format's round trip unchanged.
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/LegacyMigration.h"
#include "PalloCore/Records/StoreFile.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC);
    LegacyMigration::looksLikeLegacy(bytes);
    try {
        LegacyMigration::Report report;
        const RecordCodec::RecordMap records = LegacyMigration::migrate(bytes, now, &report);
        if (StoreFile::decode(StoreFile::encode(records, StoreFile::Style::compact)) != records) {
            std::abort();
        }
    } catch (const PalloError &) {
    }
    return 0;
}
