#include "readers/reader_factory.h"

#include "readers/none/no_reader.h"
#include "readers/pcsc/pcsc_reader.h"
#include "readers/simulated/simulated_reader.h"

#include <QDir>

namespace vantel {

namespace {

const QString kSimulated = QStringLiteral("simulated");
const QString kNone = QStringLiteral("none");
const QString kPcsc = QStringLiteral("pcsc");

}  // namespace

bool IsKnownReaderBackend(const QString& name) {
    return name == kSimulated || name == kNone || name == kPcsc;
}

std::unique_ptr<TReaderLibrary> MakeReader(const ReaderChoice& choice, const ReaderPlace& place) {
    if (choice.backend == kSimulated) {
        return TSimulatedReader::FromOptionsFile(SimulatedReaderDir(place.directory),
                                                 place.scrambleKey);
    }
    if (choice.backend == kPcsc) {
        return std::make_unique<TPcscReader>(choice.name, PcscReaderMemoryFile(place.directory),
                                             place.scrambleKey);
    }
    return std::make_unique<TNoReader>();
}

QString PcscReaderMemoryFile(const QString& directory) {
    return QDir(directory).filePath(QStringLiteral("PcscReaders.json"));
}

}  // namespace vantel
