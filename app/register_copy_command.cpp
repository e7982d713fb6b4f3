#include "app/register_copy_command.h"

#include "app/deployment_settings.h"
#include "app/installation_files.h"
#include "platform/file_locations.h"
#include "store/pg_connection.h"
#include "store/register_copy.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <chrono>
#include <cstdio>

namespace vantel {

int RunRegisterCopy(const RegisterCopyRequest& request) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const FileLocations locations =
        ResolveFileLocations(CurrentLocationEnvironment(QCoreApplication::applicationDirPath()));
    QString error;
    const auto settings = LoadDeploymentSettings(locations.settingsFile, error);
    if (!settings) {
        err << "vantel: " << error << '\n';
        return 1;
    }
    const QString file = request.file.isEmpty() ? DatabaseFileFor(settings->databaseFile, locations)
                                                : QFileInfo(request.file).absoluteFilePath();
    // Every user of the machine reads a command line.
    if (ConnectionHoldsPassword(request.connection)) {
        err << "vantel: --to holds a password, which any user of this machine can read in its "
               "process list; keep it in libpq's password file (~/.pgpass, mode 0600) instead\n";
        return 1;
    }
    const QString connection =
        request.connection.isEmpty() ? settings->store.connection : request.connection;
    if (connection.isEmpty()) {
        err << "vantel: StoreConnection is not set in \"" << locations.settingsFile
            << "\" and no --to CONNECTION was given: there is no register to copy into\n";
        return 1;
    }
    try {
        // A copy reads back and checks whole tables in single statements: a large register
        // takes the server longer than a station's command ever should.
        PgConnection target(connection, std::chrono::minutes(30));
        out << "Copying \"" << file << "\" into the register " << target.Name() << '\n';
        out.flush();
        const auto tables = CopyRegister(file, target, settings->store.keyDataScrambleKey,
                                         [&](const QString& text) {
                                             out << text << '\n';
                                             out.flush();
                                         });
        out << "Done: the copy matches the file";
        for (const CopiedTable& table : tables) {
            out << ", " << table.table << ' ' << table.rows;
        }
        out << " rows\n";
        return 0;
    } catch (const StoreError& e) {
        out.flush();
        err << "vantel: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
}

}  // namespace vantel
