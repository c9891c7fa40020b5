/*
 * Holds the state of the form that creates or edits a contact, and saves it to two places: the
 * contact card, through a ContactDraft, and the app's own record, through a RecordEdit. The
 * constructor loads the texts and birthday, then keeps the initial values; isDirty() and the
 * ...Changed() methods compare against them, so an untouched company, job title, email, birthday
 * or circle list is not rewritten. save() settles both the draft and the edit before its first
 * wait, because the form may be destroyed before the writes finish.
 */
#include "Pallo/Forms/ContactFormViewModel.h"

#include "Pallo/Forms/FormDate.h"
#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QPointer>
#include <QSet>

namespace {

using Field = ContactFormViewModel::Field;
using DetailsText = CompactOptional<QString> Details::*;
using RecordText = CompactOptional<QString> PalloRecord::*;

// The record's details member of a form field that has one.
DetailsText detailsMember(Field field)
{
    switch (field) {
    case Field::school:
        return &Details::school;
    case Field::major:
        return &Details::major;
    case Field::graduationYear:
        return &Details::graduationYear;
    case Field::team:
        return &Details::team;
    case Field::workLocation:
        return &Details::workLocation;
    case Field::howWeMet:
        return &Details::howWeMet;
    case Field::mutuals:
        return &Details::mutuals;
    case Field::hometown:
        return &Details::hometown;
    case Field::currentCity:
        return &Details::currentCity;
    default:
        // Null tells the loops in load() and recordEdit() that the field is not stored in the
        // details; they then try recordMember().
        return nullptr;
    }
}

RecordText recordMember(Field field)
{
    switch (field) {
    case Field::messageHandle:
        return &PalloRecord::messageHandle;
    case Field::findMyURL:
        return &PalloRecord::findMyURL;
    case Field::gmailTemplate:
        return &PalloRecord::gmailTemplate;
    default:
        return nullptr;
    }
}

} // namespace

QString ContactFormViewModel::fieldName(Field field)
{
    // Indexed by the numeric value of Field, so the names must stand in the enum's order. A field
    // inserted in the enum needs its name at the same position here.
    static const std::array<const char *, fieldCount> names{
        "givenName", "familyName", "nickname", "company", "jobTitle", "email", "phone",
        "messageHandle", "school", "major", "graduationYear", "team", "workLocation", "howWeMet",
        "mutuals", "hometown", "currentCity", "findMyURL", "gmailTemplate", "about", "tagsText"};
    return QString::fromLatin1(names[size_t(field)]);
}

ContactFormViewModel::ContactFormViewModel(ProfileSyncEngine &sync, TagCatalog &tags, AppRouter &router,
                                           const ContactFormMode &mode, QObject *parent)
    : FormViewModel(router, Route::contactForm(mode), parent),
      m_sync(sync),
      m_tags(tags),
      m_mode(mode),
      m_birthdayDate(QDate::currentDate()),
      m_birthdayField(new FormDateEditor(/*showsTime=*/false, this))
{
    // Without an edited id, or when the engine has no such profile, the form starts with empty
    // texts and no birthday.
    if (m_mode.editedID) {
        if (const std::optional<Profile> profile = sync.profile(*m_mode.editedID)) {
            load(*profile);
        }
    }
    // The editor is filled before edited() is connected, so this first load cannot run
    // takeBirthdayFromField().
    m_birthdayField->load(m_birthdayDate);
    m_birthdayField->setShowsYear(!m_birthdayYearUnknown);
    connect(m_birthdayField, &FormDateEditor::edited, this, &ContactFormViewModel::takeBirthdayFromField);
    // These must follow load(): taken earlier they would be empty, and every loaded value would
    // count as a change.
    m_initialCompany = value(Field::company);
    m_initialJobTitle = value(Field::jobTitle);
    m_initialEmail = value(Field::email);
    m_initialBirthday = birthdayComponents();
    m_initialCircles = value(Field::tagsText);
    m_initial = snapshot();
}

