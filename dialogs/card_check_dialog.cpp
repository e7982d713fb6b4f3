#include "dialogs/card_check_dialog.h"

#include "card/card_message.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_journal_entry.h"
#include "dialogs/card_texts.h"
#include "dialogs/profile_activation.h"
#include "store/card_search.h"
#include "store/profile_database.h"
#include "store/sec_profile_list.h"
#include "store/store_error.h"
#include "ui/message_service.h"

#include <QLayoutItem>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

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

// The rows of other cards that hold the numbers the card carries, found as the cards page
// finds a number. Throws StoreError.
std::vector<TNumberHolder> HoldersOfNumbers(TProfileDatabase& db, const TCardFindings& card) {
    std::set<std::uint32_t> numbers;
    for (const TSectorFinding& f : card.Sectors) {
        if (f.Number &&
            (f.What == TSectorFinding::Kind::Profile || f.What == TSectorFinding::Kind::Master)) {
            numbers.insert(static_cast<std::uint32_t>(*f.Number));
        }
    }
    std::vector<TNumberHolder> holders;
    for (const std::uint32_t number : numbers) {
        const CardIds ids = FindCards(
            db, {.text = QStringLiteral("0x%1").arg(number, 0, 16), .from = {}, .to = {}});
        for (const CardLine& line : ReadCardLines(db, ids)) {
            if (!line.gone && line.number == number && line.serial != card.Serial) {
                holders.push_back({.CardNumber = number, .Serial = line.serial});
            }
        }
    }
    return holders;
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
    // A repair's card handed over while the dialog closes: nothing is checked behind it.
    if (!isVisible()) {
        return;
    }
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
    const QString checked = QStringLiteral("Карта проверена.");
    QString found;
    if (review_) {
        found = review_->Disagreements.isEmpty()
                    ? QStringLiteral(" Карта и БД согласуются.")
                    : QStringLiteral(" Расхождения: ") +
                          review_->Disagreements.join(QStringLiteral(" "));
    }
    JournalOutcome(
        JournalEntryOf(TJournalOperation::CardCheck, message.Outcome(), checked + found));
    ShowMsg(false, checked, kCheckedMs);
}

void TfrmCardCheck::CardProcessError(const TCardMessageEvent& message) {
    Acknowledge();
    const TCardOutcome& card = message.Outcome();
    if (cardRepair_) {
        const TCardRepair repair = *cardRepair_;
        ArmCheck();
        const QString text =
            card.Writes.ReadBack
                ? CardNotVerifiedText(*card.Writes.ReadBack, QStringLiteral("БД не изменена."))
                : CardWriteErrorText();
        JournalOutcome(
            RepairEntry(repair, card.CardSerial, repair.Text + QStringLiteral(": ") + text));
        ShowMsg(true, text, kCardNotVerifiedMs);
        return;
    }
    const QString text = QStringLiteral(
        "Внимание! Карта убрана со считывателя до конца проверки. Поднесите ее снова.");
    JournalOutcome(JournalEntryOf(TJournalOperation::CardCheck, card, text));
    ShowMsg(true, text, kAttentionMs);
}

// A repair names the profiles it touches and the number it is about.
TJournalEntry TfrmCardCheck::RepairEntry(const TCardRepair& repair, std::int64_t serial,
                                         const QString& result) {
    TJournalEntry entry;
    entry.Operation = TJournalOperation::CheckRepair;
    entry.Source = JournalProfileOf(Host().Profiles(), repair.ProfileId);
    entry.Target = JournalProfileOf(Host().Profiles(), repair.TargetProfileId);
    entry.Serial = serial;
    if (repair.CardNumber != 0) {
        entry.CardNumber = repair.CardNumber & 0xFFFFFFFF;
    }
    entry.Result = result.simplified();
    return entry;
}

QString TfrmCardCheck::RepairedText(const TCardRepair& repair) {
    return QStringLiteral("Исправлено: ") + repair.Text + QLatin1Char('.');
}

