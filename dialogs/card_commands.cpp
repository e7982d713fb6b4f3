#include "dialogs/card_commands.h"

#include "dialogs/card_dialog_host.h"
#include "dialogs/command_checks.h"
#include "dialogs/master_card_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "store/sec_profile.h"
#include "ui/profile_combo.h"

#include <QComboBox>

namespace vantel {

namespace {

TRefusal ProfileError(const char* text) {
    return TRefusal::Box(QString::fromUtf8(text), QStringLiteral("Ошибка профиля"));
}

}  // namespace

void actCardNewExecute(TCardDialogHost& host, TfrmCard& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(
            host, {Check::Reader(),
                   Check::NotBuiltIn(ProfileError(
                       "Для данного профиля создание, очистка или изменение карты невозможно.")),
                   Check::Found(TRefusal::Plain(InternalErrorText())), Check::Activated()})) {
        return;
    }
    dialog.Profile = host.Current();
    dialog.exec();
}

void actMasterCardExecute(TCardDialogHost& host, TfrmMasterCard& dialog) {
    using Check = TCommandCheck;
    if (!PassesChecks(
            host,
            {Check::Reader(),
             Check::NotBuiltIn(
                 ProfileError("Для данного профиля создание мастер-карты невозможно.")),
             Check::Found(TRefusal::Box(QStringLiteral("Не активирован профиль безопасности."),
                                        QStringLiteral("Нет профиля"))),
             Check::Activated()})) {
        return;
    }
    TSecProfile* current = host.Current();
    FillProfileCombo(host.Profiles(), dialog.cbProfiles());
    dialog.Profile = current;
    SelectProfileInCombo(dialog.cbProfiles(), current->Id());
    dialog.cbProfiles()->setEnabled(true);
    dialog.exec();
}

}  // namespace vantel
