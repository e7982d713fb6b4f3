#include "dialogs/master_card_dialog.h"

#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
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
      ui(std::make_unique<Ui::TfrmMasterCard>()) {
    setObjectName(QStringLiteral("TfrmMasterCard"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    SetContent(content);
    ui->lblPresentCard->hide();
    connect(ui->cbProfiles, &QComboBox::activated, this, [this] { cbProfilesChange(); });
}

TfrmMasterCard::~TfrmMasterCard() = default;

QComboBox* TfrmMasterCard::cbProfiles() const {
    return ui->cbProfiles;
}

void TfrmMasterCard::FormShow() {
    const std::int64_t n = Host().Database().NextCardNumber();
    ui->lblPresentCard->hide();
    WriteRequest({.SourceProfile = Profile,
                  // No target until one is chosen: a target left from an earlier showing
                  // may since have been freed.
                  .TargetProfile = nullptr,
                  .SetsTargetProfile = true,
                  .Operation = opMasterCard,
                  .CardNumber = n,
                  .SetsCardNumber = true,
                  .MasterFlag = 1});
    cbProfilesChange();
}

void TfrmMasterCard::cbProfilesChange() {
    const std::int32_t id = SelectedProfileId(ui->cbProfiles);
    if ((Profile != nullptr && id == Profile->Id()) || id < kTransportProfileId) {
        PauseWorkerIfRunning();
        StopSearching();
        ui->lblPresentCard->hide();
        if (id == kEmptyProfileId) {
            Host().Messages().Show(
                {this, QStringLiteral("Нельзя переходить на данный профиль. Выберите другой"),
                 QString::fromUtf8(kNoProfileTitle), QMessageBox::Critical, QMessageBox::Ok});
        }
        return;
    }
    TargetProfile = ProfileList != nullptr ? ProfileList->FindProfileById(id) : nullptr;
    if (ActivateProfile(TargetProfile)) {
        ui->lblPresentCard->show();
        Worker().TargetProfile = TargetProfile;
        ResumeWorkerIfPaused();
        StartSearching();
    }
}

bool TfrmMasterCard::ActivateProfile(TSecProfile* P) {
    return ActivateWithPassword(Host(), this, P);
}

// Registered from the message's copies: what was written on this very card.
void TfrmMasterCard::CardProcessed(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    Host().Database().InsertCard(Profile->Id(), 1, card.CardSerial, card.CardNumber);
    const std::int64_t next = Host().Database().NextCardNumber();
    if (ArmsWorker()) {
        Worker().CardNumber = next;
    }
    ShowMsg(false, CardInitialisedText(), kCardInitialisedMs);
}

void TfrmMasterCard::CardProcessError(const TCardMessageEvent&) {
    ShowMsg(true, CardWriteErrorText(), kCardWriteErrorMs);
}

}  // namespace vantel
