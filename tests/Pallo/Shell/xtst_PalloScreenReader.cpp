#include "AtspiClient.h"
#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "PalloLaunch.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QProcess>
#include <QTest>

#include <cmath>
#include <memory>

using DesktopSession::xdotool;

namespace {

// Presses `keys` (xdotool names, space-separated) in order.
void press(const QString &keys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    arguments += keys.split(QLatin1Char(' '));
    xdotool(arguments);
}

void type(const QString &text) { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text}); }

bool showing(const AtspiObject &object) { return object.has(AtspiState::showing); }

} // namespace

// The real `pallo` as a screen reader user meets it: keys only, through xdotool, and every step read
// back over AT-SPI from the accessibility bus of the private session, as Orca reads it: the role,
// name and states of what has the focus, and the tree around it. The steps follow one another in
// one run of the app: find a person, log an interaction, add a link, change a setting.
class xtst_PalloScreenReader : public QObject {
    Q_OBJECT

    std::unique_ptr<AtspiClient> m_atspi;
    std::unique_ptr<QProcess> m_pallo;
    AtspiObject m_app;

    // Waits until the focus, as the application announced it, is on an object with `role` and
    // `name`, and returns it; on a timeout fails with what has it and the showing tree.
    AtspiObject focusOn(const QString &role, const QString &name)
    {
        const auto matches = [&] {
            const AtspiObject focused = m_atspi->focused();
            return focused.isValid() && focused.roleName() == role && focused.name() == name &&
                   focused.has(AtspiState::focused);
        };
        if (!QTest::qWaitFor(matches, 20000)) {
            qWarning("%s", qPrintable(QStringLiteral("expected the focus on %1 '%2', it is on %3\n%4")
                                          .arg(role, name, m_atspi->focused().describe(), m_app.dump())));
            return {};
        }
        return m_atspi->focused();
    }

