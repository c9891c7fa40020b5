/*
 * Builds a map of records from one seeded generator and plain arithmetic on the person's index.
 * The loop fills one record per person, adds its interactions and stores it under an id string.
 * All random values come from the same sequence, so an added or removed draw shifts every value
 * drawn after it.
 */
#pragma once

// A deterministic store of many people for tests and benchmarks: every field of a record in use,
// text with non-ASCII characters, timelines newest first.

#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/RecordCodec.h"

#include <QRandomGenerator>
#include <QUuid>

inline RecordCodec::RecordMap sampleRecords(int people, int interactionsEach, quint32 seed = 5000)
{
    QRandomGenerator random(seed);
    const QDateTime base(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    const auto uuid = [&random] {
        QUuid id;
        id.data1 = random.generate();
        id.data2 = quint16(random.generate());
        // Puts 4 in the version digit; the line after the loop sets the top two bits of data4[0]
        // to 10 (0xff becomes 0xbf), as a random UUID has them.
        id.data3 = quint16((random.generate() & 0x0fff) | 0x4000);
        for (uchar &byte : id.data4) {
            byte = uchar(random.generate());
        }
        id.data4[0] = uchar((id.data4[0] & 0x3f) | 0x80);
        return id;
    };
    RecordCodec::RecordMap records;
    for (int p = 0; p < people; ++p) {
        PalloRecord record(base.addSecs(-qint64(random.bounded(86400 * 365))));
        record.tags = {QStringLiteral("work"), QStringLiteral("circle-%1").arg(p % 7)};
        record.links.append(QuickLink{uuid(), QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                                      QStringLiteral("https://instagram.com/person%1").arg(p)});
        record.details.company = QStringLiteral("Company %1 GmbH").arg(p % 50);
        record.details.jobTitle = QStringLiteral("Ingénieure");
        record.details.currentCity = QStringLiteral("Zürich");
        // Days stop at 28, so every month has them: p = 59 gives 2009-12-04.
        record.birthday = DateComponents{1980 + p % 30, 1 + p % 12, 1 + p % 28};
        record.messageHandle = QStringLiteral("+4179%1").arg(1000000 + p);
        record.about = QStringLiteral("Met at the climbing gym 🧗 in %1; loves espresso and long walks.").arg(2010 + p % 15);
        for (int i = 0; i < interactionsEach; ++i) {
            const auto kind = Interaction::Kind(random.bounded(6));
            // Ages are drawn independently, so entries arrive here in no date order; i = 0, 5, 10
            // and so on carry the AI source.
            record.insertInteraction(Interaction(uuid(), base.addSecs(-qint64(random.bounded(86400 * 900))), kind,
                                                 QStringLiteral("Talked about the trip to Lisbon, #%1").arg(i),
                                                 i % 5 == 0 ? Interaction::Source::ai(QStringLiteral("claude"))
                                                            : Interaction::Source::user()));
        }
        record.recordChange(QStringLiteral("company"), std::nullopt, record.details.company,
                            Interaction::Source::user(), base);
        records.insert(QStringLiteral("system-address-book:person-%1").arg(p), record);
    }
    return records;
}
