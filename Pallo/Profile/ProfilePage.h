#pragma once

#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Profile/ProfileKeys.h"
#include "Pallo/Profile/ProfileListModel.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Views/AIActivity.h"
#include "Pallo/Views/CircleChooser.h"
#include "PalloCore/Records/PhotoStore.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

// The person page's screen over its model: what each view of the page shows, as plain values
// and list models (updated in place, so the views keep their delegates), every button's action by its id, and
// the page's keys. One per screen (made by AppEnvironment::screenProperties, owned by the person's model), so
// it lives no longer than the model; the model keeps the page's state, its parts do the work (ProfileActions,
// BriefingController, ProfilePhotos). Main thread.
//
// Keys (at the screen priority) as ProfileKeys binds them. Enter passes when nothing is selected;
// a key that finds nothing to act on (no such link, no banner action, an overlay already shown,
// a menu key on an item without a menu) passes too.
class ProfilePage : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for the person page")

    Q_PROPERTY(AIActivity *activity READ activity CONSTANT)
    Q_PROPERTY(CircleChooser *chooser READ chooser CONSTANT)
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY selectedIDChanged)
    // Every item the page offers, top to bottom (roles itemID, hint), and the selected one's row
    // (-1 for none).
    Q_PROPERTY(ProfileListModel *items READ items CONSTANT)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY changed)
    Q_PROPERTY(bool isAddingTag READ isAddingTag NOTIFY changed)
    Q_PROPERTY(bool isPhotoPickerPresented READ isPhotoPickerPresented WRITE setPhotoPickerPresented NOTIFY
                   isPhotoPickerPresentedChanged)

    // The header.
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QByteArray photo READ photo NOTIFY changed)
    Q_PROPERTY(QString roleLine READ roleLine NOTIFY changed)
    Q_PROPERTY(QString schoolLine READ schoolLine NOTIFY changed)
    // The photo controls (roles action, title, accessibility; photoCapsFor()).
    Q_PROPERTY(ProfileListModel *photoCaps READ photoCaps CONSTANT)
    Q_PROPERTY(bool isStarred READ isStarred NOTIFY changed)
    Q_PROPERTY(QString starLabel READ starLabel NOTIFY changed)
    // The person's circles (roles itemID, name, colorIndex, action, menu: [{ title, action }]).
    Q_PROPERTY(ProfileListModel *circleChips READ circleChips CONSTANT)
    Q_PROPERTY(QString addTagTitle READ addTagTitle NOTIFY changed)
    // The action strip (roles itemID, title, systemImage, shortcut, canPerform).
    Q_PROPERTY(ProfileListModel *stripActions READ stripActions CONSTANT)

    // The briefing card.
    Q_PROPERTY(bool briefingShown READ briefingShown NOTIFY changed)
    Q_PROPERTY(QString briefingView READ briefingView NOTIFY changed)
    Q_PROPERTY(QString briefingFailure READ briefingFailure NOTIFY changed)
    Q_PROPERTY(QString briefingSummary READ briefingSummary NOTIFY changed)
    Q_PROPERTY(QString briefingOpener READ briefingOpener NOTIFY changed)
    Q_PROPERTY(bool showsRegenerate READ showsRegenerate NOTIFY changed)
    Q_PROPERTY(bool provenanceLeftDevice READ provenanceLeftDevice NOTIFY changed)
    Q_PROPERTY(QString provenanceProvider READ provenanceProvider NOTIFY changed)
    // Whether the caption is shown: "Sent to …" only under a briefing that was really sent there;
    // "On this computer" whenever the work stays here.
    Q_PROPERTY(bool provenanceShown READ provenanceShown NOTIFY changed)

    // The sections. Stored texts (role and school lines, detail values, notes, timeline texts and
    // change values) show without hidden controls, whatever version wrote them.
    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY changed)
    // The details (roles label, value), known by their labels.
    Q_PROPERTY(ProfileListModel *detailRows READ detailRows CONSTANT)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    // The links (roles linkID, action, kind, title, detail, shortcut, menu: [{ title, action }]).
    Q_PROPERTY(ProfileListModel *links READ links CONSTANT)
    // The timeline's shown entries (roles entryID, isChange, date, text, isAuto, aiModel, label,
    // oldValue, newValue, buttons).
    Q_PROPERTY(ProfileListModel *timeline READ timeline CONSTANT)
    Q_PROPERTY(QString expandTitle READ expandTitle NOTIFY changed)
    // One button per empty section (roles itemID, title, systemImage, shortcut).
    Q_PROPERTY(ProfileListModel *emptyActions READ emptyActions CONSTANT)

    // The footer.
    Q_PROPERTY(QString footerNote READ footerNote NOTIFY changed)
    // The key hints (roles label, key), known by their places.
    Q_PROPERTY(ProfileListModel *footerHints READ footerHints CONSTANT)

