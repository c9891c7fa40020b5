#pragma once

#include "Pallo/Forms/FormDate.h"
#include "Pallo/Forms/FormViewModel.h"
#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/DateComponents.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

struct Profile;

#define PALLO_CONTACT_FORM_FIELDS(X)                                                              \
    X(givenName) X(familyName) X(nickname) X(company) X(jobTitle) X(email) X(phone) X(messageHandle) \
    X(school) X(major) X(graduationYear) X(team) X(workLocation) X(howWeMet) X(mutuals) X(hometown) \
    X(currentCity) X(findMyURL) X(gmailTemplate) X(about) X(tagsText)

// The contact form: creates a person or edits one. Names, nickname and phone go to the
// address-book card; company, job title, email and birthday go to the card when they were changed
// (the record's own value for them is then dropped) and stay where they were otherwise; the rest
// goes to the record. Circles are rewritten only when their field was changed, and names that
// were there keep their circles (a circle whose name holds a comma included). The record's texts
// open without hidden controls (Text::withoutHiddenControls). Main thread.
class ContactFormViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for its route")
    // Every text field as a property of its name: `givenName`, `company`, … `tagsText`.
#define PALLO_CONTACT_FORM_FIELD(name)                                                            \
    Q_PROPERTY(QString name READ name##Text WRITE set_##name NOTIFY valuesChanged)                \
public:                                                                                           \
    QString name##Text() const { return value(Field::name); }                                     \
    void set_##name(const QString &text) { setValue(Field::name, text); }                         \
                                                                                                  \
private:
    PALLO_CONTACT_FORM_FIELDS(PALLO_CONTACT_FORM_FIELD)
#undef PALLO_CONTACT_FORM_FIELD
    Q_PROPERTY(bool isCreating READ isCreating CONSTANT)
    Q_PROPERTY(bool hasBirthday READ hasBirthday WRITE setHasBirthday NOTIFY birthdayFieldsChanged)
    Q_PROPERTY(bool birthdayYearUnknown READ birthdayYearUnknown WRITE setBirthdayYearUnknown NOTIFY birthdayFieldsChanged)
    // The birthday's date field (its year hidden while the year is unknown); owned by the model.
    Q_PROPERTY(FormDateEditor *birthdayField READ birthdayField CONSTANT)

public:
    // The text fields, in the order the form's snapshot lists them.
    enum class Field {
        givenName, familyName, nickname, company, jobTitle, email, phone, messageHandle, school, major,
        graduationYear, team, workLocation, howWeMet, mutuals, hometown, currentCity, findMyURL,
        gmailTemplate, about, tagsText,
    };
    static constexpr int fieldCount = int(Field::tagsText) + 1;
    static QString fieldName(Field field);

    struct Snapshot {
        QStringList text;
        bool hasBirthday = false;
        std::optional<DateComponents> birthday;
        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };

    ContactFormViewModel(ProfileSyncEngine &sync, TagCatalog &tags, AppRouter &router, const ContactFormMode &mode,
                         QObject *parent = nullptr);

    const ContactFormMode &mode() const { return m_mode; }
    bool isCreating() const { return m_mode.isCreate(); }

    QString value(Field field) const { return m_text[size_t(field)]; }
    void setValue(Field field, const QString &text);

    bool hasBirthday() const { return m_hasBirthday; }
    void setHasBirthday(bool has);
    bool birthdayYearUnknown() const { return m_birthdayYearUnknown; }
    void setBirthdayYearUnknown(bool unknown);
    // The last date the birthday field held whole; setting it shows it in the field. While the
    // form has a birthday and the field holds no date, saving is refused with the field's error;
    // a field with every part emptied clears the birthday instead.
    QDate birthdayDate() const { return m_birthdayDate; }
    void setBirthdayDate(const QDate &date);
    // Sets the birthday's date from these parts; false (and nothing changes) when they make no
    // date.
    Q_INVOKABLE bool setBirthdayParts(int day, int month, int year);
    FormDateEditor *birthdayField() const { return m_birthdayField; }
    // The birthday the form holds: none without one, month and day alone when the year is unknown.
    std::optional<DateComponents> birthdayComponents() const;

    Snapshot snapshot() const;
    const Snapshot &initial() const { return m_initial; }
    // The circle names of the circles field, in order, each once by its name key; names of the
    // circles loaded with the form are recognised whole, commas and all.
    QStringList circleNames() const;
    // The card values to write, starting from the card as it was when the form opened.
    ContactDraft makeDraft() const;
    // The record's share of the form, as an edit that holds its values (circles named anew are
    // created now).
    ProfileSyncEngine::RecordEdit recordEdit() const;

    bool companyChanged() const;
    bool jobTitleChanged() const;
    bool emailChanged() const;
    bool birthdayChanged() const;
    bool circlesChanged() const;

    bool canSave() const override;
    bool isDirty() const override;
    [[nodiscard]] QCoro::Task<void> save() override;

Q_SIGNALS:
    void valuesChanged();
    void birthdayFieldsChanged();

private:
    void load(const Profile &profile);
    void loadBirthday(const std::optional<DateComponents> &components);
    void takeBirthdayFromField();

    ProfileSyncEngine &m_sync;
    TagCatalog &m_tags;
    const ContactFormMode m_mode;
    std::array<QString, fieldCount> m_text;
    bool m_hasBirthday = false;
    QDate m_birthdayDate;
    bool m_birthdayYearUnknown = false;
    FormDateEditor *m_birthdayField; // a child
    ContactDraft m_baseDraft;
    // The circles shown when the form opened: display name and circle id.
    QList<QPair<QString, QString>> m_loadedCircles;
    Snapshot m_initial;
    QString m_initialCompany;
    QString m_initialJobTitle;
    QString m_initialEmail;
    std::optional<DateComponents> m_initialBirthday;
    QString m_initialCircles;
};
