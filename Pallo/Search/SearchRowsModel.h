#pragma once

#include "Pallo/Search/SearchRowItem.h"

#include <QAbstractListModel>
#include <QtQmlIntegration/qqmlintegration.h>

// The search list's rows for QML: the view model's flat row list with the selection and the
// hover marked. New rows are applied in place, by row id: rows that go are removed, rows that
// stay are moved and changed where needed, new rows inserted, so the list keeps (and reuses) the
// delegates of the rows that stay. A row that stays announces only the roles whose values
// changed, and nothing when none did. Selection and hover changes touch only the rows concerned.
// Main thread.
class SearchRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the search model")

public:
    enum Role {
        RowIDRole = Qt::UserRole + 1,
        SectionRole,
        ProfileIDRole,
        TagIDRole,
        TitleRole,
        TitleMarkupRole,
        TitleMatchesRole,
        SubtitleRole,
        BadgeRole,
        IsSelectedRole,
        IsHoveredRole,
        SectionTitleRole,
        SectionStartRole, // the first row of its section
        IsMomentRole,     // a row of Just happened
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<SearchRowItem> &rows);
    void setSelected(const std::optional<QString> &id);
    void setHovered(const std::optional<QString> &id);

private:
    bool startsSection(qsizetype row) const;
    // The roles (other than the section's start) whose values differ between two versions of
    // one row.
    static QList<int> changedRoles(const SearchRowItem &before, const SearchRowItem &after);
    void touch(const std::optional<QString> &id, int role);

    QList<SearchRowItem> m_rows;
    std::optional<QString> m_selected;
    std::optional<QString> m_hovered;
};
