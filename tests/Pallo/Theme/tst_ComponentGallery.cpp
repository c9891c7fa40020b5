/*
 * Renders two QML galleries in real windows, saves a screenshot of each per appearance, and
 * compares chosen pixels with the colours the theme reports. The windows are built once in
 * initTestCase() and reused; each data row only switches the Theme singleton's appearance and
 * grabs again. Expected colours are computed by blending translucent tokens over what lies beneath
 * them, and are compared with a tolerance of one step per channel. A pixel is addressed by an item
 * and a point inside it, so moving an item within its gallery does not break a check.
 */
#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Theme/Theme.h"
#include "Pallo/Views/CircleChooser.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include "PinnedFonts.h"
#include "SampleImages.h"

#include <QCoreApplication>
#include <QIcon>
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
    // Plain alpha blending per channel; the result is opaque. Black at alpha 128 over white gives
    // a = 128 / 255, about 0.502, and so 0.498 * 255 = 127 in each channel.
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) { return qRound(a * t + (1 - a) * b); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

// Equal within one step per channel (rounding of translucent fills).
bool near(const QColor &a, const QColor &b)
{
    // 127 against 128 passes, 127 against 129 fails. Alpha is not compared, as both sides are
    // meant to be opaque.
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
}

// Includes alpha, so a colour that was left unblended shows up in the failure text.
QString describe(const QColor &c) { return c.name(QColor::HexArgb); }

// The colour of `image` under the point (x, y) of `item`.
QColor pixelOf(const QImage &image, QQuickItem *item, qreal x, qreal y)
{
    // Scene coordinates are used directly as image coordinates, which needs a grab with one image
    // pixel per scene unit. Rounding down picks the pixel that contains the point: 28.5 lies in
    // row 28.
    const QPointF at = item->mapToScene(QPointF(x, y));
    return image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
}

// Empty when the colours are near, else what differs.
QString mismatch(const QColor &actual, const QColor &expected, const char *what)
{
    // Returns text instead of checking here, because the QVERIFY macros return without a value and
    // do not fit a function that has a result.
    return near(actual, expected) ? QString()
                                  : QStringLiteral("%1: %2, expected %3")
                                        .arg(QLatin1String(what), describe(actual), describe(expected));
}

// One flat colour, so the avatar check can sample the centre however the photo is scaled or
// cropped.
const QColor photoColour(200, 30, 40);

QByteArray photoBytes() { return pngBytes(photoColour, {60, 40}); }

// A person who is in the circle "Work" already.
struct GalleryHost : CircleChooserHost {
    QSet<QString> circleIDs() const override { return {QStringLiteral("work")}; }
    // Finishes at once and changes nothing, like the setters below, so the chooser's membership
    // stays the same across renders.
    QCoro::Task<void> addCircle(QString) override { co_return; }
    void setAddingCircle(bool) override {}
    void setSelectedID(const QString &) override {}
};

} // namespace

