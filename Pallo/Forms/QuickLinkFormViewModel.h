#pragma once

#include "Pallo/Forms/FormViewModel.h"
#include "PalloCore/Records/QuickLink.h"

#include <QString>
#include <QUuid>

#include <optional>

class ProfileSyncEngine;

// The quick link form: adds a link to a person or edits one. The kind follows the typed address
// until the user picks one; an empty title becomes the kind's or the site's name. The new list of
// links is computed inside the record edit from the stored links, so a concurrent change of the
// person's links (an undo, an AI proposal) is kept. Main thread.
class QuickLinkFormViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for its route")
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(bool isEditing READ isEditing CONSTANT)
    // QuickLink::Kind as an int: the picked kind, else the one the address implies.
    Q_PROPERTY(int effectiveKind READ effectiveKindValue NOTIFY fieldsChanged)
    Q_PROPERTY(bool showsURLError READ showsURLError NOTIFY fieldsChanged)
    Q_PROPERTY(QString titlePlaceholder READ titlePlaceholder NOTIFY fieldsChanged)

public:
    QuickLinkFormViewModel(ProfileSyncEngine &sync, AppRouter &router, const QString &personID,
                           std::optional<QUuid> linkID, QObject *parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    std::optional<QuickLink::Kind> pickedKind() const { return m_pickedKind; }
    // Picks a kind (also the one already shown): it no longer follows the address.
    void pick(QuickLink::Kind kind);
    Q_INVOKABLE void pickValue(int kind);
    // The kind chips as one keyboard stop: an arrow picks the chip `delta` places on from the kind
    // shown, in the chips' order, stopping at the first and the last; an arrow that goes nowhere
    // picks nothing, so the kind keeps following the address.
    Q_INVOKABLE void stepKind(int delta);

    bool isEditing() const { return m_linkID.has_value(); }
    QuickLink::Kind effectiveKind() const;
    int effectiveKindValue() const { return int(effectiveKind()); }
    bool showsURLError() const;
    QString titlePlaceholder() const;
    QString defaultTitle() const;

    bool canSave() const override;
    bool isDirty() const override;
    [[nodiscard]] QCoro::Task<void> save() override;

Q_SIGNALS:
    void fieldsChanged();

private:
    ProfileSyncEngine &m_sync;
    const QString m_personID;
    const std::optional<QUuid> m_linkID;
    QString m_url;
    QString m_title;
    std::optional<QuickLink::Kind> m_pickedKind;
    QString m_initialURL;
    QString m_initialTitle;
    std::optional<QuickLink::Kind> m_initialKind;
};
