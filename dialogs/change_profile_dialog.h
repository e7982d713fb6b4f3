#pragma once

#include "card/card_numbering.h"
#include "dialogs/card_dialog_frame.h"
#include "store/card_journal.h"

#include <memory>

class QComboBox;
class QPushButton;

namespace Ui {
class TfrmChangeProf;
}

namespace vantel {

class TSecProfile;
class TSecProfileList;
struct TCardOutcome;

// The change of profile dialog: moves every card presented from the source profile (the
// card's old one, cbProfiles1) to the target profile (its new one, cbProfiles2) and moves the
// card's register entries with it. It is armed only while both profiles are chosen,
// activated and different; otherwise lblErrorProfile says why. A profile with an Id below 2
// is never taken as source or target, and each selector shows the profile the dialog uses on
// its side, which is the one its activation button activates.
//
// A card is registered under the pair it was moved for: changing the pair first lets the card
// under way finish and be registered. A card known by its serial takes its number from the
// register, claimed there before the card is written; a card without a register entry gets one.
//
// Callers fill both selectors with FillProfileCombo, select the profile to start with in
// each (SelectProfileInCombo) and show the dialog modally.
class TfrmChangeProf final : public TCardDialogFrame {
    Q_OBJECT

public:
    TfrmChangeProf(TCardDialogHost& host, QWidget* parent);
    ~TfrmChangeProf() override;

    // The old and the new profile as last accepted; none until the dialog is shown.
    TSecProfile* SourceProfile = nullptr;
    TSecProfile* TargetProfile = nullptr;
    // The main window's list, lent once at its first show.
    TSecProfileList* ProfileList = nullptr;

    QComboBox* cbProfiles1() const;
    QComboBox* cbProfiles2() const;

    // True when the profile is activated, asking its password if needed.
    bool ActivateProfile(TSecProfile* P);

protected:
    void FormShow() override;
    void FormHide() override;
    void CardProcessed(const TCardMessageEvent& message) override;
    void CardProcessError(const TCardMessageEvent& message) override;

private:
    enum class Side { Source, Target };

    void cbProfilesChange(Side side);
    void btnActivateClick(Side side);
    // Arms the worker for a valid pair, or disarms it and shows the reason.
    void CheckProfiles();

    TSecProfile*& Used(Side side);
    QComboBox* Box(Side side) const;
    QPushButton* ActivateButton(Side side) const;
    TSecProfile* Selected(Side side) const;
    void ShowUsed(Side side);
    void EnableActivation(Side side);
    // Arms the worker for the pair unless it already runs for it.
    // False when the register gave no number for a card that needs one.
    bool ArmForPair();
    static QString MovedText();
    static TJournalEntry JournalEntry(const TCardOutcome& card, const QString& result);
    // The outcome goes into the journal on its own.
    void StopAfterRegisterFailure(const TCardOutcome& card, const QString& text,
                                  const TNumberingStep& step);
    // The register gave no number for the next card: no card is moved until it does.
    void StopForNumber(const QString& before, const QString& failure);

    std::unique_ptr<Ui::TfrmChangeProf> ui;
    TCardNumbering numbering_;
    bool stopped_ = false;
};

}  // namespace vantel
