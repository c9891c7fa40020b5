/*
 * Holds typed text apart from the stored setting until it is saved. Each edit restarts a
 * single-shot timer that leads to commit(), which trims, checks and writes; finish() and
 * storedChanged() discard what is left over.
 */
#include "Pallo/Settings/SettingsTextEdit.h"

#include "PalloCore/Common/Text.h"

SettingsTextEdit::SettingsTextEdit(Setting setting, std::chrono::milliseconds pause, QObject *parent)
    : QObject(parent), m_setting(std::move(setting))
{
    Q_ASSERT(m_setting.read && m_setting.write);
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    m_pause.setInterval(pause);
    connect(&m_pause, &QTimer::timeout, this, &SettingsTextEdit::commit);
}

QString SettingsTextEdit::text() const { return m_typed.value_or(m_setting.read()); }

void SettingsTextEdit::edit(const QString &typed)
{
    const QString before = text();
    m_typed = typed;
    setRefusal(QString());
    m_pause.start();
    if (typed != before) {
        Q_EMIT textChanged();
    }
}

void SettingsTextEdit::commit()
{
    m_pause.stop();
    if (!m_typed) {
        return;
    }
    const QString value = Text::trimmed(*m_typed);
    const QString reason = m_setting.refuse ? m_setting.refuse(value) : QString();
    setRefusal(reason);
    if (!reason.isEmpty()) {
        return;
    }
    // The field keeps showing what was typed (white space around it included) while it says the
    // same as what is stored.
    if (value != m_setting.read()) {
        m_setting.write(value);
    }
    // Checked again because write() may have led to storedChanged(), which can clear the typed
    // text.
    if (m_typed && *m_typed == value) {
        m_typed.reset();
    }
}

void SettingsTextEdit::choose(const QString &value)
{
    edit(value);
    commit();
}

void SettingsTextEdit::finish()
{
    commit();
    // What remains here was refused or differs from its trimmed form; both give way to the stored
    // value.
    if (m_typed) {
        m_typed.reset();
        setRefusal(QString());
        Q_EMIT textChanged();
    }
}

void SettingsTextEdit::storedChanged()
{
    // Our own save leaves the typed text in place; any other value replaces it.
    if (m_typed && Text::trimmed(*m_typed) != m_setting.read()) {
        m_pause.stop();
        m_typed.reset();
        setRefusal(QString());
    }
    Q_EMIT textChanged();
}

void SettingsTextEdit::setRefusal(const QString &reason)
{
    if (reason != m_refusal) {
        m_refusal = reason;
        Q_EMIT refusalChanged();
    }
}
