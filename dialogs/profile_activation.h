#pragma once

class QWidget;

namespace vantel {

class MessageService;
class TCardDialogHost;
class TSecProfile;

// The box that says there is no profile to work with: its text and title.
inline constexpr char kNoProfileText[] = "Не активирован профиль безопасности.";
inline constexpr char kNoProfileTitle[] = "Нет профиля";

// Shows that box, owned by owner.
void ShowNoProfile(MessageService& messages, QWidget* owner);

// True when profile is activated, asking its password through the host if needed; a wrong
// password is refused without a word. No profile at all is told in a box owned by owner.
// Only the profile changes: the main window updates its status bar itself, and a card dialog
// leaves it alone, since the profile need not be the current one.
bool ActivateWithPassword(TCardDialogHost& host, QWidget* owner, TSecProfile* profile);

}  // namespace vantel
