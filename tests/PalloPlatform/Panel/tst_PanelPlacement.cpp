/*
 * Table tests for three pure calculations: where the panel goes on a screen, which Qt platform to
 * prefer, and which X11 time an activation token carries. Inputs come in as arguments, so neither
 * a display nor a window is needed.
 */
#include "PalloPlatform/Panel/PanelPlacement.h"

#include <QTest>

class tst_PanelPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void frame_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("expected");
        // Centred both ways: x = (1440 - 760) / 2 = 340, height = 0.6 × 875 = 525, y = 25 + (875 -
        // 525) / 2 = 200.
        QTest::newRow("wide on a laptop") << QRect(0, 25, 1440, 875) << 760 << QRect(340, 200, 760, 525);
        // 0.6 × 2000 = 1200 is cut to 640, and the cut height is what gets centred: y = (2000 -
        // 640) / 2 = 680.
        QTest::newRow("tall screen caps the height")
            << QRect(0, 0, 1200, 2000) << 640 << QRect(280, 680, 640, 640);
        // 0.6 × 877 = 526.2 high at y 200.4: the integral frame holds it.
        QTest::newRow("fractional edges") << QRect(0, 25, 1441, 877) << 760 << QRect(340, 200, 761, 527);
        // The screen's own offset is added: x = 1920 + (1280 - 560) / 2 = 2280.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 800) << 560 << QRect(2280, 160, 560, 480);
    }

    void frame()
    {
        QFETCH(QRect, available);
        QFETCH(int, width);
        QFETCH(QRect, expected);
        QCOMPARE(PanelPlacement::frame(available, width), expected);
    }

    void preferredPlatform_data()
    {
        QTest::addColumn<QByteArray>("userChoice");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("expected");
        // An empty result means no preference; a list is given just when the user chose nothing
        // and an X display exists.
        QTest::newRow("unset with X") << QByteArray() << QByteArray(":0") << QByteArray("xcb;wayland");
        QTest::newRow("user chose wayland") << QByteArray("wayland") << QByteArray(":0") << QByteArray();
        QTest::newRow("no X display") << QByteArray() << QByteArray() << QByteArray();
    }

    void preferredPlatform()
    {
        QFETCH(QByteArray, userChoice);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, expected);
        QCOMPARE(PanelPlacement::preferredPlatform(userChoice, display), expected);
    }

    void x11Time_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<quint32>("time");
        QTest::newRow("hotkey") << "pallo_TIME123456" << 123456u;
        QTest::newRow("launcher startup id") << "gnome-shell-1234-host-pallo-1_TIME98765" << 98765u;
        QTest::newRow("wayland token") << "2b1f0e6c-1d7e" << 0u;
        // The digits must run to the end of the token, otherwise the result is 0, meaning no time.
        QTest::newRow("time not at the end") << "x_TIME12_y" << 0u;
        // 99999999999 does not fit in 32 bits, whose largest value is 4294967295; it gives 0 and
        // is not wrapped.
        QTest::newRow("too large") << "x_TIME99999999999" << 0u;
        QTest::newRow("empty") << "" << 0u;
    }

    void x11Time()
    {
        QFETCH(QString, token);
        QFETCH(quint32, time);
        QCOMPARE(WindowActivation::x11Time(token), time);
    }
};

QTEST_GUILESS_MAIN(tst_PanelPlacement)
#include "tst_PanelPlacement.moc"
