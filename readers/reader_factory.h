#pragma once

#include "card/reader_library.h"
#include "readers/simulated/simulated_reader_dir.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace vantel {

// Which reader back end the installation uses, from its settings file.
struct ReaderChoice {
    QString backend = QStringLiteral("simulated");  // "simulated", "pcsc", "none"
    QString name;  // part of a reader's name, for back ends that list several readers
};

// Where back ends keep their own files, and the installation's key for the key material in them.
struct ReaderPlace {
    QString directory;  // the installation's data folder
    QByteArray scrambleKey;
};

bool IsKnownReaderBackend(const QString& name);

// The chosen back end; the no-reader back end for "none" and for an unknown name.
std::unique_ptr<TReaderLibrary> MakeReader(const ReaderChoice& choice, const ReaderPlace& place);

// What the PC/SC back end keeps of its readers' memory (activation record and key), in the
// data folder.
QString PcscReaderMemoryFile(const QString& directory);

}  // namespace vantel
