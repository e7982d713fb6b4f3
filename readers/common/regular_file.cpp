#include "readers/common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <system_error>

namespace vantel {
namespace {

// Closes the descriptor it was given.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }

private:
    int fd_;
};

RegularFileRead Refused(FileRefusal refusal) {
    RegularFileRead read;
    read.refusal = refusal;
    return read;
}

RegularFileRead NotRegular(mode_t mode) {
    RegularFileRead read = Refused(FileRefusal::NotRegular);
    read.fileType = mode & S_IFMT;
    return read;
}

RegularFileRead TooLarge(qint64 maxSize) {
    RegularFileRead read = Refused(FileRefusal::TooLarge);
    read.maxSize = maxSize;
    return read;
}

RegularFileRead SystemRefused(int code) {
    if (code == ENOENT) {
        return Refused(FileRefusal::Absent);
    }
    if (code == ELOOP) {  // O_NOFOLLOW met a link
        return Refused(FileRefusal::Link);
    }
    RegularFileRead read = Refused(FileRefusal::Unreadable);
    read.systemError = QString::fromStdString(std::generic_category().message(code));
    return read;
}

struct Wording {
    QString russian;
    QString english;
};

Wording WordingOf(const RegularFileRead& read) {
    switch (read.refusal) {
        case FileRefusal::None:
            return {};
        case FileRefusal::Absent:
            return {QStringLiteral("файла нет"), QStringLiteral("there is no such file")};
        case FileRefusal::Link:
            return {QStringLiteral("это символьная ссылка, а не обычный файл"),
                    QStringLiteral("it is a symbolic link, not a regular file")};
        case FileRefusal::NotRegular:
            switch (read.fileType) {
                case S_IFIFO:
                    return {QStringLiteral("это именованный канал (FIFO), а не обычный файл"),
                            QStringLiteral("it is a named pipe (FIFO), not a regular file")};
                case S_IFDIR:
                    return {QStringLiteral("это папка, а не обычный файл"),
                            QStringLiteral("it is a folder, not a regular file")};
                case S_IFSOCK:
                    return {QStringLiteral("это сокет, а не обычный файл"),
                            QStringLiteral("it is a socket, not a regular file")};
                default:
                    return {QStringLiteral("это файл устройства, а не обычный файл"),
                            QStringLiteral("it is a device file, not a regular file")};
            }
        case FileRefusal::TooLarge:
            return {QStringLiteral("файл больше %1 байт").arg(read.maxSize),
                    QStringLiteral("it is larger than %1 bytes").arg(read.maxSize)};
        case FileRefusal::Unreadable:
            return {QStringLiteral("файл не читается (%1)").arg(read.systemError),
                    QStringLiteral("it cannot be read (%1)").arg(read.systemError)};
    }
    return {};
}

}  // namespace

RegularFileRead ReadRegularFile(const QString& path, qint64 maxSize) {
    const QByteArray name = QFile::encodeName(path);
    // Looked at first, so that nothing but a regular file is ever opened: opening a device
    // may do something of its own.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        return SystemRefused(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return Refused(FileRefusal::Link);
    }
    if (!S_ISREG(info.st_mode)) {
        return NotRegular(info.st_mode);
    }
    // The path may have been replaced since: the open neither follows a link nor waits for a
    // pipe's writer, and what it opened is looked at again.
    const Descriptor file(
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        return SystemRefused(errno);
    }
    if (::fstat(file.Get(), &info) != 0) {
        return SystemRefused(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return NotRegular(info.st_mode);
    }
    // Judged by its size before anything is read, so a huge file costs nothing.
    if (info.st_size > maxSize) {
        return TooLarge(maxSize);
    }
    QFile reader;
    if (!reader.open(file.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        RegularFileRead read = Refused(FileRefusal::Unreadable);
        read.systemError = reader.errorString();
        return read;
    }
    // One byte more than it may hold, in case it grew since.
    QByteArray contents = reader.read(maxSize + 1);
    if (reader.error() != QFileDevice::NoError) {
        RegularFileRead read = Refused(FileRefusal::Unreadable);
        read.systemError = reader.errorString();
        return read;
    }
    if (contents.size() > maxSize) {
        return TooLarge(maxSize);
    }
    RegularFileRead read;
    read.contents = std::move(contents);
    return read;
}

QString RefusalForOperator(const RegularFileRead& read) {
    return WordingOf(read).russian;
}

QString RefusalInEnglish(const RegularFileRead& read) {
    return WordingOf(read).english;
}

}  // namespace vantel
