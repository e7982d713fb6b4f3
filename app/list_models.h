#pragma once

#include "store/list_views.h"
#include "store/regional_settings.h"
#include "ui/card_text.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QTableView;

namespace vantel {

class MessageService;
class TProfileDatabase;

// What both pages' models share: the rows are replaced whole, their texts made when shown
// with the regional formats, and they are selected but never edited.
template <typename RowList>
class TListPageModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(RowList rows, const RegionalSettings& regional) {
        beginResetModel();
        rows_ = std::move(rows);
        regional_ = regional;
        endResetModel();
    }
    const RowList& Rows() const { return rows_; }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

protected:
    RowList rows_;
    RegionalSettings regional_;
    QLocale locale_;
};

// The profiles page: one line per profile.
class TProfilesModel : public TListPageModel<std::vector<ProfileRow>> {
    Q_OBJECT

public:
    using TListPageModel::TListPageModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
};

// The cards page: compact rows for a register of a million cards.
class TCardsModel : public TListPageModel<CardRows> {
    Q_OBJECT

public:
    using TListPageModel::TListPageModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The serial of the card shown on that line; none for a line out of range.
    std::optional<std::int64_t> SerialAt(int row) const;
};

// Fill the page's list view from the database, replacing what it showed. The first call gives the
// view its model and looks. True when the table had rows. A failure propagates after the rows read
// before it are shown.
bool FillProfilesPage(QTableView* view, TProfileDatabase& db);
// Serial conversion failures are shown as plain boxes through messages.
bool FillCardsPage(QTableView* view, TProfileDatabase& db, MessageService& messages);

}  // namespace vantel
