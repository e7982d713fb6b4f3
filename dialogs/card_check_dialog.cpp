#include "dialogs/card_check_dialog.h"

#include "card/card_message.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_texts.h"
#include "dialogs/profile_activation.h"
#include "store/profile_database.h"
#include "store/sec_profile_list.h"
#include "store/store_error.h"
#include "ui/message_service.h"

#include <QLayoutItem>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantel {

namespace {

constexpr int kCheckedMs = 3000;
constexpr int kAttentionMs = 5000;

// The row of a card moved from the repair's source profile to its target.
TMovedCard MovedCard(const TCardRepair& repair, std::int64_t serial) {
    return {.SourceProfileId = repair.ProfileId,
            .TargetProfileId = repair.TargetProfileId,
            .Serial = serial,
            .CardNumber = repair.CardNumber,
            .Claimed = std::nullopt,
            .SourceSector = repair.Sector,
            .TargetSector = repair.TargetSector,
            .SourceNumberCleared = repair.NumberInSector,
            .TargetNumber = repair.TargetNumber};
}

}  // namespace

TfrmCardCheck::TfrmCardCheck(TCardDialogHost& host, QWidget* parent)
    : TCardDialogFrame(host, card_dialog_looks::CardCheck(), parent) {
    setObjectName(QStringLiteral("TfrmCardCheck"));
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    findings_ = new QPlainTextEdit(content);
    findings_->setObjectName(QStringLiteral("txtFindings"));
    findings_->setReadOnly(true);
    findings_->setMinimumSize(520, 220);
    findings_->setAccessibleName(QStringLiteral("Результат проверки карты"));
    layout->addWidget(findings_);
    repairs_ = new QVBoxLayout();
    layout->addLayout(repairs_);
    SetContent(content);
}

void TfrmCardCheck::FormShow() {
    profiles_.clear();
    const TSecProfileList& list = Host().Profiles();
    for (int i = 0; i < list.Count(); ++i) {
        const TSecProfile* p = list.ProfileAt(i);
        // The empty profile names no card: its keys are the factory's.
        if (p->Id() == kEmptyProfileId) {
            continue;
        }
        TSecProfile copy = *p;
        copy.Password.clear();
        profiles_.push_back(std::move(copy));
    }
    ArmCheck();
}

void TfrmCardCheck::ArmCheck() {
    card_.reset();
    review_.reset();
    cardRepair_.reset();
    findings_->setPlainText(QStringLiteral("Поднесите карту к считывателю."));
    ShowReview();
    ArmWorker({.Operation = opCheckCard,
               .SourceProfile = std::nullopt,
               .TargetProfile = std::nullopt,
               .CardNumber = 0,
               .MasterFlag = 0,
               .Profiles = profiles_,
               .OnlySerial = std::nullopt});
}

void TfrmCardCheck::CardProcessed(const TCardMessageEvent& message) {
    if (cardRepair_) {
        CardRepaired(message.Outcome());
        return;
    }
    card_ = message.Outcome().Findings;
    Acknowledge();
    ShowReview();
    ShowMsg(false, QStringLiteral("Карта проверена."), kCheckedMs);
}

void TfrmCardCheck::CardProcessError(const TCardMessageEvent& message) {
    Acknowledge();
    if (cardRepair_) {
        const TCardOutcome& card = message.Outcome();
        ArmCheck();
        ShowMsg(true,
                card.Writes.ReadBack
                    ? CardNotVerifiedText(*card.Writes.ReadBack, QStringLiteral("БД не изменена."))
                    : CardWriteErrorText(),
                kCardNotVerifiedMs);
        return;
    }
    ShowMsg(true,
            QStringLiteral("Внимание! Карта убрана со считывателя до конца проверки. Поднесите "
                           "ее снова."),
            kAttentionMs);
}

// The register is read afresh each time, so a repair shows at once.
void TfrmCardCheck::ShowReview() {
    while (QLayoutItem* item = repairs_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!card_) {
        return;
    }
    std::vector<TRegisteredCard> rows;
    std::vector<TCardClaim> claims;
    try {
        rows = Host().Database().CardsOfSerial(card_->Serial);
        claims = Host().Database().CardClaims();
    } catch (const StoreError& e) {
        Host().Messages().ShowError(QString::fromUtf8(e.what()));
        return;
    }
    review_ = ReviewCard(*card_, rows, profiles_, claims);
    findings_->setPlainText(ReviewText(*review_));
    for (const TCardRepair& repair : review_->Repairs) {
        auto* button = new QPushButton(repair.Text, this);
        button->setObjectName(QStringLiteral("btnRepair"));
        button->setAccessibleName(repair.Text);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, repair] { Repair(repair); });
        repairs_->addWidget(button);
    }
}

