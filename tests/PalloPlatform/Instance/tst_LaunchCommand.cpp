#include "PalloPlatform/Instance/LaunchCommand.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_LaunchCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void desktopExec_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("on PATH") << "pallo" << QStringList{"--toggle"} << "pallo --toggle";
        QTest::newRow("plain path") << "/opt/pallo/bin/pallo" << QStringList{} << "/opt/pallo/bin/pallo";
        QTest::newRow("space") << "/home/a b/pallo" << QStringList{} << "\"/home/a b/pallo\"";
        QTest::newRow("percent") << "/srv/100%/pallo" << QStringList{} << "/srv/100%%/pallo";
        // Inside quotes `"`, `$` and a backslash are escaped, then the string value escapes backslashes.
        QTest::newRow("quote and dollar")
            << "/x/\"$HOME\"/pallo" << QStringList{} << "\"/x/\\\\\"\\\\$HOME\\\\\"/pallo\"";
        QTest::newRow("backslash") << "/x\\y/pallo" << QStringList{} << "\"/x\\\\\\\\y/pallo\"";
        QTest::newRow("semicolon") << "/x;rm -rf ~/pallo" << QStringList{} << "\"/x;rm -rf ~/pallo\"";
        QTest::newRow("newline cannot be carried") << "/x\ny/pallo" << QStringList{} << "";
    }

    void desktopExec()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(LaunchCommand::desktopExec(program, arguments), expected);
    }

    void shellCommand_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("on PATH") << "pallo"
                                 << "pallo --toggle";
        QTest::newRow("space") << "/home/a b/pallo"
                               << "'/home/a b/pallo' --toggle";
        QTest::newRow("quote") << "/home/it's/pallo"
                               << "'/home/it'\\''s/pallo' --toggle";
        QTest::newRow("dollar") << "/x/$(id)/pallo"
                                << "'/x/$(id)/pallo' --toggle";
    }

    void shellCommand()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(LaunchCommand::shellCommand(program, {QStringLiteral("--toggle")}), expected);
    }

    void programIsShortOnlyForThisExecutable()
    {
        QTemporaryDir dir;
        const QString mine = dir.filePath(QStringLiteral("pallo"));
        const QString other = dir.filePath(QStringLiteral("other/pallo"));
        QVERIFY(QFile(mine).open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("other"))));
        QVERIFY(QFile(other).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(mine, dir.filePath(QStringLiteral("link"))));
        QCOMPARE(LaunchCommand::program(mine, mine), QStringLiteral("pallo"));
        QCOMPARE(LaunchCommand::program(mine, dir.filePath(QStringLiteral("link"))), QStringLiteral("pallo"));
        QCOMPARE(LaunchCommand::program(mine, other), mine);
        QCOMPARE(LaunchCommand::program(mine, QString()), mine);
    }
};

QTEST_GUILESS_MAIN(tst_LaunchCommand)
#include "tst_LaunchCommand.moc"
