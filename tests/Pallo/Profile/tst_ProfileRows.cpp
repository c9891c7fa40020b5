#include "ProfileFixture.h"

#include <QTest>

using namespace ProfileFixture;

namespace {

QStringList describe(const QList<DetailRow> &rows)
{
    QStringList result;
    for (const DetailRow &row : rows)
        result.append(row.label + '=' + row.value + (row.field ? '/' + row.fieldName() : QString()));
    return result;
}

QStringList describe(const QList<TimelineEntry> &entries)
{
    QStringList result;
    for (const TimelineEntry &entry : entries)
        result.append(entry.kindName() + ':' + (entry.isChange() ? entry.field() : entry.text()));
    return result;
}

} // namespace

class TestProfileRows : public PageTest {
    Q_OBJECT

private:
    void edit(const QString &id, ProfileSyncEngine::RecordEdit change)
    {
        syncWait(m_env->sync().updateRecord(id, std::move(change)));
    }

private Q_SLOTS:
    void initTestCase() { pinLocaleAndZone(); }
    void init() { m_env = makeEnvironment(); }
    void cleanup() { m_env.reset(); }

    // Phone, email, last contact and birthday first, then the record's fields in their order,
    // leaving out what the header shows and the email field itself.
    void detailRowsOfAFullPerson()
    {
        QCOMPARE(describe(model(kAnn).detailRows(kNow)),
                 QStringList({"Phone=+1 555-123-4567", "Email=ann@example.org/email", "Last contacted=2 days ago",
                              "Team=Platform/team", "Location link=findmy.example.org/ann/findMyURL",
                              "Web-mail template=https://mail.google.com/mail/?view=cm&to={email}/gmailTemplate"}));
        QVERIFY(model(kAnn).hasDetails());
        QVERIFY(model(kBob).detailRows(kNow).isEmpty());
        QVERIFY(!model(kBob).hasDetails());
        QVERIFY(model(kGone).detailRows(kNow).isEmpty());
        QCOMPARE(model(kBob).emptySectionActions(),
                 QList<ProfileAction>({ProfileAction::editDetails(), ProfileAction::addLink(),
                                       ProfileAction::logInteraction()}));
        QVERIFY(model(kAnn).emptySectionActions().isEmpty());
    }

