#pragma once

#include "Pallo/Navigation/Overlay.h"
#include "Pallo/Navigation/OverlayKeyCommand.h"
#include "Pallo/Panel/ActionPanelModel.h"
#include "Pallo/Panel/ActionPanelServices.h"
#include "Pallo/Theme/Metrics.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

// One row of the actions palette: equal when every field is.
struct ActionItem {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QString systemImage;
    std::optional<QString> shortcut; // the key of the same command on the screen beneath ("⌘J")
    bool destructive = false;

    friend bool operator==(const ActionItem &, const ActionItem &) = default;
};

// The actions palette: every command a user can run from where they are, built once when the
// palette appears (titles show the state of that moment) and never filtered. The search context
// lists the app's commands and, with a selected person, the reach-out ones; the person context
// lists everything the person page offers plus the cloud-AI switch, removing Pallo's data and
// deleting the contact (the last two after a confirmation). Main thread.
class ActionPanelViewModel : public ActionPanelModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for each appearance of the palette")
    // [{id, title, subtitle, systemImage, shortcut (as key caps show it), destructive}]
    Q_PROPERTY(QVariantList items READ itemsValue CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)

public:
    struct Entry {
        ActionItem item;
        bool opensConfirm = false;
        std::function<void()> perform;
    };

    // Sizes the palette's height is estimated from, without measuring its rows.
    static constexpr qreal rowHeight = PaletteMetrics{}.rowHeight;
    static constexpr qreal headerHeight = PaletteMetrics{}.headerHeight;
    static constexpr qreal bottomPadding = PaletteMetrics{}.bottomPadding;
    static constexpr qreal heightShare = PaletteMetrics{}.heightShare;
    // The palette's height for `count` rows: the estimate, capped at 60 % of the overlay layer
    // when its height is known (above 0).
    static qreal paletteHeight(int count, qreal overlayHeight);
    // Whether a pointer at `point` counts as moved since `last` (more than half a point on an axis).
    static bool pointerMoved(const std::optional<QPointF> &last, QPointF point);

    ActionPanelViewModel(ActionPanelServices services, const ActionContext &context,
                         QObject *parent = nullptr);

    // The entries of each context. Their commands share `services`, also the confirmations they
    // leave behind after the palette is gone.
    static QList<Entry> searchEntries(const std::shared_ptr<const ActionPanelServices> &services,
                                      const std::optional<QString> &selectedProfileID);
    static QList<Entry> profileEntries(const std::shared_ptr<const ActionPanelServices> &services,
                                       const QString &profileID);

    const QList<ActionItem> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    int selectedIndex() const { return m_selectedIndex; }
    // The cap of the palette's key named `action` ("activate": "Enter"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return OverlayKeyCommand::keyCap(action); }
    void setSelectedIndex(int index);

    void moveSelection(int delta) override;
    void moveSelectionToEnd(int direction) override;
    void activateSelected() override;
    // Selects `index`, then runs it (a click).
    Q_INVOKABLE void activate(int index);

    // This palette's height in an overlay layer `overlayHeight` high (0: unknown).
    Q_INVOKABLE qreal height(qreal overlayHeight) const { return paletteHeight(count(), overlayHeight); }
    // The pointer, in screen coordinates. The palette records where it rests when it appears
    // (appeared() takes the cursor's place); a hover selects its row only once the pointer has
    // really moved since the last accepted place, so rows sliding under a resting pointer (the
    // palette rising, the list scrolling to the keyboard's selection) leave the selection alone.
    Q_INVOKABLE void appeared();
    void seedPointer(QPointF point) { m_lastPointer = point; }
    Q_INVOKABLE void hoverRow(int index, QPointF point);

    // Texts of the palette's confirmations and banners.
    static QString starLimitText(int max);
    static QString deleteFailedText(const QString &name);

Q_SIGNALS:
    void selectedIndexChanged();

private:
    QVariantList itemsValue() const;

    const std::shared_ptr<const ActionPanelServices> m_services;
    QList<Entry> m_entries;
    QList<ActionItem> m_items;
    int m_selectedIndex = 0;
    std::optional<QPointF> m_lastPointer;
};