void ContactFormViewModel::load(const Profile &profile)
{
    m_baseDraft = ContactDraft(profile.person);
    m_text[size_t(Field::givenName)] = m_baseDraft.givenName;
    m_text[size_t(Field::familyName)] = m_baseDraft.familyName;
    m_text[size_t(Field::nickname)] = m_baseDraft.nickname;
    m_text[size_t(Field::phone)] = m_baseDraft.phone;
    // Company, job title and email are shown as the profile gives them, which need not be what the
    // draft holds. This is why makeDraft() copies them to the draft only after an edit.
    m_text[size_t(Field::company)] = profile.company().value_or(QString());
    m_text[size_t(Field::jobTitle)] = profile.jobTitle().value_or(QString());
    m_text[size_t(Field::email)] = profile.email().value_or(QString());
    // Texts an earlier version stored with hidden controls open without them; the record keeps
    // them until the form is saved.
    const PalloRecord &record = profile.record;
    for (int i = 0; i < fieldCount; ++i) {
        const Field field = Field(i);
        if (auto member = detailsMember(field)) {
            m_text[size_t(i)] = Text::withoutHiddenControls((record.details.*member).value_or(QString()));
        } else if (auto member = recordMember(field)) {
            m_text[size_t(i)] = Text::withoutHiddenControls((record.*member).value_or(QString()));
        }
    }
    m_text[size_t(Field::about)] = Text::withoutHiddenControls(record.about);
    QStringList names;
    for (const QString &id : record.tags) {
        const std::optional<Tag> tag = m_tags.tag(id);
        // An id the catalog does not know is shown as its own name. The stored pair leads from
        // that name back to the id, so saving does not lose it.
        const QString name = tag ? tag->name : id;
        names.append(name);
        m_loadedCircles.append({name, id});
    }
    m_text[size_t(Field::tagsText)] = names.join(QStringLiteral(", "));
    loadBirthday(profile.birthday());
}

void ContactFormViewModel::loadBirthday(const std::optional<DateComponents> &c)
{
    // A birthday lacking a month or day cannot be shown. The form then starts without one, and
    // unless the user adds one, birthdayChanged() stays false and the stored value is left alone.
    if (!c || !c->month || !c->day) {
        return;
    }
    // 2000 stands in for a missing year because it is a leap year: 29 February without a year
    // would be no valid date in 2001, for instance.
    const std::optional<QDate> date = FormDate::date(*c->day, *c->month, c->year.value_or(2000));
    if (!date) {
        return;
    }
    m_birthdayDate = *date;
    m_birthdayYearUnknown = !c->year.has_value();
    m_hasBirthday = true;
}

void ContactFormViewModel::setValue(Field field, const QString &text)
{
    QString &stored = m_text[size_t(field)];
    if (text != stored) {
        stored = text;
        Q_EMIT valuesChanged();
        formChanged();
    }
}

void ContactFormViewModel::setHasBirthday(bool has)
{
    if (has != m_hasBirthday) {
        m_hasBirthday = has;
        Q_EMIT birthdayFieldsChanged();
        formChanged();
    }
}

void ContactFormViewModel::setBirthdayYearUnknown(bool unknown)
{
    if (unknown != m_birthdayYearUnknown) {
        // Stored before setShowsYear() is called, because takeBirthdayFromField() may run inside
        // that call and must see the new setting.
        m_birthdayYearUnknown = unknown;
        // Hiding or showing the year may change the date the field holds: edited() follows.
        m_birthdayField->setShowsYear(!unknown);
        Q_EMIT birthdayFieldsChanged();
        formChanged();
    }
}

