#pragma once

class QWidget;

namespace vantel {

class TCardDialogHost;
class TSecProfile;

// A card dialog's own activation of a profile it works with: true when P is activated, asking
// its password if needed; a wrong password is refused without a word. Unlike the main
// window's activation it leaves the status bar alone, since P need not be the current
// profile. No profile at all is told in a box owned by the dialog.
bool ActivateProfileInDialog(TCardDialogHost& host, QWidget* dialog, TSecProfile* P);

}  // namespace vantel
