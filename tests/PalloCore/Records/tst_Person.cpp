/*
 * Checks the values a Person derives from its raw fields (display name, initials, first usable
 * e-mail and phone) and its equality. A function ending in "_data" fills a table, and the function
 * of the same name without that ending runs once per row, fetching its columns by name. Persons
 * come from one helper with a fixed id, so those compared differ just in what a test sets.
 */
#include "PalloCore/Records/Person.h"

#include <QtTest>

namespace {

Person named(const QString &given, const QString &family, std::optional<QString> organization = std::nullopt)
{
    Person person;
    person.id = QStringLiteral("book:1");
    person.givenName = given;
    person.familyName = family;
    person.organization = std::move(organization);
    return person;
}

using Values = QList<LabeledValue>;
using OptionalText = std::optional<QString>;

} // namespace

// QTest stores column values by metatype, so the optional is registered before addColumn and
// QFETCH use it, at global scope because the macro does not work inside a namespace.
Q_DECLARE_METATYPE(OptionalText)

class tst_Person : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data();
    void names();
    void primaryValues_data();
    void primaryValues();
    void equality();
};

void tst_Person::names_data()
{
    QTest::addColumn<Person>("person");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("initials");

    QTest::newRow("given name with spaces, empty family") << named("  Ana ", "") << "Ana"
                                                          << "AN";
    QTest::newRow("family name only") << named("", "Lee") << "Lee"
                                      << "LE";
    QTest::newRow("both names") << named("ana", "lee") << "ana lee"
                                << "AL";
    QTest::newRow("single letter") << named("a", "") << "a"
                                   << "A";
    // A space and a newline count as no name, so the trimmed organization steps in. It gives one
    // initial, where a given name alone gives two ("Ana" becomes "AN").
    QTest::newRow("organization with spaces") << named(" ", "\n", QStringLiteral("  Acme Inc ")) << "Acme Inc"
                                              << "A";
    QTest::newRow("nothing") << named("", "") << "Unnamed"
                             << "?";
    QTest::newRow("blank organization") << named("", "", QStringLiteral(" \t")) << "Unnamed"
                                        << "?";
    Person nickOnly = named("", "");
    nickOnly.nickname = QStringLiteral("Bobby");
    QTest::newRow("nickname never names") << nickOnly << "Unnamed"
                                          << "?";
    // The accented e is one cluster of two code units and the emoji one surrogate pair. Taking
    // single code units would drop the accent and split the pair.
    QTest::newRow("grapheme clusters")
        << named(QStringLiteral("e\u0301mile"), QStringLiteral("\U0001F98Aox"))
        << QStringLiteral("e\u0301mile \U0001F98Aox") << QStringLiteral("E\u0301\U0001F98A");
    // The two clusters are picked before upper-casing: "ßa" becomes "SSA". Upper-casing first and
    // then cutting would give "SS".
    QTest::newRow("full upper-casing")
        << named(QStringLiteral("ßa"), "") << QStringLiteral("ßa") << QStringLiteral("SSA");
}

void tst_Person::names()
{
    QFETCH(Person, person);
    QFETCH(QString, displayName);
    QFETCH(QString, initials);
    QCOMPARE(person.displayName(), displayName);
    QCOMPARE(person.initials(), initials);
}

void tst_Person::primaryValues_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<OptionalText>("primary");

    QTest::newRow("none") << Values() << OptionalText();
    // Blank values are skipped by their trimmed text, but the chosen one is returned with its
    // spaces.
    QTest::newRow("first empty, second spaces, third kept with its spaces")
        << Values{{"home", ""}, {"work", "   "}, {"other", " ana@x.com "}} << OptionalText(" ana@x.com ");
    QTest::newRow("all blank") << Values{{"home", " "}, {"work", "\n"}} << OptionalText();
    QTest::newRow("labels play no part") << Values{{"", "a@x"}, {"work", "b@x"}} << OptionalText("a@x");
}

void tst_Person::primaryValues()
{
    QFETCH(Values, values);
    QFETCH(OptionalText, primary);
    Person person = named("Ana", "");
    person.emails = values;
    QCOMPARE(person.primaryEmail(), primary);
    // With just the e-mails set the phone must stay absent, which shows that the two lists are not
    // mixed up.
    QVERIFY(!person.primaryPhone());
    person.phones = values;
    QCOMPARE(person.primaryPhone(), primary);
}

void tst_Person::equality()
{
    Person a = named("Ana", "Lee");
    a.thumbnail = QByteArray("abc");
    Person b = a;
    QCOMPARE(a, b);
    b.hasFullImage = true;
    QVERIFY(a != b);
    // Starting again from a before each change leaves one differing field, so no check can pass
    // because of an earlier edit.
    b = a;
    b.thumbnail = QByteArray("abd");
    QVERIFY(a != b);
    b = a;
    b.thumbnail = std::nullopt;
    QVERIFY(a != b);
    b = a;
    b.organization = QString();
    QVERIFY(a != b); // empty is not absent
    b = a;
    b.birthday = DateComponents{std::nullopt, 1, 2};
    QVERIFY(a != b);
    b = a;
    b.emails = {{"home", "x"}};
    QVERIFY(a != b);
}

QTEST_GUILESS_MAIN(tst_Person)
#include "tst_Person.moc"
