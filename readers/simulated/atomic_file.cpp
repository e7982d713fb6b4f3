#include "readers/simulated/atomic_file.h"

#include <QFile>
#include <QSaveFile>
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

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& contents, QString* error,
                         bool durable) {
    if (durable) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
            !file.commit()) {
            return Fail(error, path, file.errorString());
        }
        return true;
    }
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(contents) != contents.size() || !file.flush()) {
        return Fail(error, path, file.errorString());
    }
    // rename(2) replaces the old file in one step, which QFile::rename does not.
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        return Fail(error, path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    file.setAutoRemove(false);
    return true;
}

}  // namespace vantel
