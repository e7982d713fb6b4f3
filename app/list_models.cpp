#include "app/list_models.h"

#include "store/date_text.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "ui/card_text.h"
#include "ui/message_service.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <span>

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

// The cards page reads its lines in blocks and keeps a few: a screenful needs one or two.
constexpr int kBlockLines = 256;
constexpr std::size_t kKeptBlocks = 16;

// The page lists its first screens at once and the rest a part at a time while the window is
// idle: a part is a few milliseconds' work even on a server.
constexpr std::size_t kFirstListed = 4096;
constexpr std::size_t kListedPart = 32768;
// While the database is closed (a backup being restored) the list waits.
constexpr int kClosedPauseMs = 100;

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
    return locale.toString(DayCountToDateAndTime(dayCount).first, regional.shortDateFormat);
}

QString TimeText(double dayCount, const QLocale& locale, const RegionalSettings& regional) {
    return locale.toString(DayCountToDateAndTime(dayCount).second, regional.longTimeFormat);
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

TCardsModel::TCardsModel(TProfileDatabase& db, QObject* parent)
    : QAbstractTableModel(parent), db_(db) {
    more_.setSingleShot(true);
    connect(&more_, &QTimer::timeout, this, &TCardsModel::ListMore);
}

void TCardsModel::SetCards(CardIds ids, const RegionalSettings& regional, CardIdListing rest) {
    beginResetModel();
    listed_ = std::move(ids);
    rest_ = std::move(rest);
    found_ = {};
    searching_ = false;
    regional_ = regional;
    Forget();
    endResetModel();
    if (StillListing()) {
        more_.start(0);
    } else {
        more_.stop();
    }
}

void TCardsModel::ListAll() {
    more_.stop();
    List(std::numeric_limits<std::size_t>::max());
}

void TCardsModel::ListMore() {
    if (!db_.IsOpen()) {
        more_.start(kClosedPauseMs);
        return;
    }
    try {
        List(kListedPart);
    } catch (const std::exception& e) {
        TellFailure(e);
    }
    if (StillListing()) {
        more_.start(0);
    }
}

void TCardsModel::List(std::size_t count) {
    CardIds part;
    std::exception_ptr failure;
    try {
        db_.WithConnection(
            [&](StoreConnection& connection) { rest_.ReadNext(connection, count, part); });
    } catch (...) {
        failure = std::current_exception();
        rest_ = {};  // the list ends where the failure left it
    }
    if (rest_.Done()) {
        rest_ = {};  // its read-ahead goes
    }
    if (!part.empty()) {
        if (searching_) {
            listed_.insert(listed_.end(), part.begin(), part.end());
        } else {
            // A block read at the old end is short of the new lines.
            if (!blocks_.empty() &&
                std::prev(blocks_.end())->second.size() < static_cast<std::size_t>(kBlockLines)) {
                blocks_.erase(std::prev(blocks_.end()));
            }
            const int first = static_cast<int>(listed_.size());
            beginInsertRows({}, first, first + static_cast<int>(part.size()) - 1);
            listed_.insert(listed_.end(), part.begin(), part.end());
            endInsertRows();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TCardsModel::TellFailure(const std::exception& e) const {
    // Painting cannot show a box; the window does, once.
    if (!failureTold_) {
        failureTold_ = true;
        Q_EMIT readFailed(OperatorText(e));
    }
}

void TCardsModel::ShowFound(CardIds ids) {
    beginResetModel();
    found_ = std::move(ids);
    searching_ = true;
    Forget();
    endResetModel();
}

void TCardsModel::ShowAll() {
    beginResetModel();
    found_ = {};
    searching_ = false;
    Forget();
    endResetModel();
}

void TCardsModel::Forget() {
    blocks_.clear();
    dayTexts_.clear();
    failureTold_ = false;
}

int TCardsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Shown().size());
}

int TCardsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kCardColumns.size());
}

Qt::ItemFlags TCardsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

QVariant TCardsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return Header(kCardColumns, section, orientation, role);
}

QStringList TCardsModel::Headers() {
    QStringList headers;
    for (const Column& column : kCardColumns) {
        headers.append(QString::fromUtf16(column.header));
    }
    return headers;
}

