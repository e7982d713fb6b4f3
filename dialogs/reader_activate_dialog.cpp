#include "dialogs/reader_activate_dialog.h"

#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_journal_entry.h"
#include "store/profile_database.h"
#include "store/sec_profile.h"
#include "ui/read_only_field.h"
#include "ui_reader_activate_dialog.h"

#include <QCloseEvent>

namespace vantel {

namespace {

constexpr int kOutcomeMs = 3000;

}  // namespace

TfrmReaderActivate::TfrmReaderActivate(TCardDialogHost& host, QWidget* parent)
    : TCardDialogFrame(host, card_dialog_looks::ReaderActivate(), parent),
      ui(std::make_unique<Ui::TfrmReaderActivate>()) {
    setObjectName(QStringLiteral("TfrmReaderActivate"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    SetContent(content);
    ShowAsReadOnly(ui->edtProfileName);
}

TfrmReaderActivate::~TfrmReaderActivate() = default;

QLineEdit* TfrmReaderActivate::edtProfileName() const {
    return ui->edtProfileName;
}

void TfrmReaderActivate::FormShow() {
    ui->edtProfileName->setText(Profile != nullptr ? Profile->Caption : QString());
    HideMsg();
    ArmWorker({.Operation = opActivateReader,
               .SourceProfile = ProfileCopy(Profile),
               .TargetProfile = std::nullopt,
               .CardNumber = 0,
               .MasterFlag = 0,
               .Profiles = {},
               .OnlySerial = std::nullopt});
}

void TfrmReaderActivate::FormHide() {
    HideMsg();
    PauseWorkerIfRunning();
}

void TfrmReaderActivate::FormClose() {
    PauseWorkerIfRunning();
}

void TfrmReaderActivate::CardProcessed(const TCardMessageEvent& message) {
    ShowOutcome(message, false,
                QStringLiteral("Считыватель запрограммирован для работы с заданным профилем"));
}

void TfrmReaderActivate::CardWriteError(const TCardMessageEvent& message) {
    ShowOutcome(message, true, QStringLiteral("Ошибка записи профиля в настольный считыватель"));
}

// The worker repeats the attempt on every pass until it is paused, so further outcomes may
// follow the first; each restarts the time. The reader, not a card, was written: the journal
// names no card.
void TfrmReaderActivate::ShowOutcome(const TCardMessageEvent& message, bool IsAttention,
                                     const QString& Text) {
    TJournalEntry entry =
        JournalEntryOf(TJournalOperation::ReaderActivate, message.Outcome(), Text);
    entry.Serial.reset();
    entry.CardNumber.reset();
    JournalOutcome(entry);
    ShowMsg(IsAttention, Text, kOutcomeMs);
    if (Armed()) {
        PauseWorkerIfRunning();
    }
}

// The dialog closes itself once the outcome's time has run out; a close asked for before
// (the window system's, Alt+F4) is refused.
void TfrmReaderActivate::closeEvent(QCloseEvent* event) {
    if (MsgShown() || !Worker().Paused()) {
        event->ignore();
        return;
    }
    TCardDialogFrame::closeEvent(event);
}

}  // namespace vantel