// Renders the key caps, a card and each banner style in dark and in light to
// <build>/tests/gallery/gallery-<scheme>.png, and the rows, bars, glyphs, avatars, flow and circle
// chooser to views-<scheme>.png, and checks the pixels that carry the tokens.
class tst_ComponentGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        pinTestFonts();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        // PALLO_TEST_DATA is a string literal from the build, joined to the path at compile time.
        m_view->setSource(QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Theme/Gallery.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(QDir().mkpath(outputFolder()));

        // The icon theme is pinned, as on a desktop without one.
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        // Fills are grabbed right after the appearance changes: no fading.
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        // The chooser has to exist before the second window, whose QML receives a pointer to it.
        m_chooser = std::make_unique<CircleChooser>(m_host, m_catalog);
        m_chooser->setQuery(QStringLiteral("o"));
        m_views = std::make_unique<QQuickView>(&m_engine, nullptr);
        // Has to come before setSource(), which creates the root object and applies these values
        // to it.
        m_views->setInitialProperties({{QStringLiteral("chooser"), QVariant::fromValue<QObject *>(m_chooser.get())},
                                       {QStringLiteral("keys"), QVariant::fromValue<QObject *>(&m_keys)},
                                       {QStringLiteral("photo"), photoBytes()}});
        m_views->setSource(QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Theme/ViewsGallery.qml")));
        QCOMPARE(m_views->status(), QQuickView::Ready);
        m_views->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_views.get()));
    }

    void cleanupTestCase()
    {
        m_view.reset();
        // Drops the QML that points to the chooser and the key router while both are still alive.
        m_views.reset();
        // The theme outlives this class, so the forced motion and appearance are undone.
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::unknown);
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
    }

    void render_data()
    {
        QTest::addColumn<SettingsStore::Appearance>("appearance");
        // The row names become part of the file names, as in gallery-dark.png.
        QTest::newRow("dark") << SettingsStore::Appearance::dark;
        QTest::newRow("light") << SettingsStore::Appearance::light;
    }

    void render()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        Theme *theme = Theme::instance();
        theme->setAppearance(appearance);
        const QImage image = grabAndSave(*m_view, QStringLiteral("gallery"));
        QVERIFY(!image.isNull());
        const auto pixel = [&image](QQuickItem *item, qreal x, qreal y) { return pixelOf(image, item, x, y); };
        // QVERIFY2 returns from the lambda, not from the test. A mismatch marks the row as failed,
        // and the checks after it still run, so one run can report several colours.
        const auto expect = [](const QColor &actual, const QColor &expected, const char *what) {
            const QString difference = mismatch(actual, expected, what);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        };

        // The card's fill, and below it the shadow: clear in the dark appearance.
        QQuickItem *card = item("card");
        // Near the right edge at half height, to read the bare fill and not the card's content.
        expect(pixel(card, card->width() - 6, card->height() / 2), theme->cardFill(), "card fill");
        const QColor below = pixel(card, card->width() / 2, card->height() + 1);
        if (theme->dark()) {
            expect(below, theme->surface(), "no shadow in the dark");
        } else {
            // The shadow's exact shade is left open; it only has to be darker than the bare
            // surface.
            QVERIFY2(below.lightness() < theme->surface().lightness(),
                     "a shadow under the card in the light");
        }

        // The key cap's edge line: a crisp darker band two pixels above its bottom.
        QQuickItem *button = item("plainButton");
        // With a height of 30 at a whole-pixel position, y = 28.5 reads row 28, the second row
        // from the bottom.
        expect(pixel(button, button->width() / 2, button->height() - 1.5),
               over(theme->keycapEdge(), theme->keycapFill()), "key cap edge line");
        // Close to the left edge and a little above the middle, to stay off the label.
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
            // Searches inside one banner, because the dots of the four banners share an object
            // name.
            for (QQuickItem *child : item(name)->findChildren<QQuickItem *>()) {
                if (child->objectName() == QLatin1String("bannerDot")) {
                    dot = child;
                }
            }
            // This check is in the test body itself, so a missing dot ends the row before the
            // pointer is used.
            QVERIFY(dot);
            expect(pixel(dot, dot->width() / 2, dot->height() / 2), over(colour, theme->cardFill()), name);
        }
    }

    // Same two appearances, so both galleries are saved under matching tags.
    void renderViews_data() { render_data(); }

    void renderViews()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        Theme *theme = Theme::instance();
        theme->setAppearance(appearance);
        const QImage image = grabAndSave(*m_views, QStringLiteral("views"));
        QVERIFY(!image.isNull());
        const auto pixel = [&image](QQuickItem *item, qreal x, qreal y) { return pixelOf(image, item, x, y); };
        const auto expect = [](const QColor &actual, const QColor &expected, const char *what) {
            const QString difference = mismatch(actual, expected, what);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        };

        QQuickItem *root = m_views->rootObject();
        // A missing item aborts the whole run: there is no item to return, and callers use the
        // pointer unchecked.
        const auto find = [root](const char *name) {
            auto *found = root->findChild<QQuickItem *>(QLatin1String(name));
            if (!found) {
                qFatal("no item %s in the views gallery", name);
            }
            return found;
        };

        QQuickItem *selected = find("selectedRow");
        // 80 from the right edge and 3 below the top, to hit the row's background between its
        // contents. The fill may be translucent, so it is blended over the surface first.
        expect(pixel(selected, selected->width() - 80, 3), over(theme->selectionFill(), theme->surface()),
               "selected row fill");
        QQuickItem *hovered = find("photoRow");
        expect(pixel(hovered, hovered->width() - 80, 3), over(theme->hoverFill(), theme->surface()),
               "hovered row fill");
        QQuickItem *photo = find("photoAvatar");
        expect(pixel(photo, photo->width() / 2, photo->height() / 2), photoColour, "photo in the avatar");
        QQuickItem *footer = find("footer");
        // y = 0 is the footer's first pixel row, where the hairline is drawn.
        expect(pixel(footer, footer->width() / 2, 0), over(theme->hairlineColor(), theme->surface()),
               "footer's top line");

        // Every symbol was found in the icon theme and drew something.
        for (QQuickItem *icon : root->findChildren<QQuickItem *>(QStringLiteral("symbolIcon"))) {
            // A hidden symbol leaves nothing in the grab to count.
            if (!icon->isVisible()) {
                continue;
            }
            // Grows the area to whole pixels: x = 10.5 with a width of 16 covers columns 10 to 26.
            // QRect's right and bottom are inclusive, hence the <= in the loops.
            const QRect area = QRectF(icon->mapToScene(QPointF(0, 0)), icon->size()).toAlignedRect();
            QSet<QRgb> colours;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    colours.insert(image.pixel(x, y));
                }
            }
            // A plain background gives one colour and a flat box on it two. A drawn glyph adds
            // blended edge pixels, so more than two shows that something was drawn.
            QVERIFY2(colours.size() > 2,
                     qPrintable(QStringLiteral("the symbol %1 drew nothing").arg(icon->property("name").toString())));
        }
    }

