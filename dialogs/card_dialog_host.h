#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace vantel {

class MessageService;
class Tmfrcthread;
class TProfileDatabase;
class TSecProfile;
class TSecProfileList;

// What the card dialogs and their commands need from the main window, which implements it,
// so that this layer never depends on the window itself.
class TCardDialogHost {
public:
    virtual ~TCardDialogHost() = default;

    // Owner of the commands' message boxes.
    virtual QWidget* HostWindow() = 0;
    virtual MessageService& Messages() = 0;
    virtual TProfileDatabase& Database() = 0;
    virtual Tmfrcthread& Worker() = 0;

    // Every profile, owned by the main window; borrowed only.
    virtual TSecProfileList& Profiles() = 0;
    // Id of the profile chosen in the main window's selector; -1 when none.
    virtual std::int32_t CurrentId() const = 0;
    // The current profile, or nullptr when there is none.
    TSecProfile* Current();

    // True when a reader is open; otherwise tells the operator and returns false.
    virtual bool CheckReader() = 0;
    // The main window's activation: asks the password once per run, updating its status bar.
    virtual bool ActivateProfile(TSecProfile* profile) = 0;
    // The password dialog for a profile caption; true, with the text typed, on OK.
    virtual bool AskPassword(const QString& caption, QString& password) = 0;
};

}  // namespace vantel
