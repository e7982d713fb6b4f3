/*
 * Wraps the system calls that create, copy, link, rename and remove database files, turning their
 * failures into a StoreError with the system's message. A file is filled under a working name and
 * gets its final name last, after which its folder is synced. The steps are separate functions, so
 * the order is the caller's to keep: contents have to be synced before the rename, or a crash
 * could leave the final name on data that never reached the disk.
 */
#include "store/database_file.h"

#include "store/store_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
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
    // The new name is already in place at this point, so a folder that cannot be opened is passed
    // over and the caller does not hear of it.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Closes the descriptor on every path.
class FileDescriptor {
public:
    // Takes the result of open() as it is, even -1; the caller tests Get() and the destructor
    // skips a negative value.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same number twice, and by then it could belong to another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Reads errno, so it must directly follow the failed call, before anything else can overwrite it.
[[noreturn]] void ThrowFileFailure(const char* what, const QString& fileName) {
    throw StoreError(
        QStringLiteral("%1 \"%2\" : %3").arg(QLatin1String(what), fileName, SystemMessage(errno)));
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
        // A companion that cannot be removed stops the loop before the empty suffix, the database
        // file itself, is reached. The file then stays together with its journal.
        if (::unlink(QFile::encodeName(name).constData()) != 0 && errno != ENOENT) {
            throw StoreError(
                QStringLiteral("Failed to remove \"%1\" : %2").arg(name, SystemMessage(errno)));
        }
    }
}

void CreateOwnerOnlyFile(const QString& fileName, const QString& reportedName) {
    // O_EXCL refuses a name that exists, and the mode is given at creation, so at no moment do
    // others have access. SQLite takes an empty file for a new database, which lets a connection
    // open it afterwards.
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
    // EINVAL comes from a file system that lacks the flag, ENOSYS from a kernel without the call.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link never replaces either.
        rc = ::link(source.constData(), target.constData());
        if (rc == 0) {
            ::unlink(source.constData());
        }
    }
    if (rc != 0) {
        // Both the rename and the link report a taken name as EEXIST, so one test serves the two
        // routes.
        if (errno == EEXIST) {
            return false;
        }
        throw StoreError(
            QStringLiteral("Failed to open database \"%1\" : %2").arg(to, SystemMessage(errno)));
    }
    SyncFolder(to);
    return true;
}

void ReplaceFile(const QString& from, const QString& to) {
    // The swap is atomic: whoever opens the name gets the old file or the new one, whole. Both
    // names must lie on one file system.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        ThrowFileFailure("Failed to store", to);
    }
    SyncFolder(to);
}

void SyncFile(const QString& fileName) {
    // fsync works on the file, not on what this descriptor wrote, so a read-only one is enough to
    // flush data written earlier through another.
    const FileDescriptor fd(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0 || ::fsync(fd.Get()) != 0) {
        ThrowFileFailure("Failed to store", fileName);
    }
}

// The target must not exist yet. A failure after its creation leaves it there partly written, for
// the caller to remove.
void CopyToOwnerOnlyFile(const QString& from, const QString& to) {
    const FileDescriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        ThrowFileFailure("Failed to read", from);
    }
    const FileDescriptor out(::open(QFile::encodeName(to).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (out.Get() < 0) {
        ThrowFileFailure("Failed to store", to);
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ThrowFileFailure("Failed to read", from);
        }
        if (n == 0) {
            break;
        }
        // write may take less than it was offered: if 40000 of 65536 bytes go out, the next round
        // offers the other 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.Get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR) {
                ThrowFileFailure("Failed to store", to);
            }
            // An interrupted write returns -1, which counts as 0 here, so the same bytes are
            // offered again.
            done += std::max<ssize_t>(w, 0);
        }
    }
    if (::fsync(out.Get()) != 0) {
        ThrowFileFailure("Failed to store", to);
    }
}

bool KeepAlsoAs(const QString& fileName, const QString& keptName) {
    if (::link(QFile::encodeName(fileName).constData(), QFile::encodeName(keptName).constData()) !=
        0) {
        if (errno == EEXIST) {
            return false;
        }
        ThrowFileFailure("Failed to keep", keptName);
    }
    SyncFolder(keptName);
    return true;
}

// Device and inode settle it when both names can be looked up, so links and differently spelled
// paths are recognised. Otherwise the absolute paths are compared as text, which still catches the
// same name given twice before the file exists.
bool SameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

ScratchDatabaseFile::~ScratchDatabaseFile() {
    if (!kept_) {
        // A destructor may run while another exception is under way, and one leaving it would end
        // the program, so a failed removal is swallowed.
        try {
            RemoveDatabaseFiles(name_);
        } catch (const StoreError&) {
        }
    }
}

}  // namespace vantel