void ContactFormViewModel::setBirthdayDate(const QDate &date)
{
    if (!date.isValid()) {
        return;
    }
    // Read before load() replaces the field's content: it tells whether the field was showing a
    // whole date.
    const bool held = m_birthdayField->holdsDate();
    m_birthdayField->load(date);
    if (date != m_birthdayDate) {
        m_birthdayDate = date;
        Q_EMIT birthdayFieldsChanged();
        // The same date may still complete a half-typed field. m_birthdayDate does not change
        // then, but isDirty() may, so the form is told.
        formChanged();
    } else if (!held) {
        formChanged();
    }
}

void ContactFormViewModel::takeBirthdayFromField()
{
    // While the typed date is incomplete, m_birthdayDate keeps the last whole one. formChanged()
    // runs regardless, since isDirty() also depends on whether the field holds a date.
    const std::optional<QDate> shown = m_birthdayField->date();
    if (shown && *shown != m_birthdayDate) {
        m_birthdayDate = *shown;
        Q_EMIT birthdayFieldsChanged();
    }
    formChanged();
}

bool ContactFormViewModel::isDirty() const
{
    // A half-typed date never reaches m_birthdayDate, so the snapshot alone would miss that edit;
    // the second test catches it.
    return snapshot() != m_initial || (m_hasBirthday && !m_birthdayField->holdsDate());
}

bool ContactFormViewModel::setBirthdayParts(int day, int month, int year)
{
    const std::optional<QDate> date = FormDate::date(day, month, year);
    if (!date) {
        return false;
    }
    setBirthdayDate(*date);
    return true;
}

std::optional<DateComponents> ContactFormViewModel::birthdayComponents() const
{
    // With the year unknown, the result has no year at all: 14 March 1990 becomes month 3, day 14.
    // The date's own year is then a placeholder and must not be saved.
    if (!m_hasBirthday || !m_birthdayDate.isValid()) {
        return std::nullopt;
    }
    DateComponents components;
    components.month = m_birthdayDate.month();
    components.day = m_birthdayDate.day();
    if (!m_birthdayYearUnknown) {
        components.year = m_birthdayDate.year();
    }
    return components;
}

ContactFormViewModel::Snapshot ContactFormViewModel::snapshot() const
{
    Snapshot result;
    for (const QString &text : m_text) {
        result.text.append(text);
    }
    result.hasBirthday = m_hasBirthday;
    result.birthday = birthdayComponents();
    return result;
}

QStringList ContactFormViewModel::circleNames() const
{
    // Names loaded with the form that hold a comma are taken whole where they stand.
    QSet<QString> joinedKeys;
    // Splitting at commas would tear a loaded name such as "Chess, Go" into two circles. The keys
    // of such names are collected so that the pieces can be joined again.
    for (const QPair<QString, QString> &loaded : m_loadedCircles) {
        if (loaded.first.contains(u',')) {
            joinedKeys.insert(Tag::normalizedNameKey(loaded.first));
        }
    }
    const QStringList pieces = value(Field::tagsText).split(u',');
    QStringList names;
    QSet<QString> seen;
    // Trims each name, drops empty ones and keeps the first spelling of names that share a
    // normalized key.
    const auto take = [&](const QString &name) {
        const QString trimmed = Text::trimmed(name);
        const QString key = Tag::normalizedNameKey(trimmed);
        if (!trimmed.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            names.append(trimmed);
        }
    };
    for (qsizetype i = 0; i < pieces.size();) {
        qsizetype end = i;
        // Tries the longest run of pieces from i first. With "Chess, Go" loaded, the text "Chess,
        // Go, Work" gives three pieces: all three joined match nothing, the first two match and
        // are taken whole, and i moves to 2 for "Work". If no run matches, end stays at i and a
        // single piece is taken. Without comma names the loop is skipped.
        for (qsizetype j = pieces.size() - 1; j > i && !joinedKeys.isEmpty(); --j) {
            if (joinedKeys.contains(Tag::normalizedNameKey(pieces.mid(i, j - i + 1).join(u',')))) {
                end = j;
                break;
            }
        }
        take(pieces.mid(i, end - i + 1).join(u','));
        i = end + 1;
    }
    return names;
}

