// record_bytes [COUNT] [INTERACTIONS]: what one record costs in memory against what it takes in the
// records file. Writes COUNT sample records (SampleRecords.h, INTERACTIONS timeline entries each:
// 5,000 and 20 unless told) in the file's compact form, reads them back as the store does
// (StoreFile::decodeContents), and prints the heap bytes the loaded records hold per record beside
// the file's bytes per record. Then takes the records apart one part at a time, every record alike,
// and prints what each part gave back: where the bytes go. Heap bytes are malloc's own count
// (mallinfo2), so they include malloc's per-block overhead; the fixed size of each type is printed
// too. Run by hand on an optimised build:
//   build/release/bench/record_bytes 5000 20

#include "PalloCore/Records/StoreFile.h"

#include "SampleRecords.h"

#include <QCoreApplication>

#include <malloc.h>

#include <cstdio>
#include <functional>

namespace {

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool countOk = true;
    bool interactionsOk = true;
    const int count = arguments.size() > 1 ? arguments.value(1).toInt(&countOk) : 5000;
    const int interactions = arguments.size() > 2 ? arguments.value(2).toInt(&interactionsOk) : 20;
    if (arguments.size() > 3 || !countOk || !interactionsOk || count < 1 || interactions < 0) {
        std::fputs("usage: record_bytes [COUNT] [INTERACTIONS]\n", stderr);
        return 64;
    }

    std::printf("sizeof: PalloRecord %zu, Interaction %zu, Interaction::Source %zu, FieldChange %zu, QuickLink %zu, "
                "Details %zu, BriefingCache %zu, QDateTime %zu\n",
                sizeof(PalloRecord), sizeof(Interaction), sizeof(Interaction::Source), sizeof(FieldChange),
                sizeof(QuickLink), sizeof(Details), sizeof(BriefingCache), sizeof(QDateTime));

    const QByteArray file = StoreFile::encode(sampleRecords(count, interactions), StoreFile::Style::compact);
    malloc_trim(0);
    const size_t before = heapInUse();
    StoreFile::Contents contents = StoreFile::decodeContents(file);
    malloc_trim(0);
    const size_t loaded = heapInUse();
    if (contents.records.size() != count || !contents.unreadable.isEmpty()) {
        std::fputs("record_bytes: the records did not read back whole\n", stderr);
        return 1;
    }
    const double perRecord = double(loaded - before) / count;
    const double onDisk = double(file.size()) / count;
    std::printf("%d records of %d timeline entries: %.0f B each in memory, %.0f B in the file (x%.2f)\n", count,
                interactions, perRecord, onDisk, perRecord / onDisk);

    // Each part is taken out of every record and what the heap gave back is its share.
    const auto part = [&](const char *name, const std::function<void(PalloRecord &)> &takeOut) {
        const size_t held = heapInUse();
        for (auto it = contents.records.begin(); it != contents.records.end(); ++it)
            takeOut(it.value().edit());
        const double freed = (double(held) - double(heapInUse())) / count;
        std::printf("  %-30s %6.0f B  %5.1f %%\n", name, freed, 100.0 * freed / perRecord);
    };
    part("timeline texts", [](PalloRecord &record) {
        for (Interaction &interaction : record.interactions)
            interaction.text = QString();
    });
    part("timeline sources' model names", [](PalloRecord &record) {
        for (Interaction &interaction : record.interactions)
            interaction.source = Interaction::Source(interaction.source.kind, QString());
    });
    part("timeline entries' fixed part", [](PalloRecord &record) { record.interactions = {}; });
    part("change history", [](PalloRecord &record) { record.changes = {}; });
    part("links", [](PalloRecord &record) { record.links = {}; });
    part("circles", [](PalloRecord &record) { record.tags = {}; });
    part("details' texts", [](PalloRecord &record) { record.details = Details(); });
    part("about, handles, template", [](PalloRecord &record) {
        record.about = QString();
        record.messageHandle = std::nullopt;
        record.findMyURL = std::nullopt;
        record.gmailTemplate = std::nullopt;
    });
    const size_t rest = heapInUse();
    contents.records = {};
    std::printf("  %-30s %6.0f B  %5.1f %%\n", "records' fixed part, map", (double(rest) - double(heapInUse())) / count,
                100.0 * (double(rest) - double(heapInUse())) / count / perRecord);
    return 0;
}
