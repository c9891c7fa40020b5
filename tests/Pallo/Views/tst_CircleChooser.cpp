/*
 * Checks how the circle chooser turns a query and a person's circles into rows, and how keys and
 * clicks act on those rows. The static row builder is tested on its own against a catalog. The
 * other tests build a chooser over a recording host, drive it with key events, query changes or
 * clicks, and then read back what the host was told. The catalog and the host are shared members
 * which init() replaces before each test function and each data row, so nothing that one case adds
 * or closes reaches the next.
 */
#include "Pallo/Views/CircleChooser.h"

#include "Pallo/Theme/Palette.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The page the chooser opens on: what it asked for, in order.
struct RecordingHost : CircleChooserHost {
    // Circle ids are the lower-case form of the names, such as “book club” for “Book club”.
    QSet<QString> ids;
    QStringList added;
    // Starts as true, so a false value afterwards shows that the chooser closed itself.
    bool adding = true;
    QString selected;

    QSet<QString> circleIDs() const override { return ids; }
    QCoro::Task<void> addCircle(QString name) override
    {
        // A QCoro task runs at once up to its first suspension, and there is none here, so the
        // name is recorded before the call returns and the tests need no event loop.
        added << name;
        co_return;
    }
    void setAddingCircle(bool value) override { adding = value; }
    void setSelectedID(const QString &id) override { selected = id; }
};

QStringList titles(const QList<CircleChoice> &choices)
{
    QStringList out;
    for (const CircleChoice &choice : choices) {
        out << choice.title;
    }
    return out;
}

} // namespace