const CardLine* TCardsModel::LineAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= Shown().size()) {
        return nullptr;
    }
    const int first = row - row % kBlockLines;
    auto block = blocks_.find(first);
    if (block == blocks_.end()) {
        if (blocks_.size() >= kKeptBlocks) {
            blocks_.clear();
        }
        const CardIds& ids = Shown();
        const std::size_t count =
            std::min<std::size_t>(kBlockLines, ids.size() - static_cast<std::size_t>(first));
        try {
            block =
                blocks_
                    .emplace(first, ReadCardLines(db_, std::span(ids).subspan(
                                                           static_cast<std::size_t>(first), count)))
                    .first;
        } catch (const std::exception& e) {
            TellFailure(e);  // the line stays blank
            return nullptr;
        }
    }
    const CardLine& line = block->second[static_cast<std::size_t>(row - first)];
    return line.gone ? nullptr : &line;
}

std::optional<std::int64_t> TCardsModel::SerialAt(int row) const {
    const CardLine* line = LineAt(row);
    return line ? std::optional(line->serial) : std::nullopt;
}

QString TCardsModel::Cell(int row, int column, const CardLine& line) const {
    switch (column) {
        case 0:
            return QString::number(row + 1);
        case 1:
            return line.profileGone ? QStringLiteral("(профиль удален)") : line.caption;
        case 2: {
            // Cards share their days: each day's text is made once.
            const QDate day = DayCountToDateAndTime(line.date).first;
            auto text = dayTexts_.constFind(day.toJulianDay());
            if (text == dayTexts_.cend()) {
                text = dayTexts_.insert(day.toJulianDay(),
                                        locale_.toString(day, regional_.shortDateFormat));
            }
            return *text;
        }
        case 3:
            return TimeText(line.date, locale_, regional_);
        case 4:
            return HexCardText(static_cast<std::uint64_t>(line.serial));
        case 5:
            return HexCardText(line.number);
        case 6:
            return YesNo(line.master);
        default:
            return {};
    }
}

QStringList TCardsModel::Texts(int row, const CardLine& line) const {
    QStringList texts{QString::number(row + 1)};
    for (int column = 1; column < static_cast<int>(kCardColumns.size()); ++column) {
        texts.append(line.gone ? QString() : Cell(row, column, line));
    }
    return texts;
}

QVariant TCardsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    if (index.column() == 0) {
        return QString::number(index.row() + 1);  // shown before the line is read
    }
    const CardLine* line = LineAt(index.row());
    return line ? Cell(index.row(), index.column(), *line) : QVariant();
}

bool FillProfilesPage(QTableView* view, TProfileDatabase& db) {
    auto* model = ModelOf<TProfilesModel>(view, kProfileColumns);
    view->setFocusPolicy(Qt::ClickFocus);  // not a Tab stop
    return FillModel<std::vector<ProfileRow>>(
        model, db.Regional(),
        [&](std::vector<ProfileRow>& rows) { return FillProfilesView(db, rows); });
}

bool FillCardsPage(QTableView* view, TProfileDatabase& db, MessageService& messages) {
    auto* model = qobject_cast<TCardsModel*>(view->model());
    if (model == nullptr) {
        model = new TCardsModel(db, view);
        view->setModel(model);
        SetupView(view, kCardColumns);
        // Told after the paint that met it.
        QObject::connect(
            model, &TCardsModel::readFailed, view,
            [&messages](const QString& text) { messages.ShowError(text); }, Qt::QueuedConnection);
    }
    // The old list goes first, so a big register is never held twice.
    model->SetCards({}, db.Regional());
    CardsViewStart start = StartCardsView(db, kFirstListed);
    for (const QString& text : start.serialFailures) {
        messages.ShowPlain(text);
    }
    const bool any = !start.first.empty();
    model->SetCards(std::move(start.first), db.Regional(), std::move(start.rest));
    // The cards before the failed number are shown all the same.
    if (start.numberFailure) {
        throw ConversionError(*start.numberFailure);
    }
    return any;
}

}  // namespace vantel
