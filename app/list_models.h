#pragma once

#include "store/card_lines.h"
#include "store/list_views.h"
#include "store/regional_settings.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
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

// The cards page: the cards listed by ID_CARD, their lines read from the register a block at a
// time as the view shows them and forgotten again, so a million cards cost a list of ids. The
// list itself comes in parts: the first screens at once, the rest while the window is idle, each
// part in statements of its own. A search shows the cards it found in place of the listed ones
// until it is left.
class TCardsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TCardsModel(TProfileDatabase& db, QObject* parent = nullptr);

    // The page as it was opened: these cards, then the ones `rest` reads, a part at a time while
    // the window is idle.
    void SetCards(CardIds ids, const RegionalSettings& regional, CardIdListing rest = {});
    // Reads the cards still to be listed at once. Throws StoreError; the cards read before the
    // failure are listed.
    void ListAll();
    bool StillListing() const { return !rest_.Done(); }
    // A search's cards in their place; ShowAll goes back to the listed ones.
    void ShowFound(CardIds ids);
    void ShowAll();
    // The cards shown, in their order.
    const CardIds& Shown() const { return searching_ ? found_ : listed_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The serial of the card shown on that line; none for a line out of range, or one the
    // register no longer holds or cannot be read.
    std::optional<std::int64_t> SerialAt(int row) const;
    // The headers, and a line's texts as the page shows them at that row (only the running
    // number for a card no longer in the register).
    static QStringList Headers();
    QStringList Texts(int row, const CardLine& line) const;

Q_SIGNALS:
    // A line or a part of the list could not be read from the register: the failure's text.
    // Told once a filling.
    void readFailed(const QString& text) const;

private:
    void ListMore();
    // Appends the next `count` cards of the list.
    void List(std::size_t count);
    void TellFailure(const std::exception& e) const;
    const CardLine* LineAt(int row) const;
    QString Cell(int row, int column, const CardLine& line) const;
    void Forget();

    TProfileDatabase& db_;
    CardIds listed_;
    CardIdListing rest_;  // the cards not listed yet
    QTimer more_;
    CardIds found_;
    bool searching_ = false;
    RegionalSettings regional_;
    QLocale locale_;
    // Blocks of lines by their first row; only a few stay, the view needs little more.
    mutable std::map<int, std::vector<CardLine>> blocks_;
    mutable bool failureTold_ = false;
    mutable QHash<qint64, QString> dayTexts_;  // by Julian day
};

// Fill the page's list view from the database, replacing what it showed. The first call gives the
// view its model and looks. True when the table had rows. A failure propagates after the rows read
// before it are shown.
bool FillProfilesPage(QTableView* view, TProfileDatabase& db);
// The first cards are listed at once, the rest while the window is idle. Serial conversion
// failures are shown as plain boxes through messages, and so is a line or a part of the list
// that cannot be read later, as an error.
bool FillCardsPage(QTableView* view, TProfileDatabase& db, MessageService& messages);

}  // namespace vantel
