// write_sample_records FILE COUNT [INTERACTIONS]: writes a records file of COUNT sample records
// (SampleRecords.h, INTERACTIONS timeline entries each, 20 unless told) to FILE, for the people
// "system-address-book:person-0" onwards, who are fill_address_book's sample people. For
// scripts/measure-startup, which puts it where Pallo reads its records.

#include "PalloCore/Records/StoreFile.h"

#include "SampleRecords.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool countOk = false;
    bool interactionsOk = true;
    const int count = arguments.value(2).toInt(&countOk);
    const int interactions = arguments.size() == 4 ? arguments.value(3).toInt(&interactionsOk) : 20;
    if (arguments.size() < 3 || arguments.size() > 4 || !countOk || !interactionsOk || count < 0 ||
        interactions < 0) {
        std::fputs("usage: write_sample_records FILE COUNT [INTERACTIONS]\n", stderr);
        return 64;
    }
    QSaveFile file(arguments.value(1));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(StoreFile::encode(sampleRecords(count, interactions), StoreFile::Style::compact)) < 0 ||
        !file.commit()) {
        std::fprintf(stderr, "write_sample_records: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
