#pragma once

#include "Pallo/Onboarding/OnboardingPractice.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// How a task of the practice is shown: still ahead, the one to do now, or done.
enum class PracticeKeyState { pending = 0, current = 1, done = 2 };

// What the checklist of the onboarding window and the strip of the demo panel show for each task
// of the practice. The views (PracticeSequence, PracticeStrip and their parts) only draw these
// rows. Pure functions, main thread (the texts are translated).
namespace PracticeChecklist {

// Done when completed (also when it is the current one too), else current when it is `current`,
// else pending.
PracticeKeyState stateOf(PracticeTask task, const QList<PracticeTask> &completed,
                         std::optional<PracticeTask> current);

// The key cap text, title and one line of explanation of a task; `hotkey` is what the first key
// cap shows, and `hotkeyIsGlobal` whether it opens Pallo from any app (a global shortcut) or only
// from the welcome window (its Return where the desktop gives no shortcut).
struct Label {
    QString keyText;
    QString title;
    QString explanation;
};
Label label(PracticeTask task, const QString &hotkey, bool hotkeyIsGlobal = true);

// One row for the views: "task" (int), "keyText", "title", "explanation", "state" (int of
// PracticeKeyState) and "accessibleValue" ("Next" when current, "Done" when done, else empty).
QVariantMap row(PracticeTask task, const QString &hotkey, PracticeKeyState state, bool hotkeyIsGlobal = true);
// The three rows in the order of the tutorial, each with "connector" (a line to the next step:
// true but for the last).
QVariantList rows(const QString &hotkey, const QList<PracticeTask> &completed,
                  std::optional<PracticeTask> current, bool hotkeyIsGlobal = true);

// The shortcut text the key caps show: the glyphs, or "Not set" when there is no shortcut.
QString hotkeyText(const std::optional<QString> &glyphs);

QList<PracticeTask> allTasks();

} // namespace PracticeChecklist
