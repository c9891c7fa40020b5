#include "Pallo/Forms/LogInteractionViewModel.h"

#include "Pallo/Forms/FormDate.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include <QPointer>

#include <algorithm>

LogInteractionViewModel::LogInteractionViewModel(ProfileSyncEngine &sync, AppRouter &router, const QString &personID,
                                                 QObject *parent)
    : FormViewModel(router, Route::logInteraction(personID), parent),
      m_sync(sync),
      m_personID(personID),
      m_date(QDateTime::currentDateTime()),
      m_initialKind(m_kind),
      m_initialDate(m_date)
{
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
    setKind(Interaction::Kind(std::clamp(int(m_kind) + delta, int(Interaction::Kind::note), int(Interaction::Kind::other))));
}

void LogInteractionViewModel::setDate(const QDateTime &date)
{
    if (date.isValid() && date != m_date) {
        m_date = date;
        Q_EMIT dateChanged();
        formChanged();
    }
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
    return !Text::isBlank(m_text) || m_kind != m_initialKind || m_date != m_initialDate;
}

QCoro::Task<void> LogInteractionViewModel::save()
{
    if (!canSave() || isSaving()) {
        co_return;
    }
    setSaving(true);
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
