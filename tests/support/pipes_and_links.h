#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QString>
#include <chrono>
#include <future>

namespace vantel::testing {

// A named pipe with nothing writing to it: a plain open of it for reading waits for a writer.
inline void MakeFifo(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

inline void MakeSymlink(const QString& target, const QString& link) {
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

inline bool IsFifo(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Runs call on a thread of its own and gives its result. A call still running after the limit
// (one stuck opening the named pipe at fifo) fails the test; the pipe is then opened for
// writing again and again, which lets a stuck open return, so the test ends rather than hangs.
template <typename Call>
auto WithinDeadline(const QString& fifo, Call call,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "still running after " << limit.count() << " ms: " << fifo.toStdString()
                      << " was opened and waited on";
        const QByteArray name = QFile::encodeName(fifo);
        while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                ::close(fd);
            }
        }
    }
    return result.get();
}

}  // namespace vantel::testing
