#include "AtspiClient.h"
#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "GraceCapture.h"
#include "LoopbackModelServer.h"
#include "PalloLaunch.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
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

// The nearest object around `object` (itself included) with `role`; invalid when none is.
AtspiObject around(AtspiObject object, const QString &role)
{
    for (; object.isValid(); object = object.parent()) {
        if (object.roleName() == role) {
            return object;
        }
    }
    return {};
}

const QString kNoMessagingApp = QStringLiteral("No app on this computer is set up to send text messages.");

} // namespace

// The real `pallo` as a screen reader user meets it: keys only, through xdotool, and every step read
// back over AT-SPI from the accessibility bus of the private session, as Orca reads it: the role,
// name and states of what has the focus, and the tree around it. The steps follow one another in
// one run of the app: find a person among the results, open her page, message her, log an
// interaction, answer a question, add a link, Tab round the page, delete a link, change a setting,
// capture a note and review its changes.
class xtst_PalloScreenReader : public QObject {
    Q_OBJECT

    std::unique_ptr<AtspiClient> m_atspi;
    std::unique_ptr<QProcess> m_pallo;
    AtspiObject m_app;
    // The model server the settings are pointed at; every capture it answers is about Grace.
    std::unique_ptr<LoopbackModelServer> m_model;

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

    // Waits until the focus is on an object with `role` whose name `named` accepts, and returns it.
    AtspiObject focusWhere(const QString &role, const std::function<bool(const QString &)> &named, const char *what)
    {
        const auto matches = [&] {
            const AtspiObject focused = m_atspi->focused();
            return focused.isValid() && focused.roleName() == role && named(focused.name()) &&
                   focused.has(AtspiState::focused);
        };
        if (!QTest::qWaitFor(matches, 20000)) {
            qWarning("%s", qPrintable(QStringLiteral("expected the focus on %1 %2, it is on %3\n%4")
                                          .arg(role, QLatin1String(what), m_atspi->focused().describe(), m_app.dump())));
            return {};
        }
        return m_atspi->focused();
    }

    // The showing list items of `list`, in the tree's order.
    static QList<AtspiObject> rowsOf(const AtspiObject &list)
    {
        return list.findAll([](const AtspiObject &o) { return o.roleName() == QLatin1String("list item") && showing(o); });
    }

    // Waits until the search results are a list named "Results" whose description, the count,
    // is `count`, and returns it.
    AtspiObject results(const QString &count)
    {
        AtspiObject list;
        if (!QTest::qWaitFor([&] {
                list = m_app.find(QStringLiteral("list"), QStringLiteral("Results"));
                return list.isValid() && list.description() == count;
            }, 20000)) {
            qWarning("%s", qPrintable(QStringLiteral("no list 'Results' (%1) in\n%2").arg(count, m_app.dump())));
            return {};
        }
        return list;
    }

    // What Grace's row in the results is named: her name, then her subtitle (her phone number).
    QString m_graceRow;

