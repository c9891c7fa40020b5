#include "PalloCore/Moments/MomentDiscovery.h"

#include "MomentFixture.h"

#include <QCryptographicHash>
#include <QTest>

namespace {
QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
} // namespace

// Moment identities: the length-prefixed digest, the forms an occurrence and its series are known
// by, and the raw values of the calendar permission and the moment status.
class TestMomentIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hashOfPrefixedParts_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QByteArray>("hashedText");
        QTest::newRow("no parts") << QStringList() << QByteArray();
        QTest::newRow("example") << QStringList{"local-v1", "A", "B", "single"} << QByteArray("8:local-v11:A1:B6:single");
        QTest::newRow("empty part") << QStringList{"a", ""} << QByteArray("1:a0:");
        QTest::newRow("byte count, not characters") << QStringList{QStringLiteral("\u00e9")}
                                                    << QByteArray("2:\xc3\xa9");
    }
    void hashOfPrefixedParts()
    {
        QFETCH(QStringList, parts);
        QFETCH(QByteArray, hashedText);
        const QString hash = momentIdentityHash(parts);
        QCOMPARE(hash, sha256Hex(hashedText));
        QCOMPARE(hash.size(), 64);
        QCOMPARE(hash, hash.toLower());
    }

    void partBoundariesChangeTheHash()
    {
        QVERIFY(momentIdentityHash({"a", ""}) != momentIdentityHash({"", "a"}));
        QVERIFY(momentIdentityHash({"ab", "c"}) != momentIdentityHash({"a", "bc"}));
    }

    void identityForms()
    {
        CalendarEventSnapshot both = meeting(QStringLiteral("uid-1"));
        both.localID = QStringLiteral("local-1");
        const auto ids = MomentDiscovery::identity(both);
        QVERIFY(ids);
        const QString external = momentIdentityHash({"external-v1", "account", "uid-1", "single"});
        const QString local = momentIdentityHash({"local-v1", "account", "local-1", "single"});
        QCOMPARE(ids->id, external);
        QCOMPARE(ids->aliases, (QSet<QString>{external, local}));
        QVERIFY(!ids->seriesHash);
        QVERIFY(ids->seriesAliases.isEmpty());

        CalendarEventSnapshot localOnly = both;
        localOnly.externalID.clear();
        QCOMPARE(MomentDiscovery::identity(localOnly)->id, local);
        QCOMPARE(MomentDiscovery::identity(localOnly)->aliases, QSet<QString>{local});

        CalendarEventSnapshot none = localOnly;
        none.localID.clear();
        QVERIFY(!MomentDiscovery::identity(none));

        // The calendar is not part of the identity: moving the event keeps it.
        CalendarEventSnapshot moved = both;
        moved.calendarID = QStringLiteral("home");
        QCOMPARE(MomentDiscovery::identity(moved)->aliases, ids->aliases);
    }

    void occurrencesOfASeries()
    {
        const QDateTime first = fixedNow().addDays(-7);
        const QDateTime second = fixedNow().addSecs(-7200);
        const auto a = MomentDiscovery::identity(weekly(QStringLiteral("weekly"), first));
        const auto b = MomentDiscovery::identity(weekly(QStringLiteral("weekly"), second));
        QVERIFY(a->id != b->id);
        QCOMPARE(a->seriesHash, b->seriesHash);
        QCOMPARE(*a->seriesHash, momentIdentityHash({"series-v1", "account", "weekly"}));
        QCOMPARE(a->id, momentIdentityHash({"external-v1", "account", "weekly",
                                            QString::number(first.toSecsSinceEpoch()) + QStringLiteral(".0")}));

        // Without an occurrence date the start names it.
        CalendarEventSnapshot noOccurrence = weekly(QStringLiteral("weekly"), second);
        noOccurrence.occurrence.reset();
        QCOMPARE(MomentDiscovery::identity(noOccurrence)->id, b->id);

        CalendarEventSnapshot fractional = weekly(QStringLiteral("weekly"), second.addMSecs(250));
        QCOMPARE(MomentDiscovery::identity(fractional)->id,
                 momentIdentityHash({"external-v1", "account", "weekly",
                                     QString::number(second.toSecsSinceEpoch()) + QStringLiteral(".25")}));
    }

    void candidateAddsItsOwnKeys()
    {
        const MomentCandidate c(QStringLiteral("id"), {QStringLiteral("other")}, {}, {}, {}, {}, {}, {}, {},
                                QStringLiteral("series"), {});
        QCOMPARE(c.aliases, (QSet<QString>{"id", "other"}));
        QCOMPARE(c.seriesAliases, QSet<QString>{"series"});
        QCOMPARE(c.status, MomentStatus::pending);
    }

    void rawValues()
    {
        QCOMPARE(calendarAccessFromRawValue(QStringLiteral("writeOnly")), CalendarAccess::writeOnly);
        QCOMPARE(calendarAccessFromRawValue(QStringLiteral("fullaccess")), std::nullopt);
        QCOMPARE(calendarAccessFromRawValue(QStringLiteral("full")), std::nullopt);
        for (CalendarAccess access : {CalendarAccess::notDetermined, CalendarAccess::denied,
                                      CalendarAccess::restricted, CalendarAccess::writeOnly,
                                      CalendarAccess::fullAccess})
            QCOMPARE(calendarAccessFromRawValue(rawValue(access)), access);
        QCOMPARE(momentStatusFromRawValue(QStringLiteral("dismissed")), MomentStatus::dismissed);
        QCOMPARE(momentStatusFromRawValue(QStringLiteral("Saved")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestMomentIdentity)
#include "tst_MomentIdentity.moc"
