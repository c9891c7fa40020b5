#include "PalloPlatform/Panel/GraphicsDevice.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class tst_GraphicsDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Device nodes cannot be made without privileges; FIFOs are listed as the same kind of entry.
    void present_data()
    {
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<bool>("expected");
        QTest::newRow("render node") << QStringList{"dri/card0", "dri/renderD128"} << true;
        QTest::newRow("NVIDIA's driver") << QStringList{"nvidiactl"} << true;
        QTest::newRow("display only (no render node)") << QStringList{"dri/card0"} << false;
        // An unrelated device must not count as a GPU.
        QTest::newRow("no dri folder") << QStringList{"null"} << false;
    }

    void present()
    {
        QFETCH(QStringList, nodes);
        QFETCH(bool, expected);
        QTemporaryDir devices;
        QVERIFY(devices.isValid());
        // mkfifo does not create parent folders, so dri has to exist before its nodes.
        QVERIFY(QDir(devices.path()).mkpath(QStringLiteral("dri")));
        for (const QString &node : nodes) {
            // The call returns 0 on success; comparing here stops a row whose nodes could not be
            // made.
            QCOMPARE(::mkfifo(QFile::encodeName(devices.filePath(node)).constData(), 0600), 0);
        }
        QCOMPARE(GraphicsDevice::present(devices.path()), expected);
    }

    void prefersSoftwareRenderer_data()
    {
        QTest::addColumn<QByteArray>("quickBackend");
        QTest::addColumn<QByteArray>("rhiBackend");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no GPU") << QByteArray() << QByteArray() << false << true;
        QTest::newRow("GPU") << QByteArray() << QByteArray() << true << false;
        // Without a GPU the answer would be true, but a choice by the user in either variable
        // wins.
        QTest::newRow("user chose a Quick backend") << QByteArray("opengl") << QByteArray() << false << false;
        QTest::newRow("user chose a graphics API") << QByteArray() << QByteArray("opengl") << false << false;
    }

    void prefersSoftwareRenderer()
    {
        QFETCH(QByteArray, quickBackend);
        QFETCH(QByteArray, rhiBackend);
        QFETCH(bool, gpu);
        QFETCH(bool, expected);
        QCOMPARE(GraphicsDevice::prefersSoftwareRenderer(quickBackend, rhiBackend, gpu), expected);
    }
};

QTEST_GUILESS_MAIN(tst_GraphicsDevice)
#include "tst_GraphicsDevice.moc"
