#include "PalloCore/Common/CompactText.h"

#include <QtTest>

class tst_CompactText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBackWhatItWasGiven_data();
    void readsBackWhatItWasGiven();
    void comparesByCharacters();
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

QTEST_APPLESS_MAIN(tst_CompactText)
#include "tst_CompactText.moc"