bool ContactFormViewModel::companyChanged() const
{
    // Both sides are trimmed, so adding a space at the end is no change and leaves the card's
    // value alone.
    return Text::trimmed(value(Field::company)) != Text::trimmed(m_initialCompany);
}

bool ContactFormViewModel::jobTitleChanged() const
{
    return Text::trimmed(value(Field::jobTitle)) != Text::trimmed(m_initialJobTitle);
}

bool ContactFormViewModel::emailChanged() const
{
    return Text::trimmed(value(Field::email)) != Text::trimmed(m_initialEmail);
}

bool ContactFormViewModel::birthdayChanged() const { return birthdayComponents() != m_initialBirthday; }

// Compared as raw text: an edit that merely moves spaces counts as a change, and recordEdit() then
// resolves the names again.
bool ContactFormViewModel::circlesChanged() const { return value(Field::tagsText) != m_initialCircles; }

ContactDraft ContactFormViewModel::makeDraft() const
{
    // Starts from the loaded card's draft, so whatever is not overwritten below goes back as it
    // was loaded.
    ContactDraft draft = m_baseDraft;
    draft.givenName = Text::trimmed(value(Field::givenName));
    draft.familyName = Text::trimmed(value(Field::familyName));
    draft.nickname = Text::trimmed(value(Field::nickname));
    draft.phone = Text::trimmed(value(Field::phone));
    if (companyChanged()) {
        draft.organization = Text::trimmed(value(Field::company));
    }
    if (jobTitleChanged()) {
        draft.jobTitle = Text::trimmed(value(Field::jobTitle));
    }
    if (emailChanged()) {
        draft.email = Text::trimmed(value(Field::email));
    }
    if (birthdayChanged()) {
        draft.birthday = birthdayComponents();
        // Set when a birthday that was there has been removed. An unchanged birthday touches
        // neither member.
        draft.clearBirthday = !draft.birthday.has_value();
    }
    return draft;
}

ProfileSyncEngine::RecordEdit ContactFormViewModel::recordEdit() const
{
    // Everything is settled now: an edit's record is written after its card, when the form may
    // already be gone.
    const bool resetCompany = companyChanged();
    const bool resetJobTitle = jobTitleChanged();
    const bool resetEmail = emailChanged();
    const bool resetBirthday = birthdayChanged();
    QList<std::pair<DetailsText, std::optional<QString>>> details;
    QList<std::pair<RecordText, std::optional<QString>>> texts;
    for (int i = 0; i < fieldCount; ++i) {
        const Field field = Field(i);
        if (auto member = detailsMember(field)) {
            details.append({member, FormKit::trimmedOrNil(value(field))});
        } else if (auto member = recordMember(field)) {
            texts.append({member, FormKit::trimmedOrNil(value(field))});
        }
    }
    const QString about = Text::trimmed(value(Field::about));
    // No value means "leave the record's tags as they are", whereas an empty list removes them
    // all.
    std::optional<QStringList> tags;
    if (circlesChanged()) {
        QStringList ids;
        for (const QString &name : circleNames()) {
            const QString key = Tag::normalizedNameKey(name);
            std::optional<QString> id;
            // Names loaded with the form are resolved through their own ids first. This keeps a
            // tag whose id is missing from the catalog, and ensureTag() is asked just for names
            // the form did not load.
            for (const QPair<QString, QString> &loaded : m_loadedCircles) {
                if (Tag::normalizedNameKey(loaded.first) == key) {
                    id = loaded.second;
                    break;
                }
            }
            if (!id) {
                id = m_tags.ensureTag(name).id;
            }
            // Different names can resolve to the same id, so duplicates are dropped here as well
            // as in circleNames().
            if (!ids.contains(*id)) {
                ids.append(*id);
            }
        }
        tags = ids;
    }
    // Copies the locals above and uses no member of the form, so the edit can run after the form
    // is destroyed. Reading a member in here would bring back that dependency.
    return [=](PalloRecord &record) {
        // A changed value goes to the card through makeDraft(), and the record's own copy is
        // dropped. The conditions here must match those in makeDraft(), or the two places would
        // disagree.
        if (resetCompany) {
            record.details.company.reset();
        }
        if (resetJobTitle) {
            record.details.jobTitle.reset();
        }
        if (resetEmail) {
            record.details.email.reset();
        }
        if (resetBirthday) {
            record.birthday.reset();
        }
        for (const auto &[member, text] : details) {
            record.details.*member = text;
        }
        for (const auto &[member, text] : texts) {
            record.*member = text;
        }
        record.about = about;
        if (tags) {
            record.tags = *tags;
        }
    };
}

