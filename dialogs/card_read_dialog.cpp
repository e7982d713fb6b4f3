#include "dialogs/card_read_dialog.h"

#include "card/card_layout.h"
#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_journal_entry.h"
#include "store/profile_database.h"
#include "ui/hex_field.h"

#include <algorithm>

namespace vantel {

namespace {

constexpr int kReadMs = 3000;
constexpr int kReadErrorMs = 2000;

// Both values as numbers stored least significant byte first, shown most significant first.
QString ReadText(const ProtectedReadResult& read) {
    QString text = QStringLiteral("Карта прочитана:\r\nЗащищенный  номер    = 0x");
    for (int i = 3; i >= 0; --i) {
        text += UpperHex(read.ProtectedNumber[i], 2);
    }
    text += QStringLiteral("\r\nСобственный ID карты = 0x");
    const auto length = static_cast<int>(std::min<std::size_t>(read.UidLength, read.Uid.size()));
    for (int i = length - 1; i >= 0; --i) {
        text += UpperHex(read.Uid[i], 2);
    }
    return text;
}

}  // namespace

TfrmCardRead::TfrmCardRead(TCardDialogHost& host, QWidget* parent)
    : TCardDialogFrame(host, card_dialog_looks::CardRead(), parent) {
    setObjectName(QStringLiteral("TfrmCardRead"));
}

void TfrmCardRead::FormShow() {
    ArmWorker({.Operation = opReadProtected,
               .SourceProfile = ProfileCopy(Profile),
               .TargetProfile = std::nullopt,
               .CardNumber = 0,
               .MasterFlag = 0,
               .Profiles = {},
               .OnlySerial = std::nullopt});
}

void TfrmCardRead::FormClose() {
    PauseWorkerIfRunning();
}

// Shown from the message's own copy of the result: the worker's record is not this thread's
// to read once the worker has moved on.
void TfrmCardRead::CardProcessed(const TCardMessageEvent& message) {
    const std::optional<ProtectedReadResult>& read = message.Outcome().ProtectedRead;
    if (!read) {
        ShowReadError(message);
        return;
    }
    const QString text = ReadText(*read);
    // The card is known by the UID it was read with; its number is the one read.
    TJournalEntry entry = JournalEntryOf(TJournalOperation::TestRead, message.Outcome(), text);
    TReaderLibrary::Uid uid{};
    const auto length = std::min<std::size_t>(read->UidLength, uid.size());
    std::copy_n(read->Uid.begin(), length, uid.begin());
    entry.Serial = CardSerialFromUid(uid, static_cast<std::uint8_t>(length));
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) {
        number = (number << 8) | read->ProtectedNumber[static_cast<std::size_t>(i)];
    }
    entry.CardNumber = number;
    JournalOutcome(entry);
    ShowMsg(false, text, kReadMs);
}

void TfrmCardRead::CardProcessError(const TCardMessageEvent& message) {
    ShowReadError(message);
}

void TfrmCardRead::CardReadError(const TCardMessageEvent& message) {
    ShowReadError(message);
}

void TfrmCardRead::ShowReadError(const TCardMessageEvent& message) {
    const QString text = QStringLiteral("Ошибка чтения тестовой карты.");
    JournalOutcome(
        JournalEntryOf(TJournalOperation::TestRead, message.Outcome(), text));
    ShowMsg(true, text, kReadErrorMs);
}

}  // namespace vantel
