#include "AtspiClient.h"
#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "GraceCapture.h"
#include "PalloLaunch.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using DesktopSession::xdotool;

namespace {

// Orca's spoken lines, read back from its debug file as Orca writes it (tests/support/run-orca writes
// it a line at a time, with no speech server: every utterance is a line "SPEECH OUTPUT: '…'").
class OrcaSpeech {
public:
    explicit OrcaSpeech(QString path) : m_path(std::move(path)) {}

    // Every line of the debug file so far.
    const QStringList &debugLines()
    {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly) && file.seek(m_read)) {
            m_pending += file.readAll();
            m_read = file.pos();
        }
        // Only whole lines: Orca may be half-way through writing the last.
        const qsizetype end = m_pending.lastIndexOf('\n');
        if (end >= 0) {
            for (const QByteArray &line : m_pending.left(end).split('\n')) {
                m_lines << QString::fromUtf8(line);
                // "SPEECH OUTPUT: 'Grace Hopper heading.'{'established': False}": the text, then the
                // voice it would be said in.
                static const QRegularExpression spoken(
                    QStringLiteral("SPEECH OUTPUT: '(.*)'(?: voice=\\S+)?\\s*(?:\\{.*\\})?$"));
                if (const QRegularExpressionMatch match = spoken.match(m_lines.last()); match.hasMatch()) {
                    m_spoken << match.captured(1).trimmed();
                }
            }
            m_pending.remove(0, end + 1);
        }
        return m_lines;
    }

    // What Orca said so far, oldest first.
    const QStringList &spoken()
    {
        debugLines();
        return m_spoken;
    }

    // What Orca said after `mark` (a count of `spoken()` taken earlier).
    QStringList spokenSince(qsizetype mark) { return spoken().mid(mark); }

private:
    QString m_path;
    qint64 m_read = 0;
    QByteArray m_pending;
    QStringList m_lines;
    QStringList m_spoken;
};

// Whether `lines`, read in order, hold every one of `expected` in that order (each a part of a line;
// several may be in one line).
bool saysInOrder(const QStringList &lines, const QStringList &expected)
{
    const QString said = lines.join(QLatin1Char('\n'));
    qsizetype from = 0;
    for (const QString &part : expected) {
        const qsizetype at = said.indexOf(part, from);
        if (at < 0) {
            return false;
        }
        from = at + part.size();
    }
    return true;
}

const QString kNoMessagingApp = QStringLiteral("No app on this computer is set up to send text messages.");

} // namespace

