#include "PalloPlatform/Links/LinkOpener.h"

#include <QTest>

Q_DECLARE_METATYPE(LinkOpener::Result)

class tst_LinkOpener : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void open_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("handlers");
        QTest::addColumn<bool>("launchWorks");
        QTest::addColumn<LinkOpener::Result>("expected");
        QTest::addColumn<QString>("launched");
        const QStringList all{"http", "https", "mailto", "tel", "sms"};
        QTest::newRow("https") << "https://example.org/a?b=c" << all << true << LinkOpener::Result::opened
                               << "https://example.org/a?b=c";
        QTest::newRow("upper-case scheme")
            << "HTTPS://example.org" << all << true << LinkOpener::Result::opened << "https://example.org";
        QTest::newRow("tel keeps its text")
            << "tel:+15551234567" << all << true << LinkOpener::Result::opened << "tel:+15551234567";
        QTest::newRow("sms") << "sms:+4930123456" << all << true << LinkOpener::Result::opened
                             << "sms:+4930123456";
        QTest::newRow("mailto") << "mailto:ann@example.org?subject=Hi" << all << true
                                << LinkOpener::Result::opened << "mailto:ann@example.org?subject=Hi";
        QTest::newRow("no sms handler") << "sms:+4930123456" << QStringList{"http", "https"} << true
                                        << LinkOpener::Result::noHandler << "";
        QTest::newRow("handler fails to start")
            << "tel:+1555" << all << false << LinkOpener::Result::failed << "tel:+1555";
        QTest::newRow("file") << "file:///etc/passwd" << QStringList{"file"} << true
                              << LinkOpener::Result::notAllowed << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << QStringList{"javascript"} << true
                                    << LinkOpener::Result::notAllowed << "";
        QTest::newRow("imessage") << "imessage:ann@example.org" << QStringList{"imessage"} << true
                                  << LinkOpener::Result::notAllowed << "";
        QTest::newRow("a scheme-less text")
            << "example.org" << all << true << LinkOpener::Result::notAllowed << "";
        QTest::newRow("empty") << "" << all << true << LinkOpener::Result::notAllowed << "";
    }

    void open()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, handlers);
        QFETCH(bool, launchWorks);
        QFETCH(LinkOpener::Result, expected);
        QFETCH(QString, launched);
        QStringList asked;
        QStringList opened;
        const LinkOpener opener(
            [&](const QString &scheme) {
                asked << scheme;
                return handlers.contains(scheme);
            },
            [&](const QUrl &url) {
                opened << url.toString();
                return launchWorks;
            });
        QCOMPARE(opener.open(link), expected);
        QCOMPARE(opened, launched.isEmpty() ? QStringList() : QStringList{launched});
        // Refused schemes are never even looked up.
        if (expected == LinkOpener::Result::notAllowed) {
            QVERIFY(asked.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_LinkOpener)
#include "tst_LinkOpener.moc"