bool ContactFormViewModel::canSave() const
{
    // One of these three is enough: a company without a person's name can be saved, a nickname
    // alone cannot.
    return !Text::isBlank(value(Field::givenName)) || !Text::isBlank(value(Field::familyName)) ||
           !Text::isBlank(value(Field::company));
}

QCoro::Task<void> ContactFormViewModel::save()
{
    // The second test keeps a repeated press from creating the contact twice while the first save
    // is waiting.
    if (!canSave() || isSaving()) {
        co_return;
    }
    if (m_hasBirthday && m_birthdayField->isEmpty()) {
        // Every part of the date emptied: the birthday is cleared, as "Clear" does; adding it
        // again shows the last whole date.
        m_birthdayField->load(m_birthdayDate);
        setHasBirthday(false);
    }
    // Tested before setSaving(true), so returning here leaves no saving state to undo.
    if (m_hasBirthday && m_birthdayField->revealProblem()) {
        co_return;
    }
    setSaving(true);
    QPointer<ContactFormViewModel> self(this);
    // A reference to the engine itself, because m_sync cannot be read once the form is gone and
    // the record is written after a wait.
    ProfileSyncEngine &sync = m_sync;
    const ContactDraft draft = makeDraft();
    // Empty means no failure so far. C++ does not allow co_await inside a catch handler, so the
    // handlers just note the message and the work continues after them.
    QString failure;
    if (m_mode.editedID) {
        const QString id = *m_mode.editedID;
        const ProfileSyncEngine::RecordEdit edit = recordEdit();
        try {
            // The card and the record are saved together or not at all: a records file that
            // cannot be written stops the save before the card changes.
            sync.store()->requireWritable();
            co_await sync.updateContact(id, draft);
        } catch (...) {
            failure = currentExceptionMessage();
        }
        if (failure.isEmpty()) {
            // Also when the form was discarded meanwhile: the card is written, so is the record.
            try {
                co_await sync.updateRecord(id, edit);
            } catch (...) {
                failure = currentExceptionMessage();
            }
        }
        // From here on members are used, so the test has to come after the last wait.
        if (!self) {
            co_return;
        }
        if (failure.isEmpty()) {
            finish();
            setSaving(false);
            co_return;
        }
    } else {
        PalloRecord record(QDateTime::currentDateTimeUtc());
        // The same edit fills a fresh record: its resets find nothing to clear, and the form's
        // texts and tags are written in.
        recordEdit()(record);
        QString newID;
        try {
            newID = co_await sync.createContact(draft, record);
        } catch (...) {
            failure = currentExceptionMessage();
        }
        if (!self) {
            co_return;
        }
        if (failure.isEmpty()) {
            AppRouter &router = m_router;
            // The new person's page is opened only while this form is still on top; if the user
            // has moved on, the contact is saved without navigating. Popping first means that
            // going back from the page does not return to the finished form.
            if (router.current() == route()) {
                router.pop();
                router.push(Route::profile(newID));
            }
            setSaving(false);
            co_return;
        }
    }
    // Both branches arrive here on failure. The form stays open with its texts, and clearing the
    // saving state allows another try.
    m_router.showBanner(BannerState::error(failure));
    setSaving(false);
}
