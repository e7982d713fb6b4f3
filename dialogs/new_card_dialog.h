#pragma once

#include "card/card_numbering.h"
#include "dialogs/card_dialog_frame.h"
#include "store/card_journal.h"

#include <cstdint>
#include <memory>
#include <optional>

class QKeyEvent;

namespace Ui {
class TfrmCard;
}

namespace vantel {

class TSecProfile;
struct TCardOutcome;

// The new card dialog: programs blank cards for Profile one after the other, numbered from
// the register or with a number the operator types, and enters each card in the register.
// A number from the register is claimed there before any card is written with it, and each
// card's row and the claim of the next number are one commit. When the register cannot take
// a card, the dialog stops taking cards and says which card is missing from it.
class TfrmCard final : public TCardDialogFrame {
    Q_OBJECT

public:
    TfrmCard(TCardDialogHost& host, QWidget* parent);
    ~TfrmCard() override;

    // The profile the cards are programmed with; set by the caller before showing.
    TSecProfile* Profile = nullptr;
    // The number proposed, and after each registered card the number for the next one.
    std::int64_t CardNumber = 0;

    // The number of the eight hexadecimal digits the field shows; none when it holds
    // something that is not hexadecimal.
    std::optional<std::int64_t> ReadNumberField() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void FormShow() override;
    void FormHide() override;
    void CardProcessed(const TCardMessageEvent& message) override;
    void CardProcessError(const TCardMessageEvent& message) override;

private:
    void cbCustomNumClick();
    // Arms the worker for the next card, with a number claimed first where the profile
    // numbers its cards.
    void Arm();
    // The register gave no number for the next card: no card is written until it does.
    void StopForNumber(const QString& before, const QString& failure);
    bool edtCardNumKeyPress(QKeyEvent* event);
    void edtCardNumChange();
    void RegisterCard(const TCardMessageEvent& message);
    TJournalEntry JournalEntry(const TCardOutcome& card, const QString& result) const;
    // The journal's row of an outcome that changed no register row.
    void Journal(const TCardOutcome& card, const QString& result);
    void ShowNumber(std::int64_t number);
    // The card is on its way to the operator but not in the register: no more cards.
    void StopAfterRegisterFailure(const QString& text, const TNumberingStep& step);

    std::unique_ptr<Ui::TfrmCard> ui;
    TCardNumbering numbering_;
};

}  // namespace vantel
