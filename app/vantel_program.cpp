#include "app/vantel_program.h"

#include "card/card_worker.h"
#include "platform/system_regional_settings.h"
#include "readers/reader_factory.h"

#include <QDir>

namespace vantel {

TVantelProgram::TVantelProgram(const DeploymentSettings& settings, MessageService& messages,
                               const ProgramEnvironment& environment)
    : messages_(messages), notifier_(messages) {
    const QDir dir(environment.directory);
    reader_ =
        MakeReader(settings.reader, {environment.directory, settings.store.keyDataScrambleKey});
    database_ = std::make_unique<TProfileDatabase>(settings.store, notifier_);
    database_->SetRegionalSettings(SystemRegionalSettings());
    // The worker exists, paused, before any window.
    worker_ = std::make_unique<Tmfrcthread>(
        *reader_, [db = database_.get()] { return db->NextCardNumber(); });
    main_ = std::make_unique<TfrmMain>(
        TfrmMain::Services{messages_, *database_, *reader_,
                           dir.filePath(QStringLiteral("Vantel3.db3")), environment.timings});
    about_ = std::make_unique<TfrmAbout>(environment.executablePath, main_.get());
    password_ = std::make_unique<TfrmPass>(main_.get());
    main_->AttachAboutBox(*about_);
    main_->AttachPasswordDialog(*password_);
}

TVantelProgram::~TVantelProgram() {
    // The worker stops first: it borrows the windows' profiles and posts to the dialogs.
    worker_.reset();
    password_.reset();
    about_.reset();
    main_.reset();
    database_.reset();
}

}  // namespace vantel
