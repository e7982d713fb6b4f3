/*
 * Runs the main window: three pages, the profile selector, the status bar and the commands that
 * open the other dialogs. Commands pass through Guarded, which turns an exception into a message,
 * and attached ones first pass FollowSharedProfiles, which rereads the profiles if the register
 * has changed. ProfileList, CurrentProfileId and profilesVersion_ are the shared state, and
 * cbProfilesChange keeps the id and the status line in step with the combo box. AttachWindows
 * connects the commands whose dialog exists; the first show then finds the reader and opens the
 * database.
 */
#include "app/main_window.h"

#include "app/about_box.h"
#include "app/card_history_panel.h"
#include "app/cards_export.h"
#include "app/cards_search.h"
#include "app/database_commands.h"
#include "app/journal_export.h"
#include "app/key_data_at_start.h"
#include "app/left_claims_report.h"
#include "app/list_models.h"
#include "app/password_dialog.h"
#include "card/card_worker.h"
#include "card/reader_connection.h"
#include "dialogs/card_check_dialog.h"
#include "dialogs/card_commands.h"
#include "dialogs/card_erase_dialog.h"
#include "dialogs/card_read_dialog.h"
#include "dialogs/change_profile_dialog.h"
#include "dialogs/master_card_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "dialogs/profile_activation.h"
#include "dialogs/reader_activate_dialog.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "ui/message_service.h"
#include "ui/profile_combo.h"
#include "ui_main_window.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QThread>
#include <QTimer>

namespace vantel {
namespace {

constexpr int kReaderPanelWidth = 250;
constexpr int kClientWidth = 682;
constexpr int kClientHeight = 489;

}  // namespace

TfrmMain::TfrmMain(Services services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmMain>()),
      services_(std::move(services)) {
    ui->setupUi(this);
    SetupLooks();
    SetupStatusBar();
    SetupCardHistory();
    ui->btnActivate->setDefaultAction(ui->actProfActivate);
    ui->btnTest->hide();

    connect(ui->cbProfiles, &QComboBox::activated, this,
            [this] { Guarded([this] { cbProfilesChange(); }); });
    connect(ui->btnBack, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnBackClick(); }); });
    connect(ui->actExit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actOpen, &QAction::triggered, this,
            [this] { Guarded([this] { actOpenExecute(); }); });
    // A shared register is backed up on its server, with the server's tools.
    if (services_.files != nullptr && !services_.database.IsShared()) {
        // databaseCommands_ stays null for a shared register or when no files are given, so the
        // daily backup and the damaged-file report test the pointer first.
        databaseCommands_ = std::make_unique<TDatabaseCommands>(
            TDatabaseCommands::Services{services_.messages,
                                        *services_.files,
                                        services_.database,
                                        services_.worker,
                                        services_.databaseFileName,
                                        this,
                                        {ui->actDatabaseBackup, ui->actDatabaseRestore},
                                        [this] { ReloadDatabase(); }});
        connect(ui->actDatabaseBackup, &QAction::triggered, this,
                [this] { Guarded([this] { databaseCommands_->BackUp(); }); });
        connect(ui->actDatabaseRestore, &QAction::triggered, this,
                [this] { Guarded([this] { databaseCommands_->Restore(); }); });
    } else {
        ui->actDatabaseBackup->setEnabled(false);
        ui->actDatabaseRestore->setEnabled(false);
    }
    // Not part of the else above: that branch also covers a local database without files, for
    // which this explanation would be false.
    if (services_.database.IsShared()) {
        // Greyed out alone, the commands would look broken: their tooltips say why, and so does
        // the status line while the menu is open (a greyed item never becomes the menu's
        // current one, so its own status tip would not show).
        const QString why = QStringLiteral(
            "Общая БД хранится на сервере PostgreSQL: ее резервные копии делаются и "
            "восстанавливаются средствами сервера (pg_dump, pg_restore).");
        ui->miDatabase->setToolTipsVisible(true);
        for (QAction* action : {ui->actDatabaseBackup, ui->actDatabaseRestore}) {
            action->setToolTip(why);
        }
        connect(ui->miDatabase, &QMenu::aboutToShow, this,
                [this, why] { ui->sbMain->showMessage(why); });
        connect(ui->miDatabase, &QMenu::aboutToHide, ui->sbMain, &QStatusBar::clearMessage);
    }

    // Commands come with the windows that carry them out; until attached they stay off.
    for (QAction* action :
         {ui->actProfileCreate, ui->actProfActivate, ui->actProfileDelete, ui->actCardNew,
          ui->actCardErase, ui->actChangeProfile, ui->actMasterCard, ui->actPrepareReader,
          ui->actCardRead, ui->miHelpAbout}) {
        action->setEnabled(false);
    }
    for (QLabel* label : {ui->lblProfileCreate, ui->lbProfilelDelete, ui->lblCreateProfileMaster,
                          ui->Label8, ui->lblCreateCard, ui->lblClearCard, ui->lblChangeCardProfile,
                          ui->lblCheckReaderAndCard}) {
        BindLink(label, nullptr);
    }
    BindLink(ui->lblGoToProfilesPage, [this] { lblGoToProfilesPageClick(); });
    BindLink(ui->lblGoToCardsPage, [this] { lblGoToCardsPageClick(); });
    // No handler is bound to this label, so the filter gives it the hover underline and hand
    // cursor, and a click does nothing.
    ui->lblCurrentProfile->installEventFilter(this);
    cardsSearch_ = new TCardsSearch(
        {ui->edtCardSearch, ui->dtpSearchFrom, ui->dtpSearchTo}, ui->lvCardsDetail,
        services_.database, [this](const std::function<void()>& run) { Guarded(run); }, this);
    connect(ui->btnExport, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnExportClick(); }); });

    // CurrentProfileId is -1 and ReaderSerial 0 until the first show.
    setFixedSize(kClientWidth, kClientHeight + ui->mnuMain->sizeHint().height());
    // The centre is taken from rect(), so the size has to be fixed first. With a menu bar 21
    // pixels high the window is 682 by 510 and its centre (340, 254); an available screen centre
    // of (960, 520) gives the position (620, 266).
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

