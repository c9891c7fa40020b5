/*
 * Collects a kind, a date and a text and inserts them as a new entry in one person's record. The
 * date lives in two places: m_date holds the value to save, and the date field holds what the user
 * sees, which may be incomplete. setDate() writes from the model to the field and
 * takeDateFromField() goes the other way. Dirtiness is measured against the kind and date the form
 * opened with.
 */
#include "Pallo/Forms/LogInteractionViewModel.h"

#include "Pallo/Forms/FormDate.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include <QPointer>

#include <algorithm>

// m_initialKind and m_initialDate copy m_kind and m_date, which relies on the header declaring
// those two earlier.
LogInteractionViewModel::LogInteractionViewModel(ProfileSyncEngine &sync, AppRouter &router, const QString &personID,
                                                 QObject *parent)
    : FormViewModel(router, Route::logInteraction(personID), parent),
      m_sync(sync),
      m_personID(personID),
      m_date(QDateTime::currentDateTime()),
      m_when(new FormDateEditor(/*showsTime=*/true, this)),
      m_initialKind(m_kind),
      m_initialDate(m_date)
{
    const QDateTime local = m_date.toLocalTime();
    // Loaded before the connection is made, so filling the field can't arrive as a user's edit.
    m_when->load(local.date(), local.time());
    connect(m_when, &FormDateEditor::edited, this, &LogInteractionViewModel::takeDateFromField);
}

void LogInteractionViewModel::setKind(Interaction::Kind kind)
{
    if (kind != m_kind) {
        m_kind = kind;
        Q_EMIT kindChanged();
        formChanged();
    }
}

void LogInteractionViewModel::setKindValue(int kind)
{
    if (kind >= int(Interaction::Kind::note) && kind <= int(Interaction::Kind::other)) {
        setKind(Interaction::Kind(kind));
    }
}

void LogInteractionViewModel::stepKind(int delta)
{
    // On the last kind a delta of 1 is clamped back to the same kind, and setKind() then emits
    // nothing.
    setKind(Interaction::Kind(std::clamp(int(m_kind) + delta, int(Interaction::Kind::note), int(Interaction::Kind::other))));
}

void LogInteractionViewModel::setDate(const QDateTime &date)
{
    if (!date.isValid()) {
        return;
    }
    // Read before load() replaces what the field holds.
    const bool held = m_when->holdsDate();
    const QDateTime local = date.toLocalTime();
    m_when->load(local.date(), local.time());
    if (date != m_date) {
        m_date = date;
        Q_EMIT dateChanged();
        formChanged();
    } else if (!held) {
        // The date is the same, but the field was incomplete and so made the form dirty; observers
        // must hear of the change.
        formChanged();
    }
}

void LogInteractionViewModel::takeDateFromField()
{
    // The field shows minutes: a date it shows to the minute keeps its seconds, so the form is
    // untouched again once the field is back on the minute it opened with.
    if (const std::optional<QDateTime> shown = m_when->localDateTime()) {
        const auto showsMinuteOf = [&shown](const QDateTime &date) {
            const QDateTime local = date.toLocalTime();
            return shown->date() == local.date() && shown->time().hour() == local.time().hour() &&
                   shown->time().minute() == local.time().minute();
        };
        // Opened at 14:05:42, a change to 14:06 takes the field's value; going back to 14:05
        // matches m_initialDate and restores 14:05:42.
        const QDateTime date = showsMinuteOf(m_date) ? m_date : showsMinuteOf(m_initialDate) ? m_initialDate : *shown;
        if (date != m_date) {
            m_date = date;
            Q_EMIT dateChanged();
        }
    }
    // Runs even without a whole date, because an incomplete field alone makes the form dirty.
    formChanged();
}

void LogInteractionViewModel::setText(const QString &text)
{
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
        formChanged();
    }
}

bool LogInteractionViewModel::setDateParts(int day, int month, int year, int hour, int minute)
{
    const std::optional<QDateTime> date = FormDate::localDateTime(day, month, year, hour, minute);
    if (!date) {
        return false;
    }
    setDate(*date);
    return true;
}

bool LogInteractionViewModel::canSave() const
{
    return m_kind != Interaction::Kind::note || !Text::isBlank(m_text);
}

bool LogInteractionViewModel::isDirty() const
{
    return !Text::isBlank(m_text) || m_kind != m_initialKind || m_date != m_initialDate || !m_when->holdsDate();
}

QCoro::Task<void> LogInteractionViewModel::save()
{
    // revealProblem() comes last, so the field is asked only when nothing else stops the save.
    if (!canSave() || isSaving() || m_when->revealProblem()) {
        co_return;
    }
    setSaving(true);
    // Built before the wait, so typing during the save doesn't alter the entry being stored.
    Interaction entry(QUuid::createUuid(), m_date, m_kind, Text::trimmed(m_text), Interaction::Source::user());
    QPointer<LogInteractionViewModel> self(this);
    ProfileSyncEngine &sync = m_sync;
    co_await sync.updateRecord(m_personID, [entry](PalloRecord &record) { record.insertInteraction(entry); });
    if (!self) {
        co_return;
    }
    finish();
    setSaving(false);
}
