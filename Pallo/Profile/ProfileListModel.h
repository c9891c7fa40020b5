#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

// A list of the person page's rows for QML (its selectable items, its timeline): each row a map
// whose keys are the model's roles, one of them the row's id. setRows() announces nothing for
// equal rows, changes values in place while the ids stay the same (the views keep their
// delegates), and resets when the rows themselves change. Main thread.
class ProfileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the person page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles` name the keys of a row; `idRole` is one of them.
    ProfileListModel(QList<QByteArray> roles, QByteArray idRole, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<QVariantMap> &rows() const { return m_rows; }
    void setRows(const QList<QVariantMap> &rows);
    // The row whose id is `id`; -1 when none is.
    Q_INVOKABLE int rowOf(const QString &id) const;

Q_SIGNALS:
    void countChanged();

private:
    const QList<QByteArray> m_roles;
    const QString m_idKey;
    QList<QVariantMap> m_rows;
};
