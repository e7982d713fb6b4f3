#include "app/list_models.h"

#include "store/date_text.h"
#include "store/profile_database.h"
#include "ui/message_service.h"
#include "ui/store_messages.h"

#include <QHeaderView>
#include <QTableView>
#include <array>

namespace vantel {
namespace {

struct Column {
    const char16_t* header;
    int width;
};

// Columns without a given width get what a list view column gets by default.
constexpr int kDefaultWidth = 50;

constexpr std::array<Column, 8> kProfileColumns{{
    {u"No.", 30},
    {u"Название", 140},
    {u"Основан на профиле", 140},
    {u"Дата", 80},
    {u"Время", 80},
    {u"Сектор", kDefaultWidth},
    {u"Ориг. ID", 65},
    {u"R/O", kDefaultWidth},
}};

constexpr std::array<Column, 7> kCardColumns{{
    {u"No.", 30},
    {u"Профиль", 150},
    {u"Дата", 70},
    {u"Время", 60},
    {u"Серийный номер", 140},
    {u"Номер карты", 140},
    {u"Мастер", kDefaultWidth},
}};

QString YesNo(bool value) {
    return value ? QStringLiteral("ДА") : QStringLiteral("нет");
}

template <std::size_t N>
QVariant Header(const std::array<Column, N>& columns, int section, Qt::Orientation orientation,
                int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(N)) {
        return {};
    }
    return QString::fromUtf16(columns[static_cast<std::size_t>(section)].header);
}

QString DateText(double dayCount, const QLocale& locale, const RegionalSettings& regional) {
    return locale.toString(DayCountToDateTime(dayCount).date(), regional.shortDateFormat);
}

QString TimeText(double dayCount, const QLocale& locale, const RegionalSettings& regional) {
    return locale.toString(DayCountToDateTime(dayCount).time(), regional.longTimeFormat);
}

template <std::size_t N>
void SetupView(QTableView* view, const std::array<Column, N>& columns) {
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);

    QHeaderView* top = view->horizontalHeader();
    top->setSectionsClickable(false);
    top->setSortIndicatorShown(false);
    top->setHighlightSections(false);
    top->setSectionsMovable(false);
    top->setStretchLastSection(false);
    for (std::size_t i = 0; i < N; ++i) {
        view->setColumnWidth(static_cast<int>(i), columns[i].width);
    }

    // Every row has the same fixed height, so a million rows cost no measuring.
    QHeaderView* side = view->verticalHeader();
    side->hide();
    const int rowHeight = view->fontMetrics().height() + 4;
    side->setMinimumSectionSize(rowHeight);
    side->setSectionResizeMode(QHeaderView::Fixed);
    side->setDefaultSectionSize(rowHeight);
}

// One model per view, made and attached with the view's looks on the first fill.
template <typename Model, std::size_t N>
Model* ModelOf(QTableView* view, const std::array<Column, N>& columns) {
    if (auto* model = qobject_cast<Model*>(view->model())) {
        return model;
    }
    auto* model = new Model(view);
    view->setModel(model);
    SetupView(view, columns);
    return model;
}

// The old rows go first, so a big register is never held twice; rows read before a failure
// are shown all the same.
template <typename Rows, typename Model, typename Fill>
bool FillModel(Model* model, const RegionalSettings& regional, Fill fill) {
    model->SetRows({}, regional);
    Rows rows;
    bool any = false;
    try {
        any = fill(rows);
    } catch (...) {
        model->SetRows(std::move(rows), regional);
        throw;
    }
    model->SetRows(std::move(rows), regional);
    return any;
}

}  // namespace

int TProfilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TProfilesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kProfileColumns.size());
}

QVariant TProfilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return Header(kProfileColumns, section, orientation, role);
}

QVariant TProfilesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const ProfileRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return QString::number(index.row() + 1);
        case 1:
            return row.caption;
        case 2:
            return row.prevCaption.isEmpty() ? QStringLiteral("----") : row.prevCaption;
        case 3:
            return DateText(row.modifDate, locale_, regional_);
        case 4:
            return TimeText(row.modifDate, locale_, regional_);
        case 5:
            return QString::number(row.sector);
        case 6:
            return YesNo(row.useOrigCardId);
        case 7:
            return YesNo(row.isProtected);
        default:
            return {};
    }
}

int TCardsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.rows.size());
}

int TCardsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kCardColumns.size());
}

std::optional<std::int64_t> TCardsModel::SerialAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.rows.size()) {
        return std::nullopt;
    }
    return rows_.rows[static_cast<std::size_t>(row)].serial;
}

QVariant TCardsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return Header(kCardColumns, section, orientation, role);
}

QVariant TCardsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const CardRow& row = rows_.rows[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return QString::number(index.row() + 1);
        case 1:
            return rows_.CaptionOf(row);
        case 2:
            return DateText(row.date, locale_, regional_);
        case 3:
            return TimeText(row.date, locale_, regional_);
        case 4:
            return HexCardText(static_cast<std::uint64_t>(row.serial));
        case 5:
            return HexCardText(row.number);
        case 6:
            return YesNo(row.master);
        default:
            return {};
    }
}

bool FillProfilesPage(QTableView* view, TProfileDatabase& db) {
    auto* model = ModelOf<TProfilesModel>(view, kProfileColumns);
    view->setFocusPolicy(Qt::ClickFocus);  // not a Tab stop
    return FillModel<std::vector<ProfileRow>>(
        model, db.Regional(),
        [&](std::vector<ProfileRow>& rows) { return FillProfilesView(db, rows); });
}

bool FillCardsPage(QTableView* view, TProfileDatabase& db, MessageService& messages) {
    auto* model = ModelOf<TCardsModel>(view, kCardColumns);
    StoreMessages notifier(messages);
    return FillModel<CardRows>(model, db.Regional(),
                               [&](CardRows& rows) { return FillCardsView(db, notifier, rows); });
}

}  // namespace vantel
