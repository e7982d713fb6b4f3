#pragma once

#include "card/card_check.h"
#include "dialogs/card_dialog_frame.h"
#include "dialogs/card_review.h"
#include "store/card_journal.h"

#include <optional>

class QPlainTextEdit;
class QVBoxLayout;

namespace vantel {

struct TCardOutcome;

// "Проверить карту": the worker looks at every card presented with the factory key and each
// profile's keys, writing nothing; the dialog says what each sector holds, sets it next to the
// register's rows for the card, lists where they disagree and offers the register repairs
// whose outcome is clear, each after the passwords of the profiles it names.
class TfrmCardCheck final : public TCardDialogFrame {
    Q_OBJECT

public:
    TfrmCardCheck(TCardDialogHost& host, QWidget* parent);

    // The review shown last; nothing before a card was checked.
    const std::optional<TCardReview>& Review() const { return review_; }

protected:
    void FormShow() override;
    void CardProcessed(const TCardMessageEvent& message) override;
    void CardProcessError(const TCardMessageEvent& message) override;

private:
    void ArmCheck();
    void ShowReview();
    void Repair(const TCardRepair& offered);
    // Whether the review shown is still of the card with this serial and offers the repair;
    // otherwise the operator is told why it is not made.
    bool StillOffered(const TCardRepair& repair, std::int64_t serial);
    bool AskPasswords(const TCardRepair& repair);
    bool ApplyRepair(const TCardRepair& repair);
    TJournalEntry RepairEntry(const TCardRepair& repair, std::int64_t serial,
                              const QString& result);
    static QString RepairedText(const TCardRepair& repair);
    // A repair written on the card: armed for that card alone.
    void ArmCardRepair(const TCardRepair& repair);
    void CardRepaired(const TCardOutcome& card);

    QPlainTextEdit* findings_;
    QVBoxLayout* repairs_;
    std::vector<TSecProfile> profiles_;  // the profiles the check tries, without passwords
    std::optional<TCardFindings> card_;
    std::optional<TCardReview> review_;
    std::optional<TCardRepair> cardRepair_;  // armed, waiting for its card
};

}  // namespace vantel
