#include "Pallo/Profile/ProfileListModel.h"

ProfileListDelegate::ProfileListDelegate(QObject *parent)
    : QObject(parent), m_item(qobject_cast<QQuickItem *>(parent))
{
}

ProfileListDelegate::~ProfileListDelegate() { detach(); }

void ProfileListDelegate::setList(ProfileListModel *list)
{
    if (list == m_list)
        return;
    detach();
    m_list = list;
    attach();
    Q_EMIT listChanged();
}

void ProfileListDelegate::setRowID(const QString &rowID)
{
    if (rowID == m_rowID)
        return;
    detach();
    m_rowID = rowID;
    attach();
    Q_EMIT rowIDChanged();
}

void ProfileListDelegate::setRevealed(QQuickItem *item)
{
    if (item == m_revealed)
        return;
    m_revealed = item;
    Q_EMIT revealedChanged();
}

void ProfileListDelegate::attach()
{
    if (m_list && !m_rowID.isEmpty())
        m_list->attachDelegate(m_rowID, m_item);
}

void ProfileListDelegate::detach()
{
    if (m_list && !m_rowID.isEmpty())
        m_list->detachDelegate(m_rowID, m_item);
}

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
    for (qsizetype i = 0; sameIDs && !m_idKey.isEmpty() && i < rows.size(); ++i)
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

QQuickItem *ProfileListModel::delegateFor(const QString &id) const
{
    for (const QPointer<QQuickItem> &item : m_delegates.value(id)) {
        // A row on its way out of a repeater that makes its rows again is out of the scene but
        // still visible by itself.
        if (item && item->parentItem() && item->isVisible())
            return item;
    }
    return nullptr;
}

QQuickItem *ProfileListModel::revealedFor(const QString &id) const
{
    QQuickItem *item = delegateFor(id);
    const auto *attached =
        item ? qobject_cast<ProfileListDelegate *>(qmlAttachedPropertiesObject<ProfileListModel>(item, false)) : nullptr;
    return attached && attached->revealed() ? attached->revealed() : item;
}

void ProfileListModel::attachDelegate(const QString &id, QQuickItem *item)
{
    if (!item)
        return;
    QList<QPointer<QQuickItem>> &items = m_delegates[id];
    items.removeIf([item](const QPointer<QQuickItem> &known) { return !known || known == item; });
    items.append(item);
}

void ProfileListModel::detachDelegate(const QString &id, QQuickItem *item)
{
    const auto found = m_delegates.find(id);
    if (found == m_delegates.end())
        return;
    found->removeIf([item](const QPointer<QQuickItem> &known) { return !known || known == item; });
    if (found->isEmpty())
        m_delegates.erase(found);
}