class tst_CircleChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The second argument picks among the free colours. A constant 0 is valid for any
        // non-empty choice and gives the circles the same colours in each run.
        m_catalog = std::make_unique<TagCatalog>(std::make_shared<InMemoryKeyValueStore>(), [](int) { return 0; });
        // Five default circles; two more make eight, so six of them are offered at most.
        m_catalog->ensureTag(QStringLiteral("Climbing"));
        m_catalog->ensureTag(QStringLiteral("Book club"));
        m_catalog->ensureTag(QStringLiteral("Neighbours"));
        // Clears the recorded names and sets adding back to true, without which a case that
        // expects an open chooser would see the previous case's close.
        m_host = RecordingHost{};
    }

    void choices_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QSet<QString>>("has");
        QTest::addColumn<QStringList>("expected");
        const QSet<QString> none;
        QTest::newRow("empty: the first six in catalog order")
            << QString() << none
            << QStringList{"Book club", "Climbing", "Family", "Friends", "Movie lover", "Neighbours"};
        // With two of the eight circles left out exactly six remain, so School and Work, cut off
        // by the limit in the row above, now appear.
        QTest::newRow("empty: circles the person has are left out")
            << QString() << QSet<QString>{"book club", "family"}
            << QStringList{"Climbing", "Friends", "Movie lover", "Neighbours", "School", "Work"};
        // No circle starts with “o”, so the five that contain it come in catalog order, and the
        // create row takes the sixth place.
        QTest::newRow("prefix first, then inside, then create")
            << QStringLiteral("o") << none
            << QStringList{"Book club", "Movie lover", "Neighbours", "School", "Work", "Create “o”"};
        QTest::newRow("a new name is trimmed")
            << QStringLiteral("  Chess  ") << none << QStringList{"Create “Chess”"};
        // The query equals “Book club” once case and runs of spaces are ignored, so no create row
        // may appear, as it would offer a duplicate. The circle itself is not listed for this
        // spelling either.
        QTest::newRow("case and inner spaces name an existing circle")
            << QStringLiteral("book   CLUB") << none << QStringList{};
        QTest::newRow("no create row for a circle the person has")
            << QStringLiteral("Work") << QSet<QString>{"work"} << QStringList{};
    }

    void choices()
    {
        QFETCH(QString, query);
        QFETCH(QSet<QString>, has);
        QFETCH(QStringList, expected);
        QCOMPARE(titles(CircleChooser::choicesFor(query, has, *m_catalog)), expected);
    }

    void createRowCarriesTheTrimmedName()
    {
        // The trailing newline has to go as well as the leading space. The name stays bare, while
        // the title wraps it as “Create “Chess””.
        const QList<CircleChoice> choices = CircleChooser::choicesFor(QStringLiteral(" Chess\n"), {}, *m_catalog);
        QCOMPARE(choices.size(), 1);
        QCOMPARE(choices[0].id, CircleChooser::createID);
        QCOMPARE(choices[0].name, QStringLiteral("Chess"));
    }

    // The create row's dot has the colour the circle is then stored with, which the catalog draws
    // at random among the free ones: the same draw, offered again, and kept by the new circle.
    void createRowShowsTheColourTheCircleKeeps()
    {
        int draws = 0;
        // Successive draws differ whenever more than one colour is free: with two free, they
        // alternate between index 0 and 1. A colour drawn afresh for each offer would therefore
        // change and be noticed.
        TagCatalog catalog(std::make_shared<InMemoryKeyValueStore>(), [&draws](int count) { return draws++ % count; });
        // Two free colours, neither the one the name's hash gives.
        const QString name = QStringLiteral("Chess");
        const int hashed = Palette::circleColorIndex(name);
        QList<int> free;
        for (int color = 0; color < TagCatalog::colorCount; ++color) {
            // Read again on each pass because the fillers added below take colours too.
            const QList<Tag> tags = catalog.tags();
            const bool used = std::any_of(tags.cbegin(), tags.cend(), [color](const Tag &t) { return t.colorIndex == color; });
            if (used) {
                continue;
            }
            // The first two unused colours other than the hashed one stay free; every other unused
            // colour gets a filler circle. With the hashed colour taken, a create row that showed
            // the name's hash colour would fail the check below.
            if (color != hashed && free.size() < 2) {
                free.append(color);
            } else {
                const QString filler = QStringLiteral("Filler %1").arg(color);
                // ensureTag() gives the filler a colour of its own choosing, so it is then moved
                // to the one that has to be occupied.
                catalog.setColor(catalog.ensureTag(filler).id, color);
            }
        }
        // Guards the setup: with a single free colour every draw would agree and the test would
        // prove nothing.
        QCOMPARE(free.size(), 2);

        // The create row comes last, after any matching circles.
        const auto offered = [&] { return CircleChooser::choicesFor(name, {}, catalog).constLast().colorIndex; };
        const int shown = offered();
        QVERIFY(free.contains(shown));
        QCOMPARE(offered(), shown);
        QCOMPARE(catalog.ensureTag(name).colorIndex, shown);
        // Read back from the catalog by id, to show that the colour was stored and not just
        // returned.
        QCOMPARE(catalog.tag(QStringLiteral("chess"))->colorIndex, shown);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("keys");       // key codes pressed in order, all but the last plain
        QTest::addColumn<int>("modifiers");         // of the last key
        QTest::addColumn<int>("result");            // of the last key
        QTest::addColumn<int>("highlight");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<bool>("closed");
        const int handled = int(KeyResult::handled);
        const int pass = int(KeyResult::pass);
        using K = QList<int>;
        QTest::newRow("Return adds the first") << QString() << K{Qt::Key_Return} << 0 << handled << 0
                                               << QStringList{"Book club"} << true;
        QTest::newRow("keypad Enter is Return") << QString() << K{Qt::Key_Enter} << 0 << handled << 0
                                                << QStringList{"Book club"} << true;
        // Two steps down from row 0 reach row 2: Book club, Climbing, Family. The highlight stays
        // at 2 after the chooser closes.
        QTest::newRow("Down Down Return adds the third")
            << QString() << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << 0 << handled << 2
            << QStringList{"Family"} << true;
        QTest::newRow("Up on the first row stays") << QString() << K{Qt::Key_Up} << 0 << handled << 0
                                                   << QStringList{} << false;
        // “Chess” matches no circle, so the create row is the only one and row 0 is also the last.
        QTest::newRow("Down on the last row stays")
            << QStringLiteral("Chess") << K{Qt::Key_Down, Qt::Key_Down} << 0 << handled << 0 << QStringList{} << false;
        QTest::newRow("Down with no rows stays at 0")
            << QStringLiteral("work") << K{Qt::Key_Down} << 0 << handled << 0 << QStringList{} << false;
        QTest::newRow("Return with no rows only closes")
            << QStringLiteral("work") << K{Qt::Key_Return} << 0 << handled << 0 << QStringList{} << true;
        QTest::newRow("Return on the create row creates")
            << QStringLiteral("Chess") << K{Qt::Key_Return} << 0 << handled << 0 << QStringList{"Chess"} << true;
        QTest::newRow("Escape closes") << QString() << K{Qt::Key_Escape} << 0 << handled << 0
                                       << QStringList{} << true;
        QTest::newRow("Shift+Escape acts as Escape")
            << QString() << K{Qt::Key_Escape} << int(Qt::ShiftModifier) << handled << 0 << QStringList{} << true;
        QTest::newRow("Alt+Down acts as Down")
            << QString() << K{Qt::Key_Down} << int(Qt::AltModifier) << handled << 1 << QStringList{} << false;
        QTest::newRow("Ctrl+Q reaches the application")
            << QString() << K{Qt::Key_Q} << int(Qt::ControlModifier) << pass << 0 << QStringList{} << false;
        QTest::newRow("Ctrl+comma reaches the application")
            << QString() << K{Qt::Key_Comma} << int(Qt::ControlModifier) << pass << 0 << QStringList{} << false;
        // Handled with nothing changed: the command goes no further, unlike Ctrl+Q and Ctrl+comma
        // above, which are passed on.
        QTest::newRow("other commands are swallowed")
            << QString() << K{Qt::Key_M} << int(Qt::ControlModifier) << handled << 0 << QStringList{} << false;
        // The highlight is on Book club, so treating this as a plain Return would add it and close
        // the chooser.
        QTest::newRow("Ctrl+Return is a command, not Return")
            << QString() << K{Qt::Key_Return} << int(Qt::ControlModifier) << handled << 0 << QStringList{} << false;
        QTest::newRow("typing goes on to the field")
            << QString() << K{Qt::Key_A} << 0 << pass << 0 << QStringList{} << false;
    }

    void keys()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, keys);
        QFETCH(int, modifiers);
        QFETCH(int, result);
        QFETCH(int, highlight);
        QFETCH(QStringList, added);
        QFETCH(bool, closed);
        m_host.ids = {QStringLiteral("work")}; // "work" then offers no row at all
        CircleChooser chooser(m_host, *m_catalog);
        chooser.setQuery(query);
        KeyResult last = KeyResult::pass;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const bool isLast = i + 1 == keys.size();
            // Only the letter key carries text, as it would when typed; the navigation and command
            // keys carry none.
            const QString text = keys[i] == Qt::Key_A ? QStringLiteral("a") : QString();
            last = chooser.handleKey(KeyEvent::ofKey(Qt::Key(keys[i]),
                                                     isLast ? Qt::KeyboardModifiers(modifiers) : Qt::KeyboardModifiers(),
                                                     text));
        }
        QCOMPARE(int(last), result);
        QCOMPARE(chooser.highlight(), highlight);
        QCOMPARE(m_host.added, added);
        QCOMPARE(!m_host.adding, closed);
        // Closing also moves the host's selection to “add-tag”; while the chooser stays open the
        // selection is left alone.
        QCOMPARE(m_host.selected, closed ? QStringLiteral("add-tag") : QString());
    }

    // Typing puts the highlight back on the first row; a shrunk list makes Return close only.
    void queryResetsHighlight()
    {
        CircleChooser chooser(m_host, *m_catalog);
        chooser.handleKey(KeyEvent::ofKey(Qt::Key_Down));
        chooser.handleKey(KeyEvent::ofKey(Qt::Key_Down));
        QCOMPARE(chooser.highlight(), 2);
        QSignalSpy choices(&chooser, &CircleChooser::choicesChanged);
        // Leaves two rows, Climbing and the create row for “Clim”. The highlight of 2 would lie
        // past the end if it were kept.
        chooser.setQuery(QStringLiteral("Clim"));
        QCOMPARE(chooser.highlight(), 0);
        QCOMPARE(choices.count(), 1);

        chooser.handleKey(KeyEvent::ofKey(Qt::Key_Down)); // onto the create row
        QCOMPARE(chooser.highlight(), 1);
        // Changing the host's ids alone does not rebuild the rows, so refresh() has to follow.
        m_host.ids = {QStringLiteral("climbing")};
        chooser.refresh(); // the person got the circle elsewhere: one row left
        QCOMPARE(chooser.choices().size(), 1);
        QCOMPARE(chooser.handleKey(KeyEvent::ofKey(Qt::Key_Return)), KeyResult::handled);
        // The remaining row is the create row, now at index 0, while the highlight was on row 1.
        // Return must not fall back to row 0, which would add “Clim”.
        QVERIFY(m_host.added.isEmpty());
        QVERIFY(!m_host.adding);
    }

    // A click chooses its row whatever is highlighted.
    void clickChoosesItsRow()
    {
        CircleChooser chooser(m_host, *m_catalog);
        // Row 3 is Friends, while the highlight of a new chooser is on row 0; following the
        // highlight would add Book club instead.
        chooser.choose(3);
        QCOMPARE(m_host.added, QStringList{QStringLiteral("Friends")});
        QVERIFY(!m_host.adding);
    }

private:
    std::unique_ptr<TagCatalog> m_catalog;
    RecordingHost m_host;
};

QTEST_GUILESS_MAIN(tst_CircleChooser)
#include "tst_CircleChooser.moc"
