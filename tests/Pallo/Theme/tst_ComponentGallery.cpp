#include "Pallo/Theme/Theme.h"

#include "PinnedFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cmath>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

// `top` drawn over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) { return qRound(a * t + (1 - a) * b); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

// Equal within one step per channel (rounding of translucent fills).
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
}

QString describe(const QColor &c) { return c.name(QColor::HexArgb); }

} // namespace

// Renders the key caps, a card and each banner style in dark and in light to
// <build>/tests/gallery/gallery-<scheme>.png, and checks the pixels that carry the tokens.
class tst_ComponentGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        pinTestFonts();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setSource(QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Theme/Gallery.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(QDir().mkpath(outputFolder()));
    }

    void cleanupTestCase()
    {
        m_view.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
    }

    void render_data()
    {
        QTest::addColumn<SettingsStore::Appearance>("appearance");
        QTest::newRow("dark") << SettingsStore::Appearance::dark;
        QTest::newRow("light") << SettingsStore::Appearance::light;
    }

    void render()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        Theme *theme = Theme::instance();
        theme->setAppearance(appearance);
        const QImage image = m_view->grabWindow();
        QVERIFY(!image.isNull());
        const QString file =
            QDir(outputFolder())
                .filePath(QStringLiteral("gallery-%1.png").arg(QLatin1String(QTest::currentDataTag())));
        QVERIFY(image.save(file));
        qInfo("rendered %s", qPrintable(file));

        const auto pixel = [&](QQuickItem *item, qreal x, qreal y) {
            const QPointF at = item->mapToScene(QPointF(x, y));
            return image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
        };
        const auto expect = [](const QColor &actual, const QColor &expected, const char *what) {
            QVERIFY2(near(actual, expected),
                     qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(QLatin1String(what), describe(actual), describe(expected))));
        };

        // The card's fill, and below it the shadow: clear in the dark appearance.
        QQuickItem *card = item("card");
        expect(pixel(card, card->width() - 6, card->height() / 2), theme->cardFill(), "card fill");
        const QColor below = pixel(card, card->width() / 2, card->height() + 1);
        if (theme->dark()) {
            expect(below, theme->surface(), "no shadow in the dark");
        } else {
            QVERIFY2(below.lightness() < theme->surface().lightness(),
                     "a shadow under the card in the light");
        }

        // The key cap's edge line: a crisp darker band two pixels above its bottom.
        QQuickItem *button = item("plainButton");
        expect(pixel(button, button->width() / 2, button->height() - 1.5),
               over(theme->keycapEdge(), theme->keycapFill()), "key cap edge line");
        expect(pixel(button, 2, button->height() / 2 - 6), theme->keycapFill(), "key cap fill");

        // Each banner's status dot, on the card fill.
        const QList<std::pair<const char *, QColor>> dots{
            {"infoBanner", theme->textSecondary()},
            {"successBanner", theme->success()},
            {"warningBanner", theme->warning()},
            {"errorBanner", theme->danger()},
        };
        for (const auto &[name, colour] : dots) {
            QQuickItem *dot = nullptr;
            for (QQuickItem *child : item(name)->findChildren<QQuickItem *>()) {
                if (child->objectName() == QLatin1String("bannerDot")) {
                    dot = child;
                }
            }
            QVERIFY(dot);
            expect(pixel(dot, dot->width() / 2, dot->height() / 2), over(colour, theme->cardFill()), name);
        }
    }

private:
    static QString outputFolder()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    }

    QQuickItem *item(const char *name) const
    {
        auto *found = m_view->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
        if (!found) {
            qFatal("no item %s in the gallery", name);
        }
        return found;
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(tst_ComponentGallery)
#include "tst_ComponentGallery.moc"
