#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Theme/Theme.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloPlatform/DesktopSettings/DesktopSettings.h"

#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// How many device pixels from `from`, stepping by `step`, differ from the colour just past them
// (what the line is drawn on).
int lineThickness(const QImage &image, QPoint from, QPoint step)
{
    int count = 0;
    QPoint at = from;
    while (count < 8 && image.rect().contains(at + step)) {
        at += step;
        ++count;
    }
    const QColor ground = image.pixelColor(at);
    int thickness = 0;
    for (QPoint p = from; thickness < 8 && !near(image.pixelColor(p), ground); p += step) {
        ++thickness;
    }
    return thickness;
}

} // namespace

// The panel at scale 2 (the test runs with QT_SCALE_FACTOR=2): its border and the separators of
// its screens are equally thick, one logical pixel as two device pixels, so neither fades
// into the fill on a scaled screen.
class tst_PanelLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void borderAndSeparatorsAtScaleTwo_data() { ScreenDrawing::addStateRows({"lines-scale2"}); }

    void borderAndSeparatorsAtScaleTwo()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        const auto env = AppEnvironment::makeInMemory(QStringLiteral("test"), {});
        syncWait(env->start());
        QQmlEngine engine;
        QQuickView view(&engine, nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(env.get())}});
        view.resize(640, 480);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = ScreenDrawing::draw(view, QStringLiteral("RootView"), state);
        QCOMPARE(view.effectiveDevicePixelRatio(), 2.0);
        QCOMPARE(image.width(), 1280); // device pixels

        // The border, across the left edge half-way down.
        const int border = lineThickness(image, QPoint(0, image.height() / 2), QPoint(1, 0));
        QCOMPARE(border, 2);

        // The search screen's separator under the query field, across it from above.
        QQuickItem *line = nullptr;
        for (QQuickItem *item : view.rootObject()->findChildren<QQuickItem *>()) {
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("Hairline")) &&
                item->isVisible() && item->width() > 100) {
                line = item;
                break;
            }
        }
        QVERIFY(line);
        const QPointF middle = line->mapToScene(QPointF(line->width() / 2, line->height() / 2));
        const QPoint inside(int(middle.x() * 2), int(middle.y() * 2));
        int top = inside.y();
        while (top > 0 && !near(image.pixelColor(inside.x(), top - 1), image.pixelColor(inside.x(), top - 6))) {
            --top;
        }
        const int separator = lineThickness(image, QPoint(inside.x(), top), QPoint(0, 1));
        QCOMPARE(separator, border);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    ScreenDrawing::prepare();
    // Drawn at rest: a screen arriving would still be fading in.
    Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
    tst_PanelLines test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_PanelLines.moc"
