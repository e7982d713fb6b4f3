#include "readers/common/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantel {
namespace {

bool Fail(QString* error, const QString& path, const QString& why) {
    if (error != nullptr) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
    }
    return false;
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& contents, QString* error,
                         bool durable) {
    // QTemporaryFile creates the file owner-only; the explicit mode also holds where a
    // platform's default would differ. The temporary lives beside the target so the rename
    // stays on one file system.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        return Fail(error, path, file.errorString());
    }
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        return Fail(error, path, SystemError());
    }
    if (file.write(contents) != contents.size() || !file.flush()) {
        return Fail(error, path, file.errorString());
    }
    if (durable && ::fsync(file.handle()) != 0) {
        return Fail(error, path, SystemError());
    }
    // rename(2) replaces the old file in one step, which QFile::rename does not.
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        return Fail(error, path, SystemError());
    }
    file.setAutoRemove(false);
    return true;
}

}  // namespace vantel
