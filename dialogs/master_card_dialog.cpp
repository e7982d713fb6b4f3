#include "dialogs/master_card_dialog.h"

#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_journal_entry.h"
#include "dialogs/card_texts.h"
#include "dialogs/profile_activation.h"
#include "store/profile_database.h"
#include "store/sec_profile_list.h"
#include "ui/message_service.h"
#include "ui/profile_combo.h"
#include "ui_master_card_dialog.h"

namespace vantel {

TfrmMasterCard::TfrmMasterCard(TCardDialogHost& host, QWidget* parent)
    : TCardDialogFrame(host, card_dialog_looks::MasterCard(), parent),
      ui(std::make_unique<Ui::TfrmMasterCard>()),
      numbering_(host.Database()) {
    setObjectName(QStringLiteral("TfrmMasterCard"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    SetContent(content);
    ui->lblPresentCard->hide();
    connect(ui->cbProfiles, &QComboBox::activated, this,
            [this] { Guarded([this] { cbProfilesChange(); }); });
}

TfrmMasterCard::~TfrmMasterCard() = default;

QComboBox* TfrmMasterCard::cbProfiles() const {
    return ui->cbProfiles;
}

void TfrmMasterCard::FormShow() {
    stopped_ = false;
    ui->lblPresentCard->hide();
    shownTargetId_ = SelectedProfileId(ui->cbProfiles);
    cbProfilesChange();
}

// The card under way is registered first; the number no card got is given back.
void TfrmMasterCard::FormHide() {
    PauseWorkerIfRunning();
    numbering_.Release();
}

void TfrmMasterCard::cbProfilesChange() {
    const std::int32_t id = SelectedProfileId(ui->cbProfiles);
    if ((Profile != nullptr && id == Profile->Id()) || id < kTransportProfileId) {
        PauseWorkerIfRunning();
        StopSearching();
        ui->lblPresentCard->hide();
        shownTargetId_ = id;
        if (id == kEmptyProfileId) {
            Host().Messages().Show(
                {this, QStringLiteral("Нельзя переходить на данный профиль. Выберите другой"),
                 QString::fromUtf8(kNoProfileTitle), QMessageBox::Critical, QMessageBox::Ok});
        }
        return;
    }
    // No card is written while the target is being changed: the password may be asked, and a
    // card presented meanwhile would get the old target's keys under the new one's name.
    const bool wasArmed = Armed();
    PauseWorkerIfRunning();
    TargetProfile = ProfileList != nullptr ? ProfileList->FindProfileById(id) : nullptr;
    if (!ActivateProfile(TargetProfile)) {
        SelectProfileInCombo(ui->cbProfiles, shownTargetId_);
        if (wasArmed && !stopped_) {
            ResumeWorkerIfPaused();
        }
        return;
    }
    shownTargetId_ = id;
    if (stopped_) {
        return;
    }
    // A number from the register is taken there before a card can carry it.
    const TNumberingStep claimed = numbering_.Claim();
    if (!claimed.Next) {
        StopForNumber(QString(), claimed.Failure);
        return;
    }
    ui->lblPresentCard->show();
    ArmWorker({.Operation = opMasterCard,
               .SourceProfile = ProfileCopy(Profile),
               .TargetProfile = ProfileCopy(TargetProfile),
               .CardNumber = *claimed.Next,
               .MasterFlag = 1,
               .Profiles = {},
               .OnlySerial = std::nullopt});
    StartSearching();
}

bool TfrmMasterCard::ActivateProfile(TSecProfile* P) {
    return ActivateWithPassword(Host(), this, P);
}

// Registered from the message's copies: what was written on this very card. The success text
// comes only once the row is committed, with the next number claimed in the same commit.
void TfrmMasterCard::CardProcessed(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const TSecProfile& source = *card.Job->SourceProfile;
    const TNumberingStep step = numbering_.RegisterWritten(
        {.ProfileId = source.Id(),
         .Master = 1,
         .Serial = card.CardSerial,
         .CardNumber = card.CardNumber,
         .Sector = source.Sector,
         .NumberWritten = true},
        true, JournalEntryOf(TJournalOperation::MasterCard, card, CardInitialisedText()));
    if (!step.Done) {
        ShowRegisterRefusal(step.ProfileGone);
        StopAfterRegisterFailure(card, step);
        return;
    }
    if (!step.Next) {
        StopForNumber(CardInitialisedText(), step.Failure);
        return;
    }
    Acknowledge(step.Next);
    ShowMsg(false, CardInitialisedText(), kCardInitialisedMs);
}

void TfrmMasterCard::CardProcessError(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const TCardFailureMessage failure = WrittenCardFailure(card.Writes);
    if (card.Writes.NumberBlock && numbering_.Holds(card.CardNumber)) {
        const TNumberingStep step = numbering_.MayCarry(card.CardNumber, card.CardSerial,
                                                        card.Job->SourceProfile->Sector, true);
        if (!step.Done) {
            StopAfterRegisterFailure(card, step);
            return;
        }
        if (!step.Next) {
            JournalOutcome(JournalEntryOf(TJournalOperation::MasterCard, card, failure.Text));
            StopForNumber(failure.Text, step.Failure);
            return;
        }
        Acknowledge(step.Next);
    } else {
        Acknowledge();
    }
    JournalOutcome(JournalEntryOf(TJournalOperation::MasterCard, card, failure.Text));
    ShowMsg(true, failure.Text, failure.DisplayMs);
}

void TfrmMasterCard::StopForNumber(const QString& before, const QString& failure) {
    ui->lblPresentCard->hide();
    TCardDialogFrame::StopForNumber(before, failure, [this] { cbProfilesChange(); });
}

void TfrmMasterCard::StopAfterRegisterFailure(const TCardOutcome& card,
                                              const TNumberingStep& step) {
    const QString text = CardNotRegisteredText(card.CardSerial, card.CardNumber, step);
    JournalOutcome(JournalEntryOf(TJournalOperation::MasterCard, card, text));
    stopped_ = true;
    ui->lblPresentCard->hide();
    TCardDialogFrame::StopAfterRegisterFailure(text, step, [this] {
        stopped_ = false;
        cbProfilesChange();
    });
}

}  // namespace vantel
