#include "Pallo/Theme/Theme.h"
#include "Pallo/Views/AvatarView.h"
#include "Pallo/Views/MorphelPainter.h"
#include "SampleImages.h"

#include <QPainter>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QTest>

#include <cmath>

namespace {

// The avatar as it paints itself into an image of `logical` size at `ratio`.
QImage paintAvatar(const QString &name, const QByteArray &data, const QSizeF &logical, qreal ratio = 1)
{
    AvatarView avatar;
    avatar.setName(name);
    avatar.setImageData(data);
    avatar.setWidth(logical.width());
    avatar.setHeight(logical.height());
    QImage image((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    avatar.paint(&painter);
    return image;
}

// The figure's SVG document, rendered by Qt SVG into the same box with the same transform.
QImage paintSvg(const QString &name, const QSizeF &logical, qreal ratio = 1)
{
    const Morphel figure(name);
    QImage image((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const auto bounds = MorphelPainter::bounds(figure);
    const auto transform = bounds ? MorphelPainter::fit(*bounds, logical) : std::nullopt;
    if (!transform) {
        return image;
    }
    QSvgRenderer svg(figure.svg(Morphel::Plate::none).toUtf8());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(*transform, true);
    svg.render(&painter, QRectF(0, 0, 100, 100));
    return image;
}

struct Difference {
    double mean = 0;       // per channel, 0–255
    double farShare = 0;   // share of pixels with a channel more than 64 apart
};

Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    if (a.size() != b.size()) {
        d.mean = 255;
        d.farShare = 1;
        return d;
    }
    double sum = 0;
    qsizetype far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channels[4] = {qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                                     qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))};
            int worst = 0;
            for (int c : channels) {
                sum += c;
                worst = std::max(worst, c);
            }
            far += worst > 64 ? 1 : 0;
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.mean = sum / (pixels * 4);
    d.farShare = double(far) / pixels;
    return d;
}

int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

class tst_AvatarView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The avatar draws the renderer's own shapes: the same picture as its SVG document.
    void figureMatchesSvg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("row avatar") << QStringLiteral("Ada Lovelace") << QSizeF(36, 36) << 1.0;
        QTest::newRow("page header") << QStringLiteral("Grace Hopper") << QSizeF(64, 64) << 1.0;
        QTest::newRow("fractional scale") << QStringLiteral("Zoë Ångström") << QSizeF(40, 40) << 1.5;
        QTest::newRow("double scale") << QStringLiteral("李小龙") << QSizeF(28, 28) << 2.0;
        QTest::newRow("wider than tall") << QStringLiteral("Ada Lovelace") << QSizeF(120, 60) << 1.0;
        QTest::newRow("large") << QStringLiteral("Alan Turing") << QSizeF(256, 256) << 1.0;
    }

    void figureMatchesSvg()
    {
        QFETCH(QString, name);
        QFETCH(QSizeF, size);
        QFETCH(qreal, ratio);
        const QImage drawn = paintAvatar(name, {}, size, ratio);
        const QImage reference = paintSvg(name, size, ratio);
        QVERIFY(opaquePixels(reference) > reference.width() * reference.height() / 10);
        const Difference d = compare(drawn, reference);
        qInfo("mean difference %.3f, far pixels %.4f", d.mean, d.farShare);
        QVERIFY2(d.mean < 2.0 && d.farShare < 0.01,
                 qPrintable(QStringLiteral("mean %1, far %2").arg(d.mean).arg(d.farShare)));
    }

