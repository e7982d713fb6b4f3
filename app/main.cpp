/*
 * Decides from the command line whether to copy a register on the console, exit with a status, or
 * run the windowed program. The windowed path builds the application, loads Qt's own translations,
 * prepares settings and files, and then creates the program and enters the event loop. A failed
 * preparation ends with a message box and exit status 1.
 */
#include "app/command_line.h"
#include "app/guarded_application.h"
#include "app/installation_files.h"
#include "app/register_copy_command.h"
#include "app/vantel_program.h"
#include "platform/file_locations.h"
#include "ui/message_service.h"
#include "ui/qt_translation.h"

#include <QApplication>
#include <QMessageBox>
#include <QTranslator>

int main(int argc, char* argv[]) {
    if (const auto commandLine = vantel::ReadCommandLine(argc, argv); !commandLine.startProgram) {
        if (commandLine.copyRegister) {
            // Needs no display: a server's console is where a register moves.
            const QCoreApplication copying(argc, argv);
            return vantel::RunRegisterCopy(*commandLine.copyRegister);
        }
        return commandLine.exitStatus;
    }
    vantel::TGuardedApplication application(argc, argv);
    QApplication::setApplicationName(vantel::ApplicationTitle());
    // Lets the desktop match the window to the menu entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral("org.vantel.Vantel"));
    // installTranslator takes no ownership, so the translator has to live in main until the event
    // loop ends. It goes in before PrepareStart, so a loaded translation already covers the error
    // box below.
    QTranslator qtTexts;
    if (vantel::LoadQtTranslation(qtTexts)) {
        QApplication::installTranslator(&qtTexts);
    }

    QString error;
    const auto start = vantel::PrepareStart(
        vantel::CurrentLocationEnvironment(QCoreApplication::applicationDirPath()), error);
    if (!start) {
        QMessageBox::critical(nullptr, vantel::ApplicationTitle(), error);
        return 1;
    }
    vantel::QtMessageService messages;
    vantel::TVantelProgram program(start->settings, messages,
                                   {start->files,
                                    QCoreApplication::applicationFilePath(),
                                    {},
                                    start->firstStart,
                                    {},
                                    nullptr,
                                    true});
    program.MainWindow().show();
    return QApplication::exec();
}
