#pragma once

#include "Pallo/Profile/ProfileAction.h"
#include "PalloCore/Records/Interaction.h"
#include "PalloCore/Records/QuickLink.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

class ProfileViewModel;
struct ProfileServices;

// What the person page's actions do: the one dispatcher behind every button, menu, key and
// palette entry of the page. Owned by the page's model; every change of the person goes through
// perform() and the editors it opens. Main thread.
//
// Reaching the person (message, call, mail, web mail, the drafts) is logged on the timeline, when
// automatic logging is on, only after the desktop really opened the link; when nothing on this
// computer handles that kind of link a warning banner says so and nothing is logged.
class ProfileActions : public QObject {
    Q_OBJECT

public:
    // `services` outlive the page's model, which owns this object.
    ProfileActions(ProfileViewModel &page, const ProfileServices &services, QObject *parent = nullptr);

    // Runs `action`; never fails (failures end in a banner or in nothing). Does not consult
    // ProfileViewModel::canPerform(): missing data ends in its banner.
    [[nodiscard]] QCoro::Task<void> perform(ProfileAction action);
    // perform() in a task of its own, for views and key handlers.
    void run(const ProfileAction &action);
    // run() of the action with that id; false when the id names no action.
    bool runID(const QString &actionID);
    // Stars or unstars; a sixth star is refused with a banner.
    void toggleStar();
    // Adds the circle named `name` (trimmed; created when the catalog lacks it) unless the person
    // has it.
    [[nodiscard]] QCoro::Task<void> addTag(QString name);
    // Hands `url` to the page's opener; on success logs kind/text (when given and automatic
    // logging is on), without one shows `missingMessage`, and when nothing on this computer opens
    // the link says so. Returns whether the link opened.
    [[nodiscard]] QCoro::Task<bool> openLink(std::optional<QUrl> url, QString missingMessage,
                                             Interaction::Kind logKind, std::optional<QString> logText);
    // Adds an automatic interaction (now, source auto) when automatic logging is on.
    [[nodiscard]] QCoro::Task<void> logAutomatically(Interaction::Kind kind, QString text);
    [[nodiscard]] QCoro::Task<void> deleteLink(QUuid id);
    [[nodiscard]] QCoro::Task<void> restoreLinks(QList<QuickLink> links);
    [[nodiscard]] QCoro::Task<void> deleteMemory(QUuid id);

private:
    ProfileViewModel &m_page;
    const ProfileServices &m_services;
};
