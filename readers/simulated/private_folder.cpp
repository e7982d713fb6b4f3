#include "readers/simulated/private_folder.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantel {

bool EnsurePrivateFolder(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return true;
    }
    if (info.exists() || !QDir().mkpath(path)) {
        if (error != nullptr) {
            *error = info.exists() ? QStringLiteral("%1 is not a folder").arg(path)
                                   : QStringLiteral("cannot create folder %1").arg(path);
        }
        return false;
    }
    MakeOwnerOnly(path);
    return true;
}

void MakeOwnerOnly(const QString& path) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::chmod(name.constData(), info.st_mode & S_IRWXU);
    }
}

}  // namespace vantel
