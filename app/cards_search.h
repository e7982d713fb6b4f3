#pragma once

#include "store/card_search.h"

#include <QObject>
#include <QTimer>
#include <functional>

class QDateEdit;
class QLineEdit;
class QTableView;

namespace vantel {

class TProfileDatabase;

// The search of the cards page: what the operator types or picks is looked for a moment after
// the last change (at once on Enter); Esc in any of its fields empties them and shows the page's
// cards again.
class TCardsSearch : public QObject {
    Q_OBJECT

public:
    struct Fields {
        QLineEdit* text;
        QDateEdit* from;
        QDateEdit* to;
    };
    // guarded runs a search and shows what it throws.
    TCardsSearch(Fields fields, QTableView* view, TProfileDatabase& db,
                 std::function<void(const std::function<void()>&)> guarded, QObject* parent);

    // Empties the fields without searching: the page is about to be filled.
    void Reset();
    CardSearch Current() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Run();

    Fields fields_;
    QTableView* view_;
    TProfileDatabase& db_;
    std::function<void(const std::function<void()>&)> guarded_;
    QTimer pause_{this};
};

}  // namespace vantel
