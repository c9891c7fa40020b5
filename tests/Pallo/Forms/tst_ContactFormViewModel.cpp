#include "Pallo/Forms/ContactFormViewModel.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include "DateTyping.h"
#include "SyncWait.h"

#include <QDir>
#include <QPointer>
#include <QTest>

#include <QCoro/QCoroSignal>

using Field = ContactFormViewModel::Field;
Q_DECLARE_METATYPE(DateComponents)

namespace {

const QString kAnn = QStringLiteral("ann");

// Holds card updates until it opens.
class Gate : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void opened();
};

// The in-memory address book, with writes that fail or wait on demand and a record of what was
// written.
class RecordingRepository : public InMemoryContactRepository {
public:
    using InMemoryContactRepository::InMemoryContactRepository;
    bool failWrites = false;
    std::shared_ptr<Gate> gate; // when set, updates wait for it
    QList<ContactDraft> drafts;

protected:
    QCoro::Task<QString> doCreate(ContactDraft draft, std::shared_ptr<CallCancellation> call) override
    {
        drafts.append(draft);
        if (failWrites) {
            throw PalloError::notFound(QStringLiteral("new"));
        }
        co_return co_await InMemoryContactRepository::doCreate(std::move(draft), std::move(call));
    }
    QCoro::Task<void> doUpdate(QString id, ContactDraft draft, std::shared_ptr<CallCancellation> call) override
    {
        drafts.append(draft);
        if (gate) {
            co_await qCoro(gate.get(), &Gate::opened);
        }
        if (failWrites) {
            throw PalloError::notFound(id);
        }
        co_await InMemoryContactRepository::doUpdate(std::move(id), std::move(draft), std::move(call));
    }
};

Person ann()
{
    Person p;
    p.id = kAnn;
    p.givenName = QStringLiteral("Ann ");
    p.familyName = QStringLiteral("Lee");
    p.nickname = QStringLiteral("Annie");
    p.organization = QStringLiteral("Card Co");
    p.jobTitle = QStringLiteral("Engineer");
    p.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("ann@card.example")}};
    p.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("+1 555 0100")}};
    p.birthday = DateComponents{std::nullopt, 3, 14};
    return p;
}

} // namespace

