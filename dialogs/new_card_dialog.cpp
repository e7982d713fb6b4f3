#include "dialogs/new_card_dialog.h"

#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_journal_entry.h"
#include "dialogs/card_texts.h"
#include "store/profile_database.h"
#include "store/sec_profile.h"
#include "ui/hex_field.h"
#include "ui/message_service.h"
#include "ui/read_only_field.h"
#include "ui_new_card_dialog.h"

#include <QKeyEvent>

namespace vantel {

namespace {

constexpr int kNumberDigits = 8;
constexpr char16_t kNumberLayout[] = u"hh hh hh hh";

// Eight upper-case hexadecimal digits, leading zeros kept: 4096 is 00001000.
QString NumberDigits(std::int64_t number) {
    return UpperHex(static_cast<std::uint64_t>(number) & 0xFFFFFFFF, kNumberDigits);
}

}  // namespace

TfrmCard::TfrmCard(TCardDialogHost& host, QWidget* parent)
    : TCardDialogFrame(host, card_dialog_looks::NewCard(), parent),
      ui(std::make_unique<Ui::TfrmCard>()),
      numbering_(host.Database()) {
    setObjectName(QStringLiteral("TfrmCard"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    SetContent(content);
    // Pasted text is filtered as typed text is, so the field only ever holds hex digits.
    SetUpHexField(ui->edtCardNum, kNumberLayout, this);
    connect(ui->cbCustomNum, &QCheckBox::toggled, this,
            [this] { Guarded([this] { cbCustomNumClick(); }); });
    // Every change, also the program's own; the mask already keeps out what is not hex.
    connect(ui->edtCardNum, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { edtCardNumChange(); }); });
    cbCustomNumClick();
}

TfrmCard::~TfrmCard() = default;

std::optional<std::int64_t> TfrmCard::ReadNumberField() const {
    if (const auto number = ReadHexField(*ui->edtCardNum, kNumberLayout)) {
        return static_cast<std::int64_t>(*number);
    }
    return std::nullopt;
}

bool TfrmCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->edtCardNum && event->type() == QEvent::KeyPress) {
        return edtCardNumKeyPress(static_cast<QKeyEvent*>(event));
    }
    return TCardDialogFrame::eventFilter(watched, event);
}

bool TfrmCard::edtCardNumKeyPress(QKeyEvent* event) {
    return FilterHexKeyPress(ui->edtCardNum, event);
}

void TfrmCard::ShowNumber(std::int64_t number) {
    ui->edtCardNum->setText(NumberDigits(number));
}

void TfrmCard::FormShow() {
    ui->cbCustomNum->setChecked(false);
    ui->edtCardNum->setReadOnly(true);
    const bool numbered = Profile == nullptr || Profile->UseOrigCardId == 0;
    ui->lblCardNumber->setVisible(numbered);
    ui->edtCardNum->setVisible(numbered);
    ui->cbCustomNum->setVisible(numbered);
    cbCustomNumClick();
    Arm();
}

void TfrmCard::Arm() {
    const bool numbered = Profile == nullptr || Profile->UseOrigCardId == 0;
    if (numbered) {
        // A number from the register is taken there before a card can carry it.
        const TNumberingStep claimed = numbering_.Claim();
        if (!claimed.Next) {
            StopForNumber(QString(), claimed.Failure);
            return;
        }
        CardNumber = *claimed.Next;
        ShowNumber(CardNumber);
    } else {
        CardNumber = 0;  // a card known by its serial carries no number
    }
    StartSearching();
    ArmWorker({.Operation = opWriteCard,
               .SourceProfile = ProfileCopy(Profile),
               .TargetProfile = std::nullopt,
               .CardNumber = CardNumber,
               .MasterFlag = 0,
               .Profiles = {},
               .OnlySerial = std::nullopt});
}

void TfrmCard::StopForNumber(const QString& before, const QString& failure) {
    TCardDialogFrame::StopForNumber(before, failure, [this] { Arm(); });
}

// The card under way is registered first; the number no card got is given back.
void TfrmCard::FormHide() {
    DisarmWorker();
    numbering_.Release();
}

void TfrmCard::cbCustomNumClick() {
    ShowAsReadOnly(ui->edtCardNum, !ui->cbCustomNum->isChecked());
}

