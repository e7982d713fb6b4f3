#pragma once

#include "card/card_numbering.h"
#include "dialogs/card_dialog_frame.h"

#include <memory>

class QComboBox;

namespace Ui {
class TfrmMasterCard;
}

namespace vantel {

class TSecProfile;
class TSecProfileList;
struct TCardOutcome;

// The master card dialog: programs blank cards in Profile's sector that carry the keys and
// sector of the target profile chosen in cbProfiles, each numbered from the register and
// registered with MASTER = 1 under Profile. The worker runs only while the chosen target is
// usable (not Profile itself, not a built-in profile) and activated; while the target is being
// changed (its password asked) it takes no card, and a refused target leaves the selector on
// the target in use. Numbers are claimed in the register as the new card dialog's are.
//
// Callers show it with ShowMasterCardDialog (card_commands.h); showing takes the selection as
// the operator's first choice.
class TfrmMasterCard final : public TCardDialogFrame {
    Q_OBJECT

public:
    TfrmMasterCard(TCardDialogHost& host, QWidget* parent);
    ~TfrmMasterCard() override;

    // The source profile; set by the caller before showing.
    TSecProfile* Profile = nullptr;
    // The target last chosen.
    TSecProfile* TargetProfile = nullptr;
    // The main window's list, lent once at its first show.
    TSecProfileList* ProfileList = nullptr;

    // The target selector.
    QComboBox* cbProfiles() const;

    // True when the profile is activated, asking its password if needed. Unlike the main
    // window's activation it leaves the status bar alone: the target need not be current.
    bool ActivateProfile(TSecProfile* P);

protected:
    void FormShow() override;
    void FormHide() override;
    void CardProcessed(const TCardMessageEvent& message) override;
    void CardProcessError(const TCardMessageEvent& message) override;

private:
    void cbProfilesChange();
    // The outcome goes into the journal on its own.
    void StopAfterRegisterFailure(const TCardOutcome& card, const TNumberingStep& step);
    // The register gave no number for the next card: no card is written until it does.
    void StopForNumber(const QString& before, const QString& failure);

    std::unique_ptr<Ui::TfrmMasterCard> ui;
    TCardNumbering numbering_;
    // The target the selector last showed and the dialog took (or, before any, the one it
    // was opened with).
    std::int32_t shownTargetId_ = -1;
    bool stopped_ = false;
};

}  // namespace vantel
