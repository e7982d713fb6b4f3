#include "dialogs/change_profile_dialog.h"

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
#include "ui_change_profile_dialog.h"

namespace vantel {

namespace {

constexpr int kMovedMs = 2000;
constexpr int kAttentionMs = 5000;

}  // namespace

TfrmChangeProf::TfrmChangeProf(TCardDialogHost& host, QWidget* parent)
    : TCardDialogFrame(host, card_dialog_looks::ChangeProfile(), parent),
      ui(std::make_unique<Ui::TfrmChangeProf>()),
      numbering_(host.Database()) {
    setObjectName(QStringLiteral("TfrmChangeProf"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    SetContent(content);
    ui->lblErrorProfile->setStyleSheet(QStringLiteral("color: red;"));
    // The longest reason wraps to a second line; the layout alone would leave room for one.
    ui->lblErrorProfile->setMinimumHeight(2 * ui->lblErrorProfile->fontMetrics().lineSpacing());
    ui->lblErrorProfile->hide();
    ui->lblPesentCard->hide();
    connect(ui->cbProfiles1, &QComboBox::activated, this,
            [this] { Guarded([this] { cbProfilesChange(Side::Source); }); });
    connect(ui->cbProfiles2, &QComboBox::activated, this,
            [this] { Guarded([this] { cbProfilesChange(Side::Target); }); });
    connect(ui->btnActivate1, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnActivateClick(Side::Source); }); });
    connect(ui->btnActivate2, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnActivateClick(Side::Target); }); });
}

TfrmChangeProf::~TfrmChangeProf() = default;

QComboBox* TfrmChangeProf::cbProfiles1() const {
    return ui->cbProfiles1;
}

QComboBox* TfrmChangeProf::cbProfiles2() const {
    return ui->cbProfiles2;
}

TSecProfile*& TfrmChangeProf::Used(Side side) {
    return side == Side::Source ? SourceProfile : TargetProfile;
}

QComboBox* TfrmChangeProf::Box(Side side) const {
    return side == Side::Source ? ui->cbProfiles1 : ui->cbProfiles2;
}

QPushButton* TfrmChangeProf::ActivateButton(Side side) const {
    return side == Side::Source ? ui->btnActivate1 : ui->btnActivate2;
}

TSecProfile* TfrmChangeProf::Selected(Side side) const {
    return ProfileList != nullptr ? SelectedProfile(Box(side), *ProfileList) : nullptr;
}

void TfrmChangeProf::ShowUsed(Side side) {
    if (const TSecProfile* used = Used(side)) {
        SelectProfileInCombo(Box(side), used->Id());
    } else {
        Box(side)->setCurrentIndex(-1);
    }
}

// With no profile on its side the button has nothing to activate.
void TfrmChangeProf::EnableActivation(Side side) {
    const TSecProfile* used = Used(side);
    ActivateButton(side)->setEnabled(used != nullptr && !used->Activated);
}

bool TfrmChangeProf::ActivateProfile(TSecProfile* P) {
    return ActivateWithPassword(Host(), this, P);
}

// The callers' selections are taken as they stand, except that a built-in profile below
// Id 2 leaves its side without a profile.
void TfrmChangeProf::FormShow() {
    PauseWorkerIfRunning();
    stopped_ = false;
    for (const Side side : {Side::Source, Side::Target}) {
        TSecProfile* selected = Selected(side);
        Used(side) =
            selected != nullptr && selected->Id() >= kTransportProfileId ? selected : nullptr;
        EnableActivation(side);
    }
    CheckProfiles();
}