    // Fitted with the aspect kept and centred, 5 % of the smaller side as margin.
    void fit_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QSizeF>("canvas");
        QTest::addColumn<QRectF>("expected"); // where the bounds land; null when nothing is drawn
        QTest::newRow("square") << QRectF(0, 0, 100, 100) << QSizeF(40, 40) << QRectF(2, 2, 36, 36);
        QTest::newRow("wider canvas: height decides, centred across")
            << QRectF(0, 0, 100, 100) << QSizeF(200, 100) << QRectF(55, 5, 90, 90);
        QTest::newRow("offset bounds") << QRectF(20, 10, 50, 50) << QSizeF(100, 100) << QRectF(5, 5, 90, 90);
        QTest::newRow("no width") << QRectF(10, 10, 0, 50) << QSizeF(40, 40) << QRectF();
        QTest::newRow("no height") << QRectF(10, 10, 50, 0) << QSizeF(40, 40) << QRectF();
    }

    void fit()
    {
        QFETCH(QRectF, bounds);
        QFETCH(QSizeF, canvas);
        QFETCH(QRectF, expected);
        const std::optional<QTransform> transform = MorphelPainter::fit(bounds, canvas);
        QCOMPARE(transform.has_value(), !expected.isNull());
        if (transform) {
            const QRectF mapped = transform->mapRect(bounds);
            QVERIFY2(qAbs(mapped.left() - expected.left()) < 1e-9 && qAbs(mapped.top() - expected.top()) < 1e-9
                         && qAbs(mapped.width() - expected.width()) < 1e-9,
                     qPrintable(QStringLiteral("%1 %2 %3 %4").arg(mapped.left()).arg(mapped.top()).arg(mapped.width()).arg(mapped.height())));
        }
    }

    // A horizontal or vertical segment before any point measures from 0.
    void missingPointIsZero()
    {
        const QPainterPath path = MorphelPainter::path({Morphel::Segment::horizontal(10), Morphel::Segment::vertical(20),
                                                        Morphel::Segment::close()});
        QCOMPARE(path.elementAt(0).x, 0.0);
        QCOMPARE(path.elementAt(1).x, 10.0);
        QCOMPARE(path.elementAt(1).y, 0.0);
        QCOMPARE(path.elementAt(2).x, 10.0);
        QCOMPARE(path.elementAt(2).y, 20.0);
    }

    // A photo that decodes wins over the figure: it fills the circle, and nothing is drawn outside.
    // One larger than the circle is decoded at the circle's size and still covers it.
    void photoWins_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("small, wide") << QSize(12, 8) << 1.0;
        QTest::newRow("large, wide") << QSize(400, 240) << 1.0;
        QTest::newRow("large, tall, ratio 2") << QSize(240, 400) << 2.0;
    }
    void photoWins()
    {
        QFETCH(QSize, photo);
        QFETCH(qreal, ratio);
        const QImage image =
            paintAvatar(QStringLiteral("Ada Lovelace"), pngBytes(QColor(200, 30, 40), photo), {40, 40}, ratio);
        const auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        QCOMPARE(at(20, 20), QColor(200, 30, 40));
        QCOMPARE(at(1, 1).alpha(), 0);
        // The photo covers the circle top to bottom and side to side.
        QCOMPARE(at(20, 3), QColor(200, 30, 40));
        QCOMPARE(at(3, 20), QColor(200, 30, 40));
    }

    // Data that is no image shows exactly the figure, as no data does.
    void undecodableFallsBack_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not an image");
        QTest::newRow("truncated png") << pngBytes(Qt::red, {8, 8}).left(20);
    }

    void undecodableFallsBack()
    {
        QFETCH(QByteArray, data);
        AvatarView avatar;
        avatar.setImageData(data);
        QVERIFY(!avatar.showsPhoto());
        QCOMPARE(paintAvatar(QStringLiteral("Ada"), data, {36, 36}), paintAvatar(QStringLiteral("Ada"), {}, {36, 36}));
    }

    // A figure is drawn once per name and size; redraws come from the cache.
    void figuresAreCached()
    {
        FigureCache &cache = FigureCache::instance();
        cache.clear();
        const qsizetype before = cache.drawn();
        const QImage first = paintAvatar(QStringLiteral("Cached Person"), {}, {36, 36});
        const QImage again = paintAvatar(QStringLiteral("Cached Person"), {}, {36, 36});
        QCOMPARE(cache.drawn(), before + 1);
        QCOMPARE(first, again);
        paintAvatar(QStringLiteral("Cached Person"), {}, {64, 64});
        QCOMPARE(cache.drawn(), before + 2);
    }

    // The least recently used figure leaves a full cache first.
    void cacheIsBounded()
    {
        FigureCache cache(2);
        cache.figure(QStringLiteral("a"), {10, 10}, 1);
        cache.figure(QStringLiteral("b"), {10, 10}, 1);
        cache.figure(QStringLiteral("a"), {10, 10}, 1);
        cache.figure(QStringLiteral("c"), {10, 10}, 1); // evicts b
        QCOMPARE(cache.count(), 2);
        const qsizetype drawn = cache.drawn();
        cache.figure(QStringLiteral("a"), {10, 10}, 1);
        QCOMPARE(cache.drawn(), drawn);
        cache.figure(QStringLiteral("b"), {10, 10}, 1);
        QCOMPARE(cache.drawn(), drawn + 1);
    }

    // In the dark appearance a figure whose body would hardly show on the panel stands on its
    // own pale plate, a circle filling the avatar; a figure that shows there, and every figure in
    // the light appearance, stands on nothing.
    void darkFiguresStandOnTheirPlate_data()
    {
        QTest::addColumn<bool>("darkBody");
        QTest::addColumn<bool>("darkAppearance");
        QTest::addColumn<bool>("plated");
        QTest::newRow("dark body, dark appearance") << true << true << true;
        QTest::newRow("dark body, light appearance") << true << false << false;
        QTest::newRow("light body, dark appearance") << false << true << false;
    }

    void darkFiguresStandOnTheirPlate()
    {
        QFETCH(bool, darkBody);
        QFETCH(bool, darkAppearance);
        QFETCH(bool, plated);
        // The first of a run of names whose figure's body is dark (or light): its relative
        // luminance, from the sRGB channels.
        const auto luminance = [](const Morphel::RGB &c) {
            const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
        };
        QString name;
        for (int i = 0; i < 1000 && name.isEmpty(); ++i) {
            const QString candidate = QStringLiteral("Person %1").arg(i);
            const double body = luminance(Morphel(candidate).head);
            if (darkBody ? body < 0.06 : body > 0.5) {
                name = candidate;
            }
        }
        QVERIFY(!name.isEmpty());
        Theme::instance()->setAppearance(darkAppearance ? SettingsStore::Appearance::dark
                                                        : SettingsStore::Appearance::light);
        const auto restore = qScopeGuard([] { Theme::instance()->setAppearance(SettingsStore::Appearance::system); });
        const QImage image = paintAvatar(name, {}, QSizeF(64, 64));
        // Inside the circle, in the figure's margin: the middle of the top edge, a pixel down.
        const QColor margin = image.pixelColor(32, 1);
        if (plated) {
            const Morphel::RGB plate = Morphel(name).plate;
            QCOMPARE(margin.name(), QColor::fromRgbF(float(plate.red), float(plate.green), float(plate.blue)).name());
        } else {
            QCOMPARE(margin.alpha(), 0);
        }
    }

    // A size of 0 draws nothing.
    void zeroSizeDrawsNothing()
    {
        QVERIFY(FigureCache::instance().figure(QStringLiteral("Ada"), {0, 0}, 1).isNull());
    }
};

QTEST_MAIN(tst_AvatarView)
#include "tst_AvatarView.moc"
