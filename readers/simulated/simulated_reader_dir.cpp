#include "readers/simulated/simulated_reader_dir.h"

#include <QDir>

namespace vantel {

QString SimulatedReaderDir(const QString& directory) {
    return QDir(directory).filePath(QStringLiteral("VirtualReader"));
}

}  // namespace vantel
