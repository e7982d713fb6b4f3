#pragma once

#include "dialogs/card_dialog_host.h"
#include "store/sec_profile_list.h"
#include "ui/server_wait_line.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QLabel;

namespace Ui {
class TfrmMain;
}

namespace vantel {

class FileChooser;
class MessageService;
class TCardHistoryPanel;
class TCardsSearch;
class TDatabaseCommands;
class TfrmAbout;
class TfrmCard;
class TfrmCardRead;
class TfrmCardCheck;
class TfrmCardErase;
class TfrmChangeProf;
class TfrmMasterCard;
class TfrmPass;
class TfrmProfileProp;
class TfrmReaderActivate;
class TProfileDatabase;
class TReaderLibrary;
class Tmfrcthread;
struct TUnreadableProfile;

// Pauses of the first show; tests and benchmarks set them to zero.
struct StartupTimings {
    int firstShowPauseMs = 500;
    int readerPauseMs = 200;
    // The daily backup waits this long after the first show, so the start does not feel it.
    int dailyBackupDelayMs = 3000;
};

// The main window: profile selector, three pages, status bar, and every operator command.
// It is the card dialogs' host: they reach the profiles, the reader check, activation, the
// message boxes, the database and the worker through it.
class TfrmMain : public QMainWindow, public TCardDialogHost {
    Q_OBJECT

public:
    struct Services {
        MessageService& messages;
        TProfileDatabase& database;
        TReaderLibrary& reader;
        Tmfrcthread& worker;
        QString databaseFileName;
        QString settingsFileName;  // named when the database needs another installation key
        StartupTimings timings;
        FileChooser* files = nullptr;  // where backups go and come from
        bool dailyBackup = false;      // tests that do not look at it leave it off
    };

    explicit TfrmMain(Services services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    TSecProfileList ProfileList;
    std::int32_t CurrentProfileId = -1;
    std::uint32_t ReaderSerial = 0;

    void cbProfilesChange();
    void ShowProfileStatus(const QString& caption, bool activated);
    bool CheckReader() override;
    TSecProfile* CurrentProfile() const;

    // Asks the profile's password once per run; false when absent, cancelled or wrong.
    bool ActivateProfile(TSecProfile* profile) override;

    // The windows that carry out the commands; a command whose window is not given stays off.
    struct Windows {
        TfrmPass* password = nullptr;
        TfrmAbout* about = nullptr;
        QDialog* testCardGeneration = nullptr;
        TfrmProfileProp* profileProp = nullptr;
        TfrmCard* newCard = nullptr;
        TfrmMasterCard* masterCard = nullptr;
        TfrmReaderActivate* readerActivate = nullptr;
        TfrmCardRead* cardRead = nullptr;
        TfrmCardCheck* cardCheck = nullptr;
        TfrmCardErase* cardErase = nullptr;
        TfrmChangeProf* changeProf = nullptr;
    };
    void AttachWindows(const Windows& windows);

    // The card dialogs' host.
    QWidget* HostWindow() override { return this; }
    MessageService& Messages() override { return services_.messages; }
    TProfileDatabase& Database() override { return services_.database; }
    Tmfrcthread& Worker() override { return services_.worker; }
    TSecProfileList& Profiles() override { return ProfileList; }
    std::int32_t CurrentId() const override { return CurrentProfileId; }
    bool AskPassword(const QString& caption, QString& password) override;

    // Runs a handler; a failure that escapes it goes to the application's error box.
    void Guarded(const std::function<void()>& handler);

Q_SIGNALS:
    // The first show has run its steps (also when one of them failed).
    void firstShowDone();
    // The profile list was loaded or reloaded; borrowers of the list look again.
    void profileListChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    // On a shared register: takes in the profiles other stations created or deleted since the
    // last look, keeping the activation of those still there. False, after the usual box, when
    // the current profile is gone: no command may run on it.
    bool FollowSharedProfiles();
    // Shows the profile list in the combo and lends it to the dialogs again.
    void ShowProfileList();
    void RememberProfilesVersion();
    void actOpenExecute();
    void btnBackClick();
    void actProfActivateExecute();
    void actProfileDeleteExecute();
    void actProfileCreateExecute();
    void lblGoToProfilesPageClick();
    void lblGoToCardsPageClick();
    void btnExportClick();
    void lblProfileCreateMouseEnter(QLabel* label);
    void lblProfileCreateMouseLeave(QLabel* label);
    void BindLink(QLabel* label, std::function<void()> handler);
    void AttachCommand(QAction* action, QLabel* link, std::function<void()> handler);
    // Opens the database and reads its profiles. A register another program holds past the
    // store's wait is tried again as often as the operator asks; false when the operator gave
    // up, and the program then runs without a database. Other failures are thrown.
    bool OpenDatabaseAtStart(std::vector<TUnreadableProfile>& damaged);
    // Card numbers a crash left claimed: the operator hears of them at every start.
    void ReportLeftClaims();
    // Opens the database and shows its profiles; a failure is told, and the program runs on
    // without it. False when it did not open.
    bool OpenDatabase();
    void SetupStatusBar();
    void SetupLooks();
    // After the database file was replaced: the profiles (none of them activated), the
    // selector and both list pages come from the reopened file.
    void ReloadDatabase();
    // The selected card's history, under the cards list.
    void SetupCardHistory();

    std::unique_ptr<Ui::TfrmMain> ui;
    Services services_;
    QLabel* statusReader_ = nullptr;
    QLabel* statusProfile_ = nullptr;
    TCardHistoryPanel* cardHistory_ = nullptr;
    TfrmPass* password_ = nullptr;
    TfrmProfileProp* profileProp_ = nullptr;
    bool shown_ = false;
    std::optional<std::int64_t> profilesVersion_;  // of the list as loaded
    std::map<QObject*, std::function<void()>> linkHandlers_;
    TfrmMasterCard* masterCard_ = nullptr;
    TfrmChangeProf* changeProf_ = nullptr;
    TCardsSearch* cardsSearch_ = nullptr;
    std::unique_ptr<TDatabaseCommands> databaseCommands_;
    std::unique_ptr<TServerWaitLine> serverWait_;
};

}  // namespace vantel