public:
    // Action ids of the photo controls that are no ProfileAction.
    static inline const QString changePhotoID = QStringLiteral("photo-change");
    static inline const QString removePhotoID = QStringLiteral("photo-remove");

    explicit ProfilePage(ProfileViewModel &model, QObject *parent = nullptr);
    // The page of `model`, made on first use and owned by it.
    static ProfilePage &of(ProfileViewModel &model);

    ProfileViewModel &model() const { return m_model; }
    AIActivity *activity() { return &m_activity; }
    CircleChooser *chooser() const;
    QString selectedID() const;
    ProfileListModel *items() { return &m_items; }
    int selectedRow() const;
    ProfileListModel *timeline() { return &m_timeline; }
    bool isAddingTag() const;
    bool isPhotoPickerPresented() const;
    void setPhotoPickerPresented(bool presented);

    bool hasProfile() const;
    QString name() const;
    QString displayName() const;
    QByteArray photo() const;
    QString roleLine() const;
    QString schoolLine() const;
    ProfileListModel *photoCaps() { return &m_photoCaps; }
    bool isStarred() const;
    QString starLabel() const;
    ProfileListModel *circleChips() { return &m_circleChips; }
    QString addTagTitle() const;
    ProfileListModel *stripActions() { return &m_stripActions; }

    bool briefingShown() const;
    QString briefingView() const;
    QString briefingFailure() const;
    QString briefingSummary() const;
    QString briefingOpener() const;
    bool showsRegenerate() const;
    bool provenanceLeftDevice() const;
    QString provenanceProvider() const;
    bool provenanceShown() const;

    bool hasDetails() const;
    ProfileListModel *detailRows() { return &m_detailRows; }
    QString notes() const;
    ProfileListModel *links() { return &m_links; }
    QString expandTitle() const;
    ProfileListModel *emptyActions() { return &m_emptyActions; }

    QString footerNote() const;
    ProfileListModel *footerHints() { return &m_footerHints; }

    // The photo controls for a photo override and whether a photo is shown: "Change" always,
    // then "Restore" when the address book's photo is hidden, else "Remove" when there is a photo.
    // Each is { action, title, accessibility }.
    static QList<QVariantMap> photoCapsFor(PhotoOverride::Kind override, bool hasPhoto);
    // Which view the briefing card shows: "blocked", "failed", "loading", "briefing" or "generate".
    static QString briefingViewFor(bool blocked, int phase, bool hasFresh);
    // The expand button's title for a timeline of `total` entries; empty when it has none.
    static QString expandTitleFor(int total, bool showAll);

    // Runs the action with `actionID` (a ProfileAction id, or a photo control's), in a task of its
    // own; false when the id names nothing.
    Q_INVOKABLE bool run(const QString &actionID);
    // The chosen photo file: imported, the picker closed.
    Q_INVOKABLE void importPhoto(const QUrl &file);
    // The photo picker could not open (no file dialog available): closed again, with an error banner.
    Q_INVOKABLE void photoPickerFailed();
    // The screen came on screen: the person moves to the front of the recent list, the photo
    // loads and the selection the page keeps is brought into view.
    Q_INVOKABLE void appeared();

    using KeyAction = ProfileKeys::Action;
    // The cap of the page's key named `action` ("editDetails": "Ctrl+-"); empty for no such key.
    Q_INVOKABLE QString keyCap(const QString &action) const { return ProfileKeys::table().capNamed(action); }
    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void changed();
    void selectedIDChanged();
    void isPhotoPickerPresentedChanged();
    // The selection moved to an item: the screen brings it into view.
    void selectionRevealRequested();
    // The menu key on the selected item `itemID`, which has a context menu (a link row's More
    // menu, a circle chip's menu): the screen opens that item's menu holding the keyboard, and
    // the menu's keys are then its own (KeyEventRouter). Choosing an entry calls run() as a click
    // does; closing it leaves the selection where it was.
    void menuRequested(const QString &itemID);

private:
    KeyResult runAction(const QString &actionID);
    // Whether the item `itemID` of the page has a context menu.
    bool hasMenu(const QString &itemID) const;
    // The list models follow the person and the page's state.
    void updateLists();
    QList<QVariantMap> timelineRows() const;
    QList<QVariantMap> circleRows() const;
    QList<QVariantMap> stripRows() const;
    QList<QVariantMap> detailRowMaps() const;
    QList<QVariantMap> linkRows() const;
    QList<QVariantMap> emptyActionRows() const;
    QList<QVariantMap> footerHintRows() const;

    ProfileViewModel &m_model;
    ProfileListModel m_items;
    ProfileListModel m_timeline;
    ProfileListModel m_photoCaps;
    ProfileListModel m_circleChips;
    ProfileListModel m_stripActions;
    ProfileListModel m_detailRows;
    ProfileListModel m_links;
    ProfileListModel m_emptyActions;
    ProfileListModel m_footerHints;
    AIActivity m_activity;
};
