/*
 * Shows the journal of the one card selected in another list, as a flat read-only table. Follow
 * attaches the panel to that list and listens to both its selection model and its data model. A
 * signal from either leads to ShowSelected, which finds the serial behind the selected line, reads
 * that card's rows from the database and hands them to the table model together with the regional
 * settings used to format them.
 */
#include "app/card_history_panel.h"

#include "app/journal_texts.h"
#include "app/list_models.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "ui/message_service.h"

#include <QAbstractProxyModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <array>

namespace vantel {
namespace {

struct Column {
    const char16_t* header;
    int width;
};

// The position here is the column number: the cases in TCardHistoryModel::data follow the same
// order, so a column added or moved here has to be changed there too. Eight entries make the
// result column number 8 and the column count 9.
constexpr std::array<Column, 8> kColumns{{
    {u"Дата", 70},
    {u"Время", 60},
    {u"Пользователь", 90},
    {u"Компьютер", 90},
    {u"Операция", 130},
    {u"Профиль", 110},
    {u"Новый профиль", 110},
    {u"Номер карты", 120},
}};
// The result takes what is left and can be long: it comes last and stretches.
constexpr int kResultColumn = static_cast<int>(kColumns.size());

}  // namespace

// Rows and regional settings change inside one reset, so the view never draws new rows with the
// old date format. The reset also makes the view drop its indexes into the old rows.
void TCardHistoryModel::SetRows(std::vector<TJournalRow> rows, const RegionalSettings& regional) {
    beginResetModel();
    rows_ = std::move(rows);
    regional_ = regional;
    endResetModel();
}

int TCardHistoryModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TCardHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kResultColumn + 1;
}

Qt::ItemFlags TCardHistoryModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

QVariant TCardHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section > kResultColumn) {
        return {};
    }
    return section == kResultColumn
               ? QStringLiteral("Результат")
               : QString::fromUtf16(kColumns[static_cast<std::size_t>(section)].header);
}

QVariant TCardHistoryModel::data(const QModelIndex& index, int role) const {
    // The tooltip repeats the cell's text, so a value cut off by a narrow column can still be read
    // in full. checkIndex also rejects an index of another model or one out of range, which is
    // what allows rows_ to be indexed unchecked below.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) ||
        !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const TJournalRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return journal_texts::Date(row, regional_);
        case 1:
            return journal_texts::Time(row, regional_);
        case 2:
            return row.User;
        case 3:
            return row.Host;
        case 4:
            return journal_texts::Operation(row);
        case 5:
            return journal_texts::Profile(row.Source);
        case 6:
            return journal_texts::Profile(row.Target);
        case 7:
            return journal_texts::CardNumber(row);
        case kResultColumn:
            return row.Result;
        default:
            return {};
    }
}

TCardHistoryPanel::TCardHistoryPanel(TProfileDatabase& database, MessageService& messages,
                                     QWidget* parent)
    : QWidget(parent), database_(database), messages_(messages) {
    setObjectName(QStringLiteral("pnlCardHistory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* head = new QHBoxLayout();
    heading_ = new QLabel(QStringLiteral("История карты"), this);
    heading_->setObjectName(QStringLiteral("lblCardHistory"));
    head->addWidget(heading_, 1);
    export_ = new QPushButton(QStringLiteral("Экспорт журнала..."), this);
    export_->setObjectName(QStringLiteral("btnJournalExport"));
    export_->setAccessibleName(export_->text());
    head->addWidget(export_);
    layout->addLayout(head);

    model_ = new TCardHistoryModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("lvCardHistory"));
    table_->setAccessibleName(heading_->text());
    heading_->setBuddy(table_);
    table_->setModel(model_);
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    table_->verticalHeader()->hide();
    QHeaderView* top = table_->horizontalHeader();
    top->setSectionsClickable(false);
    top->setHighlightSections(false);
    top->setStretchLastSection(true);
    // Widths are set after setModel because the header has no sections to size before the model
    // gives it columns. The loop leaves out the result column, which stretches.
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        table_->setColumnWidth(static_cast<int>(i), kColumns[i].width);
    }
    layout->addWidget(table_, 1);
}

// Can be called repeatedly with the same view: connections are changed only where the selection
// model or model differs from the watched one, so no signal is connected twice. A null view
// detaches the panel and empties the table.
void TCardHistoryPanel::Follow(QAbstractItemView* cards) {
    cards_ = cards;
    QItemSelectionModel* selection = cards != nullptr ? cards->selectionModel() : nullptr;
    QAbstractItemModel* model = cards != nullptr ? cards->model() : nullptr;
    if (selection != watched_) {
        if (watched_) {
            // Cuts only the connections from the old selection model to this panel; its links to
            // the list stay. watched_ is a QPointer, so it is null here if that object has been
            // destroyed meanwhile.
            disconnect(watched_, nullptr, this, nullptr);
        }
        watched_ = selection;
        if (selection != nullptr) {
            connect(selection, &QItemSelectionModel::selectionChanged, this,
                    [this] { ShowSelected(); });
        }
    }
    if (model != watchedModel_) {
        if (watchedModel_) {
            disconnect(watchedModel_, nullptr, this, nullptr);
        }
        watchedModel_ = model;
        // A refill forgets the selection; whatever is selected once it is done is shown.
        if (model != nullptr) {
            // QItemSelectionModel clears itself on a model reset without emitting
            // selectionChanged, so the reset has to be watched separately.
            connect(model, &QAbstractItemModel::modelReset, this, [this] { ShowSelected(); });
        }
    }
    // Runs even when nothing was reconnected, so the panel matches the list as soon as Follow
    // returns.
    ShowSelected();
}

void TCardHistoryPanel::ShowSelected() {
    ShowHistoryOf(SelectedSerial());
}

// The serial of the selected line, through any proxy the list shows the cards through.
std::optional<std::int64_t> TCardHistoryPanel::SelectedSerial() const {
    if (!cards_ || cards_->selectionModel() == nullptr) {
        return std::nullopt;
    }
    const QModelIndexList selected = cards_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    QModelIndex index = selected.first();
    const QAbstractItemModel* model = index.model();
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        index = proxy->mapToSource(index);
        model = proxy->sourceModel();
    }
    const auto* cardsModel = qobject_cast<const TCardsModel*>(model);
    // A list whose innermost model is not a TCardsModel counts as having no selection.
    return cardsModel != nullptr ? cardsModel->SerialAt(index.row()) : std::nullopt;
}

// Without a serial, or when the read fails, rows stays empty and the table is cleared, so the
// history of the card selected before is not left standing under another one.
void TCardHistoryPanel::ShowHistoryOf(std::optional<std::int64_t> serial) {
    std::vector<TJournalRow> rows;
    if (serial) {
        try {
            rows = database_.Journal().CardHistory(*serial);
        } catch (const StoreError& e) {
            messages_.ShowFailure(e);
        }
    }
    model_->SetRows(std::move(rows), database_.Regional());
}

}  // namespace vantel
