#pragma once

// Moments over the in-memory calendar: a settings store, an address book of people with
// addresses, the records and photo stores in a fresh folder, the profile engine, the moment file
// and the service, all built once per test. Snapshot and candidate builders for the tables.

#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/InMemoryCalendarRepository.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include "../Contacts/ContactTestSupport.h"
#include "SyncWait.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// A fixed "now" for every table: 2026-03-10T12:00:00Z.
inline QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC); }

inline CalendarAttendee me(const QString &email = QStringLiteral("me@example.org"))
{
    return CalendarAttendee{email, QStringLiteral("Me"), true, false, CalendarAttendee::Kind::person};
}

inline CalendarAttendee guest(const QString &email, const QString &name = {}, bool declined = false,
                              CalendarAttendee::Kind kind = CalendarAttendee::Kind::person)
{
    return CalendarAttendee{email, name, false, declined, kind};
}

// A one-hour meeting of the user with Ada in calendar "work", ending `endedAgo` before fixedNow().
inline CalendarEventSnapshot meeting(const QString &uid, std::chrono::seconds endedAgo = std::chrono::hours(1),
                                     const QString &calendar = QStringLiteral("work"))
{
    CalendarEventSnapshot s;
    s.calendarID = calendar;
    s.sourceID = QStringLiteral("account");
    s.externalID = uid;
    s.title = QStringLiteral("Coffee");
    s.end = fixedNow().addSecs(-endedAgo.count());
    s.start = s.end.addSecs(-3600);
    s.attendees = {me(), guest(QStringLiteral("ada@example.org"), QStringLiteral("Ada Lovelace"))};
    return s;
}

inline CalendarEventSnapshot weekly(const QString &uid, const QDateTime &occurrence)
{
    CalendarEventSnapshot s = meeting(uid);
    s.recurring = true;
    s.occurrence = occurrence;
    s.end = occurrence.addSecs(1800);
    s.start = occurrence;
    return s;
}

inline Person personWithEmail(const QString &id, const QString &given, const QString &family,
                              const QStringList &emails)
{
    Person person = makePerson(id, given, family);
    for (const QString &email : emails)
        person.emails.append(LabeledValue{QStringLiteral("work"), email});
    return person;
}

inline QList<Person> samplePeople()
{
    return {personWithEmail(QStringLiteral("ada"), QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                            {QStringLiteral("ada@example.org")}),
            personWithEmail(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Babbage"),
                            {QStringLiteral("bob@example.org")})};
}

inline QCoro::Task<void> waitAt(std::shared_ptr<Gate> gate) { co_await gate->wait(); }

struct MomentFixture {
    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeyValueStore> preferences = std::make_shared<InMemoryKeyValueStore>();
    SettingsStore settings{preferences};
    std::shared_ptr<InMemoryContactRepository> contacts;
    std::shared_ptr<PalloStore> store;
    std::shared_ptr<PhotoStore> photos;
    std::unique_ptr<ProfileSyncEngine> sync;
    std::shared_ptr<InMemoryCalendarRepository> calendar;
    std::shared_ptr<MomentStore> local;
    QDateTime clockNow = fixedNow();
    std::unique_ptr<MomentService> service;

    explicit MomentFixture(QList<Person> people = samplePeople(), bool startSync = true)
    {
        contacts = std::make_shared<InMemoryContactRepository>(std::move(people));
        PalloStoreOptions options;
        options.writeDelay = std::chrono::hours(1);
        store = std::make_shared<PalloStore>(folder(), options);
        photos = std::make_shared<PhotoStore>(QDir(folder()).filePath(QStringLiteral("Photos")));
        sync = std::make_unique<ProfileSyncEngine>(contacts, store, photos, std::chrono::hours(1));
        calendar = std::make_shared<InMemoryCalendarRepository>(
            CalendarAccess::fullAccess,
            QList<ObservedCalendar>{{QStringLiteral("work"), QStringLiteral("Work")},
                                    {QStringLiteral("home"), QStringLiteral("Home")}});
        local = std::make_shared<MomentStore>(momentFile());
        service = std::make_unique<MomentService>(calendar, local, settings, *sync, *store,
                                                  [this] { return clockNow; });
        if (startSync)
            syncWait(sync->start());
    }

    QString folder() const { return QDir(dir.path()).filePath(QStringLiteral("Pallo")); }
    QString momentFile() const { return QDir(folder()).filePath(QStringLiteral("calendar-moments.json")); }

    // Connected, on, with "work" chosen.
    void connectWork()
    {
        settings.setCalendarConnected(true);
        settings.setMomentsEnabled(true);
        settings.setCalendarIDs({QStringLiteral("work")});
    }

    void refresh() { syncWait(service->refresh(fixedNow())); }

    QStringList pendingTitles() const
    {
        QStringList titles;
        for (const MomentCandidate &candidate : service->pending())
            titles.append(candidate.eventTitle);
        return titles;
    }
};
