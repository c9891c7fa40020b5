#pragma once

#include "Pallo/Forms/FormDate.h"
#include "Pallo/Forms/FormViewModel.h"
#include "PalloCore/Records/Interaction.h"

#include <QDateTime>
#include <QString>

class ProfileSyncEngine;

// The log interaction form: a kind, when it happened and what happened, saved as a user entry
// at its date's place in the person's timeline. A note needs text; every other kind may be logged
// without. The date field (`when`) must hold a whole date and time: a save while it does not is
// refused with the field's error, and nothing is stored. Main thread.
class LogInteractionViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for its route")
    // Interaction::Kind as an int.
    Q_PROPERTY(int kind READ kindValue WRITE setKindValue NOTIFY kindChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The date field, in local time; owned by the model.
    Q_PROPERTY(FormDateEditor *when READ when CONSTANT)

public:
    LogInteractionViewModel(ProfileSyncEngine &sync, AppRouter &router, const QString &personID,
                            QObject *parent = nullptr);

    const QString &personID() const { return m_personID; }
    Interaction::Kind kind() const { return m_kind; }
    void setKind(Interaction::Kind kind);
    // The date to save: the last one the date field held whole (while it holds none, saving is
    // refused). Setting it shows it in the field.
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date);
    FormDateEditor *when() const { return m_when; }
    QString text() const { return m_text; }
    void setText(const QString &text);

    // The kind chips as one keyboard stop: an arrow picks the chip `delta` places on, in the
    // chips' order, stopping at the first and the last.
    Q_INVOKABLE void stepKind(int delta);
    // Sets the date from these parts, in local time; false (and nothing changes) when they make
    // no date.
    Q_INVOKABLE bool setDateParts(int day, int month, int year, int hour, int minute);

    bool canSave() const override;
    bool isDirty() const override;
    [[nodiscard]] QCoro::Task<void> save() override;

    int kindValue() const { return int(m_kind); }
    void setKindValue(int kind);

Q_SIGNALS:
    void kindChanged();
    void textChanged();
    void dateChanged();

private:
    void takeDateFromField();

    ProfileSyncEngine &m_sync;
    const QString m_personID;
    Interaction::Kind m_kind = Interaction::Kind::met;
    QDateTime m_date;
    FormDateEditor *m_when; // a child
    QString m_text;
    const Interaction::Kind m_initialKind;
    const QDateTime m_initialDate;
};
