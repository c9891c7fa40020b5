#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Navigation/RouteToken.h"
#include "Pallo/Views/AIActivity.h"
#include "PalloCore/AI/Proposal.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Search/SearchIndex.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class AIService;
class AppRouter;
class ProfileSyncEngine;
class SettingsStore;
class TagCatalog;

// The proposal review: the proposal with its ticked items, the person the changes are for (or the
// picker that asks who, when the proposal names nobody), the keyboard highlight, and applying the
// ticked items to the person's record. Nothing is written before apply(); leaving otherwise
// discards. Made for the router's top route and kept while it stays on the stack. Main thread.
//
// The picker searches a lexical index of the people as they were when the model was made, at most
// five, without the search screen's boosts. Opened with the name a capture suggested, it
// highlights the first person found whose own name that is (namesPerson), and nobody when the
// name was found only in other fields (a note that mentions it): Return then picks nobody.
// Picking a person rebuilds the proposal against that person's record (a capture for nobody was
// built against the empty record). While an apply runs Escape is swallowed; the finishing pop
// happens only while the stack entry the apply started on is still on top.
//
// An answer that left this computer is never applied to someone kept off cloud AI: the picker
// does not list them, a proposal naming one opens with nobody chosen, and an apply to one (who
// opted out while the review was open) is refused with the opt-out's text.
class ProposalReviewViewModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for the review route")
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY proposalChanged)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(bool leftDevice READ leftDevice CONSTANT)
    Q_PROPERTY(QString provenanceSymbol READ provenanceSymbol CONSTANT)
    Q_PROPERTY(QString provenanceLine READ provenanceLine CONSTANT)
    // The chosen person is loaded: the person row replaces the picker.
    Q_PROPERTY(bool showsPerson READ showsPerson NOTIFY personChanged)
    Q_PROPERTY(bool hasPersonID READ hasPersonID NOTIFY personChanged)
    Q_PROPERTY(QString personName READ personName NOTIFY personChanged)
    Q_PROPERTY(QString personQuery READ personQuery WRITE setPersonQuery NOTIFY personQueryChanged)
    // [{id, name, subtitle, isSelected}], at most five.
    Q_PROPERTY(QVariantList people READ people NOTIFY peopleChanged)
    // [{id, title, detail, isField, old, hasOld, new, isChecked, isSelected, accessibleLabel,
    //   accessibleValue}] in item order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString changesCount READ changesCount NOTIFY rowsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool isApplying READ isApplying NOTIFY isApplyingChanged)
    // [{label, key}], keys named as the panel names them ("Enter").
    Q_PROPERTY(QVariantList footerHints READ footerHints NOTIFY rowsChanged)
    // The top bar's AI activity indicator.
    Q_PROPERTY(AIActivity *activity READ activity CONSTANT)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr int pickerLimit = 5;
    // Model ids whose answers were produced on this computer whatever the provider said.
    static const QSet<QString> &onDeviceModelIDs();
    // Whether `name` is the person's own: each of its words begins a word of their given name,
    // family name, nickname or shown name, compared with the search folding ("ren angstrom" for
    // Renée Ångström, "A. Lovelace"). Their notes, company and other fields do not count.
    static bool namesPerson(const QString &name, const Profile &person);

    ProposalReviewViewModel(ProfileSyncEngine &sync, TagCatalog &tags, AIService &ai, SettingsStore &settings,
                            AppRouter &router, Proposal proposal, Clock now = &QDateTime::currentDateTimeUtc,
                            QObject *parent = nullptr);

    const Proposal &proposal() const { return m_proposal; }
    const std::optional<QString> &personID() const { return m_personID; }
    // The chosen person's loaded profile; none while nobody is chosen or the contact is gone.
    std::optional<Profile> profile() const;
    // The picker's list for personQuery.
    QList<Profile> personResults() const;

    bool isEmpty() const { return m_proposal.isEmpty(); }
    QString summary() const { return m_proposal.summary; }
    bool leftDevice() const { return m_proposal.leftDevice; }
    QString provenanceSymbol() const;
    QString provenanceLine() const;
    bool showsPerson() const { return profile().has_value(); }
    bool hasPersonID() const { return m_personID.has_value(); }
    QString personName() const;
    QString personQuery() const { return m_personQuery; }
    void setPersonQuery(const QString &query);
    QVariantList people() const;
    QVariantList rows() const;
    QString changesCount() const;
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    bool isApplying() const { return m_isApplying; }
    AIActivity *activity() { return &m_activity; }
    QVariantList footerHints() const;

    // +1 down, -1 up, clamped to the picker's list or the items, no wrap.
    Q_INVOKABLE void moveSelection(int delta);
    void toggle(const ProposalItem &item);
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void toggleSelected();
    // A click on an item's row: highlights it, then toggles it.
    Q_INVOKABLE void toggleAt(int index);
    // Chooses the person (a click on a picker row): the proposal is rebuilt against the
    // person's record, the highlight goes to the first change.
    Q_INVOKABLE void choosePerson(const QString &contactID);
    // Return: picks the highlighted person while nobody is chosen, else applies.
    [[nodiscard]] QCoro::Task<void> confirm();
    // Writes the ticked items to the person's record, shows "Applied n changes." and opens the
    // person's page (unless it lies under the review).
    [[nodiscard]] QCoro::Task<void> apply();
    // Discards: pops the review while it is on top and no apply runs.
    Q_INVOKABLE void close();

    // What the review's keys do; keys() binds them.
    enum class KeyAction { close, confirm, include, up, down, all };
    Q_ENUM(KeyAction)
    // The review's keys (registered at the editor priority). Ctrl+A toggles all once a person is
    // chosen (else passes to the field); Ctrl+Q and Ctrl+, pass; other Ctrl keys are swallowed.
    // Escape discards (swallowed while applying), Enter confirms, Space toggles the highlighted
    // change once a person is chosen, Up and Down move.
    static const KeyTable<KeyAction> &keys();
    // The cap of the key of the action named `action` ("close": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return keys().capNamed(action); }
    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void proposalChanged();
    void personChanged();
    void personQueryChanged();
    void peopleChanged();
    void rowsChanged();
    void selectedIndexChanged();
    void isApplyingChanged();

private:
    // The person may not receive this proposal: it left this computer and they are kept off
    // cloud AI.
    bool isKeptOff(const Profile &person) const { return m_proposal.leftDevice && person.record->aiCloudOptOut; }
    bool isKeptOff(const QString &contactID) const;
    void setProposal(const Proposal &proposal);
    void setApplying(bool applying);
    // Of the row at `index` (an item, or a picker result while nobody is chosen).
    void rowsOrPeopleChanged();

    ProfileSyncEngine &m_sync;
    TagCatalog &m_tags;
    SettingsStore &m_settings;
    AppRouter &m_router;
    const Clock m_now;
    const Route m_route; // the router's top route when the model was made
    AIActivity m_activity;
    Proposal m_proposal;
    std::optional<QString> m_personID;
    QString m_personQuery;
    int m_selectedIndex = 0;
    bool m_isApplying = false;
    // The people the picker searches, indexed at its first query after the review opened or the
    // people changed: most reviews never use the picker.
    mutable std::optional<SearchIndex> m_index;
};
