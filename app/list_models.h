#pragma once

#include "store/list_views.h"
#include "store/regional_settings.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <vector>

class QTableView;

namespace vantel {

class MessageService;
class TProfileDatabase;

// The profiles page: one line per profile, texts made when shown.
class TProfilesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<ProfileRow> rows, const RegionalSettings& regional);
    const std::vector<ProfileRow>& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<ProfileRow> rows_;
    RegionalSettings regional_;
    QLocale locale_;
};

// The cards page: compact rows for a register of a million cards.
class TCardsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(CardRows rows, const RegionalSettings& regional);
    const CardRows& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    CardRows rows_;
    RegionalSettings regional_;
    QLocale locale_;
};

// "0x" and at least 14 upper-case hexadecimal digits.
QString HexCardText(std::uint64_t value);

// Fill the page's list view from the database, replacing what it showed. The first call gives the
// view its model and looks. True when the table had rows. A failure propagates after the rows read
// before it are shown.
bool FillProfilesPage(QTableView* view, TProfileDatabase& db);
// Serial conversion failures are shown as plain boxes through messages.
bool FillCardsPage(QTableView* view, TProfileDatabase& db, MessageService& messages);

}  // namespace vantel
