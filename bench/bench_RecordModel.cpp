// Costs of the record model's hot paths: the content hash of one profile (computed for every
// person when briefings are checked), sorting 2,000 names, and coding 2,000 records to and from
// JSON bytes.
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/RecordCodec.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Everything follows from seed and entries except the interaction ids, which are random and differ
// between calls. Entries lie one hour apart and their fill letter cycles through the alphabet, so
// entry 27 is 250 times 'b'.
Profile richProfile(int seed, int entries = 40)
{
    Profile p;
    p.person.edit().id = QStringLiteral("book:%1").arg(seed);
    p.person.edit().givenName = QStringLiteral("Person %1").arg(seed);
    p.person.edit().familyName = QStringLiteral("Lee");
    p.person.edit().emails = {{"home", QStringLiteral("p%1@example.com").arg(seed)}};
    p.person.edit().phones = {{"mobile", "+47 123 45 678"}};
    // This replaces the whole record, so it must come before the edits below or they would be
    // lost.
    p.record = PalloRecord(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    p.record.edit().tags = {"work", "friends"};
    p.record.edit().details.company = QStringLiteral("Acme");
    p.record.edit().about = QString(300, u'x');
    for (int i = 0; i < entries; ++i)
        p.record.edit().insertInteraction(Interaction(
            QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1600000000 + i * 3600, Qt::UTC),
            Interaction::Kind::note, QString(250, QChar(u'a' + i % 26)), Interaction::Source::user()));
    return p;
}

void BM_ContentHash(benchmark::State &state)
{
    // Built outside the loop with the default 40 entries, giving 10,000 characters of notes to
    // hash.
    const Profile profile = richProfile(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.contentHash());
}
BENCHMARK(BM_ContentHash);

void BM_SortNames(benchmark::State &state)
{
    // 7919 shares no factor with 2000, so the numbers 0 to 1999 each appear once in scattered
    // order: 0, 1919, 1838 and so on.
    QStringList names;
    for (int i = 0; i < 2000; ++i)
        names.append(QStringLiteral("Name %1 %2").arg((i * 7919) % 2000).arg(QChar(u'a' + i % 26)));
    for (auto _ : state) {
        // Sorting works in place, so each pass needs the unsorted list again. The strings' list is
        // implicitly shared and detaches at begin(), which puts that copy inside the timing.
        QStringList copy = names;
        std::sort(copy.begin(), copy.end(), [](const QString &a, const QString &b) {
            return Text::compareNames(a, b, QLocale::c()) < 0;
        });
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortNames)->Unit(benchmark::kMillisecond);

void BM_EncodeDecode2000Records(benchmark::State &state)
{
    // Only the records are kept, not the persons. At 40 entries each they hold 20 million
    // characters of notes, at 5 entries 2.5 million.
    RecordCodec::RecordMap records;
    for (int i = 0; i < 2000; ++i)
        records.insert(QStringLiteral("book:%1").arg(i), richProfile(i, int(state.range(0))).record);
    for (auto _ : state) {
        const QByteArray bytes = RecordCodec::encodeRecords(records);
        benchmark::DoNotOptimize(RecordCodec::decodeRecords(bytes));
    }
}
// Argument: timeline entries of 250 characters per record.
BENCHMARK(BM_EncodeDecode2000Records)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
