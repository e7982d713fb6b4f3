#include "dialogs/new_card_dialog.h"

#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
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
      ui(std::make_unique<Ui::TfrmCard>()) {
    setObjectName(QStringLiteral("TfrmCard"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    SetContent(content);
    // Pasted text is filtered as typed text is, so the field only ever holds hex digits.
    SetUpHexField(ui->edtCardNum, kNumberLayout, this);
    connect(ui->cbCustomNum, &QCheckBox::toggled, this, [this] { cbCustomNumClick(); });
    // Every change, also the program's own; the mask already keeps out what is not hex.
    connect(ui->edtCardNum, &QLineEdit::textChanged, this, [this] { edtCardNumChange(); });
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
    CardNumber = Host().Database().NextCardNumber();
    ShowNumber(CardNumber);
    cbCustomNumClick();
    StartSearching();
    WriteRequest({.SourceProfile = Profile,
                  .Operation = opWriteCard,
                  .CardNumber = CardNumber,
                  .SetsCardNumber = true,
                  .MasterFlag = 0});
    const bool numbered = Profile == nullptr || Profile->UseOrigCardId == 0;
    ui->lblCardNumber->setVisible(numbered);
    ui->edtCardNum->setVisible(numbered);
    ui->cbCustomNum->setVisible(numbered);
    ResumeWorkerIfPaused();
}

void TfrmCard::FormHide() {
    PauseWorkerIfRunning();
    Worker().Operation = 0;
}

void TfrmCard::cbCustomNumClick() {
    ShowAsReadOnly(ui->edtCardNum, !ui->cbCustomNum->isChecked());
}

void TfrmCard::edtCardNumChange() {
    if (!ui->cbCustomNum->isChecked() || Profile == nullptr || Profile->UseOrigCardId != 0) {
        return;
    }
    if (const auto number = ReadNumberField()) {
        Worker().CardNumber = *number;
    } else {
        Host().Messages().ShowPlain(QStringLiteral("ERROR Number Conversion !!!"), this);
    }
}

void TfrmCard::CardProcessed(const TCardMessageEvent& message) {
    RegisterCard(message);
    ShowMsg(false, CardInitialisedText(), kCardInitialisedMs);
}

void TfrmCard::CardProcessError(const TCardMessageEvent&) {
    ShowMsg(true, CardWriteErrorText(), kCardWriteErrorMs);
}

// The register gets what the worker wrote on this card, as the message carries it: the
// field may have changed, and the worker may have moved on, since the card was written.
void TfrmCard::RegisterCard(const TCardMessageEvent& message) {
    const TCardOutcome& card = message.Outcome();
    const bool bySerial = Profile->UseOrigCardId != 0;
    const std::int64_t written = bySerial ? 0 : card.CardNumber;
    Host().Database().InsertCard(Profile->Id(), 0, card.CardSerial, written);

    if (!ui->cbCustomNum->isChecked()) {
        CardNumber = Host().Database().NextCardNumber();
        ShowNumber(CardNumber);
    } else {
        CardNumber = bySerial ? 0 : ReadNumberField().value_or(card.CardNumber);
    }
    // A dialog closed since then no longer tells the worker anything.
    if (ArmsWorker()) {
        Worker().CardNumber = CardNumber;
    }
}

}  // namespace vantel
