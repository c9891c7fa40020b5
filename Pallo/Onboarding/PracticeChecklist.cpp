/*
 * Builds the checklist rows as plain maps that the views can draw. rows() goes through the tasks
 * in tutorial order, asks stateOf() how far each one is and has row() join that state to the texts
 * from label(). Nothing is stored between calls, so the caller passes in the progress each time.
 */
#include "Pallo/Onboarding/PracticeChecklist.h"

#include "Pallo/Search/SearchViewModel.h"

#include <QCoreApplication>

namespace PracticeChecklist {

namespace {
// A free function has no class to supply a translation context, so the context is named here; the
// translations are looked up under that name.
QString tr(const char *text) { return QCoreApplication::translate("PracticeChecklist", text); }
} // namespace

// This order is the order of the rows on screen.
QList<PracticeTask> allTasks() { return {PracticeTask::openPallo, PracticeTask::findAlex, PracticeTask::message}; }

PracticeKeyState stateOf(PracticeTask task, const QList<PracticeTask> &completed, std::optional<PracticeTask> current)
{
    if (completed.contains(task)) {
        return PracticeKeyState::done;
    }
    // An empty `current` equals no task, so without one whatever is not completed is pending.
    return current == task ? PracticeKeyState::current : PracticeKeyState::pending;
}

// `hotkeyIsGlobal` changes only the explanation of the first task; the cap for messaging comes
// from the search's own key table.
Label label(PracticeTask task, const QString &hotkey, bool hotkeyIsGlobal)
{
    switch (task) {
    case PracticeTask::openPallo:
        return {hotkey, tr("Open Pallo"),
                hotkeyIsGlobal ? tr("From any app, over whatever you're doing.")
                               : tr("Here, from this window. From other apps, launch Pallo again.")};
    case PracticeTask::findAlex:
        return {QStringLiteral("Alex"), tr("Find Alex"), tr("Type a name. The first match is selected.")};
    case PracticeTask::message:
        return {SearchViewModel::keys().cap(SearchViewModel::KeyAction::message), tr("Message Alex"),
                tr("Opens their conversation in your messaging app.")};
    }
    return {};
}

QVariantMap row(PracticeTask task, const QString &hotkey, PracticeKeyState state, bool hotkeyIsGlobal)
{
    const Label text = label(task, hotkey, hotkeyIsGlobal);
    // Stays empty for a pending task.
    QString value;
    if (state == PracticeKeyState::current) {
        value = tr("Next");
    } else if (state == PracticeKeyState::done) {
        value = tr("Done");
    }
    return {{QStringLiteral("task"), int(task)},
            {QStringLiteral("keyText"), text.keyText},
            {QStringLiteral("title"), text.title},
            {QStringLiteral("explanation"), text.explanation},
            {QStringLiteral("state"), int(state)},
            {QStringLiteral("accessibleValue"), value}};
}

QVariantList rows(const QString &hotkey, const QList<PracticeTask> &completed,
                  std::optional<PracticeTask> current, bool hotkeyIsGlobal)
{
    QVariantList list;
    const QList<PracticeTask> tasks = allTasks();
    for (const PracticeTask task : tasks) {
        QVariantMap map = row(task, hotkey, stateOf(task, completed, current), hotkeyIsGlobal);
        // Compares with the last task by value, which works because the tasks are distinct: the
        // three rows get true, true, false.
        map.insert(QStringLiteral("connector"), task != tasks.constLast());
        list.append(map);
    }
    return list;
}

QString hotkeyText(const std::optional<QString> &glyphs)
{
    return glyphs && !glyphs->isEmpty() ? *glyphs : tr("Not set");
}

} // namespace PracticeChecklist