// The contact form's model: what it loads, when it is changed, where each value is written on
// save, the circles field, and the failures that keep it open.
class TestContactFormViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        EnvironmentParts parts;
        parts.name = QStringLiteral("contact-form");
        parts.directory = QDir(QDir::tempPath()).filePath(QStringLiteral("contact-form-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        parts.ownsDirectory = true;
        parts.preferences = std::make_shared<InMemoryKeyValueStore>();
        parts.secrets = std::make_shared<InMemorySecretStore>();
        m_repository = std::make_shared<RecordingRepository>(QList<Person>{ann()});
        parts.contacts = m_repository;
        m_env = std::make_unique<AppEnvironment>(std::move(parts));
        // The sync alone: the store upkeep would give the record's unknown circle "ghost" a
        // catalog entry while a test counts the circles.
        syncWait(m_env->sync().start());
        TagCatalog &tags = m_env->tags();
        m_friends = tags.ensureTag(QStringLiteral("Friends, Family")).id;
        m_work = tags.ensureTag(QStringLiteral("Work")).id;
        syncWait(m_env->sync().updateRecord(kAnn, [this](PalloRecord &record) {
            record.details.company = QStringLiteral("Record Co");
            record.details.school = QStringLiteral("MIT");
            record.messageHandle = QStringLiteral("ann@chat");
            record.about = QStringLiteral("Plays cello");
            record.tags = {m_friends, m_work, QStringLiteral("ghost")};
            record.links = {QuickLink{QUuid::createUuid(), QuickLink::Kind::x, QStringLiteral("X"), QStringLiteral("https://x.com/ann")}};
        }));
        m_env->router().push(Route::profile(kAnn));
    }

    void cleanup()
    {
        m_env.reset();
        m_repository.reset();
    }

    ContactFormViewModel &open(const ContactFormMode &mode)
    {
        const Route route = Route::contactForm(mode);
        m_env->router().push(route);
        return *m_env->routeModels().model<ContactFormViewModel>(route);
    }

    PalloRecord record() const { return m_env->sync().profile(kAnn)->record; }

    // What an edit form shows: the card's names, the record's company over the card's, the
    // circles by name (an unknown id as itself), the yearless birthday on the year 2000.
    void loads()
    {
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        QCOMPARE(model.value(Field::givenName), QStringLiteral("Ann "));
        QCOMPARE(model.value(Field::company), QStringLiteral("Record Co"));
        QCOMPARE(model.value(Field::jobTitle), QStringLiteral("Engineer"));
        QCOMPARE(model.value(Field::email), QStringLiteral("ann@card.example"));
        QCOMPARE(model.value(Field::phone), QStringLiteral("+1 555 0100"));
        QCOMPARE(model.value(Field::school), QStringLiteral("MIT"));
        QCOMPARE(model.value(Field::messageHandle), QStringLiteral("ann@chat"));
        QCOMPARE(model.value(Field::tagsText), QStringLiteral("Friends, Family, Work, ghost"));
        QVERIFY(model.hasBirthday());
        QVERIFY(model.birthdayYearUnknown());
        QCOMPARE(model.birthdayDate(), QDate(2000, 3, 14));
        QVERIFY(!model.isDirty());
        QVERIFY(!m_env->router().holdsUnsavedChanges(model.route()));
    }

    void canSave_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("only a company") << QString() << QString() << QStringLiteral("Acme") << QString() << true;
        QTest::newRow("only a first name") << QStringLiteral("Bo") << QString() << QString() << QString() << true;
        QTest::newRow("only a last name") << QString() << QStringLiteral("Ng") << QString() << QString() << true;
        QTest::newRow("only a nickname") << QString() << QString() << QString() << QStringLiteral("Bo") << false;
        QTest::newRow("names of spaces") << QStringLiteral("  ") << QStringLiteral("\n") << QStringLiteral(" ") << QString()
                                         << false;
    }

    void canSave()
    {
        QFETCH(QString, given);
        QFETCH(QString, family);
        QFETCH(QString, company);
        QFETCH(QString, nickname);
        QFETCH(bool, canSave);
        ContactFormViewModel &model = open(ContactFormMode::create());
        model.setValue(Field::givenName, given);
        model.setValue(Field::familyName, family);
        model.setValue(Field::company, company);
        model.setValue(Field::nickname, nickname);
        QCOMPARE(model.canSave(), canSave);
        syncWait(model.save());
        QCOMPARE(m_repository->drafts.size(), canSave ? 1 : 0);
    }

    // An untouched form: the card gets the trimmed names and its own organization, job title,
    // email and birthday; the record keeps its company and its circles, "Friends, Family" too.
    void untouchedSave()
    {
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        const int circles = int(m_env->tags().tags().size());
        syncWait(model.save());
        QCOMPARE(m_repository->drafts.size(), 1);
        const ContactDraft &draft = m_repository->drafts[0];
        QCOMPARE(draft.givenName, QStringLiteral("Ann"));
        QCOMPARE(draft.organization, QStringLiteral("Card Co"));
        QCOMPARE(draft.jobTitle, QStringLiteral("Engineer"));
        QCOMPARE(draft.email, QStringLiteral("ann@card.example"));
        QCOMPARE(draft.birthday, (std::optional<DateComponents>(DateComponents{std::nullopt, 3, 14})));
        QVERIFY(!draft.clearBirthday);
        const PalloRecord stored = record();
        QCOMPARE(stored.details.company, std::optional<QString>(QStringLiteral("Record Co")));
        QCOMPARE(stored.tags, (QStringList{m_friends, m_work, QStringLiteral("ghost")}));
        QCOMPARE(stored.links.size(), 1);
        QCOMPARE(stored.about, QStringLiteral("Plays cello"));
        QCOMPARE(int(m_env->tags().tags().size()), circles);
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
    }

    void changedValues_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("organization");
        QTest::addColumn<bool>("recordCompanyKept");
        QTest::newRow("spaces at the ends: unchanged") << int(Field::company) << QStringLiteral(" Record Co ")
                                                      << QStringLiteral("Card Co") << true;
        QTest::newRow("capitals: changed") << int(Field::company) << QStringLiteral("record co")
                                          << QStringLiteral("record co") << false;
        QTest::newRow("a third name") << int(Field::company) << QStringLiteral("Third") << QStringLiteral("Third") << false;
        QTest::newRow("emptied") << int(Field::company) << QString() << QString() << false;
    }

    // A changed company goes to the card and drops the record's; an unchanged one stays put.
    void changedValues()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, organization);
        QFETCH(bool, recordCompanyKept);
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        model.setValue(Field(field), text);
        QVERIFY(model.isDirty());
        syncWait(model.save());
        QCOMPARE(m_repository->drafts.last().organization, organization);
        QCOMPARE(record().details.company.has_value(), recordCompanyKept);
    }

    // Birthdays: unmarking the year writes it to the card and drops the record's; clearing
    // sends clearBirthday; clearing and adding again brings back what was shown.
    void birthday()
    {
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        model.setHasBirthday(false);
        model.setHasBirthday(true);
        QCOMPARE(model.birthdayDate(), QDate(2000, 3, 14));
        QVERIFY(model.birthdayYearUnknown());
        QVERIFY(!model.isDirty());
        model.setBirthdayYearUnknown(false);
        QVERIFY(model.birthdayChanged());
        QCOMPARE(model.makeDraft().birthday, (std::optional<DateComponents>(DateComponents{2000, 3, 14})));
        model.setHasBirthday(false);
        const ContactDraft cleared = model.makeDraft();
        QVERIFY(cleared.clearBirthday);
        QVERIFY(!cleared.birthday);
        syncWait(model.save());
        QVERIFY(!record().birthday);
        QVERIFY(!m_env->sync().profile(kAnn)->person->birthday);
    }

    void incompleteBirthdayIsNotSaved_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("mend");
        QTest::addColumn<DateComponents>("saved");
        QTest::newRow("a year of two digits") << "@y ctrl+a 1 9 tab" << "Enter the year with all four digits."
                                              << "1 9 8 4" << DateComponents{1984, 3, 14};
        QTest::newRow("an emptied day") << "@d bs tab" << "Enter the day." << "2 0" << DateComponents{2000, 3, 20};
    }

    // A birthday whose field holds no whole date is never written: the save stops with the
    // field's error and the card and record stay as they were; mended, the typed date is written.
    void incompleteBirthdayIsNotSaved()
    {
        QFETCH(QString, keys);
        QFETCH(QString, error);
        QFETCH(QString, mend);
        QFETCH(DateComponents, saved);
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        const Route route = m_env->router().current();
        model.setBirthdayYearUnknown(false);
        DateTyping typing(*model.birthdayField());
        typing.type(keys);
        QVERIFY(model.isDirty());
        syncWait(model.save());
        QVERIFY(m_repository->drafts.isEmpty());
        QCOMPARE(m_env->router().current(), route);
        QCOMPARE(model.birthdayField()->error(), error);
        QCOMPARE(m_env->sync().profile(kAnn)->person->birthday, (std::optional<DateComponents>(DateComponents{std::nullopt, 3, 14})));

        typing.type(mend);
        QCOMPARE(model.birthdayField()->error(), QString());
        syncWait(model.save());
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
        QCOMPARE(m_env->sync().profile(kAnn)->person->birthday, std::optional<DateComponents>(saved));
    }

    void emptiedBirthdayIsCleared_data()
    {
        QTest::addColumn<bool>("yearUnknown");
        QTest::addColumn<QString>("keys");
        QTest::newRow("day, month and year emptied") << false << "@d bs @m bs @y bs";
        QTest::newRow("day and month emptied, the year unknown") << true << "@d bs @m bs tab";
        QTest::newRow("the last part emptied while typed") << false << "@d bs @m bs @y 1 9 bs";
    }

    // Emptying every part of the birthday's date takes the birthday away: the save clears it on
    // the card and in the record, as "Clear" does, instead of asking for the day.
    void emptiedBirthdayIsCleared()
    {
        QFETCH(bool, yearUnknown);
        QFETCH(QString, keys);
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        model.setBirthdayYearUnknown(yearUnknown);
        DateTyping typing(*model.birthdayField());
        typing.type(keys);
        QVERIFY(model.isDirty());
        syncWait(model.save());
        QCOMPARE(model.birthdayField()->error(), QString());
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
        QVERIFY(!m_repository->drafts.isEmpty());
        QVERIFY(m_repository->drafts.last().clearBirthday);
        QVERIFY(!m_env->sync().profile(kAnn)->person->birthday);
        QVERIFY(!record().birthday);
    }

    // With the year marked unknown, the year part is neither shown nor asked for: a year left at
    // two digits does not stop the save of the day and month.
    void hiddenYearIsNotAskedFor()
    {
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        model.setBirthdayYearUnknown(false);
        DateTyping typing(*model.birthdayField());
        typing.type(QStringLiteral("@y ctrl+a 1 9 @d 2 0"));
        model.setBirthdayYearUnknown(true);
        QVERIFY(!model.birthdayField()->showsYear());
        syncWait(model.save());
        QCOMPARE(model.birthdayField()->error(), QString());
        QCOMPARE(m_env->sync().profile(kAnn)->person->birthday, (std::optional<DateComponents>(DateComponents{std::nullopt, 3, 20})));
    }

    void circleNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("repeats and blanks") << QStringLiteral("Work, work ,  ,Family") << QStringList{QStringLiteral("Work"), QStringLiteral("Family")};
        QTest::newRow("commas only") << QStringLiteral(" , ,") << QStringList{};
        QTest::newRow("a loaded name with a comma stays whole")
            << QStringLiteral("Friends, Family, School") << QStringList{QStringLiteral("Friends, Family"), QStringLiteral("School")};
        QTest::newRow("its pieces apart are other names")
            << QStringLiteral("Family, Friends") << QStringList{QStringLiteral("Family"), QStringLiteral("Friends")};
    }

    void circleNames()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        model.setValue(Field::tagsText, text);
        QCOMPARE(model.circleNames(), names);
    }

    // A changed circles field: names that were there keep their circles (an unknown id too),
    // new names make new circles, in edit mode as well.
    void circlesChanged()
    {
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        model.setValue(Field::tagsText, QStringLiteral("Friends, Family, ghost, Climbing"));
        const qsizetype circles = m_env->tags().tags().size();
        syncWait(model.save());
        QCOMPARE(m_env->tags().tags().size(), circles + 1);
        const std::optional<Tag> climbing = m_env->tags().tag(QStringLiteral("climbing"));
        QVERIFY(climbing);
        QCOMPARE(record().tags, (QStringList{m_friends, QStringLiteral("ghost"), climbing->id}));
    }

    // Creating: a card with the form's values, a record with the rest, and the new person's page
    // in place of the form. Saving twice quickly makes one contact.
    void creates()
    {
        ContactFormViewModel &model = open(ContactFormMode::create());
        model.setValue(Field::givenName, QStringLiteral(" Bo "));
        model.setValue(Field::email, QStringLiteral("bo@example.org"));
        model.setValue(Field::school, QStringLiteral("Yale"));
        model.setHasBirthday(true);
        QVERIFY(model.setBirthdayParts(2, 1, 1990));
        model.startSave();
        model.startSave();
        QTRY_COMPARE(m_env->router().current().kind(), Route::Kind::profile);
        QCOMPARE(m_repository->drafts.size(), 1);
        const QString id = m_env->router().current().contactID();
        const std::optional<Profile> created = m_env->sync().profile(id);
        QVERIFY(created);
        QCOMPARE(created->person->givenName, QStringLiteral("Bo"));
        QCOMPARE(created->person->birthday, (std::optional<DateComponents>(DateComponents{1990, 1, 2})));
        QCOMPARE(created->record->details.school, std::optional<QString>(QStringLiteral("Yale")));
        QCOMPARE(m_env->router().stack(), (QList<Route>{Route::search(), Route::profile(kAnn), Route::profile(id)}));
    }

    // A failed write: the error in a banner, the form open, filled, dirty and savable again; in
    // edit mode the record is untouched.
    void failures_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("create") << true;
        QTest::newRow("edit") << false;
    }

    void failures()
    {
        QFETCH(bool, create);
        m_repository->failWrites = true;
        const PalloRecord before = record();
        ContactFormViewModel &model = open(create ? ContactFormMode::create() : ContactFormMode::edit(kAnn));
        model.setValue(Field::givenName, QStringLiteral("Cy"));
        model.setValue(Field::school, QStringLiteral("Elsewhere"));
        syncWait(model.save());
        QVERIFY(m_env->router().banner());
        QCOMPARE(m_env->router().banner()->style, BannerStyle::error);
        QCOMPARE(m_env->router().current(), model.route());
        QVERIFY(model.isDirty() && model.canSave() && !model.isSaving());
        QCOMPARE(model.value(Field::givenName), QStringLiteral("Cy"));
        QCOMPARE(record(), before);
    }

    // A form left while its card is written (Escape, "Discard"): the card and the record's share
    // are both written, never the one without the other.
    void leftWhileSaving()
    {
        m_repository->gate = std::make_shared<Gate>();
        ContactFormViewModel &model = open(ContactFormMode::edit(kAnn));
        const QPointer<ContactFormViewModel> form(&model);
        model.setValue(Field::givenName, QStringLiteral("Cy"));
        model.setValue(Field::school, QStringLiteral("Elsewhere"));
        spawn(model.save(), nullptr);
        QVERIFY(model.isSaving());
        m_env->router().pop();
        QTRY_VERIFY(form.isNull());
        Q_EMIT m_repository->gate->opened();
        QTRY_COMPARE(record().details.school, std::optional<QString>(QStringLiteral("Elsewhere")));
        QCOMPARE(m_env->sync().profile(kAnn)->person->givenName, QStringLiteral("Cy"));
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
    }

private:
    std::shared_ptr<RecordingRepository> m_repository;
    std::unique_ptr<AppEnvironment> m_env;
    QString m_friends;
    QString m_work;
};

QTEST_GUILESS_MAIN(TestContactFormViewModel)
#include "tst_ContactFormViewModel.moc"
