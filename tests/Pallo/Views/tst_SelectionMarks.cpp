#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Theme/Theme.h"
#include "PalloCore/AI/ProposalBuilder.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "MarkContrast.h"
#include "SamplePeople.h"
#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <memory>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

Q_DECLARE_METATYPE(SettingsStore::Appearance)

namespace {

const QString kAnn = QStringLiteral("ann");

// The item named `name` under `root` that tells assistive technology it is selected; else null.
QQuickItem *selectedNamed(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->isVisible() && child->objectName() == name) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(child);
            if (iface && iface->state().selected) {
                return child;
            }
        }
        if (QQuickItem *found = selectedNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QImage drawn(QQuickWindow *window) { return window->grabWindow().convertToFormat(QImage::Format_RGB32); }


} // namespace

// The keyboard's selection on every screen that marks it, reached by the screen's own keys as the
// user reaches it, in both appearances and under increased contrast: the mark of the selected item
// stands at least 3:1 against what is drawn there while the selection is on its neighbours, by the
// pixels drawn.
class TestSelectionMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Items tell assistive technology they are selected only while it listens.
        QAccessible::setActive(true);
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        m_env = AppEnvironment::makeInMemory(QStringLiteral("selection-marks"),
                                             {namedPerson(kAnn, QStringLiteral("Ann"), QStringLiteral("Lee")),
                                              namedPerson(QStringLiteral("anna"), QStringLiteral("Anna"), QStringLiteral("Berg")),
                                              namedPerson(QStringLiteral("andy"), QStringLiteral("Andy"), QStringLiteral("Moss")),
                                              namedPerson(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Stone"))});
        m_env->settings().setAiEnabled(true);
        syncWait(m_env->start());
        // One entry logged automatically: the timeline row itself is the stop.
        syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &record) {
            record.interactions.append(Interaction(QUuid::createUuid(),
                                                   QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc()),
                                                   Interaction::Kind::message, QStringLiteral("Messaged about the trip"),
                                                   Interaction::Source::auto_()));
        }));
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())}});
        // Tall enough that nothing scrolls while the selection moves.
        m_view->resize(680, 900);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        m_env->keys().setTargetWindow(m_view.get());
        m_env->keys().install();
    }

    void cleanupTestCase()
    {
        m_env->keys().uninstall();
        m_view.reset();
        m_env.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopContrast(DesktopSettings::Contrast::unknown);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void markStandsOut_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("item"); // the objectName of the selectable item
        QTest::addColumn<SettingsStore::Appearance>("appearance");
        QTest::addColumn<bool>("highContrast");
        const char *const items[][2] = {
            {"person-button", "stripAction"}, {"star", "starButton"},   {"add-to-circle", "addTag"},
            {"timeline-row", "timelineEntry"}, {"review-row", "proposalRow"}, {"search-row", "searchRow"},
            {"palette-row", "paletteRow"},
        };
        for (const auto &item : items) {
            for (const bool high : {false, true}) {
                for (const auto appearance : {SettingsStore::Appearance::light, SettingsStore::Appearance::dark}) {
                    QTest::addRow("%s-%s%s", item[0], appearance == SettingsStore::Appearance::dark ? "dark" : "light",
                                  high ? "-contrast" : "")
                        << QString::fromLatin1(item[0]) << QString::fromLatin1(item[1]) << appearance << high;
                }
            }
        }
    }

    void markStandsOut()
    {
        QFETCH(QString, screen);
        QFETCH(QString, item);
        QFETCH(SettingsStore::Appearance, appearance);
        QFETCH(bool, highContrast);
        Theme::instance()->setAppearance(appearance);
        Theme::instance()->setDesktopContrast(highContrast ? DesktopSettings::Contrast::high
                                                           : DesktopSettings::Contrast::unknown);
        ScreenDrawing::QmlWarnings warnings;
        QQuickWindow *window = m_view.get();
        QVERIFY(open(screen));

        // Down until the item has the selection; the drawing before the last press shows it on the
        // item before, the drawing after the next press on the item after.
        QImage before;
        QRect box;
        for (int i = 0; i < 30 && box.isNull(); ++i) {
            before = drawn(window);
            QTest::keyClick(window, Qt::Key_Down);
            box = selectedBox(item);
        }
        QVERIFY2(!box.isNull(), qPrintable(item));
        const QImage marked = drawn(window);
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY(selectedBox(item) != box);
        const QImage after = drawn(window);
        // Back on it, it stands where it stood: nothing scrolled meanwhile.
        QTest::keyClick(window, Qt::Key_Up);
        QTRY_COMPARE(selectedBox(item), box);

        // The mark may reach a little beyond the item (a timeline entry's), and must cover at least
        // a line across it.
        const int reach = int(std::ceil(Theme::instance()->profile().buttonShift)) + 1;
        const double ratio = MarkContrast::markContrast(marked, before, after, box.adjusted(-reach, -reach, reach, reach),
                                                        box.width());
        ScreenDrawing::save(marked, QStringLiteral("SelectionMark"),
                            screen + (highContrast ? QStringLiteral("-contrast") : QString()));
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: the selection mark stands %2:1").arg(screen).arg(ratio, 0, 'f', 2)));
        QCOMPARE(warnings.messages, QStringList());
    }

private:
    // Where the selected item named `name` lies in the window; null when none is selected.
    QRect selectedBox(const QString &name) const
    {
        QQuickItem *item = selectedNamed(m_view->contentItem(), name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() : QRect();
    }

    // The panel on the screen of the row `screen`, with its first item selected, or on the search
    // screen with people listed.
    bool open(const QString &screen)
    {
        AppRouter &router = m_env->router();
        router.reset();
        if (screen == QLatin1String("review-row")) {
            ExtractedProfile extracted;
            extracted.company = QStringLiteral("Beta Robotics");
            extracted.jobTitle = QStringLiteral("Staff engineer");
            extracted.tags = {QStringLiteral("Climbing")};
            router.push(Route::review(ProposalBuilder::fromExtraction(
                extracted, *m_env->sync().profile(kAnn), Interaction::Source::ai(QStringLiteral("claude-sonnet")), true)));
            return true;
        }
        if (screen.endsWith(QLatin1String("-row")) && screen != QLatin1String("timeline-row")) {
            // The search screen keeps its query: cleared as the user clears it, then "an" typed.
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(m_view.get(), Qt::Key_Backspace);
            }
            for (const char key : {'a', 'n'}) {
                QTest::keyClick(m_view.get(), key);
            }
            if (!QTest::qWaitFor([this] { return selectedNamed(m_view->contentItem(), QStringLiteral("searchRow")); })) {
                return false;
            }
            if (screen == QLatin1String("palette-row")) {
                QTest::keyClick(m_view.get(), Qt::Key_K, Qt::ControlModifier);
                return QTest::qWaitFor([this] { return selectedNamed(m_view->contentItem(), QStringLiteral("paletteRow")); });
            }
            return true;
        }
        router.push(Route::profile(kAnn));
        return true;
    }

    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(TestSelectionMarks)
#include "tst_SelectionMarks.moc"