    // Waits for a notification named `name` to say it shows, among the events since they were last
    // cleared, and returns it. Read from the event as it comes: a banner leaves again after a
    // few seconds, sooner than a walk of the tree may find it on a loaded machine.
    AtspiObject alertShown(const QString &name)
    {
        AtspiObject alert;
        qsizetype seen = 0;
        const bool found = QTest::qWaitFor([&] {
            const QList<AtspiEvent> &events = m_atspi->events();
            for (; seen < events.size(); ++seen) {
                const AtspiEvent &event = events.at(seen);
                if (event.type == QLatin1String("object:state-changed:showing") && event.detail1 == 1 &&
                    event.source.roleName() == QLatin1String("notification") && event.source.name() == name) {
                    alert = event.source;
                    return true;
                }
            }
            return false;
        }, 20000);
        if (!found) {
            qWarning("%s", qPrintable(QStringLiteral("no notification '%1' showed in\n%2").arg(name, m_app.dump())));
        }
        return alert;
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

    // Waits until a showing object whose name `named` accepts is in the tree, and returns it.
    AtspiObject shownWhere(const std::function<bool(const QString &)> &named)
    {
        AtspiObject found;
        if (!QTest::qWaitFor(
                [&] {
                    return (found = m_app.find(
                                [&](const AtspiObject &o) { return showing(o) && named(o.name()); }))
                        .isValid();
                },
                20000)) {
            qWarning("%s", qPrintable(QStringLiteral("no showing object so named in\n%1").arg(m_app.dump())));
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
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Hopper;Grace;;;\nFN:Grace Hopper\nTEL;TYPE=CELL:+15550100\nEND:VCARD"));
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

    // Typing filters the results, a list named "Results" with the count as its description; its
    // rows are list items named "title, subtitle" in their order on screen, the best match
    // selected. Down and Up move the keyboard into the list with the selection, each row taking
    // the focus with its selected state; typing goes back to the field, which still filters.
    void theArrowsWalkTheResults()
    {
        type(QStringLiteral("gr"));
        AtspiObject list = results(QStringLiteral("2 results"));
        QVERIFY(list.isValid());
        QList<AtspiObject> rows;
        QVERIFY2(QTest::qWaitFor([&] {
            rows = rowsOf(list);
            return rows.size() == 2 && rows.at(0).has(AtspiState::selected);
        }, 20000), qPrintable(list.dump()));
        m_graceRow = rows.at(0).name();
        QVERIFY2(m_graceRow.startsWith(QLatin1String("Grace Hopper, ")) && m_graceRow.contains(QLatin1String("555")),
                 qPrintable(m_graceRow));
        QCOMPARE(rows.at(1).name(), QStringLiteral("Grant Wood"));
        QVERIFY(!rows.at(1).has(AtspiState::selected));
        // The field keeps the keyboard while typing.
        const AtspiObject field = focusOn(QStringLiteral("text"), QStringLiteral("Search contacts"));
        QVERIFY(field.isValid());

        press(QStringLiteral("Down"));
        const AtspiObject grant = focusOn(QStringLiteral("list item"), QStringLiteral("Grant Wood"));
        QVERIFY(grant.isValid());
        QVERIFY(grant.has(AtspiState::selected));
        QCOMPARE(around(grant.parent(), QStringLiteral("list")), list);
        QVERIFY(!rows.at(0).has(AtspiState::selected));

        press(QStringLiteral("Up"));
        const AtspiObject grace = focusOn(QStringLiteral("list item"), m_graceRow);
        QVERIFY(grace.isValid());
        QVERIFY(grace.has(AtspiState::selected));
        QVERIFY(!grant.has(AtspiState::selected));

        // A letter goes to the field with the keyboard; the list says its new count.
        type(QStringLiteral("ace"));
        QVERIFY(focusOn(QStringLiteral("text"), QStringLiteral("Search contacts")).isValid());
        QVERIFY2(QTest::qWaitFor([&] { return field.text() == QLatin1String("grace"); }, 20000), qPrintable(field.text()));
        list = results(QStringLiteral("1 result"));
        QVERIFY(list.isValid());
        QVERIFY(QTest::qWaitFor([&] {
            rows = rowsOf(list);
            return rows.size() == 1 && rows.at(0).name() == m_graceRow;
        }, 20000));
        press(QStringLiteral("Down"));
        QVERIFY(focusOn(QStringLiteral("list item"), m_graceRow).isValid());
    }

    // Return opens the selected person: the search leaves the screen, and the keyboard is on the
    // page, on the person's name, a heading.
    void openingAPersonFocusesTheirName()
    {
        press(QStringLiteral("Return"));
        const AtspiObject name = focusOn(QStringLiteral("heading"), QStringLiteral("Grace Hopper"));
        QVERIFY(name.isValid());
        QVERIFY(showing(name));
        QVERIFY(!m_app.find([](const AtspiObject &o) { return o.name() == QLatin1String("Search contacts") && showing(o); })
                     .isValid());
    }

    // Ctrl+M messages her. With no app to send text messages on this computer, the banner that
    // says so appears as a notification, named by its message: a screen reader speaks a
    // notification as it shows. The keyboard stays on the page.
    void messageThem()
    {
        const AtspiObject before = m_atspi->focused();
        m_atspi->clearEvents();
        press(QStringLiteral("ctrl+m"));
        QVERIFY(alertShown(kNoMessagingApp).isValid());
        QCOMPARE(m_atspi->focused(), before);
        QVERIFY(before.has(AtspiState::focused));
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

    // A question: Escape from a form with text asks "Discard changes?" as a dialog named by the
    // question, the keyboard on its button Enter presses, named by what it does. Escape answers
    // Cancel (the form and its text stay, with the keyboard); Return answers Discard (the form
    // goes, nothing is logged, the keyboard is back on the page).
    void answerAQuestion()
    {
        press(QStringLiteral("ctrl+j"));
        const AtspiObject what = focusOn(QStringLiteral("text"), QStringLiteral("What happened"));
        QVERIFY(what.isValid());
        const QString note = QStringLiteral("Lunch by the harbour");
        type(note);
        QVERIFY(QTest::qWaitFor([&] { return what.text() == note; }, 20000));

        press(QStringLiteral("Escape"));
        AtspiObject discard = focusOn(QStringLiteral("push button"), QStringLiteral("Discard"));
        QVERIFY(discard.isValid());
        const AtspiObject dialog = around(discard, QStringLiteral("dialog"));
        QVERIFY2(dialog.isValid(), qPrintable(m_app.dump()));
        QCOMPARE(dialog.name(), QStringLiteral("Discard changes?"));
        QVERIFY(!dialog.description().isEmpty());
        QVERIFY(showing(dialog));
        const AtspiObject cancel = dialog.find(QStringLiteral("push button"), QStringLiteral("Cancel"));
        QVERIFY2(cancel.isValid(), qPrintable(dialog.dump()));

        press(QStringLiteral("Escape"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(dialog); }, 20000));
        QVERIFY(focusOn(QStringLiteral("text"), QStringLiteral("What happened")).isValid());
        QCOMPARE(what.text(), note);

        press(QStringLiteral("Escape"));
        discard = focusOn(QStringLiteral("push button"), QStringLiteral("Discard"));
        QVERIFY(discard.isValid());
        press(QStringLiteral("Return"));
        QVERIFY(focusOn(QStringLiteral("heading"), QStringLiteral("Grace Hopper")).isValid());
        QVERIFY(!showing(what));
        QVERIFY(!m_app.find([&](const AtspiObject &o) { return o.name().contains(note); }).isValid());
    }

    // Ctrl+=: the address field is named and described by its example; Save is disabled while
    // there is nothing to save; a wrong address shows its error in the tree as a notification, and
    // the field is described by it; the kind follows the address and is spoken as the checked radio
    // button.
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
        QVERIFY(shown(QStringLiteral("notification"), QStringLiteral("Enter a valid web address")).isValid());
        QCOMPARE(url.description(), QStringLiteral("Enter a valid web address"));

        press(QStringLiteral("ctrl+a BackSpace"));
        type(QStringLiteral("instagram.com/grace"));
        press(QStringLiteral("Tab"));
        const AtspiObject instagram = focusOn(QStringLiteral("radio button"), QStringLiteral("Instagram"));
        QVERIFY(instagram.isValid());
        QVERIFY(instagram.has(AtspiState::checked));
        press(QStringLiteral("ctrl+Return"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(url); }, 20000));
        // Back on the page, the keyboard is on her name again.
        QVERIFY(focusOn(QStringLiteral("heading"), QStringLiteral("Grace Hopper")).isValid());
    }

    // Tab walks the page: every stop it lands on is showing, on screen in the window, named and
    // focusable, and the walk comes back round to where it started.
    void tabWalksThePage()
    {
        const AtspiObject window = around(m_atspi->focused(), QStringLiteral("frame")).isValid()
                                       ? around(m_atspi->focused(), QStringLiteral("frame"))
                                       : around(m_atspi->focused(), QStringLiteral("window"));
        QVERIFY2(window.isValid(), qPrintable(m_atspi->focused().describe()));
        const QRect frame = window.extents();
        QList<AtspiObject> stops;
        bool cameRound = false;
        for (int step = 0; step < 60 && !cameRound; ++step) {
            const AtspiObject before = m_atspi->focused();
            press(QStringLiteral("Tab"));
            QVERIFY2(QTest::qWaitFor([&] { return m_atspi->focused() != before; }, 5000) || stops.size() == 1,
                     qPrintable(QStringLiteral("Tab from %1 moved the focus nowhere a screen reader is told of\n%2")
                                    .arg(before.describe(), m_app.dump())));
            const AtspiObject stop = m_atspi->focused();
            const QString where = stop.describe();
            QVERIFY2(!stop.name().trimmed().isEmpty(), qPrintable(QStringLiteral("a nameless stop: ") + where));
            QVERIFY2(stop.has(AtspiState::focusable) && stop.has(AtspiState::focused), qPrintable(where));
            QVERIFY2(showing(stop) && stop.has(AtspiState::visible), qPrintable(QStringLiteral("a hidden stop: ") + where));
            const QRect drawn = stop.extents();
            QVERIFY2(!drawn.isEmpty() && frame.contains(drawn),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 lies outside the window")
                                    .arg(where).arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
            cameRound = stops.contains(stop);
            if (cameRound) {
                QCOMPARE(stop, stops.constFirst());
            }
            stops.append(stop);
        }
        QVERIFY2(cameRound, "sixty Tabs never came back round");
        // No name on the page trails off (an entry logged without a note is its date alone).
        const AtspiObject trailing = m_app.find([](const AtspiObject &o) { return showing(o) && o.name().endsWith(QLatin1String(", ")); });
        QVERIFY2(!trailing.isValid(), qPrintable(trailing.describe()));
        QVERIFY2(stops.size() > 2, qPrintable(QStringLiteral("only %1 stops").arg(stops.size() - 1)));
    }

    // With two links, Down reaches the first; the menu key opens its menu, whose entries are
    // menu items the arrows reach; "Delete link" removes it, and the keyboard goes on to the
    // next link, selected and on screen.
    void deleteALinkByKeys()
    {
        press(QStringLiteral("ctrl+equal"));
        const AtspiObject url = focusOn(QStringLiteral("text"), QStringLiteral("URL"));
        QVERIFY(url.isValid());
        type(QStringLiteral("linkedin.com/in/grace"));
        press(QStringLiteral("ctrl+Return"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(url); }, 20000));
        const auto isLink = [](const QString &kind) {
            return [kind](const QString &name) { return name.startsWith(kind + QLatin1String(", ")); };
        };
        QVERIFY(QTest::qWaitFor([&] {
            return m_app.find([&](const AtspiObject &o) { return isLink(QStringLiteral("LinkedIn"))(o.name()) && showing(o); })
                .isValid();
        }, 20000));

        // The arrows move the page's selection, with the keyboard, to the Instagram link: Up
        // towards the top, then Down, until the keyboard is on it.
        AtspiObject instagram;
        const auto seek = [&](const QString &key) {
            for (int step = 0; step < 40; ++step) {
                if (isLink(QStringLiteral("Instagram"))(m_atspi->focused().name())) {
                    instagram = m_atspi->focused();
                    return;
                }
                const AtspiObject before = m_atspi->focused();
                press(key);
                if (!QTest::qWaitFor([&] { return m_atspi->focused() != before; }, 5000)) {
                    return; // at the end
                }
            }
        };
        seek(QStringLiteral("Up"));
        if (!instagram.isValid()) {
            seek(QStringLiteral("Down"));
        }
        QVERIFY2(instagram.isValid(), qPrintable(m_atspi->focused().describe()));
        QVERIFY(instagram.has(AtspiState::selected));

        press(QStringLiteral("Menu"));
        AtspiObject entry = focusWhere(QStringLiteral("menu item"), [](const QString &) { return true; }, "in the menu");
        QVERIFY(entry.isValid());
        for (int step = 0; step < 4 && entry.name() != QLatin1String("Delete link"); ++step) {
            press(QStringLiteral("Down"));
            entry = focusWhere(QStringLiteral("menu item"), [&](const QString &name) { return name != entry.name(); },
                               "on the next entry");
            QVERIFY(entry.isValid());
        }
        QCOMPARE(entry.name(), QStringLiteral("Delete link"));
        m_atspi->clearEvents();
        press(QStringLiteral("Return"));

        const AtspiObject next = focusWhere(QStringLiteral("push button"), isLink(QStringLiteral("LinkedIn")), "the LinkedIn link");
        QVERIFY(next.isValid());
        QVERIFY(next.has(AtspiState::selected));
        QVERIFY(QTest::qWaitFor([&] {
            return !m_app.find([&](const AtspiObject &o) { return isLink(QStringLiteral("Instagram"))(o.name()) && showing(o); })
                        .isValid();
        }, 20000));
        // On screen: inside the window, below the top bar, and clear of the banner that offers
        // to undo it, a notification of its own.
        const AtspiObject back = m_app.find(QStringLiteral("push button"), QStringLiteral("Back"));
        QVERIFY(back.isValid());
        const AtspiObject window = around(next, QStringLiteral("frame")).isValid() ? around(next, QStringLiteral("frame"))
                                                                                  : around(next, QStringLiteral("window"));
        QVERIFY(window.isValid());
        const AtspiObject banner = alertShown(QStringLiteral("Link removed"));
        QVERIFY(banner.isValid());
        QVERIFY2(QTest::qWaitFor([&] {
            const QRect row = next.extents();
            return !row.isEmpty() && window.extents().contains(row) && row.top() > back.extents().bottom() &&
                   (!showing(banner) || !row.intersects(banner.extents()));
        }, 20000), qPrintable(m_app.dump()));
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

    // The settings' texts are in the tree as the screen shows them: the Calendar pane's heading,
    // explanation and access ("Not connected"), the AI pane's status ("Ready") and its connection
    // test's answer ("Connected"), the Data pane's in-place question as a group named by it, and
    // About's version. Connecting the calendar leaves the keyboard on the pane, not on nothing.
    void settingsTextsAreInTheTree()
    {
        m_model = std::make_unique<LoopbackModelServer>();
        m_model->content = GraceCapture::captureAnswer();
        const LoopbackModelServer &server = *m_model;
        // The settings closed with the panel hidden: the panel again, as a user shows it.
        QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--toggle")}), 0);
        QVERIFY(focusOn(QStringLiteral("text"), QStringLiteral("Search contacts")).isValid());
        press(QStringLiteral("ctrl+comma"));
        const AtspiObject tabs = shown(QStringLiteral("page tab list"), QStringLiteral("Settings"));
        QVERIFY(tabs.isValid());
        const QList<AtspiObject> panes = tabs.children();
        QCOMPARE(panes.size(), 6);
        const auto showPane = [&](int index) {
            for (int step = 0; step < 6 && !panes.at(index).has(AtspiState::selected); ++step) {
                const int shownPane =
                    int(std::find_if(panes.begin(), panes.end(),
                                     [](const AtspiObject &tab) { return tab.has(AtspiState::selected); }) -
                        panes.begin());
                press(QStringLiteral("ctrl+Tab"));
                (void)QTest::qWaitFor([&] { return !panes.at(shownPane).has(AtspiState::selected); }, 5000);
            }
            return panes.at(index).has(AtspiState::selected);
        };
        // Tabs until the keyboard is on `role` `name`.
        const auto tabTo = [&](const QString &role, const QString &name) {
            for (int step = 0; step < 30; ++step) {
                const AtspiObject focused = m_atspi->focused();
                if (focused.roleName() == role && focused.name() == name) {
                    return focused;
                }
                press(QStringLiteral("Tab"));
                (void)QTest::qWaitFor([&] { return m_atspi->focused() != focused; }, 2000);
            }
            return focusOn(role, name);
        };

        QVERIFY(showPane(1));
        QVERIFY(shown(QStringLiteral("heading"), QStringLiteral("Remember time spent together")).isValid());
        QVERIFY(shownWhere([](const QString &name) {
                    return name.startsWith(QLatin1String("Pallo can notice"));
                }).isValid());
        QVERIFY(
            shownWhere([](const QString &name) { return name == QLatin1String("Not connected"); }).isValid());
        QVERIFY(tabTo(QStringLiteral("push button"), QStringLiteral("Connect Calendar")).isValid());
        press(QStringLiteral("space"));
        // Connected: the button is gone and the keyboard is on the pane's first control.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const AtspiObject focused = m_atspi->focused();
                         return focused.isValid() && focused.name() != QLatin1String("Connect Calendar") &&
                                focused.name() != QStringLiteral("Connecting…") &&
                                !focused.name().isEmpty() && focused.has(AtspiState::focused) &&
                                showing(focused);
                     },
                     20000),
                 qPrintable(m_atspi->focused().describe() + QLatin1Char('\n') + m_app.dump()));
        QVERIFY(shownWhere([](const QString &name) {
                    return name == QStringLiteral("Allowed — Pallo only reads");
                }).isValid());

