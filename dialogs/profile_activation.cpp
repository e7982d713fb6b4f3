#include "dialogs/dialog_activation.h"

#include "dialogs/card_dialog_host.h"
#include "store/sec_profile.h"
#include "ui/message_service.h"

namespace vantel {

bool ActivateProfileInDialog(TCardDialogHost& host, QWidget* dialog, TSecProfile* P) {
    if (P == nullptr) {
        host.Messages().Show({dialog, QStringLiteral("Не активирован профиль безопасности."),
                              QStringLiteral("Нет профиля"), QMessageBox::Critical,
                              QMessageBox::Ok});
        return false;
    }
    if (P->Activated) {
        return true;
    }
    QString password;
    if (!host.AskPassword(P->Caption, password) || password != P->Password) {
        return false;
    }
    P->Activated = true;
    return true;
}

}  // namespace vantel
