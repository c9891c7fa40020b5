#pragma once

#include "PalloCore/AI/AITypes.h"
#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloCore/Contacts/SyncState.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One snapshot of the application's health as eight labelled rows and a plain-text report. A pure
// value: it reads nothing and writes nothing; the diagnostics screen fills the state.
class DiagnosticsModel {
public:
    struct State {
        ContactsAuthorization authorization = ContactsAuthorization::notDetermined;
        // The text of the global shortcut `togglePallo`; none when no shortcut is set.
        std::optional<QString> hotkey;
        SyncState sync;
        int peopleCount = 0;
        std::optional<QDateTime> lastRefresh;
        // People in the semantic index; none where this environment has no index.
        std::optional<int> semanticIndex;
        bool aiEnabled = false;
        QString aiProviderName;
        // None while the availability check has not finished.
        std::optional<AIAvailability> aiAvailability;
        std::optional<QString> writeError;
        std::optional<QString> aiError;
        QDateTime now;

        friend bool operator==(const State &, const State &) = default;
    };

    struct Row {
        QString label;
        QString value;
        friend bool operator==(const Row &, const Row &) = default;
    };

    explicit DiagnosticsModel(State state) : m_state(std::move(state)) {}

    const State &state() const { return m_state; }
    // Always eight rows, in a fixed order.
    QList<Row> rows() const;
    // "label: value" per row, joined by line feeds, no line feed at the end.
    QString report() const;

    static QString lastRefreshText(const State &state);
    static QString semanticIndexText(const State &state);
    static QString aiProviderText(const State &state);

private:
    State m_state;
};
