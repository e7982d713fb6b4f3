#include "dialogs/profile_activation.h"

#include "dialogs/card_dialog_host.h"
#include "store/sec_profile.h"
#include "ui/message_service.h"

namespace vantel {

void ShowNoProfile(MessageService& messages, QWidget* owner) {
    messages.Show({owner, QString::fromUtf8(kNoProfileText), QString::fromUtf8(kNoProfileTitle),
                   QMessageBox::Critical, QMessageBox::Ok});
}

bool ActivateWithPassword(TCardDialogHost& host, QWidget* owner, TSecProfile* profile) {
    if (profile == nullptr) {
        ShowNoProfile(host.Messages(), owner);
        return false;
    }
    if (profile->Activated) {
        return true;
    }
    QString password;
    if (!host.AskPassword(profile->Caption, password) || password != profile->Password) {
        return false;
    }
    profile->Activated = true;
    return true;
}

}  // namespace vantel
