#include "Pallo/Search/SearchRowsModel.h"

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
        return optional(row.subtitle);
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
        return index.row() == 0 || m_rows.at(index.row() - 1).section != row.section;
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
    beginResetModel();
    m_rows = rows;
    endResetModel();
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
