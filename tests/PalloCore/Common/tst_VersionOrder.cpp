#include "PalloCore/Common/VersionOrder.h"

#include <QTest>

Q_DECLARE_METATYPE(VersionOrder)

class tst_VersionOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compares_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<VersionOrder>("order");
        const auto row = [](const char *name, const char *a, const char *b, VersionOrder order) {
            QTest::newRow(name) << QString::fromUtf8(a) << QString::fromUtf8(b) << order;
        };
        row("equal texts", "1.2.3", "1.2.3", VersionOrder::same);
        row("1.10 after 1.9", "1.10", "1.9", VersionOrder::descending);
        row("1.9 before 1.10", "1.9", "1.10", VersionOrder::ascending);
        row("missing parts are zero", "1.0", "1", VersionOrder::same);
        row("a missing part below one", "1", "1.0.1", VersionOrder::ascending);
        row("leading zeros", "01.002", "1.2", VersionOrder::same);
        row("signs are integers", "+1", "-1", VersionOrder::descending);
        row("letters compare as text", "1.0a", "1.0b", VersionOrder::ascending);
        row("text against a number", "1.0", "1.rc", VersionOrder::ascending);
        row("empty parts kept", "1..2", "1.0.2", VersionOrder::ascending);
        row("beyond 64 bits is text", "9223372036854775808", "10", VersionOrder::descending);
        row("the largest integer", "9223372036854775807", "9223372036854775806", VersionOrder::descending);
        row("first difference decides", "2.0", "1.99.99", VersionOrder::descending);
    }
    void compares()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(VersionOrder, order);
        QCOMPARE(compareVersions(a, b), order);
    }
};

QTEST_GUILESS_MAIN(tst_VersionOrder)
#include "tst_VersionOrder.moc"
