#include "readers/simulated/private_folder.h"

#include <fcntl.h>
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
    // A link is left alone, and so is whatever it points to: that is not the reader's.
    if (::lstat(name.constData(), &info) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        return;
    }
    // Should the path have become a link since, the change is refused rather than passed on.
    if (::fchmodat(AT_FDCWD, name.constData(), info.st_mode & S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) {
        return;  // what cannot be changed stays as it is: best effort, like the link case
    }
}

}  // namespace vantel
