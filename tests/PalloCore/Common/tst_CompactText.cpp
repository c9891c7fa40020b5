#include "PalloCore/Common/CompactText.h"

#include <QtTest>

class tst_CompactText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBackWhatItWasGiven_data();
    void readsBackWhatItWasGiven();
    void comparesByCharacters();
    void packedTextsReadAsTheirOwn();
};

void tst_CompactText::readsBackWhatItWasGiven_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII") << QStringLiteral("Talked about the trip to Lisbon");
    QTest::newRow("Latin-1 letters") << QStringLiteral("Zoë Núñez in Zürich");
    QTest::newRow("last one-byte character") << QStringLiteral("\u00FF");
    QTest::newRow("first two-byte character") << QStringLiteral("\u0100");
    QTest::newRow("one-byte text, then a wider one") << QStringLiteral("Zoë met Đorđe");
    QTest::newRow("Cyrillic") << QStringLiteral("Встреча с Анной");
    QTest::newRow("CJK and emoji") << QStringLiteral("王伟 🧗");
    QTest::newRow("NUL inside") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("ends in the mark's byte") << QStringLiteral("wn");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800));
}

void tst_CompactText::readsBackWhatItWasGiven()
{
    QFETCH(QString, text);
    const CompactText compact(text);
    QCOMPARE(compact.toString(), text);
    QCOMPARE(QString(compact), text);
    QCOMPARE(compact.size(), text.size());
    QCOMPARE(compact.isEmpty(), text.isEmpty());
    QVERIFY(compact == text);
    QVERIFY(compact == CompactText(QString(text)));
    // A copy reads the same, and an altered text no longer compares equal.
    const CompactText copy = compact;
    QCOMPARE(copy.toString(), text);
    QVERIFY(!(compact == QString(text + QChar(u'x'))));
    QVERIFY(!(compact == CompactText(QString(text + QChar(u'x')))));
}

void tst_CompactText::comparesByCharacters()
{
    // The same bytes read as one Latin-1 character pair or as one UTF-16 unit are different texts.
    const QString narrow = QString::fromLatin1("\x01\x01");
    const QString wide(QChar(0x0101));
    QVERIFY(!(CompactText(narrow) == CompactText(wide)));
    QVERIFY(!(CompactText(narrow) == wide));
    QVERIFY(!(CompactText(wide) == narrow));
    // Equal texts hash alike, whichever way they were made.
    QCOMPARE(qHash(CompactText(QStringLiteral("Zoë"))), qHash(CompactText(QString::fromUtf8("Zo\xc3\xab"))));
    QVERIFY(CompactText(QString()) == CompactText(QStringLiteral("")));
    QVERIFY(CompactText() == QString());
}

void tst_CompactText::packedTextsReadAsTheirOwn()
{
    // Every kind of text, some empty, and enough of them to fill more than one allocation.
    QList<QString> texts{QStringLiteral("Talked about the trip to Lisbon"), QString(), QStringLiteral("Zoë"),
                         QStringLiteral("王伟 🧗"), QStringLiteral("a"), QString(QChar(0xD800)),
                         QString(40000, QChar(u'x')), QString(30000, QChar(0x0100)), QStringLiteral("after")};
    for (int i = 0; i < 300; ++i)
        texts.append(QStringLiteral("Note %1 — Đorđe").arg(i));
    std::vector<CompactText> packed = CompactText::packed(texts);
    QCOMPARE(packed.size(), size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QCOMPARE(packed[size_t(i)].toString(), texts[i]);
        QVERIFY(packed[size_t(i)] == CompactText(texts[i]));
        QCOMPARE(qHash(packed[size_t(i)]), qHash(CompactText(texts[i])));
    }
    // Each text outlives the others packed with it, copied or moved; under the address sanitizer a
    // text freed with its neighbours, or freed twice, fails here.
    const CompactText copied = packed[3];
    CompactText moved = std::move(packed[texts.size() - 1]);
    CompactText reassigned = CompactText(QStringLiteral("own"));
    reassigned = packed[0];
    packed.clear();
    QCOMPARE(copied.toString(), texts[3]);
    QCOMPARE(moved.toString(), texts.last());
    QCOMPARE(reassigned.toString(), texts[0]);
    QVERIFY(CompactText::packed({}).empty());
}

QTEST_APPLESS_MAIN(tst_CompactText)
#include "tst_CompactText.moc"
