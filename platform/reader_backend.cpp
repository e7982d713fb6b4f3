#include "platform/reader_backend.h"

#include "platform/simulated_reader.h"

#include <QCoreApplication>

namespace vantel {

namespace {

const QString kSimulated = QStringLiteral("simulated");
const QString kNone = QStringLiteral("none");

}  // namespace

bool IsKnownReaderBackend(const QString& name) {
    return name == kSimulated || name == kNone;
}

std::unique_ptr<TReaderLibrary> MakeReaderBackend(const QString& name, const QString& stateDir,
                                                  const TSimulatedReaderTiming& timing) {
    if (name == kSimulated) {
        return std::make_unique<TSimulatedReader>(stateDir, timing);
    }
    return nullptr;
}

QString DefaultReaderStateDir() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/VirtualReader");
}

}  // namespace vantel
