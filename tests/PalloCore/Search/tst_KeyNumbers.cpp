#include "PalloCore/Search/KeyNumbers.h"

#include <QTest>

#include <set>

class tst_KeyNumbers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each key keeps its own number while the table grows many times over, keys that differ only
    // in their high or low half included; keys() lists each key once.
    void keysKeepTheirNumbersAsTheTableGrows()
    {
        KeyNumbers numbers;
        std::set<quint32> keys;
        for (quint32 n = 1; n <= 3000; ++n) {
            for (const quint32 key : {n << 16, n | 0x10000u, n * 2654435761u | 1u}) {
                if (keys.insert(key).second)
                    numbers[key] = key ^ 0x5A5A5A5Au;
            }
        }
        for (const quint32 key : keys)
            QCOMPARE(numbers[key], key ^ 0x5A5A5A5Au);
        std::vector<quint32> listed = numbers.keys();
        std::sort(listed.begin(), listed.end());
        QVERIFY(std::equal(listed.begin(), listed.end(), keys.begin(), keys.end()));
        // A key first looked up now starts at 0 and is listed too.
        QCOMPARE(++numbers[0xFFFFFFFFu], 1u);
        QCOMPARE(numbers.keys().size(), keys.size() + 1);
    }
};

QTEST_GUILESS_MAIN(tst_KeyNumbers)
#include "tst_KeyNumbers.moc"
