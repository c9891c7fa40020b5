/*
 * Runs attendeeEmail over a table of calendar addresses: Qt Test calls addresses once for each row
 * that addresses_data adds, and the result must match exactly, letter case included.
 */
#include "PalloPlatform/Calendar/EdsCalendarRepository.h"

#include <QTest>

// A participant's calendar address as the plain address discovery compares.
class TestAttendeeEmail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("email");
        QTest::newRow("plain") << "mailto:ada@example.org" << "ada@example.org";
        // The scheme matches in any letter case, %40 is decoded to the at sign, the query is
        // dropped and the result is lower-cased.
        QTest::newRow("capitals, encoded at sign, query") << "MAILTO:Ada%40Example.ORG?subject=hi"
                                                          << "ada@example.org";
        QTest::newRow("cut at a comma") << "mailto:ada@example.org,bob@example.org" << "ada@example.org";
        QTest::newRow("other scheme") << "urn:uuid:1234" << "";
        QTest::newRow("no scheme") << "ada@example.org" << "";
        // A lone FF byte is not valid UTF-8, so the escape stays, lower-cased with the rest.
        QTest::newRow("undecodable stays encoded") << "mailto:ada%FF@example.org" << "ada%ff@example.org";
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, email);
        QCOMPARE(attendeeEmail(address), email);
    }
};

QTEST_GUILESS_MAIN(TestAttendeeEmail)
#include "tst_AttendeeEmail.moc"
