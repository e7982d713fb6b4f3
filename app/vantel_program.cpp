#include "app/vantel_program.h"

#include "card/card_worker.h"
#include "platform/system_regional_settings.h"
#include "readers/reader_factory.h"

namespace vantel {

TVantelProgram::TVantelProgram(const DeploymentSettings& settings, MessageService& messages,
                               const ProgramEnvironment& environment)
    : messages_(messages) {
    reader_ = environment.makeReader
                  ? environment.makeReader()
                  : MakeReader(settings.reader, {environment.places.dataDirectory,
                                                 settings.store.keyDataScrambleKey});
    database_ = std::make_unique<TProfileDatabase>(settings.store);
    database_->SetRegionalSettings(SystemRegionalSettings());
    // The worker exists, paused, before any window.
    worker_ = std::make_unique<Tmfrcthread>(*reader_);
    main_ = std::make_unique<TfrmMain>(TfrmMain::Services{
        messages_, *database_, *reader_, *worker_, environment.places.databaseFile,
        environment.places.settingsFile, environment.timings,
        environment.files ? environment.files : &fileDialogs_, environment.dailyBackup});
    if (environment.firstStart) {
        QObject::connect(
            main_.get(), &TfrmMain::firstShowDone, main_.get(),
            [this, places = environment.places] { AnnounceNewDatabase(places); },
            Qt::QueuedConnection);  // over the window, once it is up
    }
    about_ = std::make_unique<TfrmAbout>(
        environment.executablePath,
        TfrmAbout::FilePlaces{environment.places.settingsFile,
                              database_->IsShared()
                                  ? QStringLiteral("PostgreSQL: %1").arg(settings.store.connection)
                                  : environment.places.databaseFile},
        main_.get());
    masterCard_ = std::make_unique<TfrmMasterCard>(*main_, main_.get());
    profileProp_ = std::make_unique<TfrmProfileProp>(main_.get());
    password_ = std::make_unique<TfrmPass>(main_.get());
    card_ = std::make_unique<TfrmCard>(*main_, main_.get());
    cardErase_ = std::make_unique<TfrmCardErase>(*main_, main_.get());
    changeProf_ = std::make_unique<TfrmChangeProf>(*main_, main_.get());
    tstGenCards_ = std::make_unique<TfrmTstGenCards>(*database_, messages_, main_.get());
    readerActivate_ = std::make_unique<TfrmReaderActivate>(*main_, main_.get());
    cardRead_ = std::make_unique<TfrmCardRead>(*main_, main_.get());
    cardCheck_ = std::make_unique<TfrmCardCheck>(*main_, main_.get());
    main_->AttachWindows({.password = password_.get(),
                          .about = about_.get(),
                          .testCardGeneration = tstGenCards_.get(),
                          .profileProp = profileProp_.get(),
                          .newCard = card_.get(),
                          .masterCard = masterCard_.get(),
                          .readerActivate = readerActivate_.get(),
                          .cardRead = cardRead_.get(),
                          .cardCheck = cardCheck_.get(),
                          .cardErase = cardErase_.get(),
                          .changeProf = changeProf_.get()});
}

// Once, when the first start has made the database: the operator learns the built-in password.
void TVantelProgram::AnnounceNewDatabase(const InstallationFiles& places) {
    if (!database_->IsOpen()) {
        return;
    }
    QString text = QStringLiteral(
                       "Создана новая база данных.\nПароль встроенных профилей \"Пустой\" и "
                       "\"Транспортный\": %1\nОн хранится в файле настроек \"%2\".")
                       .arg(database_->Settings().defaultProfilePassword, places.settingsFile);
    // Where the files are, since an installed program keeps them out of sight.
    text += QStringLiteral("\nФайл базы данных: \"%1\".").arg(places.databaseFile);
    if (!places.madeSettingsFrom.isEmpty()) {
        text += QStringLiteral("\nФайл настроек создан по образцу \"%1\".")
                    .arg(places.madeSettingsFrom);
    }
    text += QStringLiteral("\nПапка данных программы: \"%1\".").arg(places.dataDirectory);
    messages_.Show(
        {main_.get(), text, ApplicationTitle(), QMessageBox::Information, QMessageBox::Ok});
}

TVantelProgram::~TVantelProgram() {
    // The worker stops first: it posts to the dialogs.
    worker_.reset();
    cardCheck_.reset();
    cardRead_.reset();
    readerActivate_.reset();
    tstGenCards_.reset();
    changeProf_.reset();
    cardErase_.reset();
    card_.reset();
    password_.reset();
    profileProp_.reset();
    masterCard_.reset();
    about_.reset();
    main_.reset();
    database_.reset();
}

}  // namespace vantel
