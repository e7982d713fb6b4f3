#include "dialogs/command_checks.h"

#include "dialogs/card_dialog_host.h"
#include "store/sec_profile_list.h"
#include "ui/message_service.h"

namespace vantel {

namespace {

bool Passes(TCardDialogHost& host, const TCommandCheck& check) {
    switch (check.What) {
        case TCommandCheck::Kind::Reader:
            return host.CheckReader();
        case TCommandCheck::Kind::ListAtLeast:
            return host.Profiles().Count() >= check.Count;
        case TCommandCheck::Kind::Found:
            return host.Current() != nullptr;
        case TCommandCheck::Kind::NotBuiltIn:
            return host.CurrentId() > kEmptyProfileId;
        case TCommandCheck::Kind::Activated:
            return host.ActivateProfile(host.Current());
    }
    return false;
}

void Refuse(TCardDialogHost& host, const TRefusal& refusal) {
    switch (refusal.How) {
        case TRefusal::Way::Silent:
            break;
        case TRefusal::Way::Box:
            host.Messages().Show({host.HostWindow(), refusal.Text, refusal.Title,
                                  QMessageBox::Critical, QMessageBox::Ok});
            break;
        case TRefusal::Way::Plain:
            host.Messages().ShowPlain(refusal.Text, host.HostWindow());
            break;
    }
}

}  // namespace

QString InternalErrorText() {
    return QStringLiteral("INTERNAL ERROR in actNewProfileExecute\r\nCall developers support");
}

bool PassesChecks(TCardDialogHost& host, std::initializer_list<TCommandCheck> checks) {
    for (const TCommandCheck& check : checks) {
        if (!Passes(host, check)) {
            Refuse(host, check.Refusal);
            return false;
        }
    }
    return true;
}

}  // namespace vantel
