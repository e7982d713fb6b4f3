#include "dialogs/card_read_dialog.h"

#include "card/card_message.h"
#include "card/card_worker.h"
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
        ShowReadError();
        return;
    }
    ShowMsg(false, ReadText(*read), kReadMs);
}

void TfrmCardRead::CardProcessError(const TCardMessageEvent&) {
    ShowReadError();
}

void TfrmCardRead::CardReadError(const TCardMessageEvent&) {
    ShowReadError();
}

void TfrmCardRead::ShowReadError() {
    ShowMsg(true, QStringLiteral("Ошибка чтения тестовой карты."), kReadErrorMs);
}

}  // namespace vantel
