#include "store/database_file.h"

#include "store/store_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantel {
namespace {

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The rename is durable only once the folder's entry is on disk.
void SyncFolder(const QString& fileName) {
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString BuildingFileName(const QString& fileName) {
    return fileName + QStringLiteral(".new");
}

void RemoveDatabaseFiles(const QString& fileName) {
    // The journal goes first: a journal left without its file could be played back into a
    // later file of the same name.
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
        const QString name = fileName + QLatin1String(suffix);
        if (::unlink(QFile::encodeName(name).constData()) != 0 && errno != ENOENT) {
            throw StoreError(
                QStringLiteral("Failed to remove \"%1\" : %2").arg(name, SystemMessage(errno)));
        }
    }
}

void CreateOwnerOnlyFile(const QString& fileName, const QString& reportedName) {
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw StoreError(QStringLiteral("Failed to open database \"%1\" : %2")
                             .arg(reportedName, SystemMessage(errno)));
    }
    ::close(fd);
}

bool MoveIntoPlace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int rc =
        ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link never replaces either.
        rc = ::link(source.constData(), target.constData());
        if (rc == 0) {
            ::unlink(source.constData());
        }
    }
    if (rc != 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw StoreError(
            QStringLiteral("Failed to open database \"%1\" : %2").arg(to, SystemMessage(errno)));
    }
    SyncFolder(to);
    return true;
}

}  // namespace vantel
