#include "Pallo/Theme/Symbols.h"
#include "Pallo/Views/SymbolIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTest>

#include <algorithm>

// The symbol table against the pinned icon theme: every symbol the screens name has an icon, and
// it is drawn in the colour asked for.
class tst_Symbols : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        Symbols::ensureFallbackTheme();
        QCOMPARE(QIcon::fallbackThemeName(), QStringLiteral("Adwaita"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }

    void everySymbolHasAnIcon()
    {
        const QList<QString> names = Symbols::names();
        QVERIFY(names.size() > 30);
        for (const QString &name : names) {
            const QString icon = Symbols::iconName(name);
            QVERIFY2(icon.endsWith(QLatin1String("-symbolic")), qPrintable(name));
            QVERIFY2(QIcon::hasThemeIcon(icon), qPrintable(QStringLiteral("%1 → %2").arg(name, icon)));
        }
        QCOMPARE(Symbols::iconName(QStringLiteral("no.such.symbol")), QString());
    }

    // Recoloured: every pixel the icon covers takes the colour; the rest stays clear.
    void drawnInTheTint()
    {
        const QColor tint(49, 93, 203);
        const QImage image = SymbolIcon::render(QStringLiteral("phone"), QSize(28, 28), tint);
        QCOMPARE(image.size(), QSize(28, 28));
        int covered = 0;
        int clear = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                if (c.alpha() == 255) {
                    ++covered;
                    QCOMPARE(c.rgb(), tint.rgb());
                } else if (c.alpha() == 0) {
                    ++clear;
                }
            }
        }
        QVERIFY(covered > 20);
        QVERIFY(clear > 20);
        QVERIFY(SymbolIcon::render(QStringLiteral("no.such.symbol"), QSize(28, 28), tint).isNull());
    }

    // A symbol the theme draws faint as a whole (the unstarred star) is drawn in the full colour
    // asked for, like every other: its strongest pixels take the colour itself.
    void faintIconsTakeTheFullColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unstarred") << QStringLiteral("star");
        QTest::newRow("starred") << QStringLiteral("star.fill");
    }

    void faintIconsTakeTheFullColour()
    {
        QFETCH(QString, name);
        const QColor tint(255, 255, 255, 163); // the dark appearance's secondary text
        const QImage image = SymbolIcon::render(name, QSize(14, 14), tint);
        QVERIFY(!image.isNull());
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
            }
        }
        QVERIFY2(qAbs(strongest - tint.alpha()) <= 1, qPrintable(QString::number(strongest)));
    }
};

QTEST_MAIN(tst_Symbols)
#include "tst_Symbols.moc"
