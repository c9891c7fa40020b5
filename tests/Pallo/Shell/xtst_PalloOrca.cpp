#include "AtspiClient.h"
#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "PalloLaunch.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using DesktopSession::xdotool;

namespace {

void press(const QString &keys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    arguments += keys.split(QLatin1Char(' '));
    xdotool(arguments);
}

} // namespace

// The real `pallo` with Orca, the desktop's screen reader, running in the private session with
// its debug output: what Orca says is read back from its "SPEECH OUTPUT" lines, each step waiting
// for the line that names the thing the keys reached (speech itself needs no sound device: Orca
// logs what it would say before handing it to a speech server, and runs without one).
class xtst_PalloOrca : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> m_pallo;
    QProcess m_orca;
    QString m_log;
    qsizetype m_seen = 0;

    // The lines Orca spoke since the last call that returned true, in order.
    QStringList spokenSinceMark() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QString text = QString::fromUtf8(file.readAll()).mid(m_seen);
        static const QRegularExpression line(QStringLiteral("SPEECH OUTPUT: '([^\\n]*)'"));
        QStringList spoken;
        for (auto match = line.globalMatch(text); match.hasNext();) {
            spoken << match.next().captured(1);
        }
        return spoken;
    }

    // Waits until Orca says a line containing `words`, and moves the mark past what it said.
    bool says(const QString &words)
    {
        const bool said = QTest::qWaitFor([&] {
            for (const QString &spoken : spokenSinceMark()) {
                if (spoken.contains(words)) {
                    return true;
                }
            }
            return false;
        }, 90000);
        if (!said) {
            qWarning("Orca did not say \"%s\"; it said: %s", qPrintable(words),
                     qPrintable(spokenSinceMark().join(QStringLiteral(" | "))));
            return false;
        }
        QFile file(m_log);
        if (file.open(QIODevice::ReadOnly)) {
            m_seen = QString::fromUtf8(file.readAll()).size();
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString orca = QStandardPaths::findExecutable(QStringLiteral("orca"));
        QVERIFY2(!orca.isEmpty(), "Orca is not installed (scripts/install-deps)");
        using namespace EdsTestClient;
        const GRef<ESourceRegistry> registry = syncWait(openRegistry());
        const GRef<EBookClient> book = syncWait(connectBook(registry, QStringLiteral("system-address-book")));
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Hopper;Grace;;;\nFN:Grace Hopper\nEND:VCARD"));
        PalloLaunch::prepareReturningUser();

        const QString home = QDir::homePath();
        m_log = home + QStringLiteral("/orca-debug.out");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/orca")));
        m_orca.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_orca.setStandardOutputFile(QProcess::nullDevice());
        m_orca.start(orca, {QStringLiteral("--debug-file"), m_log, QStringLiteral("--user-prefs"),
                            home + QStringLiteral("/orca")});
        QVERIFY2(m_orca.waitForStarted(), qPrintable(m_orca.errorString()));
        QVERIFY(says(QStringLiteral("Screen reader on.")));

        m_pallo = PalloLaunch::start({});
        QVERIFY2(m_pallo->waitForStarted(), qPrintable(m_pallo->errorString()));
    }

    void cleanupTestCase()
    {
        if (m_pallo) {
            PalloLaunch::stop(*m_pallo);
        }
        if (m_orca.state() != QProcess::NotRunning) {
            m_orca.terminate();
            if (!m_orca.waitForFinished(10000)) {
                m_orca.kill();
                m_orca.waitForFinished();
            }
        }
    }

    // The walk of a screen reader user: Orca names every place the keys reach. The page opens by
    // typing a name and Return (the search runs a moment after the typing: Return is pressed until
    // the search field has left the tree, read over AT-SPI).
    void orcaNamesEachStep()
    {
        AtspiClient atspi;
        QVERIFY2(atspi.isConnected(), qPrintable(atspi.error()));
        AtspiObject app;
        QVERIFY(QTest::qWaitFor([&] { return (app = atspi.application(m_pallo->processId())).isValid(); }, 30000));
        QVERIFY(says(QStringLiteral("Search contacts")));
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("grace")});
        QVERIFY(says(QStringLiteral("e")));
        const auto pageOpen = [&] {
            return !app.find([](const AtspiObject &o) {
                           return o.name() == QLatin1String("Search contacts") && o.has(AtspiState::showing);
                       }).isValid();
        };
        for (int attempt = 0; attempt < 40 && !pageOpen(); ++attempt) {
            press(QStringLiteral("Return"));
            (void)QTest::qWaitFor(pageOpen, 500);
        }
        QVERIFY(pageOpen());

        press(QStringLiteral("ctrl+j"));
        QVERIFY(says(QStringLiteral("What happened")));
        // Tab goes round the form's fields: from the text to the kind, read as its chosen radio button.
        press(QStringLiteral("Tab"));
        QVERIFY(says(QStringLiteral("Met radio button")));
        press(QStringLiteral("Right"));
        QVERIFY(says(QStringLiteral("Message")));
        press(QStringLiteral("Tab"));
        QVERIFY(says(QStringLiteral("Day spin button")));
        press(QStringLiteral("Escape"));
        QVERIFY(QTest::qWaitFor([&] { return !app.find(QStringLiteral("spin box"), QStringLiteral("Day")).isValid(); }, 30000));

        press(QStringLiteral("ctrl+comma"));
        QVERIFY(says(QStringLiteral("Pallo Settings")));
        press(QStringLiteral("ctrl+Tab"));
        QVERIFY(says(QStringLiteral("Calendar")));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    xtst_PalloOrca test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_PalloOrca.moc"
