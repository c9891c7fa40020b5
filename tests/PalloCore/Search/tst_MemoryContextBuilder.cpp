#include "PalloCore/Search/MemoryContextBuilder.h"

#include <QtTest>

namespace {

QUuid uuid(const QString &text) { return QUuid::fromString(text); }

QUuid uuid(int n)
{
    return uuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Interaction memory(const QUuid &id, qint64 seconds, const QString &text,
                   Interaction::Source source = Interaction::Source::user(),
                   Interaction::Kind kind = Interaction::Kind::note)
{
    return Interaction(id, QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), kind, text, source);
}

Profile profileWith(const QList<Interaction> &interactions)
{
    Profile profile;
    profile.person.id = QStringLiteral("book:1");
    profile.record.interactions = interactions;
    return profile;
}

} // namespace

class tst_MemoryContextBuilder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memoryTexts_data();
    void memoryTexts();
    void budgetIsCountedInCharacters();
};

void tst_MemoryContextBuilder::memoryTexts_data()
{
    QTest::addColumn<QList<Interaction>>("interactions");
    QTest::addColumn<QStringList>("texts");

    using S = Interaction::Source;
    using K = Interaction::Kind;
    QTest::newRow("no memories") << QList<Interaction>() << QStringList();
    QTest::newRow("only user entries with text, of any kind")
        << QList<Interaction>{memory(uuid(1), 5, "auto", S::auto_()), memory(uuid(2), 4, "ai", S::ai("m")),
                              memory(uuid(3), 3, " \n "), memory(uuid(4), 2, "call", S::user(), K::call),
                              memory(uuid(5), 1, "note")}
        << QStringList{"call", "note"};
    QTest::newRow("newest first whatever the stored order")
        << QList<Interaction>{memory(uuid(1), 1, "old"), memory(uuid(2), 3, "new"), memory(uuid(3), 2, "mid")}
        << QStringList{"new", "mid", "old"};
    QTest::newRow("equal dates by the id's upper-case text")
        << QList<Interaction>{memory(uuid(QStringLiteral("b0000000-0000-0000-0000-000000000000")), 1, "B"),
                              memory(uuid(QStringLiteral("a0000000-0000-0000-0000-000000000000")), 1, "A"),
                              memory(uuid(QStringLiteral("10000000-0000-0000-0000-000000000000")), 1, "1")}
        << QStringList{"1", "A", "B"};
    QTest::newRow("text as stored, not trimmed")
        << QList<Interaction>{memory(uuid(1), 1, "  spaced \n")} << QStringList{"  spaced \n"};

    QList<Interaction> ten;
    QStringList eight;
    for (int n = 0; n < 10; ++n) {
        ten.append(memory(uuid(n), 100 - n, QString::number(n)));
        if (n < 8)
            eight.append(QString::number(n));
    }
    QTest::newRow("at most eight") << ten << eight;

    QTest::newRow("each cut to 400 characters, budget of 2,000")
        << QList<Interaction>{memory(uuid(1), 9, QString(500, u'a')), memory(uuid(2), 8, QString(500, u'b')),
                              memory(uuid(3), 7, QString(500, u'c')), memory(uuid(4), 6, QString(500, u'd')),
                              memory(uuid(5), 5, QString(500, u'e')), memory(uuid(6), 4, QString(500, u'f'))}
        << QStringList{QString(400, u'a'), QString(400, u'b'), QString(400, u'c'), QString(400, u'd'),
                       QString(396, u'e')};
    QTest::newRow("a short memory leaves budget for the next")
        << QList<Interaction>{memory(uuid(1), 9, QString(1990, u'a')),
                              memory(uuid(2), 8, QString(5, u'b')),
                              memory(uuid(3), 7, QString(500, u'c')),
                              memory(uuid(4), 6, QString(500, u'd')),
                              memory(uuid(5), 5, QString(500, u'e')),
                              memory(uuid(6), 4, QString(500, u'f')),
                              memory(uuid(7), 3, "g")}
        << QStringList{QString(400, u'a'), QString(5, u'b'),   QString(400, u'c'),
                       QString(400, u'd'), QString(400, u'e'), QString(390, u'f')};
    QTest::newRow("budget exactly spent stops the walk")
        << QList<Interaction>{memory(uuid(1), 9, QString(399, u'a')), memory(uuid(2), 8, QString(399, u'b')),
                              memory(uuid(3), 7, QString(399, u'c')), memory(uuid(4), 6, QString(399, u'd')),
                              memory(uuid(5), 5, QString(399, u'e')), memory(uuid(6), 4, "f")}
        << QStringList{QString(399, u'a'), QString(399, u'b'), QString(399, u'c'), QString(399, u'd'),
                       QString(399, u'e')};
}

void tst_MemoryContextBuilder::memoryTexts()
{
    QFETCH(QList<Interaction>, interactions);
    QFETCH(QStringList, texts);
    QCOMPARE(MemoryContextBuilder::memoryTexts(profileWith(interactions)), texts);
}

void tst_MemoryContextBuilder::budgetIsCountedInCharacters()
{
    // Each memory is 450 thumbs with a skin tone (four UTF-16 units each): cut to 400 characters,
    // never in the middle of one.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    const QStringList texts = MemoryContextBuilder::memoryTexts(
        profileWith({memory(uuid(1), 2, thumb.repeated(450)), memory(uuid(2), 1, thumb.repeated(450))}));
    QCOMPARE(texts, (QStringList{thumb.repeated(400), thumb.repeated(400)}));
}

QTEST_GUILESS_MAIN(tst_MemoryContextBuilder)
#include "tst_MemoryContextBuilder.moc"