// No card is taken while the operator answers the passwords.
void TfrmCardCheck::Repair(const TCardRepair& repair) {
    PauseWorkerIfRunning();
    if (WritesCard(repair)) {
        if (AskPasswords(repair)) {
            ArmCardRepair(repair);
        } else {
            ResumeWorkerIfPaused();
        }
        return;
    }
    const bool done = AskPasswords(repair) && ApplyRepair(repair);
    ShowReview();
    if (done) {
        ShowMsg(false, QStringLiteral("Исправлено: ") + repair.Text + QLatin1Char('.'), kCheckedMs);
    }
    ResumeWorkerIfPaused();
}

bool TfrmCardCheck::AskPasswords(const TCardRepair& repair) {
    for (const std::int32_t id : {repair.ProfileId, repair.TargetProfileId}) {
        if (id == 0) {
            continue;
        }
        TSecProfile* profile = Host().Profiles().FindProfileById(id);
        if (profile == nullptr || !ActivateWithPassword(Host(), this, profile)) {
            return false;
        }
    }
    return true;
}

void TfrmCardCheck::ArmCardRepair(const TCardRepair& repair) {
    const TSecProfile* profile = Host().Profiles().FindProfileById(repair.ProfileId);
    const bool rewrite = repair.What == TCardRepair::Kind::Rewrite;
    cardRepair_ = repair;
    ArmWorker({.Operation = rewrite ? opWriteCard : opErase,
               .SourceProfile = ProfileCopy(profile),
               .TargetProfile = std::nullopt,
               .CardNumber = repair.CardNumber,
               .MasterFlag = 0,
               .Profiles = {},
               .OnlySerial = card_->Serial});
    findings_->setPlainText(findings_->toPlainText() + QStringLiteral("\n\n") + repair.Text +
                            QStringLiteral(": поднесите эту карту к считывателю снова."));
    ShowMsg(false, QStringLiteral("Поднесите эту карту снова: исправление будет записано на нее."),
            kCardNotVerifiedMs);
}

// The card proved what was written; a finished move now moves its row.
void TfrmCardCheck::CardRepaired(const TCardOutcome& card) {
    const TCardRepair repair = *cardRepair_;
    bool registered = true;
    if (repair.What == TCardRepair::Kind::FinishMove) {
        registered = Host()
                         .Database()
                         .RegisterMovedCard(MovedCard(repair, card.CardSerial), false)
                         .Committed;
    }
    Acknowledge();
    ArmCheck();
    if (!registered) {
        ShowMsg(true,
                QStringLiteral("Внимание! Карта исправлена, но запись в БД не перенесена. "
                               "Проверьте карту снова."),
                kCardNotVerifiedMs);
        return;
    }
    findings_->setPlainText(QStringLiteral("Исправлено: ") + repair.Text +
                            QStringLiteral(".\nПоднесите карту снова, чтобы проверить ее."));
    ShowMsg(false, QStringLiteral("Исправлено: ") + repair.Text + QLatin1Char('.'), kCheckedMs);
}

bool TfrmCardCheck::ApplyRepair(const TCardRepair& repair) {
    TProfileDatabase& db = Host().Database();
    const std::int64_t serial = card_->Serial;
    bool written = false;
    switch (repair.What) {
        case TCardRepair::Kind::AddRow:
            written = db.RegisterWrittenCard({.ProfileId = repair.ProfileId,
                                              .Master = repair.Master,
                                              .Serial = serial,
                                              .CardNumber = repair.CardNumber,
                                              .Sector = repair.Sector,
                                              .NumberWritten = repair.NumberInSector},
                                             std::nullopt, false)
                          .Committed;
            break;
        case TCardRepair::Kind::RemoveRow:
            written = db.RegisterErasedCard(serial, repair.ProfileId, repair.Sector,
                                            repair.NumberInSector);
            break;
        case TCardRepair::Kind::MoveRow:
            written = db.RegisterMovedCard(MovedCard(repair, serial), false).Committed;
            break;
        case TCardRepair::Kind::ReleaseClaim:
            written = db.ReleaseClaimOfCard(repair.CardNumber, serial, repair.Sector);
            break;
        case TCardRepair::Kind::Rewrite:
        case TCardRepair::Kind::FinishMove:
            break;  // written on the card first
    }
    if (!written) {
        ShowMsg(true, QStringLiteral("Внимание! БД не исправлена: запись в БД не удалась."),
                kAttentionMs);
    }
    return written;
}

}  // namespace vantel
