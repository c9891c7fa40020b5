#include "Pallo/Search/SearchRowsModel.h"

#include "PalloCore/Common/Text.h"

#include <QHash>
#include <QSet>

int SearchRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SearchRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const SearchRowItem &row = m_rows.at(index.row());
    const auto optional = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    switch (role) {
    case RowIDRole:
        return row.id;
    case SectionRole:
        return int(row.section);
    case ProfileIDRole:
        return optional(row.profileID);
    case TagIDRole:
        return optional(row.tagID);
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case TitleMarkupRole:
        return row.titleMarkup();
    case TitleMatchesRole: {
        QVariantList ranges;
        for (const NameRange &range : row.titleEmphasis) {
            ranges.append(QVariant(QVariantList{range.start, range.end - range.start}));
        }
        return ranges;
    }
    case SubtitleRole:
        // A role line or a memory's excerpt as an earlier version may have stored it.
        return Text::withoutHiddenControls(optional(row.subtitle));
    case BadgeRole:
        return optional(row.badge);
    case IsSelectedRole:
        return m_selected == row.id;
    case IsHoveredRole:
        return m_hovered == row.id;
    case SectionTitleRole:
        return sectionTitle(row.section);
    case IsMomentRole:
        return row.section == SearchSection::justHappened;
    case SectionStartRole:
        return startsSection(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchRowsModel::roleNames() const
{
    return {{RowIDRole, "rowID"},       {SectionRole, "section"},         {ProfileIDRole, "profileID"},
            {TagIDRole, "tagID"},       {TitleRole, "title"},             {TitleMarkupRole, "titleMarkup"},
            {TitleMatchesRole, "titleMatches"},
            {SubtitleRole, "subtitle"}, {BadgeRole, "badge"},             {IsSelectedRole, "isSelected"},
            {IsHoveredRole, "isHovered"}, {SectionTitleRole, "sectionTitle"},   {SectionStartRole, "sectionStart"},
            {IsMomentRole, "isMoment"}};
}

void SearchRowsModel::setRows(const QList<SearchRowItem> &rows)
{
    if (rows == m_rows) {
        return;
    }
    const auto uniqueIDs = [](const QList<SearchRowItem> &list, QSet<QString> &ids) {
        ids.reserve(list.size());
        for (const SearchRowItem &row : list) {
            if (ids.contains(row.id)) {
                return false;
            }
            ids.insert(row.id);
        }
        return true;
    };
    QSet<QString> wanted;
    QSet<QString> held;
    if (!uniqueIDs(rows, wanted) || !uniqueIDs(m_rows, held)) {
        // Rows are told apart by id; without unique ids only a reset is sure to be right.
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }

    QHash<QString, bool> startedSection;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        startedSection.insert(m_rows.at(i).id, startsSection(i));
    }

    // Rows that go, in runs from the bottom.
    for (qsizetype last = m_rows.size() - 1; last >= 0; --last) {
        if (wanted.contains(m_rows.at(last).id)) {
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).id)) {
            --first;
        }
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }

    // Then each place from the top: the row already there, a later row moved up, or a new one.
    // Places above the one being filled no longer move, so the roles found changed are kept by
    // place.
    QHash<qsizetype, QList<int>> changed;
    const auto update = [&](qsizetype i, const SearchRowItem &row) {
        QList<int> roles = changedRoles(m_rows.at(i), row);
        if (m_rows.at(i) != row) {
            m_rows[i] = row;
        }
        if (!roles.isEmpty()) {
            changed.insert(i, std::move(roles));
        }
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SearchRowItem &row = rows.at(i);
        if (i < m_rows.size() && m_rows.at(i).id == row.id) {
            update(i, row);
            continue;
        }
        qsizetype from = -1;
        for (qsizetype k = i + 1; k < m_rows.size(); ++k) {
            if (m_rows.at(k).id == row.id) {
                from = k;
                break;
            }
        }
        if (from < 0) {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, row);
            endInsertRows();
            continue;
        }
        beginMoveRows({}, int(from), int(from), {}, int(i));
        m_rows.move(from, i);
        endMoveRows();
        update(i, row);
    }

    // Kept rows whose content changed, or that now start (or no longer start) a section: only
    // the roles that changed, so a list's bindings of the others do not run again (while typing,
    // most rows that stay change only in what of their name matches).
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        QList<int> roles = changed.value(i);
        const auto before = startedSection.constFind(m_rows.at(i).id);
        if (before != startedSection.cend() && *before != startsSection(i)) {
            roles.append(SectionStartRole);
        }
        if (!roles.isEmpty()) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, roles);
        }
    }
}

QList<int> SearchRowsModel::changedRoles(const SearchRowItem &before, const SearchRowItem &after)
{
    QList<int> roles;
    if (before.section != after.section) {
        roles << SectionRole << SectionTitleRole;
        if ((before.section == SearchSection::justHappened) != (after.section == SearchSection::justHappened)) {
            roles << IsMomentRole;
        }
    }
    if (before.profileID != after.profileID) {
        roles << ProfileIDRole;
    }
    if (before.tagID != after.tagID) {
        roles << TagIDRole;
    }
    if (before.title != after.title) {
        roles << Qt::DisplayRole << TitleRole << TitleMarkupRole;
    }
    if (before.titleEmphasis != after.titleEmphasis) {
        if (before.title == after.title) {
            roles << TitleMarkupRole;
        }
        roles << TitleMatchesRole;
    }
    if (before.subtitle != after.subtitle) {
        roles << SubtitleRole;
    }
    if (before.badge != after.badge) {
        roles << BadgeRole;
    }
    // The id is the row's identity, and the reason is not shown.
    return roles;
}

bool SearchRowsModel::startsSection(qsizetype row) const
{
    return row == 0 || m_rows.at(row - 1).section != m_rows.at(row).section;
}

void SearchRowsModel::setSelected(const std::optional<QString> &id)
{
    if (id == m_selected) {
        return;
    }
    const std::optional<QString> before = std::exchange(m_selected, id);
    touch(before, IsSelectedRole);
    touch(m_selected, IsSelectedRole);
}

void SearchRowsModel::setHovered(const std::optional<QString> &id)
{
    if (id == m_hovered) {
        return;
    }
    const std::optional<QString> before = std::exchange(m_hovered, id);
    touch(before, IsHoveredRole);
    touch(m_hovered, IsHoveredRole);
}

void SearchRowsModel::touch(const std::optional<QString> &id, int role)
{
    if (!id) {
        return;
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == *id) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, {role});
        }
    }
}
