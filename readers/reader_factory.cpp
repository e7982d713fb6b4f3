#include "readers/reader_factory.h"

#include "readers/none/no_reader.h"
#include "readers/simulated/simulated_reader.h"

#include <QDir>

namespace vantel {

namespace {

const QString kSimulated = QStringLiteral("simulated");
const QString kNone = QStringLiteral("none");

}  // namespace

bool IsKnownReaderBackend(const QString& name) {
    return name == kSimulated || name == kNone;
}

std::unique_ptr<TReaderLibrary> MakeReader(const ReaderChoice& choice, const ReaderPlace& place) {
    if (choice.backend == kSimulated) {
        return TSimulatedReader::FromOptionsFile(SimulatedReaderDir(place.directory),
                                                 place.scrambleKey);
    }
    return std::make_unique<TNoReader>();
}

QString SimulatedReaderDir(const QString& directory) {
    return QDir(directory).filePath(QStringLiteral("VirtualReader"));
}

}  // namespace vantel
