#include "dialogs/card_dialog_host.h"

#include "store/sec_profile_list.h"

namespace vantel {

TSecProfile* TCardDialogHost::Current() {
    return Profiles().FindProfileById(CurrentId());
}

}  // namespace vantel
