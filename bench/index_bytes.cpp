// index_bytes [PEOPLE] [RECORDS] [INTERACTIONS]: what the search index of scripts/measure-startup's
// big address book holds in memory, part by part. PEOPLE sample people as fill_address_book makes
// them (10,000 unless told), the first RECORDS of them (5,000) with a record of SampleRecords.h of
// INTERACTIONS timeline entries (20). Prints the heap bytes the built index holds (malloc's own
// count, mallinfo2) and the bytes of each of its parts (their capacity). Run by hand on an
// optimised build:
//   build/release/bench/index_bytes

#include "PalloCore/Search/SearchIndex.h"
#include "PalloCore/Search/SearchIndexData.h"

#include "SampleRecords.h"

#include <QCoreApplication>

#include <malloc.h>

#include <cstdio>

namespace {

// Adds two separate glibc counts: uordblks covers chunks in use inside the arenas, hblkhd the
// blocks malloc got through mmap. Big vectors usually land in the second, so leaving it out would
// miss much of a large index.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Person n of fill_address_book's cards (bench/SampleAddressBook.h), without the photo.
Person samplePerson(int n)
{
    Person person;
    const QString number = QString::number(n);
    // main looks records up by this exact string, so it has to equal the map's key for a person to
    // get a record.
    person.id = QStringLiteral("system-address-book:person-") + number;
    person.givenName = QStringLiteral("Given");
    person.familyName = QStringLiteral("Family ") + number;
    person.emails.append({QStringLiteral("work"), QStringLiteral("person%1@example.org").arg(n)});
    person.phones.append({QStringLiteral("mobile"), QStringLiteral("+41 79 %1").arg(1000000 + n)});
    // Every third person has a company, out of 50 names: person 51 gets "Company 1", person 52
    // none.
    if (n % 3 == 0) {
        person.organization = QStringLiteral("Company %1").arg(n % 50);
        person.jobTitle = QStringLiteral("Engineer");
    }
    return person;
}

// Counts capacity, so reserved but unused slots are included; heap memory that an element itself
// owns is not.
template <typename T> size_t bytesOf(const std::vector<T> &list) { return list.capacity() * sizeof(T); }

// Overload for nested lists, preferred over the flat one as the more specialised: the outer slots,
// then each inner list's own buffer.
template <typename T> size_t bytesOf(const std::vector<std::vector<T>> &lists)
{
    size_t bytes = lists.capacity() * sizeof(std::vector<T>);
    for (const std::vector<T> &list : lists)
        bytes += bytesOf(list);
    return bytes;
}

// A total of 0 prints 0.0 % instead of dividing by it. 3 MB of a 12 MB total prints as 25.0 %.
void line(const char *part, size_t bytes, size_t total)
{
    std::printf("  %-34s %8.2f MB  %5.1f %%\n", part, double(bytes) / 1048576.0,
                total ? 100.0 * double(bytes) / double(total) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int people = arguments.size() > 1 ? arguments.value(1).toInt() : 10000;
    const int recordCount = arguments.size() > 2 ? arguments.value(2).toInt() : 5000;
    const int interactions = arguments.size() > 3 ? arguments.value(3).toInt() : 20;
    // PEOPLE must be at least 1 because the bytes per person are divided by it. Text that is no
    // number reads as 0 and is refused here too.
    if (people < 1 || recordCount < 0 || interactions < 0) {
        std::fputs("usage: index_bytes [PEOPLE] [RECORDS] [INTERACTIONS]\n", stderr);
        return 64;
    }
    QList<Profile> profiles;
    {
        // The map lives only in this block, so it is gone before the first heap reading.
        const RecordCodec::RecordMap records = sampleRecords(recordCount, interactions);
        profiles.reserve(people);
        for (int n = 0; n < people; ++n) {
            Person person = samplePerson(n);
            // Looked up before person is moved from on the next line. People without an entry get
            // an empty SharedRecord.
            const auto record = records.constFind(person.id);
            profiles.append(Profile(std::move(person), record != records.cend() ? SharedRecord(*record)
                                                                                : SharedRecord()));
        }
    }
    malloc_trim(0);
    // The profiles are already in this baseline, so the difference taken below is what building
    // the index adds, without its freed temporaries.
    const size_t before = heapInUse();
    const SearchIndex index(profiles);
    const SearchIndexData &d = index.data();
    malloc_trim(0);
    const size_t held = heapInUse() - before;

    const size_t entries = bytesOf(d.entries); // ids and circles are read from the profiles
    // Two bytes for each unit of the wide text, one for the narrow: capacities of 1,000 each give
    // 3,000 bytes.
    const size_t text = size_t(d.text.capacity()) * 2 + size_t(d.narrowText.capacity());
    const size_t vocabulary = size_t(d.vocabulary.capacity()) * 2 + bytesOf(d.tokens);
    const size_t initials = d.initials.capacity() * sizeof(char16_t) + d.narrowInitials.capacity();
    const size_t cells = bytesOf(d.cells);
    const size_t postings = bytesOf(d.postings) + bytesOf(d.postingStart);
    const size_t grams = bytesOf(d.gramStart) + bytesOf(d.gramTokens) + bytesOf(d.narrowGramTokens) + bytesOf(d.gramKeys);
    const size_t pairs = bytesOf(d.pairKeys) + bytesOf(d.pairStart) + bytesOf(d.pairCells);
    const size_t lengths = bytesOf(d.simpleTokensByFirstUnit) +
                           bytesOf(d.simpleTokensByLastUnit) + bytesOf(d.otherTokensByLength);
    const size_t ordering = bytesOf(d.tieRanks) + bytesOf(d.entriesByJoinedName) + bytesOf(d.joinedNames) +
                            bytesOf(d.nextEntryWithSameID) + bytesOf(d.irregularCells);
    // A container added to SearchIndexData must join one of these groups, or it shows only in the
    // measured heap figure.
    const size_t parts = entries + text + vocabulary + initials + cells + postings + grams + pairs + lengths + ordering;

    std::printf("%d people, %d records of %d timeline entries: %zu entries, %zu distinct tokens\n", people,
                recordCount, interactions, d.entries.size(), d.tokens.size());
    // 20,971,520 bytes held for 10,000 people print as 20.00 MB and 2097 B/person.
    std::printf("search index: %.2f MB of heap held (%.0f B/person); its parts:\n", double(held) / 1048576.0,
                double(held) / people);
    line("folded texts", text, parts);
    line("vocabulary and tokens", vocabulary, parts);
    line("initials", initials, parts);
    line("cells", cells, parts);
    line("postings", postings, parts);
    line("unit and pair grams", grams, parts);
    line("initial pairs", pairs, parts);
    line("tokens by length", lengths, parts);
    line("entries (fixed part)", entries, parts);
    line("orders, ids, irregular cells", ordering, parts);
    // Shares are of this sum, not of the measured heap, which also includes malloc's own overhead.
    line("sum of the parts", parts, parts);
    return 0;
}
