/*
 * Shows the stored primary action as a position in allPrimaryActions() and writes a chosen
 * position back, while the logging switch passes straight through; the store's signals tell the
 * pane of changes.
 */
#include "Pallo/Settings/ActionsPaneModel.h"

#include "PalloCore/Records/SettingsStore.h"

ActionsPaneModel::ActionsPaneModel(SettingsStore &settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    connect(&settings, &SettingsStore::primaryActionChanged, this, &ActionsPaneModel::primaryActionIndexChanged);
    connect(&settings, &SettingsStore::autoLogInteractionsChanged, this,
            &ActionsPaneModel::autoLogInteractionsChanged);
}

// A stored action that is not in the list gives -1.
int ActionsPaneModel::primaryActionIndex() const { return int(allPrimaryActions().indexOf(m_settings.primaryAction())); }

void ActionsPaneModel::setPrimaryActionIndex(int index)
{
    const auto all = allPrimaryActions();
    // A position of -1 or one past the end leaves the stored action unchanged.
    if (index >= 0 && index < all.size()) {
        m_settings.setPrimaryAction(all.at(index));
    }
}

bool ActionsPaneModel::autoLogInteractions() const { return m_settings.autoLogInteractions(); }

void ActionsPaneModel::setAutoLogInteractions(bool value) { m_settings.setAutoLogInteractions(value); }
