#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Settings/SettingsWindow.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Theme/Theme.h"
#include "Pallo/Views/FileChooser.h"
#include "Pallo/Views/FocusMark.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentCandidate.h"

#include "MarkContrast.h"
#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QAccessible>
#include <QFileDialog>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

Q_DECLARE_METATYPE(SettingsStore::Appearance)

namespace {

const QString kAnn = QStringLiteral("local:ann");

using MarkContrast::markContrast;

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The control that the keyboard focus in `window` is on when it is the one called `name` (its
// objectName, or its accessible name), the focus item itself or one of its ancestors; else null.
QQuickItem *focusedControl(QQuickWindow *window, const QString &name)
{
    QQuickItem *focus = window->activeFocusItem();
    if (focus && accessibleName(focus) == name) {
        return focus;
    }
    for (QQuickItem *item = focus; item; item = item->parentItem()) {
        if (item->objectName() == name) {
            return item;
        }
    }
    return nullptr;
}

// Presses Tab until the control `name` has the keyboard; its drawing before the last press goes
// to `before`. Null when Tab never reaches it.
QQuickItem *tabTo(QQuickWindow *window, const QString &name, QImage *before = nullptr)
{
    for (int i = 0; i < 40; ++i) {
        if (before) {
            *before = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        }
        QTest::keyClick(window, Qt::Key_Tab);
        if (QQuickItem *control = focusedControl(window, name)) {
            return control;
        }
    }
    return nullptr;
}

// The part of `control` that carries its mark: the control, or the member that a group taking the
// keyboard as one stop marks (its chosen chip).
QQuickItem *markedPart(QQuickItem *control)
{
    const QList<QQuickItem *> members = control->childItems();
    const auto marked = std::find_if(members.begin(), members.end(), [](QQuickItem *member) {
        return member->property("showsFocusRing").toBool();
    });
    return marked != members.end() ? *marked : control;
}

// Where `item` lies in its window.
QRect sceneBox(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect(); }

} // namespace

// Every kind of focus mark, reached by Tab as the user reaches it, in both appearances, under
// increased contrast and in both faces: each stands at least 3:1 against what it is drawn over,
// by the pixels drawn. The ring of a button stays while keys work it.
class TestFocusMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Controls give assistive technology their names only while it listens.
        QAccessible::setActive(true);
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        Person ann;
        ann.id = kAnn;
        ann.givenName = QStringLiteral("Ann");
        ann.familyName = QStringLiteral("Lee");
        m_env = AppEnvironment::makeInMemory(QStringLiteral("focus-marks"), {ann});
        syncWait(m_env->start());
        m_env->settings().setAiProvider(AIProviderID::onDevice);
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())}});
        m_view->resize(680, 560);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_settings = std::make_unique<SettingsWindow>(*m_env, m_engine, nullptr, nullptr);
        QVERIFY(m_settings->create());
    }

    void cleanupTestCase()
    {
        m_settings.reset();
        m_view.reset();
        m_env.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void init() { ScreenDrawing::useRowFace(); }

    void cleanup() { Theme::instance()->setDesktopContrast(DesktopSettings::Contrast::unknown); }

    void markStandsOut_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pane"); // a settings pane; -1: a form in the panel
        QTest::addColumn<SettingsStore::Appearance>("appearance");
        QTest::addColumn<bool>("highContrast");
        struct Control {
            const char *control;
            const char *name;
            int pane;
        };
        const Control controls[] = {
            {"text-field", "titleField", -1},        // the link form
            {"chip", "kindChips", -1},               // the link form
            {"text-area", "whatHappened", -1},       // the log form
            {"date-part", "datePartMonth", -1},      // the log form
            {"panel-button", "addBirthday", -1},     // the contact form
            {"quiet-action", "logOnlyAction", -1},   // a moment
            {"button", "Import…", 4},                // Data
            {"switch", "Log interactions automatically", 2}, // Actions
            {"drop-down", "Primary action", 2},      // Actions
            {"settings-field", "baseURLField", 3},   // AI
            {"disclosure", "Acknowledgements", 5},   // About
        };
        for (const char *face : {"", "-dejavu"}) {
            for (const Control &c : controls) {
                for (const bool high : {false, true}) {
                    for (const auto appearance : {SettingsStore::Appearance::light, SettingsStore::Appearance::dark}) {
                        QTest::addRow("%s-%s%s%s", c.control,
                                      appearance == SettingsStore::Appearance::dark ? "dark" : "light",
                                      high ? "-contrast" : "", face)
                            << QString::fromLatin1(c.control) << QString::fromUtf8(c.name) << c.pane << appearance << high;
                    }
                }
            }
        }
    }

    void markStandsOut()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, pane);
        QFETCH(SettingsStore::Appearance, appearance);
        QFETCH(bool, highContrast);
        Theme::instance()->setAppearance(appearance);
        Theme::instance()->setDesktopContrast(highContrast ? DesktopSettings::Contrast::high
                                                           : DesktopSettings::Contrast::unknown);
        ScreenDrawing::QmlWarnings warnings;
        QQuickWindow *window = pane < 0 ? showForm(name) : showPane(pane);
        QVERIFY(window);

        QImage before;
        QQuickItem *stop = tabTo(window, name, &before);
        QVERIFY2(stop, qPrintable(name));
        QQuickItem *item = markedPart(stop);
        const QRect box = sceneBox(item);
        const QImage focused = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(!focusedControl(window, name));
        const QImage after = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        // The three drawings show the control in one place.
        QCOMPARE(sceneBox(item), box);

        // The mark may lie outside the control, as far as a ring reaches, and must cover at least
        // a line across the control.
        const int reach = int(std::ceil(Theme::instance()->keycap().focusOutset + Theme::instance()->keycap().focusRingWidth)) + 1;
        const double ratio = markContrast(focused, before, after, box.adjusted(-reach, -reach, reach, reach), box.width());
        ScreenDrawing::save(focused.copy(box.adjusted(-3 * reach, -3 * reach, 3 * reach, 3 * reach)),
                            QStringLiteral("FocusMark"), control + (highContrast ? QStringLiteral("-contrast") : QString()));
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: the focus mark stands %2:1").arg(name).arg(ratio, 0, 'f', 2)));
        QCOMPARE(warnings.messages, QStringList());
    }

    // The ring stays on a control while keys work it: Space on a disclosure opens it; Space on
    // Import… opens the file dialog, Escape closes it and the window is active again. Either way
    // the keyboard stays on the control and its ring is drawn as before.
    void ringStaysWhileKeysWork_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pane");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("space") << QStringLiteral("Acknowledgements") << 5 << false;
        QTest::newRow("file dialog") << QStringLiteral("Import…") << 4 << true;
    }

    void ringStaysWhileKeysWork()
    {
        QFETCH(QString, name);
        QFETCH(int, pane);
        QFETCH(bool, dialog);
        QQuickWindow *window = showPane(pane);
        QVERIFY(window);
        QQuickItem *item = tabTo(window, name);
        QVERIFY(item);
        const QRect box = sceneBox(item);
        const QImage ringed = window->grabWindow().convertToFormat(QImage::Format_RGB32);

        QTest::keyClick(window, Qt::Key_Space);
        if (dialog) {
            auto *chooser = window->findChild<FileChooser *>(QStringLiteral("importDialog"));
            QVERIFY(chooser);
            QTRY_VERIFY(chooser->isVisible());
            QWindow *dialogWindow = chooser->dialog()->windowHandle();
            QVERIFY(dialogWindow);
            QVERIFY(QTest::qWaitForWindowActive(dialogWindow));
            QTest::keyClick(dialogWindow, Qt::Key_Escape);
            QTRY_VERIFY(!chooser->isVisible());
            window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(window));
        }
        QCOMPARE(focusedControl(window, name), item);
        QCOMPARE(sceneBox(item), box);
        const QImage now = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        // The band around the control where its ring is drawn.
        const int reach = int(std::ceil(Theme::instance()->keycap().focusOutset + Theme::instance()->keycap().focusRingWidth));
        const QRect band = box.adjusted(-reach, -reach, reach, reach);
        int changed = 0;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                if (!box.contains(x, y) && now.pixel(x, y) != ringed.pixel(x, y)) {
                    ++changed;
                }
            }
        }
        QCOMPARE(changed, 0);
    }

    // How the focus came decides the mark: the keyboard's focus is marked, a click's is not, and
    // the window's return, a closed popup or code moving the focus keep what was.
    void markFollowsHowTheFocusCame_data()
    {
        QTest::addColumn<QList<int>>("reasons"); // the focus reasons in order; `click` a press on the item
        QTest::addColumn<bool>("shown");
        const int click = -1;
        QTest::newRow("tab") << QList<int>{Qt::TabFocusReason} << true;
        QTest::newRow("shift+tab") << QList<int>{Qt::BacktabFocusReason} << true;
        QTest::newRow("shortcut") << QList<int>{Qt::ShortcutFocusReason} << true;
        QTest::newRow("click") << QList<int>{Qt::MouseFocusReason} << false;
        QTest::newRow("code") << QList<int>{Qt::OtherFocusReason} << false;
        QTest::newRow("tab, the window back") << QList<int>{Qt::TabFocusReason, Qt::ActiveWindowFocusReason} << true;
        QTest::newRow("tab, a popup closed") << QList<int>{Qt::TabFocusReason, Qt::PopupFocusReason} << true;
        QTest::newRow("tab, code") << QList<int>{Qt::TabFocusReason, Qt::OtherFocusReason} << true;
        QTest::newRow("click, the window back") << QList<int>{Qt::MouseFocusReason, Qt::ActiveWindowFocusReason} << false;
        QTest::newRow("tab, a click on it") << QList<int>{Qt::TabFocusReason, click} << false;
        QTest::newRow("click, tab") << QList<int>{Qt::MouseFocusReason, Qt::TabFocusReason} << true;
    }

    void markFollowsHowTheFocusCame()
    {
        QFETCH(QList<int>, reasons);
        QFETCH(bool, shown);
        QQuickWindow window;
        QQuickItem item(window.contentItem());
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *mark = qobject_cast<FocusMark *>(qmlAttachedPropertiesObject<FocusMark>(&item));
        QVERIFY(mark);
        item.forceActiveFocus();
        QVERIFY(item.hasActiveFocus());
        for (const int reason : reasons) {
            if (reason < 0) {
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(&item, &press);
            } else {
                QFocusEvent in(QEvent::FocusIn, Qt::FocusReason(reason));
                QCoreApplication::sendEvent(&item, &in);
            }
        }
        QCOMPARE(mark->shown(), shown);
        // Only while the item has the keyboard.
        item.setFocus(false);
        QVERIFY(!item.hasActiveFocus());
        QCOMPARE(mark->shown(), false);
    }

