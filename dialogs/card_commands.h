#pragma once

namespace vantel {

class TCardDialogHost;
class TfrmCard;
class TfrmMasterCard;

// The main window's card commands: each runs its checks in order and, when all pass, hands
// the current profile to its dialog and shows it modally.

// "Создать новую карту".
void actCardNewExecute(TCardDialogHost& host, TfrmCard& dialog);

// "Создать мастер-карту профиля": the selector offers every profile, the current one chosen,
// and the operator picks the target there.
void actMasterCardExecute(TCardDialogHost& host, TfrmMasterCard& dialog);

}  // namespace vantel
