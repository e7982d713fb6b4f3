#include "app/deployment_settings.h"
#include "app/vantel_program.h"
#include "ui/message_service.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(vantel::ApplicationTitle());

    QString error;
    const auto settings = vantel::LoadDeploymentSettings(vantel::SettingsFileName(), error);
    if (!settings) {
        QMessageBox::critical(nullptr, vantel::ApplicationTitle(), error);
        return 1;
    }
    vantel::QtMessageService messages;
    vantel::TVantelProgram program(
        *settings, messages,
        {QCoreApplication::applicationDirPath(), QCoreApplication::applicationFilePath(), {}});
    program.MainWindow().show();
    return QApplication::exec();
}