void TfrmChangeProf::cbProfilesChange(Side side) {
    TSecProfile* P = Selected(side);
    if (P == nullptr) {
        ShowUsed(side);
        return;
    }
    if (P->Id() < kTransportProfileId) {
        // Refused: the box goes back to the profile the dialog keeps using.
        ShowUsed(side);
        Host().Messages().Show(
            {this,
             QStringLiteral("Профиль ") + P->Caption +
                 (side == Side::Source ? QStringLiteral(" не может быть исходным.")
                                       : QStringLiteral(" не может быть целевым.")),
             QString::fromUtf8(kNoProfileTitle), QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    Used(side) = P;
    EnableActivation(side);
    CheckProfiles();
}

void TfrmChangeProf::btnActivateClick(Side side) {
    if (ActivateProfile(Used(side))) {
        EnableActivation(side);
        CheckProfiles();
    }
}

void TfrmChangeProf::CheckProfiles() {
    QString reason;
    if (SourceProfile == nullptr || TargetProfile == nullptr) {
        reason =
            QStringLiteral("Не назначен как минимум один профиль для перепрограммирования карты.");
    } else if (!SourceProfile->Activated || !TargetProfile->Activated) {
        reason =
            QStringLiteral("Для перепрограммирования карты оба профиля должны бфть активированы.");
    } else if (SourceProfile->Id() == TargetProfile->Id()) {
        reason = QStringLiteral("Исходный и целевой профили безопасности должны быть разными.");
    }
    if (reason.isEmpty()) {
        if (!ArmForPair() || stopped_) {
            return;
        }
        StartSearching();
        ui->lblPesentCard->show();
        ui->lblErrorProfile->setText(QStringLiteral("ERROR"));
        ui->lblErrorProfile->hide();
        return;
    }
    ui->lblErrorProfile->setText(reason);
    ui->lblErrorProfile->show();
    PauseWorkerIfRunning();
    numbering_.Release();
    StopSearching();
    ui->lblPesentCard->hide();
}

// A card moved for the pair in force finishes and is registered for it before the pair
// changes: pausing waits for it and hands its outcome here.
bool TfrmChangeProf::ArmForPair() {
    const std::shared_ptr<const TCardJob> job = Worker().Job();
    const bool samePair = Armed() && job && job->SourceProfile && job->TargetProfile &&
                          job->SourceProfile->Id() == SourceProfile->Id() &&
                          job->TargetProfile->Id() == TargetProfile->Id();
    if (samePair) {
        return true;
    }
    PauseWorkerIfRunning();
    if (stopped_) {
        return true;
    }
    // A card known by its serial carries no number to take along: it gets one from the
    // register, claimed before the card is written.
    if (SourceProfile->UseOrigCardId == 0) {
        numbering_.Release();
    } else if (const TNumberingStep claimed = numbering_.Claim(); !claimed.Next) {
        StopForNumber(QString(), claimed.Failure);
        return false;
    }
    ArmWorker({.Operation = opChangeProfile,
               .SourceProfile = ProfileCopy(SourceProfile),
               .TargetProfile = ProfileCopy(TargetProfile),
               .CardNumber = numbering_.Held().value_or(0),
               .MasterFlag = 0,
               .Profiles = {},
               .OnlySerial = std::nullopt});
    return true;
}

void TfrmChangeProf::StopForNumber(const QString& before, const QString& failure) {
    ui->lblPesentCard->hide();
    TCardDialogFrame::StopForNumber(before, failure, [this] { CheckProfiles(); });
}

// The card under way is registered first; the number no card got is given back.
void TfrmChangeProf::FormHide() {
    PauseWorkerIfRunning();
    numbering_.Release();
}

// The register follows the card: the target it was moved to, the number it carries now.
void TfrmChangeProf::CardProcessed(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const TSecProfile& source = *card.Job->SourceProfile;
    const TSecProfile& target = *card.Job->TargetProfile;
    const bool tookNumber = source.UseOrigCardId != 0;
    const TNumberingStep step = numbering_.RegisterMoved(
        {.SourceProfileId = source.Id(),
         .TargetProfileId = target.Id(),
         .Serial = card.CardSerial,
         .CardNumber = target.UseOrigCardId != 0 ? 0 : card.CardNumber,
         .Claimed = tookNumber ? std::optional(card.CardNumber) : std::nullopt,
         .SourceSector = source.Sector,
         .TargetSector = target.Sector,
         .SourceNumberCleared = source.Sector > 0,
         .TargetNumber = target.Sector > 0 ? std::optional(card.CardNumber) : std::nullopt},
        tookNumber, JournalEntry(card, MovedText()));
    if (!step.Done) {
        StopAfterRegisterFailure(
            card,
            QStringLiteral("Внимание! Карта перепрограммирована, но ее запись в БД не "
                           "обновлена.") +
                CardWorkStoppedText(step),
            step);
        return;
    }
    if (tookNumber && !step.Next) {
        StopForNumber(MovedText(), step.Failure);
        return;
    }
    Acknowledge(tookNumber ? step.Next : std::nullopt);
    ShowMsg(false, MovedText(), kMovedMs);
}

// A move cut off after the target trailer may have left the card with both profiles; its
// register entry stays under the old one, and the number it may carry in the new sector stays
// claimed for it, so the operator hears of it at every start until the card is seen to.
void TfrmChangeProf::CardProcessError(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const TSecProfile& target = *card.Job->TargetProfile;
    // A card taken away while it was proven is a move cut off like any other.
    QString text;
    int displayMs = kCardWriteErrorMs;
    if (card.Writes.ReadBack && !card.Writes.ReadBack->CardLeft) {
        text = CardNotVerifiedText(*card.Writes.ReadBack,
                                   QStringLiteral("В БД карта осталась под старым профилем."));
        displayMs = kCardNotVerifiedMs;
    } else if (card.Writes.TargetTrailer) {
        text = QStringLiteral(
            "Внимание! Смена профиля карты не завершена: новый профиль "
            "записан, а старый, возможно, не удален. В БД карта осталась под "
            "старым профилем; проверьте карту.");
        displayMs = kAttentionMs;
    } else {
        text = CardWriteErrorText();
    }
    const bool tookNumber =
        numbering_.Holds(card.CardNumber) && card.Job->SourceProfile->UseOrigCardId != 0;
    if (card.Writes.TargetTrailer && target.Sector > 0) {
        // The number block before it took: the target sector holds the number.
        (void)numbering_.Carries(card.CardNumber, card.CardSerial, target.Sector, false);
    } else if (card.Writes.NumberBlock && tookNumber) {
        if (const TNumberingStep step =
                numbering_.MayCarry(card.CardNumber, card.CardSerial, target.Sector, false);
            !step.Done) {
            StopAfterRegisterFailure(
                card, CardNotRegisteredText(card.CardSerial, card.CardNumber, step), step);
            return;
        }
    }
    if (tookNumber) {
        const TNumberingStep claimed = numbering_.Claim();
        if (!claimed.Next) {
            JournalOutcome(JournalEntry(card, text));
            StopForNumber(text, claimed.Failure);
            return;
        }
        Acknowledge(claimed.Next);
    } else {
        Acknowledge();
    }
    JournalOutcome(JournalEntry(card, text));
    ShowMsg(true, text, displayMs);
}

QString TfrmChangeProf::MovedText() {
    return QStringLiteral("Карта успешно перепрограммирована.");
}

// The number the card carries under the target; a target known by serials gives it none.
TJournalEntry TfrmChangeProf::JournalEntry(const TCardOutcome& card, const QString& result) {
    TJournalEntry entry = JournalEntryOf(TJournalOperation::Move, card, result);
    if (card.Job->TargetProfile->UseOrigCardId != 0) {
        entry.CardNumber.reset();
    }
    return entry;
}

void TfrmChangeProf::StopAfterRegisterFailure(const TCardOutcome& card, const QString& text,
                                              const TNumberingStep& step) {
    JournalOutcome(JournalEntry(card, text));
    stopped_ = true;
    ui->lblPesentCard->hide();
    TCardDialogFrame::StopAfterRegisterFailure(text, step, [this] {
        stopped_ = false;
        CheckProfiles();
    });
}

}  // namespace vantel
