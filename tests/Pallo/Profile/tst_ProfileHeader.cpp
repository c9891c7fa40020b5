#include "ProfileScreenFixture.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace ProfileScreenFixture;

// The person page's header at each width and in both faces: the name, the role line, the circles
// and "Add to circle" stand one under the other above the action strip, however the page got there.
class TestProfileHeader : public QObject, protected Page {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUp(); }

    void init() { ScreenDrawing::useRowFace(); }

    void cleanupTestCase() { tearDown(); }

    // The header in both faces, at the three widths, for a person with a role line and no circles
    // (Maya) and one with neither (Ada), with and without a stored briefing (whose card made the
    // page's first arrangement, before the page has its width, squeeze the header until the name
    // wrapped, and the header kept that arrangement): opened afresh, after her LinkedIn link was
    // saved from the link form, and opened again after Back. The name takes one line's height, the
    // role line stands right under it, "Add to circle" under that, and the action strip below the
    // header, none over another.
    void headerHolds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("width");
        QTest::addColumn<TestFace>("face");
        QTest::addColumn<bool>("briefed");
        for (const auto &[face, faceName] :
             {std::pair{TestFace::inter, "inter"}, {TestFace::dejaVu, "dejavu"}}) {
            for (const auto &[width, widthName] :
                 {std::pair{640, "regular"}, {760, "wide"}, {560, "compact"}}) {
                for (const bool briefed : {false, true}) {
                    const char *briefing = briefed ? "-briefed" : "";
                    QTest::addRow("maya-%s-%s%s", widthName, faceName, briefing)
                        << mayaID << width << face << briefed;
                    QTest::addRow("ada-%s-%s%s", widthName, faceName, briefing)
                        << adaID << width << face << briefed;
                }
            }
        }
    }

    void headerHolds()
    {
        QFETCH(QString, id);
        QFETCH(int, width);
        QFETCH(TestFace, face);
        QFETCH(bool, briefed);
        pinTestFonts(face);
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        ScreenDrawing::QmlWarnings warnings;
        const QSize size = m_view->size();
        m_view->resize(width, size.height());
        const auto restore = qScopeGuard([&] {
            m_view->resize(size);
            syncWait(m_env->sync().updateRecord(id, [](PalloRecord &record) { record = PalloRecord(); }));
            pinTestFonts(TestFace::inter);
        });
        if (briefed) {
            fillBriefing(false, id);
        }
        m_env->router().reset();
        m_env->router().push(Route::profile(id));
        QCoreApplication::processEvents();
        verifyHeader(currentScreen(), id == mayaID);

        saveLinkFromForm(id, QStringLiteral("https://www.linkedin.com/in/maya-lindqvist"));
        QTRY_COMPARE(m_env->router().current(), Route::profile(id));
        QCoreApplication::processEvents();
        const QString state = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char('-'), 0, 1) +
                              (briefed ? QStringLiteral("-briefed") : QString());
        for (const auto appearance : {SettingsStore::Appearance::dark, SettingsStore::Appearance::light}) {
            Theme::instance()->setAppearance(appearance);
            QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state).isNull());
            verifyHeader(currentScreen(), id == mayaID);
        }

        m_env->router().pop();
        m_env->router().push(Route::profile(id));
        QCoreApplication::processEvents();
        verifyHeader(currentScreen(), id == mayaID);
        QCOMPARE(warnings.messages, QStringList());
    }

    // At the compact width, with so many circles that "Edit circles" starts a line of its own under
    // the chips, its symbol stands where the chips start, in both faces.
    void editCirclesLinesUpUnderWrappedChips_data()
    {
        QTest::addColumn<TestFace>("face");
        QTest::newRow("inter") << TestFace::inter;
        QTest::newRow("dejavu") << TestFace::dejaVu;
    }

    void editCirclesLinesUpUnderWrappedChips()
    {
        QFETCH(TestFace, face);
        pinTestFonts(face);
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        const QSize size = m_view->size();
        m_view->resize(560, size.height());
        const auto restore = qScopeGuard([&] {
            m_view->resize(size);
            syncWait(m_env->sync().updateRecord(adaID, [](PalloRecord &record) { record = PalloRecord(); }));
            pinTestFonts(TestFace::inter);
        });
        m_env->router().reset();
        m_env->router().push(Route::profile(adaID));
        QStringList circles;
        bool wrapped = false;
        for (int i = 0; i < 24 && !wrapped; ++i) {
            circles.append(m_env->tags().ensureTag(QStringLiteral("Circle %1").arg(i)).id);
            syncWait(m_env->sync().updateRecord(adaID,
                                                [&circles](PalloRecord &record) { record.tags = circles; }));
            QTRY_COMPARE(itemsNamed(currentScreen(), {QStringLiteral("tagChip")}).size(), circles.size());
            static_cast<void>(m_view->grabWindow());
            QQuickItem *add = findItem(currentScreen(), QStringLiteral("addTag"));
            const QRectF chip =
                sceneRect(itemsNamed(currentScreen(), {QStringLiteral("tagChip")}).constFirst());
            wrapped = circles.size() > 1 && sceneRect(add).top() > chip.bottom() && add->x() <= 0;
        }
        QVERIFY(wrapped);
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"),
                                     QStringLiteral("compact-circles-wrapped"))
                     .isNull());
        const QRectF chip = sceneRect(itemsNamed(currentScreen(), {QStringLiteral("tagChip")}).constFirst());
        const QRectF symbol = sceneRect(
            findItem(findItem(currentScreen(), QStringLiteral("addTag")), QStringLiteral("quietSymbol")));
        QVERIFY2(qAbs(symbol.left() - chip.left()) <= 0.5,
                 qPrintable(QStringLiteral("\"Edit circles\" starts at %1, the chips at %2")
                                .arg(symbol.left())
                                .arg(chip.left())));
    }
};

QTEST_MAIN(TestProfileHeader)
#include "tst_ProfileHeader.moc"