        QVERIFY(showPane(3));
        QVERIFY(tabTo(QStringLiteral("check box"), QStringLiteral("Enable AI features")).isValid());
        press(QStringLiteral("space"));
        QVERIFY(tabTo(QStringLiteral("text"), QStringLiteral("Model server")).isValid());
        press(QStringLiteral("ctrl+a BackSpace"));
        type(server.baseURL());
        QVERIFY(tabTo(QStringLiteral("text"), QStringLiteral("Chat model")).isValid());
        type(QStringLiteral("test-model"));
        press(QStringLiteral("Tab"));
        QVERIFY(shownWhere([](const QString &name) { return name == QLatin1String("Ready"); }).isValid());
        // The two lists of the server's models are told apart by the field each fills.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QSet<QString> names;
                for (const AtspiObject &button : m_app.findAll([](const AtspiObject &o) {
                         return o.roleName() == QLatin1String("push button") && showing(o) &&
                                o.name().endsWith(QLatin1String("models on the server"));
                     })) {
                    names.insert(button.name());
                }
                return names == QSet<QString>{QStringLiteral("Chat model, models on the server"),
                                              QStringLiteral("Embedding model, models on the server")};
            },
            20000));
        QVERIFY(tabTo(QStringLiteral("push button"), QStringLiteral("Test connection")).isValid());
        press(QStringLiteral("space"));
        QVERIFY(shownWhere([](const QString &name) { return name == QLatin1String("Connected"); }).isValid());

        QVERIFY(showPane(4));
        QVERIFY(tabTo(QStringLiteral("push button"), QStringLiteral("Reset Pallo data…")).isValid());
        press(QStringLiteral("space"));
        const AtspiObject cancel = focusOn(QStringLiteral("push button"), QStringLiteral("Cancel"));
        QVERIFY(cancel.isValid());
        AtspiObject question = cancel.parent();
        for (; question.isValid() && question.name().isEmpty(); question = question.parent()) {
        }
        QVERIFY2(question.isValid(), qPrintable(m_app.dump()));
        QCOMPARE(question.name(), QStringLiteral("Reset Pallo data?"));
        QVERIFY2(question.description().contains(QLatin1String("Your address book is not touched.")),
                 qPrintable(question.describe()));
        QVERIFY(question.find(QStringLiteral("push button"), QStringLiteral("Reset")).isValid());
        press(QStringLiteral("space"));
        QVERIFY(focusOn(QStringLiteral("push button"), QStringLiteral("Reset Pallo data…")).isValid());

        QVERIFY(showPane(5));
        QVERIFY(shownWhere([](const QString &name) {
                    return name.startsWith(QLatin1String("Version "));
                }).isValid());
        press(QStringLiteral("ctrl+w"));
        QVERIFY(QTest::qWaitFor([&] { return !showing(tabs); }, 20000));
    }

    // Quick capture from the search (AI on since the step before) and its review. The review asks
    // who the note is about: the keyboard on the "Person" field holding the name the model found,
    // the person it would choose said as a notification. Return chooses her; the review is then a
    // panel named by its title, and its changes a list whose highlighted row stands for the
    // keyboard, named by the field, old and new value and whether it is included. Down moves to
    // the next change, Space leaves it out (read with its new state), Return applies the rest and
    // opens her page.
    void reviewTheChanges()
    {
        QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--toggle")}), 0);
        QVERIFY(focusOn(QStringLiteral("text"), QStringLiteral("Search contacts")).isValid());
        press(QStringLiteral("ctrl+n"));
        const AtspiObject note = focusOn(QStringLiteral("text"), QStringLiteral("What happened?"));
        QVERIFY(note.isValid());
        type(QStringLiteral("Grace moved to Beta"));
        QVERIFY(QTest::qWaitFor([&] { return note.text() == QLatin1String("Grace moved to Beta"); }, 20000));
        m_atspi->clearEvents();
        press(QStringLiteral("ctrl+Return"));

        const AtspiObject person = focusOn(QStringLiteral("text"), QStringLiteral("Person"));
        QVERIFY(person.isValid());
        QCOMPARE(person.text(), QStringLiteral("Grace"));
        QVERIFY(alertShown(QStringLiteral("Grace Hopper, 1 of 1")).isValid());
        QVERIFY(shown(QStringLiteral("heading"), QStringLiteral("Review changes")).isValid());

        press(QStringLiteral("Return"));
        const AtspiObject company =
            focusOn(QStringLiteral("list item"), QStringLiteral("Company, empty becomes Beta, Included"));
        QVERIFY(company.isValid());
        QVERIFY(company.has(AtspiState::selected));
        const AtspiObject changes = around(company.parent(), QStringLiteral("list"));
        QVERIFY2(changes.isValid(), qPrintable(m_app.dump()));
        QCOMPARE(changes.name(), QStringLiteral("Changes"));
        QCOMPARE(around(changes, QStringLiteral("panel")).name(), QStringLiteral("Review changes"));
        const QList<AtspiObject> rows = rowsOf(changes);
        QCOMPARE(rows.size(), 2);

        press(QStringLiteral("Down"));
        const auto included = [&](const QString &name) {
            return name != company.name() && name.endsWith(QLatin1String(", Included"));
        };
        const AtspiObject meeting = focusWhere(QStringLiteral("list item"), included, "on the next change, included");
        QVERIFY(meeting.isValid());
        QVERIFY(meeting.has(AtspiState::selected));
        const QString label = meeting.name().chopped(QStringLiteral(", Included").size());
        press(QStringLiteral("space"));
        QVERIFY(focusOn(QStringLiteral("list item"), label + QStringLiteral(", Excluded")).isValid());

        m_atspi->clearEvents();
        press(QStringLiteral("Return"));
        QVERIFY(alertShown(QStringLiteral("Applied 1 change.")).isValid());
        QVERIFY(focusOn(QStringLiteral("heading"), QStringLiteral("Grace Hopper")).isValid());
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