void TfrmCard::edtCardNumChange() {
    if (!ui->cbCustomNum->isChecked() || Profile == nullptr || Profile->UseOrigCardId != 0) {
        return;
    }
    if (const auto number = ReadNumberField()) {
        SetCardNumber(*number);
    } else {
        Host().Messages().ShowPlain(QStringLiteral("ERROR Number Conversion !!!"), this);
    }
}

void TfrmCard::CardProcessed(const TCardMessageEvent& message) {
    RegisterCard(message);
}

// A write that may have put the claimed number on the card keeps it claimed for that card;
// the next card gets a fresh number.
void TfrmCard::CardProcessError(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const TCardFailureMessage failure = WrittenCardFailure(card.Writes);
    const bool custom = ui->cbCustomNum->isChecked();
    if (card.Writes.NumberBlock && numbering_.Holds(card.CardNumber)) {
        const TNumberingStep step = numbering_.MayCarry(card.CardNumber, card.CardSerial,
                                                        card.Job->SourceProfile->Sector, true);
        if (!step.Done) {
            const QString text = CardNotRegisteredText(card.CardSerial, card.CardNumber, step);
            Journal(card, text);
            StopAfterRegisterFailure(text, step);
            return;
        }
        if (!custom && !step.Next) {
            Journal(card, failure.Text);
            StopForNumber(failure.Text, step.Failure);
            return;
        }
        if (!custom) {
            CardNumber = *step.Next;
            ShowNumber(CardNumber);
            Acknowledge(CardNumber);
        } else {
            Acknowledge();
        }
    } else {
        Acknowledge();
    }
    Journal(card, failure.Text);
    ShowMsg(true, failure.Text, failure.DisplayMs);
}

// The journal's entry of an outcome of this dialog; a card known by its serial has no number.
TJournalEntry TfrmCard::JournalEntry(const TCardOutcome& card, const QString& result) const {
    TJournalEntry entry = JournalEntryOf(TJournalOperation::NewCard, card, result);
    if (card.Job->SourceProfile->UseOrigCardId != 0) {
        entry.CardNumber.reset();
    }
    return entry;
}

void TfrmCard::Journal(const TCardOutcome& card, const QString& result) {
    JournalOutcome(JournalEntry(card, result));
}

// The register gets what the worker wrote on this card, as the message carries it: the
// field may have changed since the card was written. The success text comes only once the
// row is committed.
void TfrmCard::RegisterCard(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const TSecProfile& profile = *card.Job->SourceProfile;
    const bool bySerial = profile.UseOrigCardId != 0;
    const std::int64_t written = bySerial ? 0 : card.CardNumber;
    const bool followRegister = !bySerial && !ui->cbCustomNum->isChecked();
    const TNumberingStep step =
        numbering_.RegisterWritten({.ProfileId = profile.Id(),
                                    .Master = 0,
                                    .Serial = card.CardSerial,
                                    .CardNumber = written,
                                    .Sector = profile.Sector,
                                    // Cleared for a card known by its serial,
                                    // but in the manufacturer's block 0.
                                    .NumberWritten = !bySerial || profile.Sector > 0},
                                   followRegister, JournalEntry(card, CardInitialisedText()));
    if (!step.Done) {
        ShowRegisterRefusal(step.ProfileGone);
        const QString text = CardNotRegisteredText(
            card.CardSerial, bySerial ? std::nullopt : std::optional(written), step);
        Journal(card, text);
        StopAfterRegisterFailure(text, step);
        return;
    }

    if (followRegister) {
        if (!step.Next) {
            StopForNumber(CardInitialisedText(), step.Failure);
            return;
        }
        CardNumber = *step.Next;
        ShowNumber(CardNumber);
    } else if (bySerial) {
        CardNumber = 0;
    } else {
        CardNumber = ReadNumberField().value_or(card.CardNumber);
    }
    Acknowledge(bySerial ? std::nullopt : std::optional(CardNumber));
    ShowMsg(false, CardInitialisedText(), kCardInitialisedMs);
}

void TfrmCard::StopAfterRegisterFailure(const QString& text, const TNumberingStep& step) {
    TCardDialogFrame::StopAfterRegisterFailure(text, step, [this] { Arm(); });
}

}  // namespace vantel
