/*
 * Checks LinkOpener against a private desktop session whose handler database the setup writes
 * itself. A shell script stands in for the messaging app and records the link it is given in a
 * file, which is how the opening test sees that the handler really ran. The other tests compare
 * lookup results and the refusals, which need no process. The setup has to finish before the first
 * lookup, because it changes the environment that GIO reads.
 */
#include "PalloPlatform/Links/LinkOpener.h"

#include "DesktopSession.h"
#include "TestSession.h"

#include <QTemporaryDir>
#include <QTest>

using DesktopSession::readText;
using DesktopSession::writeFile;

// The desktop's handler database of the private session holds one messaging app, for sms: only.
class xtst_LinkOpener : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        // Only this session's applications count, none of the machine's (set before GIO reads them).
        QVERIFY(m_systemData.isValid());
        qputenv("XDG_DATA_DIRS", m_systemData.path().toUtf8());
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        m_opened = data + QStringLiteral("/opened-link");
        // QString::arg fills in %1 alone; '%s' has no digit after the percent sign and reaches the
        // shell's printf unchanged. The owner's execute bit is needed for Exec to start the
        // script.
        writeFile(data + QStringLiteral("/pallo-test/messages"),
              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" > '%1'\n").arg(m_opened).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Here too %u survives arg(), and the launcher replaces it with the link.
        writeFile(data + QStringLiteral("/applications/pallo-test-messages.desktop"),
              QStringLiteral(
                  "[Desktop Entry]\nType=Application\nName=Messages test\nExec=%1/pallo-test/messages %u\n"
                  "MimeType=x-scheme-handler/sms;\n")
                  .arg(data)
                  .toUtf8());
        writeFile(config + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/sms=pallo-test-messages.desktop\n");
    }

    void handlersAreLookedUp()
    {
        QVERIFY(LinkOpener::desktopHasHandler(QStringLiteral("sms")));
        QVERIFY(LinkOpener::desktopHasHandler(QStringLiteral("SMS")));
        QVERIFY(!LinkOpener::desktopHasHandler(QStringLiteral("tel")));
    }

    void opensWithTheDesktopsHandler()
    {
        const LinkOpener opener;
        QCOMPARE(opener.open(QStringLiteral("sms:+4930123456")), LinkOpener::Result::opened);
        // The handler is a separate process that writes in its own time, so the file is polled.
        QTRY_COMPARE_WITH_TIMEOUT(readText(m_opened), QStringLiteral("sms:+4930123456"), 20000);
    }

    void reportsAMissingHandler()
    {
        const LinkOpener opener;
        QCOMPARE(opener.open(QStringLiteral("tel:+15551234567")), LinkOpener::Result::noHandler);
        // A refused scheme is reported differently from an allowed one without a handler.
        QCOMPARE(opener.open(QStringLiteral("file:///etc/passwd")), LinkOpener::Result::notAllowed);
    }

private:
    QTemporaryDir m_systemData;
    QString m_opened;
};

QTEST_MAIN(xtst_LinkOpener)
#include "xtst_LinkOpener.moc"