private:
    // The panel on the form that holds the control `name`, active.
    QQuickWindow *showForm(const QString &name)
    {
        m_settings->window()->hide();
        AppRouter &router = m_env->router();
        router.reset();
        router.push(Route::profile(kAnn));
        const bool linkForm = name == QLatin1String("titleField") || name == QLatin1String("kindChips");
        // Tall enough for the whole contact form: the three drawings show it unscrolled.
        m_view->resize(680, name == QLatin1String("addBirthday") ? 1400 : 560);
        if (name == QLatin1String("addBirthday")) {
            router.push(Route::contactForm(ContactFormMode::create()));
        } else if (name == QLatin1String("logOnlyAction")) {
            const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(-600);
            router.push(Route::momentCapture(MomentCandidate(QStringLiteral("m1"), {}, QStringLiteral("c1"), kAnn,
                                                             QStringLiteral("Coffee"), end.addSecs(-1800), end, end,
                                                             end.addDays(2), std::nullopt, {})));
        } else {
            router.push(linkForm ? Route::quickLinkForm(kAnn, std::nullopt) : Route::logInteraction(kAnn));
        }
        m_view->show();
        m_view->requestActivate();
        return QTest::qWaitForWindowActive(m_view.get()) ? m_view.get() : nullptr;
    }

    // The settings window on pane `pane` at its first size, active.
    QQuickWindow *showPane(int pane)
    {
        m_view->hide();
        QQuickWindow *window = m_settings->window();
        m_settings->showPane(pane);
        window->resize(int(Theme::instance()->settings().paneWidth), int(Theme::instance()->settings().paneHeight));
        window->show();
        window->requestActivate();
        return QTest::qWaitForWindowActive(window) ? window : nullptr;
    }

    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<SettingsWindow> m_settings;
};

QTEST_MAIN(TestFocusMarks)
#include "tst_FocusMarks.moc"