    // Waits until a showing object with `role` and `name` is in the tree, and returns it.
    AtspiObject shown(const QString &role, const QString &name)
    {
        AtspiObject found;
        if (!QTest::qWaitFor([&] { return (found = m_app.find(role, name)).isValid(); }, 20000)) {
            qWarning("%s", qPrintable(QStringLiteral("no showing %1 '%2' in\n%3").arg(role, name, m_app.dump())));
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_atspi = std::make_unique<AtspiClient>();
        QVERIFY2(m_atspi->isConnected(), qPrintable(m_atspi->error()));
        using namespace EdsTestClient;
        const GRef<ESourceRegistry> registry = syncWait(openRegistry());
        const GRef<EBookClient> book = syncWait(connectBook(registry, QStringLiteral("system-address-book")));
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Hopper;Grace;;;\nFN:Grace Hopper\nEND:VCARD"));
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Wood;Grant;;;\nFN:Grant Wood\nEND:VCARD"));
        PalloLaunch::prepareReturningUser();
        m_pallo = PalloLaunch::start({});
        QVERIFY2(m_pallo->waitForStarted(), qPrintable(m_pallo->errorString()));
        QVERIFY(QTest::qWaitFor([&] { return (m_app = m_atspi->application(m_pallo->processId())).isValid(); }, 30000));
    }

    void cleanupTestCase()
    {
        if (m_pallo) {
            PalloLaunch::stop(*m_pallo);
        }
    }

    // The panel opens on the search field, named by what it searches.
    void launchFocusesTheSearchField() { QVERIFY(focusOn(QStringLiteral("text"), QStringLiteral("Search contacts")).isValid()); }

    // Typing a name and Return open the person's page; the search field leaves the screen.
    void findAPerson()
    {
        type(QStringLiteral("grace"));
        // The search runs a moment after the typing: Return does nothing before it has a result.
        const auto pageOpen = [&] {
            return !m_app.find([](const AtspiObject &o) { return o.name() == QLatin1String("Search contacts") && showing(o); })
                        .isValid();
        };
        for (int attempt = 0; attempt < 40 && !pageOpen(); ++attempt) {
            press(QStringLiteral("Return"));
            (void)QTest::qWaitFor(pageOpen, 500);
        }
        QVERIFY2(pageOpen(), qPrintable(m_app.dump()));
    }

    // Ctrl+J: the form's text area has the focus, named by its label; its example is its
    // description, never its text. The kind is a group of radio buttons the arrows move through,
    // each spoken with its checked state; the date parts are spin buttons with their value, which
    // Up changes and announces. Ctrl+Enter logs it, and a second Ctrl+J focuses the new form again.
    void logAnInteraction()
    {
        press(QStringLiteral("ctrl+j"));
        AtspiObject what = focusOn(QStringLiteral("text"), QStringLiteral("What happened"));
        QVERIFY(what.isValid());
        QCOMPARE(what.text(), QString());
        QVERIFY2(what.description().startsWith(QStringLiteral("Coffee at Fern")), qPrintable(what.description()));

        press(QStringLiteral("shift+Tab"));
        AtspiObject minute = focusOn(QStringLiteral("spin box"), QStringLiteral("Minute"));
        QVERIFY(minute.isValid());
        const std::optional<double> before = minute.value();
        QVERIFY(before);
        m_atspi->clearEvents();
        press(QStringLiteral("Up"));
        QVERIFY(QTest::qWaitFor([&] {
            for (const AtspiEvent &event : m_atspi->events()) {
                if (event.type == QLatin1String("object:property-change:accessible-value") && event.source == minute) {
                    return true;
                }
            }
            return false;
        }, 20000));
        QCOMPARE(*minute.value(), std::fmod(*before + 1, 60));

        press(QStringLiteral("shift+Tab shift+Tab shift+Tab shift+Tab"));
        QVERIFY(focusOn(QStringLiteral("spin box"), QStringLiteral("Day")).isValid());
        press(QStringLiteral("shift+Tab"));
        AtspiObject met = focusOn(QStringLiteral("radio button"), QStringLiteral("Met"));
        QVERIFY(met.isValid());
        QVERIFY(met.has(AtspiState::checked));
        QCOMPARE(met.parent().name(), QStringLiteral("Kind"));
        press(QStringLiteral("Right"));
        AtspiObject message = focusOn(QStringLiteral("radio button"), QStringLiteral("Message"));
        QVERIFY(message.isValid());
        QVERIFY(message.has(AtspiState::checked));
        QVERIFY(!met.has(AtspiState::checked));
        // Tab leaves the group for the date, not back into it.
        press(QStringLiteral("Tab"));
        QVERIFY(focusOn(QStringLiteral("spin box"), QStringLiteral("Day")).isValid());

        press(QStringLiteral("ctrl+Return"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(what); }, 20000));
        press(QStringLiteral("ctrl+j"));
        what = focusOn(QStringLiteral("text"), QStringLiteral("What happened"));
        QVERIFY(what.isValid());
        press(QStringLiteral("Escape"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(what); }, 20000));
    }

    // Ctrl+=: the address field is named and described by its example; Save is disabled while
    // there is nothing to save; a wrong address shows its error in the tree as an alert; the kind
    // follows the address and is spoken as the checked radio button.
    void addALink()
    {
        press(QStringLiteral("ctrl+equal"));
        const AtspiObject url = focusOn(QStringLiteral("text"), QStringLiteral("URL"));
        QVERIFY(url.isValid());
        QCOMPARE(url.description(), QStringLiteral("instagram.com/name"));
        const AtspiObject save = shown(QStringLiteral("push button"), QStringLiteral("Save"));
        QVERIFY(save.isValid());
        QVERIFY(!save.has(AtspiState::enabled));

        type(QStringLiteral("not an address"));
        press(QStringLiteral("ctrl+Return"));
        QVERIFY(shown(QStringLiteral("alert message"), QStringLiteral("Enter a valid web address")).isValid());

        press(QStringLiteral("ctrl+a BackSpace"));
        type(QStringLiteral("instagram.com/grace"));
        press(QStringLiteral("Tab"));
        const AtspiObject instagram = focusOn(QStringLiteral("radio button"), QStringLiteral("Instagram"));
        QVERIFY(instagram.isValid());
        QVERIFY(instagram.has(AtspiState::checked));
        press(QStringLiteral("ctrl+Return"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(url); }, 20000));
    }

    // Ctrl+,: the settings window, its panes a tab list whose shown tab is selected; Ctrl+Tab moves
    // the keyboard into the next pane; the controls are named by their labels, a combo box says
    // its choice, and the arrows change it.
    void changeASetting()
    {
        press(QStringLiteral("ctrl+comma"));
        const AtspiObject tabs = shown(QStringLiteral("page tab list"), QStringLiteral("Settings"));
        QVERIFY(tabs.isValid());
        const QList<AtspiObject> panes = tabs.children();
        QCOMPARE(panes.size(), 6);
        QStringList names;
        for (const AtspiObject &tab : panes) {
            QCOMPARE(tab.roleName(), QStringLiteral("page tab"));
            names << tab.name();
        }
        QCOMPARE(names, (QStringList{QStringLiteral("General"), QStringLiteral("Calendar"), QStringLiteral("Actions"),
                                     QStringLiteral("AI"), QStringLiteral("Data"), QStringLiteral("About")}));
        QVERIFY(panes.at(0).has(AtspiState::selected));

        press(QStringLiteral("ctrl+Tab"));
        QVERIFY(QTest::qWaitFor([&] { return panes.at(1).has(AtspiState::selected); }, 20000));
        QVERIFY(!panes.at(0).has(AtspiState::selected));
        // The focus is in the Calendar pane.
        QVERIFY(QTest::qWaitFor([&] {
            for (AtspiObject up = m_atspi->focused(); up.isValid(); up = up.parent()) {
                if (up.roleName() == QLatin1String("panel") && up.name() == QLatin1String("Calendar")) {
                    return true;
                }
            }
            return false;
        }, 20000));

        press(QStringLiteral("ctrl+shift+Tab"));
        QVERIFY(QTest::qWaitFor([&] { return panes.at(0).has(AtspiState::selected); }, 20000));
        const AtspiObject appearance = shown(QStringLiteral("combo box"), QStringLiteral("Appearance"));
        QVERIFY(appearance.isValid());
        QCOMPARE(appearance.text(), QStringLiteral("System"));
        // Tab to it from the pane's first control, as a user goes.
        for (int step = 0; step < 8 && m_atspi->focused() != appearance; ++step) {
            press(QStringLiteral("Tab"));
            (void)QTest::qWaitFor([&] { return m_atspi->focused() == appearance; }, 2000);
        }
        QVERIFY(focusOn(QStringLiteral("combo box"), QStringLiteral("Appearance")).isValid());
        press(QStringLiteral("Down"));
        QVERIFY(QTest::qWaitFor([&] { return appearance.text() == QLatin1String("Dark"); }, 20000));
        press(QStringLiteral("ctrl+w"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(tabs); }, 20000));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    xtst_PalloScreenReader test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_PalloScreenReader.moc"