// The register is read afresh each time, so a repair shows at once.
void TfrmCardCheck::ShowReview() {
    while (QLayoutItem* item = repairs_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    review_.reset();
    if (!card_) {
        return;
    }
    std::vector<TRegisteredCard> rows;
    std::vector<TCardClaim> claims;
    std::vector<TNumberHolder> holders;
    try {
        rows = Host().Database().Cards().CardsOfSerial(card_->Serial);
        claims = Host().Database().Cards().CardClaims();
        holders = HoldersOfNumbers(Host().Database(), *card_);
    } catch (const StoreError& e) {
        Host().Messages().ShowFailure(e);
        return;
    }
    review_ = ReviewCard(*card_, rows, profiles_, claims, holders);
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

// No card is taken while the operator answers the passwords. The pause hands over a card
// checked meanwhile and shows its review; the repair is then made only if it is still offered
// for the card it was chosen for.
void TfrmCardCheck::Repair(const TCardRepair& offered) {
    const TCardRepair repair = offered;  // its button goes with the review it was offered in
    const std::int64_t serial = card_->Serial;
    PauseWorkerIfRunning();
    if (!StillOffered(repair, serial)) {
        ResumeWorkerIfPaused();
        return;
    }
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
        ShowMsg(false, RepairedText(repair), kCheckedMs);
    }
    ResumeWorkerIfPaused();
}

bool TfrmCardCheck::StillOffered(const TCardRepair& repair, std::int64_t serial) {
    if (card_ && card_->Serial == serial && review_ &&
        std::find(review_->Repairs.begin(), review_->Repairs.end(), repair) !=
            review_->Repairs.end()) {
        return true;
    }
    const QString text =
        card_ && card_->Serial != serial
            ? QStringLiteral(
                  "Внимание! Исправление не выполнено: тем временем проверена другая карта "
                  "(серийный номер %1). Показан результат ее проверки.")
                  .arg(HexCardText(static_cast<std::uint64_t>(card_->Serial)))
            : QStringLiteral(
                  "Внимание! Исправление не выполнено: карта тем временем проверена снова. "
                  "Выберите исправление по результату новой проверки.");
    ShowMsg(true, text, kAttentionMs);
    return false;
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
    const TJournalEntry repaired = RepairEntry(repair, card.CardSerial, RepairedText(repair));
    bool registered = true;
    if (repair.What == TCardRepair::Kind::FinishMove) {
        registered = Host()
                         .Database()
                         .Cards()
                         .RegisterMovedCard(MovedCard(repair, card.CardSerial), false, repaired)
                         .Committed;
    } else {
        JournalOutcome(repaired);
    }
    Acknowledge();
    ArmCheck();
    if (!registered) {
        const QString text = QStringLiteral(
            "Внимание! Карта исправлена, но запись в БД не перенесена. Проверьте карту снова.");
        JournalOutcome(RepairEntry(repair, card.CardSerial, text));
        ShowMsg(true, text, kCardNotVerifiedMs);
        return;
    }
    findings_->setPlainText(RepairedText(repair) +
                            QStringLiteral("\nПоднесите карту снова, чтобы проверить ее."));
    ShowMsg(false, RepairedText(repair), kCheckedMs);
}

bool TfrmCardCheck::ApplyRepair(const TCardRepair& repair) {
    TProfileDatabase& db = Host().Database();
    const std::int64_t serial = card_->Serial;
    const TJournalEntry repaired = RepairEntry(repair, serial, RepairedText(repair));
    bool written = false;
    switch (repair.What) {
        case TCardRepair::Kind::AddRow:
            written = db.Cards()
                          .RegisterWrittenCard({.ProfileId = repair.ProfileId,
                                                .Master = repair.Master,
                                                .Serial = serial,
                                                .CardNumber = repair.CardNumber,
                                                .Sector = repair.Sector,
                                                .NumberWritten = repair.NumberInSector},
                                               std::nullopt, false, repaired)
                          .Committed;
            if (!written) {
                Host().Messages().ShowPlain(CardRegisterFailureText());
            }
            break;
        case TCardRepair::Kind::RemoveStaleRow:
            written = db.Cards()
                          .RemoveCardRow(serial, repair.ProfileId, repair.Master, repair.CardNumber,
                                         repaired)
                          .Done();
            break;
        case TCardRepair::Kind::RemoveRow:
            written = db.Cards()
                          .RegisterErasedCard(serial, repair.ProfileId, repair.Sector,
                                              repair.NumberInSector, repaired)
                          .Done();
            break;
        case TCardRepair::Kind::MoveRow:
            written =
                db.Cards().RegisterMovedCard(MovedCard(repair, serial), false, repaired).Committed;
            break;
        case TCardRepair::Kind::ReleaseClaim:
            written = db.Cards()
                          .ReleaseClaimOfCard(repair.CardNumber, serial, repair.Sector, repaired)
                          .Done();
            break;
        case TCardRepair::Kind::Rewrite:
        case TCardRepair::Kind::FinishMove:
            break;  // written on the card first
    }
    if (!written) {
        const QString text = QStringLiteral("Внимание! БД не исправлена: запись в БД не удалась.");
        JournalOutcome(RepairEntry(repair, serial, repair.Text + QStringLiteral(": ") + text));
        ShowMsg(true, text, kAttentionMs);
    }
    return written;
}

}  // namespace vantel
