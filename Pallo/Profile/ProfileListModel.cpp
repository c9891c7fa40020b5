#include "Pallo/Profile/ProfileListModel.h"

ProfileListModel::ProfileListModel(QList<QByteArray> roles, QByteArray idRole, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_idKey(QString::fromLatin1(idRole))
{
}

int ProfileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProfileListModel::data(const QModelIndex &index, int role) const
{
    const int key = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || key < 0 || key >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(QString::fromLatin1(m_roles.at(key)));
}

QHash<int, QByteArray> ProfileListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + int(i), m_roles.at(i));
    return names;
}

void ProfileListModel::setRows(const QList<QVariantMap> &rows)
{
    if (rows == m_rows)
        return;
    bool sameIDs = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIDs && i < rows.size(); ++i)
        sameIDs = rows.at(i).value(m_idKey) == m_rows.at(i).value(m_idKey);
    if (!sameIDs) {
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = rows;
        endResetModel();
        if (countChanges)
            Q_EMIT countChanged();
        return;
    }
    const QList<QVariantMap> old = std::exchange(m_rows, rows);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == old.at(i))
            continue;
        QList<int> changed;
        for (qsizetype k = 0; k < m_roles.size(); ++k) {
            const QString key = QString::fromLatin1(m_roles.at(k));
            if (rows.at(i).value(key) != old.at(i).value(key))
                changed.append(Qt::UserRole + 1 + int(k));
        }
        Q_EMIT dataChanged(index(int(i)), index(int(i)), changed);
    }
}

int ProfileListModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).value(m_idKey).toString() == id)
            return int(i);
    }
    return -1;
}
