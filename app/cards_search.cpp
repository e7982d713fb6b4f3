/*
 * Turns three input fields into a search that replaces what the cards list shows. Changes in the
 * text or the dates restart one single-shot timer, while Enter and Esc go to Run directly; each of
 * these ways passes through guarded_, which deals with what a search throws. Run reads the fields
 * through Current and tells the view's model to show either the cards found or all of them.
 */
#include "app/cards_search.h"

#include "app/list_models.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

namespace vantel {
namespace {

// Typing goes on for a moment before the search runs, so a number is not looked up digit by
// digit.
constexpr int kTypingPauseMs = 200;
// A date field at its least date is empty.
const QDate kNoDate(1900, 1, 1);

std::optional<QDate> DateOf(const QDateEdit* field) {
    return field->date() == kNoDate ? std::nullopt : std::optional(field->date());
}

}  // namespace

TCardsSearch::TCardsSearch(Fields fields, QTableView* view, TProfileDatabase& db,
                           std::function<void(const std::function<void()>&)> guarded,
                           QObject* parent)
    : QObject(parent), fields_(fields), view_(view), db_(db), guarded_(std::move(guarded)) {
    pause_.setObjectName(QStringLiteral("tmrCardSearch"));
    pause_.setSingleShot(true);
    pause_.setInterval(kTypingPauseMs);
    connect(&pause_, &QTimer::timeout, this, [this] { guarded_([this] { Run(); }); });

    // Starting a running timer restarts it, so the search waits for 200 ms without a change.
    connect(fields_.text, &QLineEdit::textChanged, &pause_, qOverload<>(&QTimer::start));
    connect(fields_.text, &QLineEdit::returnPressed, this, [this] { guarded_([this] { Run(); }); });
    fields_.text->installEventFilter(this);
    for (QDateEdit* date : {fields_.from, fields_.to}) {
        // Order matters here: the special text appears only at the minimum date, dateChanged is
        // connected after the first setDate so that setting up starts no search, and
        // calendarWidget() needs the popup enabled.
        date->setMinimumDate(kNoDate);
        date->setSpecialValueText(QStringLiteral("не задана"));
        date->setDate(kNoDate);
        date->setCalendarPopup(true);
        connect(date, &QDateEdit::dateChanged, &pause_, qOverload<>(&QTimer::start));
        date->installEventFilter(this);
        // An empty field opens its calendar on this month, not on its least date.
        date->calendarWidget()->installEventFilter(this);
    }
}

void TCardsSearch::Reset() {
    pause_.stop();
    // With signals blocked, clearing the fields does not start the timer that was just stopped.
    const QSignalBlocker text(fields_.text);
    const QSignalBlocker from(fields_.from);
    const QSignalBlocker to(fields_.to);
    fields_.text->clear();
    fields_.from->setDate(kNoDate);
    fields_.to->setDate(kNoDate);
}

CardSearch TCardsSearch::Current() const {
    return {fields_.text->text(), DateOf(fields_.from), DateOf(fields_.to)};
}

bool TCardsSearch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        (watched == fields_.text || watched == fields_.from || watched == fields_.to)) {
        Reset();
        // Reset is silent, so the list has to be refreshed explicitly. Returning true keeps Esc
        // from going on to the field itself.
        guarded_([this] { Run(); });
        return true;
    }
    if (event->type() == QEvent::Show) {
        for (const QDateEdit* date : {fields_.from, fields_.to}) {
            if (watched == date->calendarWidget() && !DateOf(date)) {
                const QDate today = QDate::currentDate();
                // Turns only the calendar's page; no date is selected, so the field stays empty.
                date->calendarWidget()->setCurrentPage(today.year(), today.month());
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void TCardsSearch::Run() {
    // Enter can come while the timer is running; without this the same search would run again.
    pause_.stop();
    auto* model = qobject_cast<TCardsModel*>(view_->model());
    if (model == nullptr) {
        return;  // the page was never filled
    }
    const CardSearch search = Current();
    if (search.IsEmpty()) {
        model->ShowAll();
    } else {
        model->ShowFound(FindCards(db_, search));
    }
}

}  // namespace vantel