    void headerAndRowsShareNothing_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QStringList>("fields"); // the record fields listed
        QTest::newRow("handle equal to the phone") << "+1 555-123-4567" << "" << "" << QStringList();
        QTest::newRow("handle equal to the email") << "ann@example.org" << "" << "" << QStringList();
        QTest::newRow("handle differing by case") << "Ann@example.org" << "" << "" << QStringList{"messageHandle"};
        QTest::newRow("handle with spaces") << " +1 555-123-4567" << "" << "" << QStringList{"messageHandle"};
        QTest::newRow("school line shown") << "" << "MIT" << "" << QStringList();
        QTest::newRow("company in the role line") << "" << "" << "Acme Labs" << QStringList();
    }

    // The header's lines and the shown phone and email are not repeated as rows.
    void headerAndRowsShareNothing()
    {
        QFETCH(QString, handle);
        QFETCH(QString, school);
        QFETCH(QString, company);
        QFETCH(QStringList, fields);
        edit(kAnn, [&](PalloRecord &r) {
            if (!handle.isEmpty())
                r.messageHandle = handle;
            if (!school.isEmpty())
                r.details.school = school;
            if (!company.isEmpty())
                r.details.company = company;
        });
        QStringList listed;
        const QSet<WritableField> watched{WritableField::messageHandle, WritableField::school, WritableField::company};
        for (const DetailRow &row : model(kAnn).detailRows(kNow)) {
            if (row.field && watched.contains(*row.field))
                listed.append(row.fieldName());
        }
        QCOMPARE(listed, fields);
    }

    // The school line hides school and year rows unless it only repeats the role line.
    void schoolLineAgainstRoleLine()
    {
        edit(kBob, [](PalloRecord &r) {
            r.details.school = QStringLiteral("Acme");
            r.details.company = QStringLiteral("Acme");
        });
        QVERIFY(!model(kBob).showsSchoolLine());
        QCOMPARE(describe(model(kBob).detailRows(kNow)), QStringList({"School=Acme/school"}));
        edit(kBob, [](PalloRecord &r) { r.details.graduationYear = QStringLiteral("2019"); });
        QVERIFY(model(kBob).showsSchoolLine());
        QCOMPARE(model(kBob).headerFields(),
                 QSet<WritableField>({WritableField::company, WritableField::jobTitle, WritableField::school,
                                      WritableField::graduationYear}));
        QVERIFY(model(kGone).headerFields().isEmpty());
    }

    void birthdayText_data()
    {
        QTest::addColumn<int>("year"); // 0 none
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("expected"); // "" none
        QTest::newRow("no year") << 0 << 3 << 5 << "Mar 5";
        QTest::newRow("29 February, no year") << 0 << 2 << 29 << "Feb 29";
        QTest::newRow("later this year") << 1990 << 12 << 20 << "Turns 36 on Dec 20";
        QTest::newRow("today") << 1990 << 12 << 14 << "Turns 36 on Dec 14";
        QTest::newRow("passed this year") << 1990 << 3 << 5 << "Turns 37 on Mar 5";
        QTest::newRow("29 February, next in a common year") << 2000 << 2 << 29 << "Turns 27 on Feb 29";
        QTest::newRow("born after the next birthday") << 2030 << 3 << 5 << "Mar 5";
        QTest::newRow("no day") << 1990 << 3 << 0 << "";
        QTest::newRow("no month") << 1990 << 0 << 5 << "";
        QTest::newRow("impossible date") << 1990 << 2 << 30 << "";
    }

    void birthdayText()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(QString, expected);
        DateComponents birthday;
        if (year)
            birthday.year = year;
        if (month)
            birthday.month = month;
        if (day)
            birthday.day = day;
        QCOMPARE(ProfileViewModel::birthdayText(birthday, kNow).value_or(QString()), expected);
        QCOMPARE(ProfileViewModel::birthdayText(std::nullopt, kNow), std::nullopt);
    }

    // The label puts day and month in the order of the locale's dates.
    void birthdayLabelFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("month first") << "en_US" << "Turns 36 on Dec 20";
        QTest::newRow("day first") << "en_GB" << "Turns 36 on 20 Dec";
        QTest::newRow("day first with a stop") << "de_DE" << "Turns 36 on 20. Dez.";
    }

    void birthdayLabelFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const QLocale previous;
        QLocale::setDefault(QLocale(locale));
        DateComponents birthday;
        birthday.year = 1990;
        birthday.month = 12;
        birthday.day = 20;
        const QString text = ProfileViewModel::birthdayText(birthday, kNow).value_or(QString());
        QLocale::setDefault(previous);
        QCOMPARE(text, expected);
    }

    // The card's birthday shows only when the record has none, even an incomplete one.
    void recordBirthdayWinsOverTheCard()
    {
        Person carla;
        carla.id = QStringLiteral("book:carla");
        carla.givenName = QStringLiteral("Carla");
        carla.birthday = DateComponents{std::nullopt, 7, 1};
        m_env.reset();
        m_env = makeEnvironment({}, {ann(), bob(), carla});
        QCOMPARE(describe(model(carla.id).detailRows(kNow)), QStringList({"Birthday=Jul 1"}));
        edit(carla.id, [](PalloRecord &r) { r.birthday = DateComponents{1990, 7, std::nullopt}; });
        QVERIFY(model(carla.id).detailRows(kNow).isEmpty());
    }

    // Interactions and changes merge newest first; on equal dates interactions come first and
    // each kind keeps its stored order.
    void timelineMergesByDate()
    {
        const QDateTime at = kNow.addDays(-3);
        edit(kAnn, [at](PalloRecord &r) {
            r.insertInteraction(Interaction(QUuid::createUuid(), at, Interaction::Kind::met, QStringLiteral("Lunch"),
                                            Interaction::Source::user()));
        });
        QCOMPARE(describe(model(kAnn).timelineEntries()),
                 QStringList({"note:Likes jazz", "message:Opened messaging app", "met:Lunch", "change:team",
                              "change:favouriteColour"}));
        const TimelineEntry change = model(kAnn).timelineEntries().at(3);
        QCOMPARE(change.fieldLabel(), "Team");
        QCOMPARE(change.oldValue(), QVariant("Infra"));
        QCOMPARE(change.actions(), QList<ProfileAction>{ProfileAction::revert(kCompanyChange)});
        QCOMPARE(model(kAnn).timelineEntries().at(1).actions(), QList<ProfileAction>());
    }

    void visibleTimelineEntries_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("showAll");
        QTest::addColumn<int>("visible");
        QTest::newRow("eight") << 8 << false << 8;
        QTest::newRow("nine") << 9 << false << 8;
        QTest::newRow("nine, all") << 9 << true << 9;
    }

    void visibleTimelineEntries()
    {
        QFETCH(int, count);
        QFETCH(bool, showAll);
        QFETCH(int, visible);
        edit(kBob, [count](PalloRecord &r) {
            for (int i = 0; i < count; ++i) {
                r.insertInteraction(Interaction(QUuid::createUuid(), kNow.addDays(-i), Interaction::Kind::call,
                                                QString::number(i), Interaction::Source::auto_()));
            }
        });
        model(kBob).setShowAllTimeline(showAll);
        QCOMPARE(model(kBob).visibleTimelineEntries().size(), visible);
        QCOMPARE(model(kBob).visibleTimelineEntries().constFirst().text(), "0");
        QCOMPARE(ids(model(kBob).selectableItems()).contains("timeline-showall"), count > 8);
    }

    void displayURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("everything") << "  HTTPS://www.Example.org/Path//  " << "Example.org/Path";
        QTest::newRow("plain http") << "http://a.b/c" << "a.b/c";
        QTest::newRow("scheme only") << "https://" << "https://";
        QTest::newRow("slashes only") << "///" << "///";
    }

    void displayURL()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(ProfileViewModel::displayURL(url), expected);
    }

    void linkDetail_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("instagram") << int(QuickLink::Kind::instagram) << "https://instagram.com/annlee/" << "@annlee";
        QTest::newRow("linkedin") << int(QuickLink::Kind::linkedin) << "https://www.linkedin.com/in/ann-lee?x=1"
                                  << "ann-lee";
        QTest::newRow("x without a path") << int(QuickLink::Kind::x) << "https://x.com" << "x.com";
        QTest::newRow("custom") << int(QuickLink::Kind::custom) << "https://ann.blog/posts/" << "ann.blog/posts";
    }

    void linkDetail()
    {
        QFETCH(int, kind);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(ProfileViewModel::linkDetail({QUuid::createUuid(), QuickLink::Kind(kind), QString(), url}),
                 expected);
    }

    // The timeline's date column begins with a capital letter.
    void relativeDateText()
    {
        QCOMPARE(ProfileViewModel::relativeDateText(kNow.addDays(-1), kNow), "Yesterday");
        QCOMPARE(ProfileViewModel::relativeDateText(kNow.addDays(-3), kNow), "3 days ago");
    }

    void wholeDayEntries_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        const QDate day(2026, 12, 14);
        const QDateTime noon(day, QTime(12, 0), Qt::UTC); // how an entry for a whole day is stored
        QTest::newRow("today, early morning") << noon << QDateTime(day, QTime(2, 0), Qt::UTC) << "Today";
        QTest::newRow("today, late evening") << noon << QDateTime(day, QTime(23, 59), Qt::UTC) << "Today";
        QTest::newRow("yesterday, just after midnight") << noon.addDays(-1) << QDateTime(day, QTime(0, 5), Qt::UTC)
                                                        << "Yesterday";
        QTest::newRow("a day to come") << noon.addDays(1) << QDateTime(day, QTime(23, 0), Qt::UTC) << "Tomorrow";
        QTest::newRow("a week back") << noon.addDays(-7) << QDateTime(day, QTime(1, 0), Qt::UTC) << "Last week";
        // A moment keeps its hours.
        QTest::newRow("a moment today") << QDateTime(day, QTime(9, 30), Qt::UTC) << QDateTime(day, QTime(12, 30), Qt::UTC)
                                        << "3 hours ago";
    }

    // An entry stored for a whole day (12:00 UTC) reads in days: today's never lies in the future.
    void wholeDayEntries()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(ProfileViewModel::relativeDateText(date, now), expected);
    }

    // "Last contacted" of an interaction captured for today, seen early that morning.
    void lastContactedToday()
    {
        const QDateTime noon(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC);
        edit(kBob, [&](PalloRecord &r) {
            r.insertInteraction(Interaction(QUuid::createUuid(), noon, Interaction::Kind::met, QStringLiteral("Coffee"),
                                            Interaction::Source::user()));
        });
        QCOMPARE(describe(model(kBob).detailRows(noon.addSecs(-10 * 3600))), QStringList{"Last contacted=today"});
    }
};

QTEST_GUILESS_MAIN(TestProfileRows)
#include "tst_ProfileRows.moc"
