#pragma once

#include "store/card_journal.h"
#include "store/regional_settings.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QLabel;
class QPushButton;
class QTableView;

namespace vantel {

class MessageService;
class TProfileDatabase;

// One card's journal rows, newest first.
class TCardHistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<TJournalRow> rows, const RegionalSettings& regional);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<TJournalRow> rows_;
    RegionalSettings regional_;
};

// The cards page's panel under the list: the history of the card selected there (a search hit
// included), read from the journal each time the selection changes or the list is filled again.
class TCardHistoryPanel : public QWidget {
    Q_OBJECT

public:
    TCardHistoryPanel(TProfileDatabase& database, MessageService& messages, QWidget* parent);

    // Follows the list's selection; called again once the list has a new model or selection
    // model (its first fill).
    void Follow(QAbstractItemView* cards);
    // Reads the history of the card selected in the list now.
    void ShowSelected();

    QTableView* Table() const { return table_; }
    QPushButton* ExportButton() const { return export_; }

private:
    void ShowHistoryOf(std::optional<std::int64_t> serial);
    std::optional<std::int64_t> SelectedSerial() const;

    TProfileDatabase& database_;
    MessageService& messages_;
    QLabel* heading_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* export_ = nullptr;
    TCardHistoryModel* model_ = nullptr;
    QPointer<QAbstractItemView> cards_;
    QPointer<QItemSelectionModel> watched_;
    QPointer<QAbstractItemModel> watchedModel_;
};

}  // namespace vantel