// The real `pallo` with the real Orca screen reader (Debian's `orca`, run by tests/support/run-orca
// with its speech written to its debug file instead of a synthesiser), both in the private session with
// its accessibility bus and X display: keys only, through xdotool, as a blind user goes. After each key
// the test waits for Orca's spoken lines and checks they name what the key reached, in the order Orca
// says them. The steps follow one another in one run: find a person, open them, message them with
// no app to do it, log an interaction through its form, add a link (a wrong address first), capture
// a note and review the changes, open their contact form, go back to search, change a setting.
// Each step's spoken lines are printed (QINFO); with PALLO_KEEP_ORCA_DEBUG=<file> Orca's whole debug output is copied there at
// the end.
class xtst_PalloOrcaSpeech : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    std::unique_ptr<AtspiClient> m_atspi;
    std::unique_ptr<QProcess> m_orca;
    std::unique_ptr<QProcess> m_pallo;
    std::unique_ptr<OrcaSpeech> m_speech;
    std::unique_ptr<LoopbackHttpServer> m_model;
    AtspiObject m_app;

    // Presses `key` until the focus, as AT-SPI has it, is on an object `wanted` accepts, at most
    // `steps` times; whether it got there.
    bool pressUntil(const QString &key, const std::function<bool(const AtspiObject &)> &wanted, int steps)
    {
        for (int step = 0; step < steps; ++step) {
            if (wanted(m_atspi->focused())) {
                return true;
            }
            const AtspiObject before = m_atspi->focused();
            xdotool({QStringLiteral("key"), key});
            if (!QTest::qWaitFor([&] { return m_atspi->focused() != before; }, 10000)) {
                return false;
            }
        }
        return wanted(m_atspi->focused());
    }

    // Presses `keys` (xdotool names, space-separated), waits until Orca has said `expected` in that
    // order after them, and returns what it said; fails with what it did say and the tree otherwise.
    QStringList say(const QString &keys, const QStringList &expected)
    {
        const qsizetype mark = m_speech->spoken().size();
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
        arguments += keys.split(QLatin1Char(' '));
        xdotool(arguments);
        return heard(mark, keys, expected);
    }

    // Types `text`, waits until Orca has echoed its last letter, then as `say`.
    QStringList typeAndHear(const QString &text, const QStringList &expected)
    {
        const qsizetype mark = m_speech->spoken().size();
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
        const QString last = text.right(1);
        if (!QTest::qWaitFor([&] { return m_speech->spokenSince(mark).contains(last); }, 30000)) {
            qWarning("%s",
                     qPrintable(QStringLiteral("Orca did not echo '%1'; it said:\n  %2")
                                    .arg(last, m_speech->spokenSince(mark).join(QStringLiteral("\n  ")))));
            return {};
        }
        return heard(mark, text, expected);
    }

    QStringList heard(qsizetype mark, const QString &what, const QStringList &expected)
    {
        const bool said =
            QTest::qWaitFor([&] { return saysInOrder(m_speech->spokenSince(mark), expected); }, 30000);
        const QStringList lines = m_speech->spokenSince(mark);
        qInfo("%s", qPrintable(QStringLiteral("%1 -> %2").arg(what, lines.join(QStringLiteral(" | ")))));
        if (!said) {
            qWarning("%s",
                     qPrintable(QStringLiteral("after %1 Orca was to say %2 in that order; it said:\n  %3\n"
                                               "the focus is on %4 in\n%5")
                                    .arg(what, expected.join(QStringLiteral(", ")),
                                         lines.join(QStringLiteral("\n  ")), m_atspi->focused().describe(),
                                         m_app.dump())));
            return {};
        }
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/orca")),
                 "Orca is not installed: run scripts/install-deps");
        QVERIFY(m_work.isValid());
        m_atspi = std::make_unique<AtspiClient>();
        QVERIFY2(m_atspi->isConnected(), qPrintable(m_atspi->error()));

        using namespace EdsTestClient;
        const GRef<ESourceRegistry> registry = syncWait(openRegistry());
        const GRef<EBookClient> book = syncWait(connectBook(registry, QStringLiteral("system-address-book")));
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Hopper;Grace;;;\nFN:Grace Hopper\nTEL;TYPE=CELL:+15550100\nEND:VCARD"));
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Wood;Grant;;;\nFN:Grant Wood\nEND:VCARD"));

        // Orca first, listening before the panel shows, as on a desktop where it runs from login.
        const QString debugFile = m_work.filePath(QStringLiteral("orca-debug.out"));
        m_speech = std::make_unique<OrcaSpeech>(debugFile);
        m_orca = std::make_unique<QProcess>();
        m_orca->setProcessChannelMode(QProcess::ForwardedChannels);
        m_orca->start(QStringLiteral(PALLO_RUN_ORCA),
                      {debugFile, m_work.filePath(QStringLiteral("orca-prefs"))});
        QVERIFY2(m_orca->waitForStarted(), qPrintable(m_orca->errorString()));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return saysInOrder(m_speech->spoken(), {QStringLiteral("Screen reader on")}); }, 60000),
            qPrintable(
                m_speech->debugLines().mid(m_speech->debugLines().size() - 40).join(QLatin1Char('\n'))));

        // AI on, with a local model server that answers quick capture.
        m_model = GraceCapture::startModelServer();
        PalloLaunch::prepareReturningUser();
        GraceCapture::useModelServer(*m_model);
        m_pallo = PalloLaunch::start({});
        QVERIFY2(m_pallo->waitForStarted(), qPrintable(m_pallo->errorString()));
        QVERIFY(QTest::qWaitFor(
            [&] { return (m_app = m_atspi->application(m_pallo->processId())).isValid(); }, 30000));
    }

    void cleanupTestCase()
    {
        if (m_pallo) {
            PalloLaunch::stop(*m_pallo);
        }
        if (m_orca) {
            PalloLaunch::stop(*m_orca);
        }
        // Orca's whole debug output, for a look at what it heard and why it said what it did.
        if (const QString keep = qEnvironmentVariable("PALLO_KEEP_ORCA_DEBUG"); !keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(m_work.filePath(QStringLiteral("orca-debug.out")), keep);
        }
    }

    // The panel opens with the search field spoken by its name, in the window.
    void launchSpeaksTheSearchField()
    {
        const QStringList expected{QStringLiteral("Pallo frame"), QStringLiteral("Search contacts text")};
        const bool said = QTest::qWaitFor([&] { return saysInOrder(m_speech->spoken(), expected); }, 30000);
        qInfo("%s",
              qPrintable(QStringLiteral("launch -> %1").arg(m_speech->spoken().join(QStringLiteral(" | ")))));
        QVERIFY(said);
    }

    // Typing: the letters are echoed, then the count, then the best match, selected.
    void typingSpeaksTheCountAndTheFirstMatch()
    {
        QVERIFY(!typeAndHear(QStringLiteral("gr"),
                             {QStringLiteral("notification 2 results"), QStringLiteral("Grace Hopper")})
                     .isEmpty());
    }

    // Down: the list, all its results counted, and the next row; Up the first again.
    void theArrowsSpeakTheRows()
    {
        QVERIFY(!say(QStringLiteral("Down"), {QStringLiteral("Results"), QStringLiteral("List with 2 items"),
                                              QStringLiteral("Grant Wood")})
                     .isEmpty());
        QVERIFY(!say(QStringLiteral("Up"), {QStringLiteral("Grace Hopper")}).isEmpty());
    }

    // Enter: the person's page, its heading the person's name.
    void enterSpeaksThePersonsHeading()
    {
        QVERIFY(!say(QStringLiteral("Return"), {QStringLiteral("Grace Hopper heading")}).isEmpty());
    }

    // Ctrl+M with no app to send text messages: the banner that says so, once.
    void aBannerIsSpoken()
    {
        const QStringList said = say(QStringLiteral("ctrl+m"), {kNoMessagingApp});
        QVERIFY(!said.isEmpty());
        QCOMPARE(said.join(QLatin1Char('\n')).count(kNoMessagingApp), 1);
    }

    // Ctrl+J: the Log interaction form's text field, by its label, with its example as description.
    void ctrlJSpeaksTheFormsField()
    {
        QVERIFY(!say(QStringLiteral("ctrl+j"),
                     {QStringLiteral("What happened text"), QStringLiteral("Coffee at Fern Café")})
                     .isEmpty());
    }

    // A note typed into it.
    void typingANote() { QVERIFY(!typeAndHear(QStringLiteral("Walk in the park"), {}).isEmpty()); }

    // Tab through the form: each control by its label and role, and back to the note by its content.
    void tabSpeaksEachField_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char *name, const QStringList &expected) {
            QTest::newRow(name) << QStringLiteral("Tab") << expected;
        };
        // The kind: a group of radio buttons, the chosen one spoken as selected.
        row("kind",
            {QStringLiteral("Kind panel"), QStringLiteral("Met"), QStringLiteral("selected radio button")});
        // The date and time parts, each a spin button with its value.
        row("day", {QStringLiteral("When panel"), QStringLiteral("Day "), QStringLiteral(" spin button")});
        row("month", {QStringLiteral("Month "), QStringLiteral(" spin button")});
        row("year", {QStringLiteral("Year "), QStringLiteral(" spin button")});
        row("hour", {QStringLiteral("Hour "), QStringLiteral(" spin button")});
        row("minute", {QStringLiteral("Minute "), QStringLiteral(" spin button")});
        // Round to the text again: its label and what it holds, not its example.
        row("what happened", {QStringLiteral("What happened text"), QStringLiteral("Walk in the park")});
    }

    void tabSpeaksEachField()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        const QStringList said = say(keys, expected);
        QVERIFY(!said.isEmpty());
        QVERIFY2(!said.join(QLatin1Char(' ')).contains(QLatin1String("Coffee at Fern")),
                 qPrintable(said.join(QLatin1Char(' '))));
    }

    // Escape asks whether to discard the note; Return discards it, and the page is spoken again.
    void escapeDiscardsAndSpeaksThePage()
    {
        QVERIFY(!say(QStringLiteral("Escape"), {QStringLiteral("Discard changes?")}).isEmpty());
        QVERIFY(!say(QStringLiteral("Return"), {QStringLiteral("Grace Hopper heading")}).isEmpty());
    }

    // Ctrl+=: the link form. A wrong address is refused and the error is spoken as it shows; Tab
    // back to the field says it and its error.
    void aLinkFormErrorIsSpoken()
    {
        QVERIFY(!say(QStringLiteral("ctrl+equal"), {QStringLiteral("URL text")}).isEmpty());
        QVERIFY(!typeAndHear(QStringLiteral("not a url"), {}).isEmpty());
        QVERIFY(!say(QStringLiteral("ctrl+Return"), {QStringLiteral("Enter a valid web address")}).isEmpty());
        QVERIFY(!say(QStringLiteral("Tab"), {QStringLiteral("Kind panel")}).isEmpty());
        QVERIFY(!say(QStringLiteral("shift+Tab"), {QStringLiteral("URL text"), QStringLiteral("Enter a valid web address")})
                     .isEmpty());
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        QVERIFY(!typeAndHear(QStringLiteral("instagram.com/grace"), {}).isEmpty());
        QVERIFY(!say(QStringLiteral("ctrl+Return"), {QStringLiteral("Grace Hopper heading")}).isEmpty());
    }

    // Ctrl+N, a note and Ctrl+Enter: the review, by its title, on its first change (the field, its
    // old and new value, and that it is included); Down reads the next change; Space leaves it out,
    // read with its new state; Return applies the rest, and the banner and the page are read.
    void theReviewIsSpoken()
    {
        QVERIFY(!say(QStringLiteral("ctrl+n"), {QStringLiteral("What happened? text")}).isEmpty());
        QVERIFY(!typeAndHear(QStringLiteral("Grace moved to Beta"), {}).isEmpty());
        QVERIFY(!say(QStringLiteral("ctrl+Return"),
                     {QStringLiteral("Review changes"), QStringLiteral("Company, empty becomes Beta, Included")})
                     .isEmpty());
        QVERIFY(!say(QStringLiteral("Down"), {QStringLiteral("Coffee at the harbour, Included")}).isEmpty());
        QVERIFY(!say(QStringLiteral("space"), {QStringLiteral("Coffee at the harbour, Excluded")}).isEmpty());
        QVERIFY(!say(QStringLiteral("Up"), {QStringLiteral("Company, empty becomes Beta, Included")}).isEmpty());
        QVERIFY(!say(QStringLiteral("Return"), {QStringLiteral("Applied 1 change."), QStringLiteral("Grace Hopper heading")})
                     .isEmpty());
    }

    // Ctrl+-: the contact form, on its first field, read with the name it holds; Tab on and
    // Shift+Tab back read it again by its label and content. Escape closes the unchanged form.
    void editContactSpeaksItsFilledFields()
    {
        QVERIFY(!say(QStringLiteral("ctrl+minus"), {QStringLiteral("First name text"), QStringLiteral("Grace")})
                     .isEmpty());
        QVERIFY(!say(QStringLiteral("Tab"), {QStringLiteral("Last name text"), QStringLiteral("Hopper")}).isEmpty());
        QVERIFY(!say(QStringLiteral("shift+Tab"), {QStringLiteral("First name text"), QStringLiteral("Grace")})
                     .isEmpty());
        QVERIFY(!say(QStringLiteral("Escape"), {QStringLiteral("Grace Hopper heading")}).isEmpty());
    }

    // Escape on the page: back to the search, read as the field with what it holds.
    void escapeGoesBackToTheSearch()
    {
        QVERIFY(!say(QStringLiteral("Escape"), {QStringLiteral("Search contacts text"), QStringLiteral("gr")})
                     .isEmpty());
    }

    // Ctrl+,: the Settings window and the control of its first pane that has the keyboard. Whether
    // Orca also says the pane ("General panel") depends on whether it has taken in the window's
    // activation before the focus arrives, so only the window and the control are asserted.
    void ctrlCommaSpeaksSettings()
    {
        QVERIFY(!say(QStringLiteral("ctrl+comma"), {QStringLiteral("Pallo Settings frame"),
                                                    QStringLiteral("Open Pallo, Ctrl+Alt+K push button")})
                     .isEmpty());
    }

    // A drop-down: Tab to Appearance, Space opens its choices, Down speaks the next, Enter chooses
    // it and the box says its new choice.
    void choosingInADropDownIsSpoken()
    {
        QVERIFY2(pressUntil(
                     QStringLiteral("Tab"),
                     [](const AtspiObject &o) {
                         return o.roleName() == QLatin1String("combo box") &&
                                o.name() == QLatin1String("Appearance");
                     },
                     10),
                 qPrintable(m_atspi->focused().describe()));
        QVERIFY(!say(QStringLiteral("space"), {QStringLiteral("System")}).isEmpty());
        QVERIFY(!say(QStringLiteral("Down"), {QStringLiteral("Dark")}).isEmpty());
        QVERIFY(
            !say(QStringLiteral("Return"), {QStringLiteral("Appearance combo box"), QStringLiteral("Dark")})
                 .isEmpty());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    xtst_PalloOrcaSpeech test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_PalloOrcaSpeech.moc"
