#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

class ProfileListModel;

// What a drawn item says about itself to the list it draws a row of (the attached properties
// `ProfileListModel.list` and `ProfileListModel.rowID`): while both are set, the list knows the
// item as a delegate of that row, until the item goes or either changes. `ProfileListModel.revealed`
// names the item to keep in view while the row is selected when that is more than the delegate
// (a timeline entry's buttons keep their whole entry in view); null for the delegate itself.
class ProfileListDelegate : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(ProfileListModel *list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(QString rowID READ rowID WRITE setRowID NOTIFY rowIDChanged)
    Q_PROPERTY(QQuickItem *revealed READ revealed WRITE setRevealed NOTIFY revealedChanged)

public:
    explicit ProfileListDelegate(QObject *parent);
    ~ProfileListDelegate() override;

    ProfileListModel *list() const { return m_list; }
    void setList(ProfileListModel *list);
    QString rowID() const { return m_rowID; }
    void setRowID(const QString &rowID);
    QQuickItem *revealed() const { return m_revealed; }
    void setRevealed(QQuickItem *item);

Q_SIGNALS:
    void listChanged();
    void rowIDChanged();
    void revealedChanged();

private:
    void attach();
    void detach();

    QQuickItem *const m_item;
    QPointer<ProfileListModel> m_list;
    QString m_rowID;
    QPointer<QQuickItem> m_revealed;
};

// A list of the person page's rows for QML (its selectable items, its timeline, the rows of each
// of its views): each row a map whose keys are the model's roles, one of them the row's id (or
// none: then a row is known by its place). setRows() announces nothing for equal rows, changes
// values in place while the ids stay the same (the views keep their delegates), and resets when
// the rows themselves change.
//
// The items that draw the rows attach themselves to it (ProfileListDelegate), so the page finds
// the item drawing a row without searching the item tree. Main thread.
class ProfileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the person page")
    QML_ATTACHED(ProfileListDelegate)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles` name the keys of a row; `idRole` is one of them, or empty when rows are known by
    // their place.
    ProfileListModel(QList<QByteArray> roles, QByteArray idRole, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<QVariantMap> &rows() const { return m_rows; }
    void setRows(const QList<QVariantMap> &rows);
    // The row whose id is `id`; -1 when none is.
    Q_INVOKABLE int rowOf(const QString &id) const;

    // The shown item drawing the row with id `id`: of the items attached to it, the first
    // attached that is visible in the scene; null when none is.
    Q_INVOKABLE QQuickItem *delegateFor(const QString &id) const;
    // What to keep in view while the row with id `id` is selected: its delegate's `revealed` item,
    // else the delegate; null when no item is shown for the row.
    Q_INVOKABLE QQuickItem *revealedFor(const QString &id) const;
    void attachDelegate(const QString &id, QQuickItem *item);
    void detachDelegate(const QString &id, QQuickItem *item);

    static ProfileListDelegate *qmlAttachedProperties(QObject *object)
    {
        return new ProfileListDelegate(object);
    }

Q_SIGNALS:
    void countChanged();

private:
    const QList<QByteArray> m_roles;
    const QString m_idKey;
    QList<QVariantMap> m_rows;
    QHash<QString, QList<QPointer<QQuickItem>>> m_delegates;
};