private:
    // Grabs `view` and writes it to <name>-<data tag>.png in the gallery; null when either fails.
    static QImage grabAndSave(QQuickView &view, const QString &name)
    {
        const QImage image = view.grabWindow();
        // "views" in the row "dark" gives views-dark.png. The tag exists only while a data row
        // runs, so this is not for use in initTestCase().
        const QString file = QDir(outputFolder())
                                 .filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(QTest::currentDataTag())));
        // Both failures become a null image, which the callers check before they read any pixel.
        if (image.isNull() || !image.save(file)) {
            return {};
        }
        qInfo("rendered %s", qPrintable(file));
        return image;
    }

    static QString outputFolder()
    {
        // Next to the test binary, so the pictures land in the build tree whatever the working
        // directory is.
        return QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    }

    // Looks up an item of the first gallery by object name, and aborts on a miss so that callers
    // need no null check.
    QQuickItem *item(const char *name) const
    {
        auto *found = m_view->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
        if (!found) {
            qFatal("no item %s in the gallery", name);
        }
        return found;
    }

    // Members are destroyed in reverse order: the engine outlives both windows, and the host and
    // catalog outlive the chooser built on them.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickView> m_view;
    GalleryHost m_host;
    // Kept in memory, so no stored tags from the machine reach the pictures; the callback answers
    // 0 for any argument.
    TagCatalog m_catalog{std::make_shared<InMemoryKeyValueStore>(), [](int) { return 0; }};
    KeyEventRouter m_keys;
    std::unique_ptr<CircleChooser> m_chooser;
    std::unique_ptr<QQuickView> m_views;
};

QTEST_MAIN(tst_ComponentGallery)
#include "tst_ComponentGallery.moc"
