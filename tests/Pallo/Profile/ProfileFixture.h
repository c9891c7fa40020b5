#pragma once

// The people and records the person page's tests share: Ann, who has everything a page can show,
// and Bob, who has nothing but a name, in an in-memory environment whose pages open links into a
// recording instead of the desktop.

#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "Pallo/Navigation/AppRouter.h"

#include "SyncWait.h"

#include <QLocale>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace ProfileFixture {

inline const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

inline const QString kAnn = QStringLiteral("book:ann");
inline const QString kBob = QStringLiteral("book:bob");
inline const QString kGone = QStringLiteral("book:gone");

inline const QUuid kInstagram = QUuid(QStringLiteral("{11111111-aaaa-4bbb-8ccc-000000000001}"));
inline const QUuid kBlog = QUuid(QStringLiteral("{11111111-aaaa-4bbb-8ccc-000000000002}"));
inline const QUuid kMemory = QUuid(QStringLiteral("{22222222-aaaa-4bbb-8ccc-000000000001}"));
inline const QUuid kAutoLog = QUuid(QStringLiteral("{22222222-aaaa-4bbb-8ccc-000000000002}"));
inline const QUuid kCompanyChange = QUuid(QStringLiteral("{33333333-aaaa-4bbb-8ccc-000000000001}"));
inline const QUuid kOddChange = QUuid(QStringLiteral("{33333333-aaaa-4bbb-8ccc-000000000002}"));

// Pins what the texts depend on: English month names, UTC days.
inline void pinLocaleAndZone()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("TZ", "UTC");
    tzset();
}

inline QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

inline Person ann()
{
    Person p;
    p.id = kAnn;
    p.givenName = QStringLiteral("Ann");
    p.familyName = QStringLiteral("Lee");
    p.organization = QStringLiteral("Acme");
    p.jobTitle = QStringLiteral("Engineer");
    p.phones = {{QStringLiteral("mobile"), QStringLiteral("+1 555-123-4567")}};
    p.emails = {{QStringLiteral("work"), QStringLiteral("ann@example.org")}};
    return p;
}

inline Person bob()
{
    Person p;
    p.id = kBob;
    p.givenName = QStringLiteral("Bob");
    p.familyName = QStringLiteral("Stone");
    return p;
}

// Ann's record: two circles (one the catalog no longer knows), two links, a memory, an automatic
// log, two recorded changes (one of a field the app does not know), a web-mail template, a
// location link and notes.
inline void fillAnn(PalloRecord &record)
{
    record.tags = {QStringLiteral("work"), QStringLiteral("ghost")};
    record.links = {{kInstagram, QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                     QStringLiteral("https://instagram.com/annlee/")},
                    {kBlog, QuickLink::Kind::custom, QStringLiteral("Blog"), QStringLiteral("https://ann.blog/posts")}};
    record.interactions = {
        Interaction(kMemory, kNow.addDays(-1), Interaction::Kind::note, QStringLiteral("Likes jazz"),
                    Interaction::Source::user()),
        Interaction(kAutoLog, kNow.addDays(-2), Interaction::Kind::message, QStringLiteral("Opened messaging app"),
                    Interaction::Source::auto_()),
    };
    record.changes = {
        FieldChange(kCompanyChange, kNow.addDays(-3), QStringLiteral("team"), QStringLiteral("Infra"),
                    QStringLiteral("Platform"), Interaction::Source::ai(QStringLiteral("fake-model"))),
        FieldChange(kOddChange, kNow.addDays(-4), QStringLiteral("favouriteColour"), std::nullopt,
                    QStringLiteral("green"), Interaction::Source::user()),
    };
    record.details.team = QStringLiteral("Platform");
    record.gmailTemplate = QStringLiteral("https://mail.google.com/mail/?view=cm&to={email}");
    record.findMyURL = QStringLiteral("findmy.example.org/ann");
    record.about = QStringLiteral("Plays cello");
}

// A recording of the links a page handed over, answering each with `result`.
struct RecordingOpener {
    QStringList opened;
    LinkOpener::Result result = LinkOpener::Result::opened;

    ProfileViewModel::Opener opener()
    {
        return [this](const QUrl &url) {
            opened.append(QString::fromUtf8(url.toEncoded()));
            return result;
        };
    }
};

// An in-memory environment over `people` (Ann and Bob by default) built from `parts`, loaded,
// with Ann's record stored and the circle "Work" in the catalog.
inline std::unique_ptr<AppEnvironment> makeEnvironment(EnvironmentParts parts = {},
                                                       const QList<Person> &people = {ann(), bob()})
{
    if (parts.name.isEmpty())
        parts.name = QStringLiteral("profile");
    auto env = AppEnvironment::makeInMemory(std::move(parts), people);
    syncWait(env->start());
    env->tags().ensureTag(QStringLiteral("Work"));
    syncWait(env->sync().updateRecord(kAnn, &fillAnn));
    return env;
}

// The page of `id` with the fixed clock and the recording opener.
inline ProfileViewModel &page(AppEnvironment &env, const QString &id, RecordingOpener &opener)
{
    ProfileViewModel &model = env.profileModel(id);
    model.open = opener.opener();
    model.now = [] { return kNow; };
    return model;
}

// What every test class of the page has: its environment, the recording opener, and readers of
// a page, a stored record and the banner shown.
class PageTest : public QObject {
protected:
    std::unique_ptr<AppEnvironment> m_env;
    RecordingOpener m_opener;

    ProfileViewModel &model(const QString &id) { return page(*m_env, id, m_opener); }
    PalloRecord record(const QString &id) const { return m_env->sync().profile(id)->record; }
    QString bannerText() const
    {
        return m_env->router().banner() ? m_env->router().banner()->message : QString();
    }
};

inline QStringList ids(const QList<SelectableItem> &items)
{
    QStringList result;
    for (const SelectableItem &item : items)
        result.append(item.id);
    return result;
}

} // namespace ProfileFixture