// The observer set in SetupStatusBar holds a raw pointer to serverWait_. Replacing it here, before
// the members are destroyed, keeps a later wait from reaching a dead status line.
TfrmMain::~TfrmMain() {
    services_.database.ObserveWaits({});
}

// The object-name selectors confine the blue to the header and the three pages, while the QLabel
// rules reach the labels inside them. The dimmer disabled colour marks links without a handler,
// since BindLink disables those.
void TfrmMain::SetupLooks() {
    const QString blue = QStringLiteral("rgb(99, 117, 214)");
    ui->pnlTop->setStyleSheet(QStringLiteral("QFrame#pnlTop { background: %1; }"
                                             "QLabel { color: white; }")
                                  .arg(blue));
    ui->pcPages->setStyleSheet(QStringLiteral("QWidget#tsMain, QWidget#tsProfiles, QWidget#tsCards "
                                              "{ background: %1; } QLabel { color: white; } "
                                              "QLabel:disabled { color: rgb(175, 185, 235); }")
                                   .arg(blue));
    const QStyle* s = style();
    ui->imgProfiles->setPixmap(s->standardIcon(QStyle::SP_DirIcon).pixmap(48, 48));
    ui->imgProfilesPage->setPixmap(s->standardIcon(QStyle::SP_DirIcon).pixmap(48, 48));
    ui->imgCards->setPixmap(s->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
    ui->imgCardsPage->setPixmap(s->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
    const QPixmap arrow = s->standardIcon(QStyle::SP_ArrowRight).pixmap(16, 16);
    for (QLabel* icon :
         {ui->lblProfileCreateIcon, ui->lbProfilelDeleteIcon, ui->lblCreateProfileMasterIcon,
          ui->Label8Icon, ui->lblCreateCardIcon, ui->lblClearCardIcon, ui->lblChangeCardProfileIcon,
          ui->lblCheckReaderAndCardIcon, ui->lblCheckCardIcon}) {
        icon->setPixmap(arrow);
    }
}

// The reader panel has a fixed width and the profile panel takes the rest through its stretch
// factor, so a changing caption does not move the reader text.
void TfrmMain::SetupStatusBar() {
    ui->sbMain->setSizeGripEnabled(false);
    statusReader_ = new QLabel(ui->sbMain);
    statusReader_->setObjectName(QStringLiteral("sbMainPanel0"));
    statusReader_->setFixedWidth(kReaderPanelWidth);
    statusProfile_ = new QLabel(ui->sbMain);
    statusProfile_->setObjectName(QStringLiteral("sbMainPanel1"));
    ui->sbMain->addWidget(statusReader_);
    ui->sbMain->addWidget(statusProfile_, 1);
    serverWait_ = std::make_unique<TServerWaitLine>(ui->sbMain);
    services_.database.ObserveWaits(
        [line = serverWait_.get()](const StoreWait& wait) { line->Show(wait); });
}

// Built here rather than in the form: the list keeps its place in the page's layout, wherever
// that is, and shares it with the history in a splitter.
void TfrmMain::SetupCardHistory() {
    auto* splitter = new QSplitter(Qt::Vertical, ui->tsCards);
    splitter->setObjectName(QStringLiteral("splCards"));
    splitter->setChildrenCollapsible(false);
    // replaceWidget hands back the layout item that held the list, and the caller owns it, hence
    // the delete; the list itself survives. The splitter has to take the place first: adding the
    // list to it earlier would take the list out of the layout and leave nothing to replace.
    delete ui->tsCards->layout()->replaceWidget(ui->lvCardsDetail, splitter);
    splitter->addWidget(ui->lvCardsDetail);
    cardHistory_ = new TCardHistoryPanel(services_.database, services_.messages, splitter);
    splitter->addWidget(cardHistory_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* exportJournal = new QAction(QStringLiteral("Экспорт журнала..."), this);
    exportJournal->setObjectName(QStringLiteral("actJournalExport"));
    ui->miCards->addAction(exportJournal);
    connect(exportJournal, &QAction::triggered, this, [this] {
        Guarded([this] { ExportJournalFile(this, services_.database, services_.messages); });
    });
    connect(cardHistory_->ExportButton(), &QPushButton::clicked, exportJournal, &QAction::trigger);
}

// Replaces the label's earlier handler, so a link switched off at construction with an empty one
// comes on when its command is attached. The enabled state is read before the handler is moved
// away. Installing the filter again on the same label does not double it.
void TfrmMain::BindLink(QLabel* label, std::function<void()> handler) {
    label->installEventFilter(this);
    label->setEnabled(static_cast<bool>(handler));
    linkHandlers_[label] = std::move(handler);
}

// The menu action and the link share one command, so both check the shared register before the
// handler runs. The action's slot wraps it in Guarded here, the link's copy is wrapped in
// eventFilter.
void TfrmMain::AttachCommand(QAction* action, QLabel* link, std::function<void()> handler) {
    std::function<void()> command = [this, handler = std::move(handler)] {
        if (FollowSharedProfiles()) {
            handler();
        }
    };
    connect(action, &QAction::triggered, this, [this, command] { Guarded(command); });
    action->setEnabled(true);
    if (link) {
        BindLink(link, command);
    }
}

// Answers whether a command may go on. A closed local database does not stop it; a closed shared
// one is opened first, and the outcome decides. With an open database an absent or unchanged
// version skips the reload, while a remembered 7 against a stored 8 loads the list and remembers
// 8.
bool TfrmMain::FollowSharedProfiles() {
    if (!services_.database.IsOpen()) {
        // A shared register not reached before is asked for again; the command waits for it.
        return !services_.database.IsShared() || OpenDatabase();
    }
    const std::optional<std::int64_t> version = services_.database.Profiles().ProfilesVersion();
    if (!version || version == profilesVersion_) {
        return true;
    }
    // Read into a list of its own, so a failed load leaves ProfileList and the remembered version
    // as they were. The version was taken before the load: a change arriving in between still
    // differs from it and causes a reload next time.
    TSecProfileList fresh;
    services_.database.Profiles().LoadProfiles(fresh);
    // Passwords once given stay given: the operator is not asked again for the same profile.
    for (int i = 0; i < fresh.Count(); ++i) {
        TSecProfile* profile = fresh.ProfileAt(i);
        if (const TSecProfile* known = ProfileList.FindProfileById(profile->Id())) {
            profile->Activated = known->Activated;
        }
    }
    // Needs both lists, so it is settled before the move below. An id missing from the old list
    // too, such as the initial -1, does not count as a lost profile.
    const bool currentGone = ProfileList.FindProfileById(CurrentProfileId) != nullptr &&
                             fresh.FindProfileById(CurrentProfileId) == nullptr;
    ProfileList = std::move(fresh);
    profilesVersion_ = version;
    ShowProfileList();
    if (ui->pcPages->currentWidget() == ui->tsProfiles) {
        FillProfilesPage(ui->lvProfilesDetail, services_.database);
    }
    // ShowProfileList has by now fallen back to the transport profile, but the command was given
    // for the one that is gone, so it must not run on another.
    if (currentGone) {
        ShowNoProfile(services_.messages, this);
        return false;
    }
    return true;
}

void TfrmMain::RememberProfilesVersion() {
    profilesVersion_ = services_.database.Profiles().ProfilesVersion();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label) {
        switch (event->type()) {
            case QEvent::Enter:
                lblProfileCreateMouseEnter(label);
                break;
            case QEvent::Leave:
                lblProfileCreateMouseLeave(label);
                break;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const auto it = linkHandlers_.find(label);
                // A click counts when the left button is released inside the label. Qt keeps
                // sending the mouse to the widget where the button went down, so the rectangle
                // test lets the operator slide off a link to cancel. The enabled test is needed
                // because a filter sees the event before the label can ignore it.
                if (it != linkHandlers_.end() && it->second && label->isEnabled() &&
                    mouse->button() == Qt::LeftButton &&
                    label->rect().contains(mouse->position().toPoint())) {
                    Guarded(it->second);
                    return true;
                }
                break;
            }
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::lblProfileCreateMouseEnter(QLabel* label) {
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
}

void TfrmMain::lblProfileCreateMouseLeave(QLabel* label) {
    QFont font = label->font();
    font.setUnderline(false);
    label->setFont(font);
    label->unsetCursor();
}

// Exceptions must not travel through Qt's event loop, so handlers started by signals and links run
// inside this. What a handler finished before its failure is not undone.
void TfrmMain::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        services_.messages.ShowFailure(e);
    }
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again, for instance when a hidden window is shown. The flag is set before
    // FormShow because message boxes there run their own event loop, in which another show event
    // may arrive.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// An exception from the reader step skips the database, whereas OpenDatabase reports its own
// failures and returns false. The closing signal goes out either way, so a listener must not take
// it for success.
void TfrmMain::FormShow() {
    ui->pcPages->setCurrentWidget(ui->tsMain);
    QThread::msleep(static_cast<unsigned long>(services_.timings.firstShowPauseMs));
    // A failing step ends the first show there; the window shows all the same.
    try {
        actOpenExecute();
        OpenDatabase();
    } catch (const std::exception& e) {
        services_.messages.ShowFailure(e);
    }
    if (databaseCommands_ && services_.dailyBackup && services_.database.IsOpen()) {
        // The window is the timer's context, so the backup is dropped if the window is destroyed
        // before the delay runs out.
        QTimer::singleShot(services_.timings.dailyBackupDelayMs, this,
                           [this] { databaseCommands_->StartDailyBackup(); });
    }
    Q_EMIT firstShowDone();
}

// Returns true once the profiles are loaded, shown and lent to the dialogs. Failures become
// messages and a false result, so FollowSharedProfiles can call it again for a shared register
// that is still closed. Foreign key data and a lost shared register also empty ProfileList, after
// which CurrentProfile finds nothing.
bool TfrmMain::OpenDatabase() {
    try {
        std::vector<TUnreadableProfile> damaged;
        if (!OpenDatabaseAtStart(damaged)) {
            return false;
        }
        ReportDamagedKeyData(services_.messages, this, services_.database.DatabaseFileName(),
                             damaged);
        // Only once the profiles read with the settings' key: a wrong one never seals.
        SealKeyDataAtStart(services_.database, services_.messages, this);
        FillProfileCombo(ProfileList, ui->cbProfiles);
        // Selecting from code does not emit QComboBox::activated, which reports the operator's
        // choices, so cbProfilesChange is called by hand to set CurrentProfileId and the status
        // line.
        SelectProfileInCombo(ui->cbProfiles, kTransportProfileId);
        cbProfilesChange();
        ui->btnBack->setEnabled(false);
        if (masterCard_ != nullptr) {
            masterCard_->ProfileList = &ProfileList;
        }
        if (changeProf_ != nullptr) {
            changeProf_->ProfileList = &ProfileList;
        }
        Q_EMIT profileListChanged();
        ReportLeftClaims();
        return true;
    } catch (const ForeignKeyDataError&) {
        // No profile of this database may be used or written with the settings' key.
        ProfileList.Clear();
        services_.database.CloseProfileDatabase();
        ReportForeignKeyData(services_.messages, this, services_.database,
                             services_.settingsFileName);
    } catch (const std::exception& e) {
        if (services_.database.IsShared()) {
            // The program runs on without the register and asks for it again at every command.
            ProfileList.Clear();
            services_.database.CloseProfileDatabase();
            services_.messages.Show(
                {this,
                 OperatorText(e) +
                     QStringLiteral("\nПрограмма подключится к реестру снова при следующей "
                                    "команде."),
                 QStringLiteral("Нет связи с реестром"), QMessageBox::Warning, QMessageBox::Ok});
            // A damaged file is named, with the way back; any other failure is shown as it is.
        } else if (!databaseCommands_ || !databaseCommands_->ReportDamagedAtStart()) {
            services_.messages.ShowFailure(e);
        }
    }
    return false;
}

// Repeats while the database is busy and the operator chooses to retry; other errors go on to
// OpenDatabase. Cancelling returns false with the list empty and the database closed, so an
// attempt that stopped halfway leaves no profiles behind.
bool TfrmMain::OpenDatabaseAtStart(std::vector<TUnreadableProfile>& damaged) {
    for (;;) {
        try {
            services_.database.OpenProfileDatabase(services_.databaseFileName);
            RememberProfilesVersion();  // before the read: a change meanwhile is seen next time
            // Entries noted by an earlier attempt would otherwise be reported again.
            damaged.clear();
            services_.database.Profiles().LoadProfiles(ProfileList, &damaged);
            return true;
        } catch (const StoreError& e) {
            if (!e.Busy()) {
                throw;
            }
            const QMessageBox::StandardButton answer = services_.messages.Show(
                {this,
                 QStringLiteral("Не удалось открыть базу данных \"%1\".\n%2\nПри отмене "
                                "программа работает без базы данных до перезапуска.")
                     .arg(services_.database.DatabaseFileName(), e.OperatorText()),
                 QStringLiteral("База данных занята"), QMessageBox::Warning,
                 QMessageBox::Retry | QMessageBox::Cancel});
            if (answer != QMessageBox::Retry) {
                ProfileList.Clear();
                services_.database.CloseProfileDatabase();
                return false;
            }
        }
    }
}

void TfrmMain::ReportLeftClaims() {
    // The qualifier is needed: inside the class the plain name finds this method instead of the
    // free function.
    vantel::ReportLeftClaims(services_.database, services_.messages, this);
}

void TfrmMain::actOpenExecute() {
    const int pause = services_.timings.readerPauseMs;
    // The callback caps the waits OpenReader asks for: with a readerPauseMs of 100, a wait of 500
    // becomes 100 and one of 30 stays 30. A pause of zero or below means no wait, which also keeps
    // a negative setting from turning into a huge unsigned number.
    ReaderSerial = OpenReader(services_.reader, ReaderSerial, [pause](int ms) {
        QThread::msleep(static_cast<unsigned long>(pause > 0 ? std::min(ms, pause) : 0));
    });
    statusReader_->setText(ReaderPanelText(ReaderSerial));
    // A back end that met trouble while starting says what and where; the start goes on.
    if (const QString problem = services_.reader.StartupProblem(); !problem.isEmpty()) {
        services_.messages.Show({this, problem, QStringLiteral("Ошибка считывателя"),
                                 QMessageBox::Warning, QMessageBox::Ok});
    }
}

// Judges by the serial kept from the last actOpenExecute and does not ask the device. On false the
// operator has already been told, so a caller can simply stop.
bool TfrmMain::CheckReader() {
    if (ReaderSerial != 0) {
        return true;
    }
    services_.messages.Show({this, QStringLiteral("Нет доступного или подключенного считывателя"),
                             QStringLiteral("Нет считывателя"), QMessageBox::Critical,
                             QMessageBox::Ok});
    return false;
}

// Looked up by id at each call, because the list may be replaced between commands. Null when the
// list does not hold the id, as after a failed opening, so callers check first.
TSecProfile* TfrmMain::CurrentProfile() const {
    return ProfileList.FindProfileById(CurrentProfileId);
}

// CurrentProfileId follows the combo box, not the other way round: code that changes the list
// selects in the combo first and then calls this.
void TfrmMain::cbProfilesChange() {
    const TSecProfile* profile = SelectedProfile(ui->cbProfiles, ProfileList);
    if (!profile) {
        // No profile at all: nothing is current.
        CurrentProfileId = -1;
        statusProfile_->setText(QStringLiteral("Текущий профиль:  нет"));
        ui->actProfActivate->setEnabled(false);
        return;
    }
    CurrentProfileId = profile->Id();
    ShowProfileStatus(profile->Caption, profile->Activated);
}

void TfrmMain::ShowProfileStatus(const QString& caption, bool activated) {
    statusProfile_->setText(
        QStringLiteral("Текущий профиль:  ") + caption +
        (activated ? QStringLiteral("  (АКТИВЕН)") : QStringLiteral("  (не активен)")));
    ui->actProfActivate->setEnabled(!activated);
}

// The password is written on acceptance alone; after a cancel the caller's string is untouched.
// password_ has to be set through AttachWindows before this is called.
bool TfrmMain::AskPassword(const QString& caption, QString& password) {
    password_->SetProfileName(caption);
    if (password_->exec() != QDialog::Accepted) {
        return false;
    }
    password = password_->GetPassword();
    return true;
}

// The profile may be null, yet its caption is read further down, so this relies on
// ActivateWithPassword returning false for null. One that was active already leaves the status
// line as it is.
bool TfrmMain::ActivateProfile(TSecProfile* profile) {
    const bool wasActivated = profile != nullptr && profile->Activated;
    if (!ActivateWithPassword(*this, this, profile)) {
        return false;
    }
    if (!wasActivated) {
        ui->actProfActivate->setEnabled(false);
        ShowProfileStatus(profile->Caption, true);
    }
    return true;
}

void TfrmMain::actProfActivateExecute() {
    if (ActivateProfile(CurrentProfile())) {
        ui->actProfActivate->setEnabled(false);
        cbProfilesChange();
    }
}

// No profile, a protected one, a refused confirmation or a missing password each end the command
// before anything is deleted. The database is changed before the list in memory, so a failed
// deletion leaves the profile in the window.
void TfrmMain::actProfileDeleteExecute() {
    TSecProfile* profile = CurrentProfile();
    if (!profile) {
        ShowNoProfile(services_.messages, this);
        return;
    }
    if (profile->Protected != 0) {
        services_.messages.Show(
            {nullptr, QStringLiteral("Данный профиль нельзя редактировать или удалять!"),
             QStringLiteral("Недопустимая операция"), QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    const auto answer = services_.messages.Show(
        {this,
         QStringLiteral("Вы уверены, что хотите удалить профиль \"%1\"?").arg(profile->Caption),
         QStringLiteral("Подтверждение"), QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No});
    if (answer != QMessageBox::Yes) {
        return;
    }
    // The password is asked only after the confirmation.
    if (!ActivateProfile(profile)) {
        return;
    }
    if (!services_.database.Profiles().DeleteProfile(CurrentProfileId)) {
        services_.messages.Show(
            {nullptr, QStringLiteral("Ошибка при попытке удаления профиля из базы данных!"),
             QStringLiteral("ОШИБКА"), QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    // The pointer must not be used past this line. CurrentProfileId still names the deleted
    // profile while the signal below is emitted, so a slot that asks for the current profile then
    // gets null; cbProfilesChange at the end sets the id from what the combo selected.
    ProfileList.Remove(profile);
    Q_EMIT profileListChanged();
    if (ProfileList.Count() == 0) {
        ui->cbProfiles->clear();  // never leave the deleted profile selectable
    }
    FillProfileCombo(ProfileList, ui->cbProfiles);
    CurrentProfileId = kTransportProfileId;
    SelectProfileInCombo(ui->cbProfiles, kTransportProfileId);
    cbProfilesChange();
}

// To be called once, before the first show: a second call would connect the actions again, and
// masterCard and changeProf receive the profile list from OpenDatabase or ShowProfileList, not
// here. The dialogs are kept as plain pointers and captured by the commands, so they have to
// outlive their use.
void TfrmMain::AttachWindows(const Windows& w) {
    password_ = w.password;
    profileProp_ = w.profileProp;
    masterCard_ = w.masterCard;
    changeProf_ = w.changeProf;
    struct Command {
        QAction* action;
        QLabel* link;
        const void* window;
        std::function<void()> run;
    };
    // The window column decides whether a command is attached. The lambdas copy the dialog pointer
    // and dereference it when run, so a row may be built for a null dialog. Activation and
    // deletion hang on the password dialog because both can ask for a password.
    const Command commands[] = {
        {ui->actProfActivate, nullptr, w.password, [this] { actProfActivateExecute(); }},
        {ui->actProfileDelete, ui->lbProfilelDelete, w.password,
         [this] { actProfileDeleteExecute(); }},
        {ui->actProfileCreate, ui->lblProfileCreate, w.profileProp,
         [this] { actProfileCreateExecute(); }},
        {ui->actCardNew, ui->lblCreateCard, w.newCard,
         [this, d = w.newCard] { actCardNewExecute(*this, *d); }},
        {ui->actMasterCard, ui->lblCreateProfileMaster, w.masterCard,
         [this, d = w.masterCard] { actMasterCardExecute(*this, *d); }},
        {ui->actPrepareReader, ui->Label8, w.readerActivate,
         [this, d = w.readerActivate] { actPrepareReaderExecute(*this, *d); }},
        {ui->actCardRead, ui->lblCheckReaderAndCard, w.cardRead,
         [this, d = w.cardRead] { actCardReadExecute(*this, *d); }},
        {ui->actCardCheck, ui->lblCheckCard, w.cardCheck,
         [this, d = w.cardCheck] { actCardCheckExecute(*this, *d); }},
        {ui->actCardErase, ui->lblClearCard, w.cardErase,
         [this, d = w.cardErase] { actCardEraseExecute(*this, *d); }},
        {ui->actChangeProfile, ui->lblChangeCardProfile, w.changeProf,
         [this, d = w.changeProf] { actChangeProfileExecute(*this, *d); }},
        {ui->miHelpAbout, nullptr, w.about, [about = w.about] { about->exec(); }},
    };
    for (const Command& c : commands) {
        if (c.window != nullptr) {
            AttachCommand(c.action, c.link, c.run);
        }
    }
    // AttachCommand has just enabled the action whatever the state, so it is set again from the
    // current profile. Before the database is opened there is none, and the action stays off until
    // cbProfilesChange finds an inactive profile.
    if (w.password != nullptr) {
        const TSecProfile* current = CurrentProfile();
        ui->actProfActivate->setEnabled(current && !current->Activated);
    }
    // The hidden test button opens its dialog with no checks.
    if (QDialog* generation = w.testCardGeneration) {
        connect(ui->btnTest, &QPushButton::clicked, this,
                [this, generation] { Guarded([generation] { generation->exec(); }); });
    }
}

// A fill that fails ends the handler before the page changes.
void TfrmMain::lblGoToProfilesPageClick() {
    FillProfilesPage(ui->lvProfilesDetail, services_.database);
    ui->pcPages->setCurrentWidget(ui->tsProfiles);
    ui->btnBack->setEnabled(true);
}

void TfrmMain::lblGoToCardsPageClick() {
    // Clearing the search first lets the page open with the listed cards instead of an old result.
    // Follow comes after the fill, because the first FillCardsPage call is what gives the view its
    // model.
    cardsSearch_->Reset();
    FillCardsPage(ui->lvCardsDetail, services_.database, services_.messages);
    cardHistory_->Follow(ui->lvCardsDetail);
    ui->pcPages->setCurrentWidget(ui->tsCards);
    ui->btnBack->setEnabled(true);
}

void TfrmMain::btnExportClick() {
    // Until the cards page is first filled the view has no such model; the cast then gives null
    // and the button does nothing.
    if (auto* model = qobject_cast<TCardsModel*>(ui->lvCardsDetail->model())) {
        ExportCardsPage(this, *model, services_.database, services_.messages);
    }
}

// Keeps the current profile selected if the list still holds it and otherwise falls back to the
// transport profile. If 5 was current and is missing from the new list, cbProfilesChange moves
// CurrentProfileId off 5 to match the combo.
void TfrmMain::ShowProfileList() {
    if (ProfileList.Count() == 0) {
        ui->cbProfiles->clear();
    }
    FillProfileCombo(ProfileList, ui->cbProfiles);
    SelectProfileInCombo(ui->cbProfiles, ProfileList.FindProfileById(CurrentProfileId)
                                             ? CurrentProfileId
                                             : kTransportProfileId);
    cbProfilesChange();
    // A start that failed never lent the list out.
    if (masterCard_ != nullptr) {
        masterCard_->ProfileList = &ProfileList;
    }
    if (changeProf_ != nullptr) {
        changeProf_->ProfileList = &ProfileList;
    }
    Q_EMIT profileListChanged();
}

// The version is taken before the profiles, so a change made meanwhile shows up later as a
// difference. Both pages are refilled whichever is showing, as their rows came from the earlier
// contents. Nothing is caught here: a failure goes to the caller and the later steps are left out.
void TfrmMain::ReloadDatabase() {
    RememberProfilesVersion();
    services_.database.Profiles().LoadProfiles(ProfileList);
    ShowProfileList();
    FillProfilesPage(ui->lvProfilesDetail, services_.database);
    cardsSearch_->Reset();
    FillCardsPage(ui->lvCardsDetail, services_.database, services_.messages);
    cardHistory_->Follow(ui->lvCardsDetail);
    ReportLeftClaims();
}

// The page being left keeps its rows; its link on the main page fills it anew before showing it
// again.
void TfrmMain::btnBackClick() {
    ui->pcPages->setCurrentWidget(ui->tsMain);
    ui->btnBack->setEnabled(false);
}

}  // namespace vantel
