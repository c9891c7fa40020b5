/*
 * Turns one State snapshot into the texts of the diagnostics screen. Small functions each map one
 * part of the state to a phrase, and rows() pairs those phrases with labels in display order.
 * report() is built from the same rows, so for one snapshot the screen and the copied text agree.
 * No clock or service is consulted here: even the current time comes in with the state.
 */
#include "Pallo/Diagnostics/DiagnosticsModel.h"

#include "Pallo/Theme/KeyGlyphs.h"
#include "Pallo/Views/RelativeDateText.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("DiagnosticsModel", text); }

QString authorizationText(ContactsAuthorization authorization)
{
    switch (authorization) {
    case ContactsAuthorization::notDetermined:
        return tr("Not requested");
    case ContactsAuthorization::authorized:
        return tr("Allowed");
    case ContactsAuthorization::limited:
        return tr("Limited");
    case ContactsAuthorization::denied:
        return tr("Denied — Pallo can't reach your address book.");
    case ContactsAuthorization::restricted:
        return tr("Restricted");
    }
    // The switch has no default case, so a compiler can point out a new enumerator that has no
    // text yet.
    return QString();
}

QString syncText(const SyncState &sync)
{
    switch (sync.kind) {
    case SyncState::Kind::idle:
        return tr("Healthy");
    case SyncState::Kind::loading:
        return tr("Loading");
    case SyncState::Kind::error:
        return tr("Error: %1").arg(sync.message);
    }
    return QString();
}

QString lastErrorText(const DiagnosticsModel::State &state)
{
    // The first source holding an error wins: sync, then the records write, then AI. With both a
    // write error and an AI error set, the row shows the write error.
    if (state.sync.isError()) {
        return state.sync.message;
    }
    if (state.writeError) {
        return *state.writeError;
    }
    if (state.aiError) {
        return *state.aiError;
    }
    return tr("None");
}

} // namespace

QString DiagnosticsModel::lastRefreshText(const State &state)
{
    if (!state.lastRefresh) {
        return tr("Never");
    }
    return RelativeDateText::named(*state.lastRefresh, state.now);
}

QString DiagnosticsModel::semanticIndexText(const State &state)
{
    if (!state.semanticIndex) {
        return tr("Not available on this computer");
    }
    const int count = *state.semanticIndex;
    // The count goes in as a number rather than through arg(), because %n lets a translation
    // choose the plural form.
    return QCoreApplication::translate("DiagnosticsModel", "%n people indexed", nullptr, count);
}

QString DiagnosticsModel::aiProviderText(const State &state)
{
    // Tested first, so an availability left from an earlier check is not shown while AI is off.
    if (!state.aiEnabled) {
        return tr("AI is off");
    }
    if (!state.aiAvailability) {
        return tr("Checking…");
    }
    if (state.aiAvailability->isAvailable) {
        return tr("%1: ready").arg(state.aiProviderName);
    }
    return state.aiAvailability->reason;
}

QList<DiagnosticsModel::Row> DiagnosticsModel::rows() const
{
    const State &s = m_state;
    return {
        {tr("Contacts access"), authorizationText(s.authorization)},
        {tr("Hotkey"), s.hotkey ? KeyGlyphs::render(*s.hotkey) : tr("Not set")},
        {tr("Sync"), syncText(s.sync)},
        {tr("People"), QString::number(s.peopleCount)},
        {tr("Last refresh"), lastRefreshText(s)},
        {tr("Semantic index"), semanticIndexText(s)},
        {tr("AI provider"), aiProviderText(s)},
        {tr("Last error"), lastErrorText(s)},
    };
}

QString DiagnosticsModel::report() const
{
    QStringList lines;
    for (const Row &row : rows()) {
        lines.append(row.label + QStringLiteral(": ") + row.value);
    }
    return lines.join(QLatin1Char('\n'));
}
