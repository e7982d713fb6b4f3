#include "app/deployment_settings.h"
#include "app/installation_secrets.h"
#include "app/vantel_program.h"
#include "ui/message_service.h"
#include "ui/qt_translation.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(vantel::ApplicationTitle());
    QTranslator qtTexts;
    if (vantel::LoadQtTranslation(qtTexts)) {
        QApplication::installTranslator(&qtTexts);
    }

    const QString directory = QCoreApplication::applicationDirPath();
    const QString settingsFile = vantel::SettingsFileName(directory);
    const bool firstStart = !QFileInfo::exists(vantel::DatabaseFileName(directory));
    QString error;
    auto settings = vantel::LoadDeploymentSettings(settingsFile, error);
    // The secrets are in the settings file before the database is touched.
    if (!settings ||
        !vantel::CompleteInstallationSecrets(settingsFile, !firstStart, settings->store, error)) {
        QMessageBox::critical(nullptr, vantel::ApplicationTitle(), error);
        return 1;
    }
    vantel::QtMessageService messages;
    vantel::TVantelProgram program(
        *settings, messages,
        {directory, QCoreApplication::applicationFilePath(), {}, firstStart, {}, nullptr, true});
    program.MainWindow().show();
    return QApplication::exec();
}
