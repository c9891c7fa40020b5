#pragma once

#include "Pallo/Forms/FormViewModel.h"
#include "PalloCore/Records/Interaction.h"

#include <QDateTime>
#include <QString>

class ProfileSyncEngine;

// The log interaction form: a kind, when it happened and what happened, saved as a user entry
// at its date's place in the person's timeline. A note needs text; every other kind may be logged
// without. Main thread.
class LogInteractionViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for its route")
    // Interaction::Kind as an int.
    Q_PROPERTY(int kind READ kindValue WRITE setKindValue NOTIFY kindChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The date's parts in local time, for the date field.
    Q_PROPERTY(int day READ day NOTIFY dateChanged)
    Q_PROPERTY(int month READ month NOTIFY dateChanged)
    Q_PROPERTY(int year READ year NOTIFY dateChanged)
    Q_PROPERTY(int hour READ hour NOTIFY dateChanged)
    Q_PROPERTY(int minute READ minute NOTIFY dateChanged)

public:
    LogInteractionViewModel(ProfileSyncEngine &sync, AppRouter &router, const QString &personID,
                            QObject *parent = nullptr);

    const QString &personID() const { return m_personID; }
    Interaction::Kind kind() const { return m_kind; }
    void setKind(Interaction::Kind kind);
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date);
    QString text() const { return m_text; }
    void setText(const QString &text);

    // The kind chips as one keyboard stop: an arrow picks the chip `delta` places on, in the
    // chips' order, stopping at the first and the last.
    Q_INVOKABLE void stepKind(int delta);
    // Sets the date from the field's parts; false (and nothing changes) when they make no date.
    Q_INVOKABLE bool setDateParts(int day, int month, int year, int hour, int minute);

    bool canSave() const override;
    bool isDirty() const override;
    [[nodiscard]] QCoro::Task<void> save() override;

    int kindValue() const { return int(m_kind); }
    void setKindValue(int kind);
    int day() const { return m_date.toLocalTime().date().day(); }
    int month() const { return m_date.toLocalTime().date().month(); }
    int year() const { return m_date.toLocalTime().date().year(); }
    int hour() const { return m_date.toLocalTime().time().hour(); }
    int minute() const { return m_date.toLocalTime().time().minute(); }

Q_SIGNALS:
    void kindChanged();
    void textChanged();
    void dateChanged();

private:
    ProfileSyncEngine &m_sync;
    const QString m_personID;
    Interaction::Kind m_kind = Interaction::Kind::met;
    QDateTime m_date;
    QString m_text;
    const Interaction::Kind m_initialKind;
    const QDateTime m_initialDate;
};
