#include "app/main_window.h"
#include "app/profile_properties_dialog.h"
#include "dialogs/card_commands.h"
#include "dialogs/command_checks.h"
#include "store/profile_database.h"
#include "ui/message_service.h"
#include "ui/profile_combo.h"
#include "ui_main_window.h"

namespace vantel {
// A new profile always replaces the current one, whose password must be known.
void TfrmMain::actProfileCreateExecute() {
    if (CurrentProfileId < kTransportProfileId) {
        services_.messages.Show(
            {this, QStringLiteral("Новый профиль нельзя создать на базе \"Пустого\"."),
             QStringLiteral("Выберите профиль"), QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    TSecProfile* replaced = CurrentProfile();
    if (!replaced) {
        services_.messages.ShowPlain(InternalErrorText());
        return;
    }
    if (!ActivateProfile(replaced)) {
        return;
    }
    TfrmProfileProp& dialog = *profileProp_;
    dialog.ResetFields();
    dialog.SetProfileName(replaced->Caption);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }

    const std::int32_t newId = services_.database.Profiles().AddProfile(
        dialog.ProfileCaption(), dialog.Sector(), dialog.Password(), dialog.GetKeyA(),
        dialog.GetKeyB(), CurrentProfileId, 1, replaced->KeyB, dialog.UseOriginalId() ? 1 : 0, 0);
    if (newId < 0) {
        services_.messages.ShowPlain(
            QStringLiteral("Ошибка при записи в базу данных профиля \"%1\"")
                .arg(dialog.ProfileCaption()));
        return;
    }

    // The reload frees every profile; no window holds on to one (the worker has copies).
    replaced = nullptr;
    services_.database.Profiles().LoadProfiles(ProfileList);
    Q_EMIT profileListChanged();
    FillProfileCombo(ProfileList, ui->cbProfiles);

    replaced = CurrentProfile();
    if (replaced) {
        replaced->Activated = true;
    }
    // Captions need not be unique: the new profile is the one with the id the store gave it.
    TSecProfile* created = ProfileList.FindProfileById(newId);
    if (!created) {
        services_.messages.ShowPlain(InternalErrorText());
        return;
    }
    created->Activated = true;

    // The master card moves the installation from the replaced profile to the new one.
    // Showing takes the selector's choice as the target.
    if (dialog.MasterCardWanted() && CheckReader() && replaced && masterCard_) {
        ShowMasterCardDialog(*masterCard_, ProfileList, replaced, newId, false);
    }

    SelectProfileInCombo(ui->cbProfiles, newId);
    cbProfilesChange();
}

}  // namespace vantel
