#include "dialogs/card_erase_dialog.h"

#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_journal_entry.h"
#include "dialogs/card_texts.h"
#include "store/profile_database.h"
#include "store/sec_profile.h"
#include "ui/read_only_field.h"
#include "ui_card_erase_dialog.h"

namespace vantel {

namespace {

constexpr int kErasedMs = 2000;
constexpr int kAttentionMs = 5000;

}  // namespace

TfrmCardErase::TfrmCardErase(TCardDialogHost& host, QWidget* parent)
    : TCardDialogFrame(host, card_dialog_looks::Erase(), parent),
      ui(std::make_unique<Ui::TfrmCardErase>()) {
    setObjectName(QStringLiteral("TfrmCardErase"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    SetContent(content);
    ShowAsReadOnly(ui->edtProfileName);
}

TfrmCardErase::~TfrmCardErase() = default;

void TfrmCardErase::FormShow() {
    ui->edtProfileName->setText(Profile != nullptr ? Profile->Caption : QString());
    ArmWorker({.Operation = opErase,
               .SourceProfile = ProfileCopy(Profile),
               .TargetProfile = std::nullopt,
               .CardNumber = 0,
               .MasterFlag = 0,
               .Profiles = {},
               .OnlySerial = std::nullopt});
}

// Removed by the serial the message carries (the card this very outcome is about), and only
// under the erased profile: the card's other credentials keep their rows. A register that
// cannot take the removal stops the dialog: the card no longer carries what it lists.
void TfrmCardErase::CardProcessed(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const TSecProfile& profile = *card.Job->SourceProfile;
    const QString erased = QStringLiteral("Карта успешно очищена и удалена из БД.");
    if (Host().Database().Cards().RegisterErasedCard(
            card.CardSerial, profile.Id(), profile.Sector, profile.UseOrigCardId == 0,
            JournalEntryOf(TJournalOperation::Erase, card, erased))) {
        Acknowledge();
        ShowMsg(false, erased, kErasedMs);
    } else {
        PauseWorkerIfRunning();
        StopSearching();
        const QString text =
            QStringLiteral("Внимание! Карта очищена, но ее запись не удалена из БД.") +
            CardWorkStoppedText();
        Journal(card, text);
        ShowMsg(true, text, kRegisterFailureMs);
    }
}

// The card's row stays until the card proves to be erased.
void TfrmCardErase::CardProcessError(const TCardMessageEvent& message) {
    Acknowledge();
    if (const auto& fault = message.Outcome().Writes.ReadBack) {
        const QString text =
            CardNotVerifiedText(*fault, QStringLiteral("Запись карты в БД не удалена."));
        Journal(message.Outcome(), text);
        ShowMsg(true, text, kCardNotVerifiedMs);
        return;
    }
    const QString text = QStringLiteral(
        "Внимание! При попытке очистки карты произошла ошибка, возможно карта "
        "не подготовлена для работы с данным профилем или произошла "
        "непредвиденная ошибка.");
    Journal(message.Outcome(), text);
    ShowMsg(true, text, kAttentionMs);
}

void TfrmCardErase::Journal(const TCardOutcome& card, const QString& result) {
    JournalOutcome(JournalEntryOf(TJournalOperation::Erase, card, result));
}

}  // namespace vantel
