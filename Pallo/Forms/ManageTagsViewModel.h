#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Theme/BannerStyle.h"
#include "PalloCore/Records/Tag.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

class AppRouter;
class ProfileSyncEngine;
class TagCatalog;

// The circle manager: lists every circle with how many people use it, creates circles, renames,
// recolours and deletes them. A new name or a deletion is carried into every stored record that
// holds the circle before the catalog changes, and is refused while the people are loading or
// could not be loaded. Circle names never hold a comma (the contact form separates names with
// commas). Main thread.
class ManageTagsViewModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for its route")
    Q_PROPERTY(QString newTagName READ newTagName WRITE setNewTagName NOTIFY newTagNameChanged)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(QString editingID READ editingIDText NOTIFY editingChanged)
    Q_PROPERTY(QString editingName READ editingName WRITE setEditingName NOTIFY editingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    // [{ id, name, colorIndex, usage, subtitle, isSelected, isEditing }] in catalog order.
    Q_PROPERTY(QVariantList rowItems READ rowItems NOTIFY rowsChanged)
    // The footer's hints: [{label, key}] (Rename, Delete, Close).
    Q_PROPERTY(QVariantList footerHints READ footerHints CONSTANT)

public:
    struct TagRow {
        Tag tag;
        int usage = 0;
        friend bool operator==(const TagRow &, const TagRow &) = default;
    };

    ManageTagsViewModel(ProfileSyncEngine &sync, TagCatalog &tags, AppRouter &router, QObject *parent = nullptr);

    QString newTagName() const { return m_newTagName; }
    void setNewTagName(const QString &name);
    std::optional<QString> selectedID() const { return m_selectedID; }
    Q_INVOKABLE void select(const QString &id);
    std::optional<QString> editingID() const { return m_editingID; }
    QString editingName() const { return m_editingName; }
    void setEditingName(const QString &name);
    bool isSaving() const { return m_isSaving; }

    QList<TagRow> rows() const;
    QHash<QString, int> usageByTagID() const;
    std::optional<TagRow> row(const QString &id) const;
    QStringList contactIDs(const QString &tagID) const;
    // "Not used yet", "1 person", "12 people".
    static QString usageText(int usage);

    Q_INVOKABLE void createTag();
    Q_INVOKABLE void moveSelection(int delta);
    // Opens the rename field on the selected circle.
    Q_INVOKABLE void beginRename();
    Q_INVOKABLE void startCommitRename();
    [[nodiscard]] QCoro::Task<void> commitRename();
    Q_INVOKABLE void requestDelete();
    [[nodiscard]] QCoro::Task<void> deleteTag(QString id);
    // The next of the ten palette colours, from the last back to the first.
    Q_INVOKABLE void cycleColor(const QString &id);

    // What the circle manager's keys do; keys() binds them.
    enum class KeyAction { rename, confirm, close, up, down, remove };
    Q_ENUM(KeyAction)
    // The circle manager's keys (registered at the editor priority): Ctrl+R renames the selected
    // circle; Return commits a rename, else creates the typed circle, else opens the rename of the
    // selected one; Escape closes the rename field, else the screen. While no rename is open, Up
    // and Down move the selection and Backspace or Delete asks to delete the selected circle
    // (only while the new-circle field is empty). Other Ctrl chords as FormKit::otherCommand says.
    static const KeyTable<KeyAction> &keys();
    // The cap of the key of the action named `action` ("close": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return keys().capNamed(action); }
    QVariantList footerHints() const;
    KeyResult handleKey(const KeyEvent &event) override;

    QVariantList rowItems() const;
    QString selectedIDText() const { return m_selectedID.value_or(QString()); }
    QString editingIDText() const { return m_editingID.value_or(QString()); }

Q_SIGNALS:
    void newTagNameChanged();
    void selectedIDChanged();
    void editingChanged();
    void isSavingChanged();
    void rowsChanged();

private:
    void setSelectedID(const std::optional<QString> &id);
    void setEditing(const std::optional<QString> &id, const QString &name);
    void setSaving(bool saving);
    // Whether records may be rewritten now; shows why not when they may not.
    bool canRewriteRecords();
    // Whether `name` may name a circle; shows why not when it may not.
    bool acceptsName(const QString &name);

    ProfileSyncEngine &m_sync;
    TagCatalog &m_tags;
    AppRouter &m_router;
    QString m_newTagName;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_editingID;
    QString m_editingName;
    bool m_isSaving = false;
};
