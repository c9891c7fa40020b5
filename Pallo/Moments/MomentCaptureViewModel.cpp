/*
 * Turns the typed text, the buttons and the keys of one moment's form into calls on the moment
 * service, and reports the results through change signals. The constructor picks up the draft
 * stored for the candidate, so text typed on an earlier visit is there again. Saving is a
 * coroutine that may resume after the model is gone, while dismissing and stopping a series are
 * plain calls that throw on failure. A failure sets the error and keeps the screen; a success ends
 * in leave(), which works through the shared router. The saving flag gates all of these paths.
 */
#include "Pallo/Moments/MomentCaptureViewModel.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Views/RelativeDateText.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Moments/MomentService.h"

#include <QLocale>
#include <QPointer>

QString MomentCaptureViewModel::logOnlyText() { return tr("Spent time together."); }
QString MomentCaptureViewModel::dismissFailedText() { return tr("Could not dismiss this Moment. Try again."); }
QString MomentCaptureViewModel::stopSeriesFailedText()
{
    return tr("Could not stop suggestions for this series. Try again.");
}

MomentCaptureFormKeys::MomentCaptureFormKeys(MomentCaptureViewModel &model) : QObject(&model), m_model(model) {}

KeyResult MomentCaptureFormKeys::handleKey(const KeyEvent &event) { return m_model.handleFormKey(event); }

MomentCaptureViewModel::MomentCaptureViewModel(MomentService &moments, AppRouter &router, MomentCandidate candidate,
                                               QString personName, QObject *parent)
    : QObject(parent), m_moments(moments), m_router(router), m_candidate(std::move(candidate)),
      m_personName(std::move(personName)), m_text(moments.draft(m_candidate.id))
{
}

void MomentCaptureViewModel::setText(const QString &text)
{
    // Read before the text changes: canSave() is computed, so its signal depends on comparing the
    // value before and after the edit.
    const bool couldSave = canSave();
    if (m_text != text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    // Outside the comparison above, so the draft is written even when the text equals the one
    // already held.
    m_moments.setDraft(m_candidate.id, text);
    if (canSave() != couldSave)
        Q_EMIT canSaveChanged();
}

bool MomentCaptureViewModel::canSave() const { return !Text::isBlank(m_text) && !m_isSaving; }

QString MomentCaptureViewModel::personLine() const
{
    return m_personName.isEmpty() ? QString() : tr("With %1").arg(m_personName);
}

QString MomentCaptureViewModel::timeLine() const
{
    // The C locale's short format carries seconds; English is the fallback there, as for names.
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    // The day as every screen writes it ("17 Dec"), then the time; an end on the same day is its
    // time alone.
    const QDateTime start = m_candidate.startDate.toLocalTime();
    const QDateTime end = m_candidate.endDate.toLocalTime();
    const auto day = [&locale](const QDateTime &date) {
        return locale.toString(date.date(), RelativeDateText::dayMonthFormat(locale)) + QStringLiteral(", ");
    };
    const auto time = [&locale](const QDateTime &date) {
        return locale.toString(date.time(), QLocale::ShortFormat);
    };
    // Where the locale writes 24-hour times, 18:00 to 19:30 on one day gives "17 Dec, 18:00 –
    // 19:30", and an end after midnight gives "17 Dec, 23:00 – 18 Dec, 01:00". Both dates are
    // compared in local time, so the day changes at the user's midnight.
    return day(start) + time(start) + QStringLiteral(" \u2013 ") +
           (end.date() == start.date() ? QString() : day(end)) + time(end);
}

QCoro::Task<void> MomentCaptureViewModel::save(bool logOnly)
{
    // Logging only uses a fixed text, so a blank field does not stop it; a running save stops both
    // kinds.
    if (m_isSaving || (!logOnly && !canSave()))
        co_return;
    setSaving(true);
    // The screen can be destroyed while the save is awaited, so members may be touched again only
    // after this pointer is checked. The text is copied for the same stretch: edits made meanwhile
    // reach the draft, not this save.
    QPointer<MomentCaptureViewModel> self(this);
    const QString text = logOnly ? logOnlyText() : m_text;
    MomentService *moments = &m_moments;
    QString failure;
    bool failed = false;
    try {
        co_await moments->saveMemory(m_candidate, text, moments->now());
    } catch (...) {
        // Only locals are written here, because the model may already be gone; the error is
        // published after the check below.
        failed = true;
        failure = currentExceptionMessage();
    }
    if (!self)
        co_return;
    if (failed) {
        setError(failure);
        setSaving(false);
        co_return;
    }
    // The saving flag is still set while the route is popped, so a close() or Escape set off by
    // that change is ignored and cannot pop a second route.
    leave();
    setSaving(false);
}

void MomentCaptureViewModel::startSave(bool logOnly) { spawn(save(logOnly), this, m_router); }

void MomentCaptureViewModel::close()
{
    if (m_isSaving)
        return;
    leave();
}

void MomentCaptureViewModel::dismiss()
{
    if (m_isSaving)
        return;
    try {
        // A throw keeps the screen open with the error, so the route is popped only after the
        // service has accepted the dismissal.
        m_moments.dismiss(m_candidate);
    } catch (...) {
        setError(dismissFailedText());
        return;
    }
    close();
}

void MomentCaptureViewModel::stopSeries()
{
    if (m_isSaving)
        return;
    try {
        m_moments.stopSeries(m_candidate);
    } catch (...) {
        setError(stopSeriesFailedText());
        return;
    }
    close();
}

const KeyTable<MomentCaptureViewModel::KeyAction> &MomentCaptureViewModel::keys()
{
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::CTRL | Qt::Key_D, KeyAction::dismiss},
        {Qt::CTRL | Qt::Key_Return, KeyAction::save, KeyMatch::exact},
        {Qt::Key_Escape, KeyAction::cancel, KeyMatch::exact},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult MomentCaptureViewModel::handleKey(const KeyEvent &event)
{
    // A key without a binding yields no action, which also differs from dismiss and passes. Save
    // and cancel pass here too, since handleFormKey() takes them.
    if (keys().actionFor(event) != KeyAction::dismiss)
        return KeyResult::pass;
    dismiss();
    return KeyResult::handled;
}

KeyResult MomentCaptureViewModel::handleFormKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (action == KeyAction::save) {
        // Ctrl+Enter is consumed even when nothing can be saved, so it does not travel on to
        // another key target.
        if (canSave())
            startSave(false);
        return KeyResult::handled;
    }
    if (action == KeyAction::cancel) {
        close();
        return KeyResult::handled;
    }
    return KeyResult::pass;
}

void MomentCaptureViewModel::leave()
{
    m_router.pop();
    m_router.requestSearchFocus();
    // Handled, but kept until the moment file is back: the user hears where it stands.
    if (const QString kept = m_moments.fileStatus().problem; !kept.isEmpty()) {
        // The banner belongs to the router, not to this screen, so it stays visible after the pop.
        BannerState banner;
        banner.message = kept;
        banner.style = BannerStyle::warning;
        m_router.showBanner(banner);
    }
}

void MomentCaptureViewModel::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    // With "Lunch" typed, canSave() flips when a save starts and again when it ends, and each flip
    // is announced. With a blank text it is false throughout, so logging only announces just
    // isSaving.
    const bool couldSave = canSave();
    m_isSaving = saving;
    Q_EMIT isSavingChanged();
    if (canSave() != couldSave)
        Q_EMIT canSaveChanged();
}

void MomentCaptureViewModel::setError(const QString &error)
{
    // No error yet differs from every string, even an empty one, so the first failure is announced
    // whatever its message.
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}
