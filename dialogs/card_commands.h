#pragma once

#include <cstdint>

namespace vantel {

class TCardDialogHost;
class TfrmCard;
class TfrmCardRead;
class TfrmCardCheck;
class TfrmCardErase;
class TfrmChangeProf;
class TfrmMasterCard;
class TfrmReaderActivate;
class TSecProfile;
class TSecProfileList;

// The main window's card commands: each runs its checks in order and, when all pass, hands
// the current profile to its dialog and shows it modally.

// "Создать новую карту".
void actCardNewExecute(TCardDialogHost& host, TfrmCard& dialog);

// "Создать мастер-карту профиля": the selector offers every profile, the current one chosen,
// and the operator picks the target there.
void actMasterCardExecute(TCardDialogHost& host, TfrmMasterCard& dialog);

// Shows the master card dialog modally for source, its selector offering every profile with
// targetId chosen; the operator may pick another target only when targetChoosable.
void ShowMasterCardDialog(TfrmMasterCard& dialog, const TSecProfileList& profiles,
                          TSecProfile* source, std::int32_t targetId, bool targetChoosable);

// "Активировать считыватель": the one card command that tells of a refused password.
void actPrepareReaderExecute(TCardDialogHost& host, TfrmReaderActivate& dialog);

// "Читать защищенный номер": any profile, the built-in ones too, without its password.
void actCardReadExecute(TCardDialogHost& host, TfrmCardRead& dialog);
// Checks the card presented against the register; only a reader is needed.
void actCardCheckExecute(TCardDialogHost& host, TfrmCardCheck& dialog);
// "Очистить карту".
void actCardEraseExecute(TCardDialogHost& host, TfrmCardErase& dialog);

// "Сменить профиль карты": both selectors offer every profile, the current one chosen in
// each, and the operator picks the card's old and new profile there.
void actChangeProfileExecute(TCardDialogHost& host, TfrmChangeProf& dialog);

}  // namespace vantel
