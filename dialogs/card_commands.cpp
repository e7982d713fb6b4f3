#include "dialogs/card_commands.h"

#include "dialogs/card_check_dialog.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_erase_dialog.h"
#include "dialogs/card_read_dialog.h"
#include "dialogs/change_profile_dialog.h"
#include "dialogs/command_checks.h"
#include "dialogs/master_card_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "dialogs/profile_activation.h"
#include "dialogs/reader_activate_dialog.h"
#include "store/sec_profile.h"
#include "ui/profile_combo.h"

#include <QComboBox>

namespace vantel {

namespace {

TRefusal ProfileError(const char* text) {
    return TRefusal::Box(QString::fromUtf8(text), QStringLiteral("Ошибка профиля"));
}

TRefusal NoProfile(const char* text) {
    return TRefusal::Box(QString::fromUtf8(text), QString::fromUtf8(kNoProfileTitle));
}

const char* const kNoCurrentProfile =
    "Не выбран профиль безопасности или произошла внутренняя ошибка.";
const char* const kNoCardChange =
    "Для данного профиля создание, очистка или изменение карты невозможно.";

}  // namespace

void actCardNewExecute(TCardDialogHost& host, TfrmCard& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(host,
                      {Check::Reader(), Check::NotBuiltIn(ProfileError(kNoCardChange)),
                       Check::Found(TRefusal::Plain(InternalErrorText())), Check::Activated()})) {
        return;
    }
    dialog.Profile = host.Current();
    dialog.exec();
}

void actMasterCardExecute(TCardDialogHost& host, TfrmMasterCard& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(host, {Check::Reader(),
                             Check::NotBuiltIn(ProfileError(
                                 "Для данного профиля создание мастер-карты невозможно.")),
                             Check::Found(NoProfile(kNoProfileText)), Check::Activated()})) {
        return;
    }
    TSecProfile* current = host.Current();
    ShowMasterCardDialog(dialog, host.Profiles(), current, current->Id(), true);
}

void ShowMasterCardDialog(TfrmMasterCard& dialog, const TSecProfileList& profiles,
                          TSecProfile* source, std::int32_t targetId, bool targetChoosable) {
    FillProfileCombo(profiles, dialog.cbProfiles());
    dialog.Profile = source;
    SelectProfileInCombo(dialog.cbProfiles(), targetId);
    dialog.cbProfiles()->setEnabled(targetChoosable);
    dialog.exec();
}

void actPrepareReaderExecute(TCardDialogHost& host, TfrmReaderActivate& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(
            host, {Check::Reader(),
                   Check::ListAtLeast(1, NoProfile("Нет профиля безопасности для активирования")),
                   Check::Found(NoProfile(kNoCurrentProfile)),
                   Check::NotBuiltIn(
                       ProfileError("Для данного профиля активирование считывателя невозможно.")),
                   Check::Activated(ProfileError(
                       "Профиль не активирован, активация считывателя невозможна."))})) {
        return;
    }
    dialog.Profile = host.Current();
    dialog.exec();
}

void actCardEraseExecute(TCardDialogHost& host, TfrmCardErase& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(
            host, {Check::Reader(),
                   Check::ListAtLeast(1, NoProfile("Нет профиля безопасности для очистки карт")),
                   Check::Found(NoProfile(kNoCurrentProfile)),
                   Check::NotBuiltIn(ProfileError(kNoCardChange)), Check::Activated()})) {
        return;
    }
    dialog.Profile = host.Current();
    dialog.exec();
}

void actCardReadExecute(TCardDialogHost& host, TfrmCardRead& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(
            host, {Check::Reader(),
                   Check::ListAtLeast(1, NoProfile("Нет профиля безопасности для работы с картой")),
                   Check::Found(NoProfile(kNoCurrentProfile))})) {
        return;
    }
    dialog.Profile = host.Current();
    dialog.exec();
}

// Looking needs no profile and no password; a repair asks for those it touches.
void actCardCheckExecute(TCardDialogHost& host, TfrmCardCheck& dialog) {
    if (!PassesChecks(host, {TCommandCheck::Reader()})) {
        return;
    }
    dialog.exec();
}

// No Id check here: the dialog itself keeps the built-in profiles out.
void actChangeProfileExecute(TCardDialogHost& host, TfrmChangeProf& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(
            host, {Check::Reader(),
                   Check::ListAtLeast(
                       3, NoProfile("Нет профилей безопасности для перепрограммирования карты")),
                   Check::Found(NoProfile(kNoProfileText)), Check::Activated()})) {
        return;
    }
    const std::int32_t current = host.Current()->Id();
    for (QComboBox* box : {dialog.cbProfiles1(), dialog.cbProfiles2()}) {
        FillProfileCombo(host.Profiles(), box);
        SelectProfileInCombo(box, current);
    }
    dialog.exec();
}

}  // namespace vantel
