#pragma once

#include "app/about_box.h"
#include "app/deployment_settings.h"
#include "app/installation_files.h"
#include "app/main_window.h"
#include "app/password_dialog.h"
#include "app/profile_properties_dialog.h"
#include "card/reader_library.h"
#include "dialogs/card_check_dialog.h"
#include "dialogs/card_erase_dialog.h"
#include "dialogs/card_read_dialog.h"
#include "dialogs/change_profile_dialog.h"
#include "dialogs/master_card_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "dialogs/reader_activate_dialog.h"
#include "dialogs/test_card_generation_dialog.h"
#include "store/profile_database.h"
#include "ui/file_chooser.h"
#include "ui/message_service.h"

#include <QString>
#include <functional>
#include <memory>

namespace vantel {

class Tmfrcthread;

// Where the program keeps its files and how long its first show pauses.
struct ProgramEnvironment {
    InstallationFiles places;  // settings, database, simulated reader
    QString executablePath;    // where the version information is read from
    StartupTimings timings;
    bool firstStart = false;  // no database yet: tell the built-in password once it is made
    // Makes the reader in place of the settings' back end (tests drive a scripted one).
    std::function<std::unique_ptr<TReaderLibrary>()> makeReader;
    FileChooser* files = nullptr;  // Qt's file dialogs when not given
    bool dailyBackup = false;      // the program turns it on; tests that look at it too
};

// The whole program: reader back end, card worker, database and every window, created once in
// their fixed order and released in reverse.
class TVantelProgram {
public:
    TVantelProgram(const DeploymentSettings& settings, MessageService& messages,
                   const ProgramEnvironment& environment);
    ~TVantelProgram();

    TfrmMain& MainWindow() { return *main_; }
    TfrmPass& PasswordDialog() { return *password_; }
    TfrmAbout& AboutBox() { return *about_; }
    TfrmMasterCard& MasterCardDialog() { return *masterCard_; }
    TfrmCard& NewCardDialog() { return *card_; }
    TfrmTstGenCards& TestCardGeneration() { return *tstGenCards_; }
    TfrmProfileProp& ProfileDialog() { return *profileProp_; }
    TfrmReaderActivate& ReaderActivateDialog() { return *readerActivate_; }
    TfrmCardRead& CardReadDialog() { return *cardRead_; }
    TfrmCardCheck& CardCheckDialog() { return *cardCheck_; }
    TfrmCardErase& CardEraseDialog() { return *cardErase_; }
    TfrmChangeProf& ChangeProfileDialog() { return *changeProf_; }
    TProfileDatabase& Database() { return *database_; }
    TReaderLibrary& Reader() { return *reader_; }
    Tmfrcthread& Worker() { return *worker_; }

private:
    void AnnounceNewDatabase(const InstallationFiles& places);

    MessageService& messages_;
    QtFileChooser fileDialogs_;
    std::unique_ptr<TReaderLibrary> reader_;
    std::unique_ptr<TProfileDatabase> database_;
    std::unique_ptr<Tmfrcthread> worker_;
    std::unique_ptr<TfrmMain> main_;
    std::unique_ptr<TfrmAbout> about_;
    std::unique_ptr<TfrmMasterCard> masterCard_;
    std::unique_ptr<TfrmProfileProp> profileProp_;
    std::unique_ptr<TfrmPass> password_;
    std::unique_ptr<TfrmCard> card_;
    std::unique_ptr<TfrmCardErase> cardErase_;
    std::unique_ptr<TfrmChangeProf> changeProf_;
    std::unique_ptr<TfrmTstGenCards> tstGenCards_;
    std::unique_ptr<TfrmReaderActivate> readerActivate_;
    std::unique_ptr<TfrmCardRead> cardRead_;
    std::unique_ptr<TfrmCardCheck> cardCheck_;
};

}  // namespace vantel
